// crypt, appledouble and security: the destination transforms, for shell
// checks.
#include "tests/tmxprobe/Probe.h"

#include "base/KrAppleDouble.h"
#include "base/KrFileSecurity.h"
#include "base/KrSecurityUtils.h"
#include "base/LbProc.h"
#include "base/RunLogHook.h"
#include "platform/ErrorCodes.h"
#include "platform/Streams.h"

namespace {

// crypt enc|dec 3des|aes ecb|cbc KEYHEX IN OUT (the AES key size is the key's).
int cryptCommand(const QStringList& args) {
    // The six arguments are purely positional, so a call with one missing or extra is refused
    // before any of them is interpreted.
    if (args.size() != 6)
        return probe::fail(QStringLiteral("usage: crypt enc|dec 3des|aes ecb|cbc KEYHEX IN OUT"));
    const QString dir = args.at(0), method = args.at(1), mode = args.at(2);
    bool ok = false;
    const QByteArray key = probe::parseHex(args.at(3), &ok);
    // The choices below are two-way tests that rely on this check: what is not "enc" is "dec",
    // what is not "3des" is "aes", and what is not "cbc" is "ecb". A further method or mode has to
    // be added in both places.
    if (!ok || (dir != "enc" && dir != "dec") || (method != "3des" && method != "aes") ||
        (mode != "ecb" && mode != "cbc"))
        return probe::fail(QStringLiteral("usage: crypt enc|dec 3des|aes ecb|cbc KEYHEX IN OUT"));
    const bool encrypt = dir == "enc";
    const bool cbc = mode == "cbc";
    try {
        if (method == "3des") {
            if (cbc)
                LbProc::CryptFile3DesCbc(args.at(4), args.at(5), key, encrypt);
            else
                LbProc::CryptFile3Des(args.at(4), args.at(5), key, encrypt);
        } else if (cbc) {
            // The Rijndael calls take the key length in bytes as well, so KEYHEX selects the
            // variant: 32 hex digits are 16 bytes, that is AES with a 128-bit key. The 3DES calls
            // take no length.
            LbProc::CryptFileRijndaelCbc(args.at(4), args.at(5), key, int(key.size()), encrypt);
        } else {
            LbProc::CryptFileRijndael(args.at(4), args.at(5), key, int(key.size()), encrypt);
        }
    } catch (const LbProc::ECipherException& e) {
        return probe::fail(e.message());
    }
    return 0;
}

// appledouble pack SOURCE COMPANION | unpack COMPANION TARGET
//           | stream PATH NAME [HEX]  (prints the stream, or sets it)
int appleDoubleCommand(const QStringList& args) {
    const QString usage =
        QStringLiteral("usage: appledouble pack SOURCE COMPANION | unpack COMPANION TARGET | "
                       "stream PATH NAME [HEX]");
    if (args.size() < 3) return probe::fail(usage);
    if (args.at(0) == "pack" && args.size() == 3) {
        // The outcome is given twice, as a word for a reader and as the exit code for a script.
        const bool ok = KrAppleDouble::AfpStreamsToAppleDouble(args.at(1), args.at(2));
        probe::out(ok ? QStringLiteral("written") : QStringLiteral("not written"));
        return ok ? 0 : 1;
    }
    if (args.at(0) == "unpack" && args.size() == 3) {
        // This call yields no result that is looked at, so exit code 0 just means that it
        // returned; the target has to be inspected for the effect.
        KrAppleDouble::AppleDoubleToAfpStreams(args.at(1), args.at(2));
        return 0;
    }
    // The number of arguments separates reading from writing: three read the stream, a fourth one
    // supplies its new content.
    if (args.at(0) == "stream" && args.size() == 3) {
        QByteArray data;
        if (!platform::readStream(args.at(1), args.at(2), data))
            return probe::fail(QStringLiteral("no stream: error %1").arg(platform::lastError()));
        // Stream content is binary and therefore printed as hex, the same form that the writing
        // variant accepts.
        probe::outBytes(data);
        return 0;
    }
    if (args.at(0) == "stream" && args.size() == 4) {
        bool ok = false;
        const QByteArray data = probe::parseHex(args.at(3), &ok);
        // Checked before the write, so malformed hex leaves the stream as it was.
        if (!ok) return probe::fail(usage);
        if (!platform::writeStream(args.at(1), args.at(2), data))
            return probe::fail(QStringLiteral("error %1").arg(platform::lastError()));
        return 0;
    }
    return probe::fail(usage);
}

// security read PATH | compare A B | copy SOURCE TARGET [owner] [group] [acl]
// The run log goes to stdout; --logsec switches on the detailed lines.
int securityCommand(const QStringList& input) {
    QStringList args = input;
    // The switch is taken out wherever it stands, so the positions used below do not shift. The
    // flag is set either way, to false when the switch is absent.
    KrSecurityUtils::LogSecurity = args.removeAll(QStringLiteral("--logsec")) > 0;
    const RunLogHook::TRunLogWriter writer = [](const QByteArray& line) {
        probe::out(QString::fromUtf8(line));
    };
    // Set up before the first security call, so that lines logged while reading reach stdout too.
    // The writer is declared earlier and so outlives the scope.
    RunLogHook::TRunLogScope scope(writer);
    const QString usage = QStringLiteral(
        "usage: security [--logsec] read PATH | compare A B | copy SOURCE TARGET [owner] [group] [acl]");
    if (args.size() < 2) return probe::fail(usage);
    KrFileSecurity::KrFileSecurityObject a, b;
    if (args.at(0) == "read" && args.size() == 2) {
        if (!KrFileSecurity::ReadSecurity(a, args.at(1))) return 1;
        probe::out("owner " + QString::fromUtf8(KrFileSecurity::SidText(*a.Owner, a.Computer)));
        probe::out("group " + QString::fromUtf8(KrFileSecurity::SidText(*a.Group, a.Computer)));
        for (const auto& ace : *a.Dacl)
            probe::out("ace " + QString::fromUtf8(KrFileSecurity::AceText(ace)));
        return 0;
    }
    if (args.at(0) == "compare" && args.size() == 3) {
        // B is not read when A could not be. Exit code 1 means that a side was unreadable, as
        // opposed to 3 below for two readable but different sides.
        if (!KrFileSecurity::ReadSecurity(a, args.at(1)) || !KrFileSecurity::ReadSecurity(b, args.at(2)))
            return 1;
        // The three comparisons are made up front rather than chained, so the printed line reports
        // every part even if the first one already differs.
        const bool owner = KrFileSecurity::SameOwner(a, b);
        const bool group = KrFileSecurity::SameGroup(a, b);
        const bool acl = KrFileSecurity::SameAcls(a, b, true);
        probe::out(
            QStringLiteral("owner %1 group %2 acl %3")
                .arg(owner ? "same" : "different", group ? "same" : "different", acl ? "same" : "different"));
        return owner && group && acl ? 0 : 3;
    }
    if (args.at(0) == "copy" && args.size() >= 3) {
        std::uint32_t parts = 0;
        // Each word adds one bit, so "owner acl" selects two parts and repeating a word changes
        // nothing. An unknown word ends the command before anything is read or written.
        for (const QString& p : args.mid(3)) {
            if (p == "owner")
                parts |= KrFileSecurity::OWNER_SECURITY_INFORMATION;
            else if (p == "group")
                parts |= KrFileSecurity::GROUP_SECURITY_INFORMATION;
            else if (p == "acl")
                parts |= KrFileSecurity::DACL_SECURITY_INFORMATION;
            else
                return probe::fail(usage);
        }
        // With no part named, group and access list are copied; the owner has to be asked for
        // explicitly.
        if (parts == 0)
            parts = KrFileSecurity::GROUP_SECURITY_INFORMATION | KrFileSecurity::DACL_SECURITY_INFORMATION;
        if (!KrFileSecurity::ReadSecurity(a, args.at(1))) return 1;
        // Has to stand between reading and writing: it works on the security data just read, with
        // the target path, before that data is applied there.
        KrFileSecurity::TranslateSids(a, args.at(2), QString());
        const bool ok = KrFileSecurity::WriteSecurity(a, args.at(2), parts);
        // Printed for success and failure alike, so the error value can be checked next to the
        // exit code.
        probe::out(QStringLiteral("result %1").arg(a.LastError));
        return ok ? 0 : 1;
    }
    return probe::fail(usage);
}

} // namespace

TMX_PROBE("crypt", "enc|dec 3des|aes ecb|cbc KEYHEX IN OUT", cryptCommand);
TMX_PROBE("appledouble", "pack SOURCE COMPANION | unpack COMPANION TARGET | stream PATH NAME [HEX]",
          appleDoubleCommand);
TMX_PROBE("security", "[--logsec] read PATH | compare A B | copy SOURCE TARGET [owner] [group] [acl]",
          securityCommand);
