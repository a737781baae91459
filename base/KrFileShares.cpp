/*
 * Lists, creates, updates and deletes the folder shares of this or another computer through the LM
 * calls and turns disk shares into rows for a file list. ListShares, DeleteShare and
 * CreateOrUpdateShare first derive the server from a path with ComputerPrefixOfPath, then address
 * that server by share name. ListShares also maps the given path to the local folder behind its
 * share and leaves the share records in a buffer, to which the rows refer by position. Listing,
 * creating and updating write failures to the run log; no state is kept between calls.
 */
#include "base/KrFileShares.h"

#include "base/KrutilsDrives.h"
#include "base/KrutilsPaths.h"
#include "base/RunLogHook.h"
#include "platform/ErrorCodes.h"
#include "platform/RemoteComputer.h"
#include "platform/Shares.h"

namespace KrFileShares {

namespace {

QByteArray codeText(std::uint32_t code) {
    return QByteArray::number(code) + " " + platform::errorText(code).toUtf8();
}

void logLine(const QByteArray& line) {
    RunLogHook::WriteRunLog(line);
}

// A code alone does not say why another computer could not be asked (no
// route, login refused, unknown host key): its reason follows on a line of
// its own.
void logReason(std::uint32_t code, const QString& server) {
    // Success has no reason to report, and for this computer the code text already logged is
    // enough.
    if (code == 0 || platform::isThisComputer(server)) return;
    const QString reason = platform::lastShareMessage();
    if (!reason.isEmpty()) logLine(reason.toUtf8());
}

} // namespace

void AddShareEntry(QList<SysUtilsW::Win32FindDataW>& List, const QString& ShareName, int Position) {
    SysUtilsW::Win32FindDataW entry;
    entry.dwFileAttributes = ShareEntryAttribute;
    entry.nFileSizeHigh = 0;
    // The size field carries the row's position instead of a size, which ties the row to its share
    // record.
    entry.nFileSizeLow = std::uint32_t(Position);
    // The fixed text takes 12 characters, so names of up to 248 characters keep their closing
    // quote within the limit of 260.
    entry.cFileName = (QStringLiteral("\\\\ SHARE: \"") + ShareName + QLatin1Char('"')).left(260);
    List.append(entry);
}

// Returns the number of rows added by this call and adds the same number to Count, which is not
// reset here. List may be null; then only the buffer and the paths are filled. On failure the
// result is 0, Buffer and ShareUNC are empty, and LocalPath keeps the caller's value.
int ListShares(QList<SysUtilsW::Win32FindDataW>* List, const QString& Path, int& Count,
               QList<LM::SHARE_INFO_502>& Buffer, std::uint32_t& EntriesRead, QString& LocalPath,
               QString& ShareUNC) {
    EntriesRead = 0;
    ShareUNC.clear();
    Buffer.clear();
    QString computer, server;
    Krutils::ComputerPrefixOfPath(Path, computer, server);

    std::uint8_t* raw = nullptr;
    std::uint32_t total = 0, resume = 0;
    const std::uint32_t rc =
        LM::NetShareEnum(server, 502, &raw, LM::MAX_PREFERRED_LENGTH, &EntriesRead, &total, &resume);
    if (rc != 0) {
        logLine("Error listing file shares for " + computer.toUtf8() + ": " + codeText(rc));
        logReason(rc, server);
        EntriesRead = 0;
        return 0;
    }
    const auto* shares = reinterpret_cast<const LM::SHARE_INFO_502*>(raw);
    const std::uint32_t n = std::min<std::uint32_t>(EntriesRead, MaxShares);
    // The records are copied because the enumerated memory is released right after the loop.
    for (std::uint32_t i = 0; i < n; ++i)
        Buffer.append(shares[i]);
    LM::NetApiBufferFree(raw);
    // After the cap at MaxShares, EntriesRead again equals the size of Buffer.
    EntriesRead = n;

    QString shareName, remainder;
    if (Path.size() >= 1 && Path.startsWith(QLatin1Char('/')) && !Path.startsWith(QLatin1String("//"))) {
        LocalPath = Path;
        ShareUNC = Path;
    } else {
        LocalPath.clear();
        const QString head = computer + QLatin1Char('/');
        // With computer "//srv", the path "//srv/Docs/a/b" gives the share name "Docs" and the
        // remainder "/a/b". If that share's folder is "/data/docs", LocalPath becomes
        // "/data/docs/a/b"; if no share has the name, it stays empty.
        if (Path.startsWith(head, Qt::CaseInsensitive)) {
            const QString rest = Path.mid(head.size());
            const qsizetype slash = rest.indexOf(QLatin1Char('/'));
            shareName = slash < 0 ? rest : rest.left(slash);
            remainder = slash < 0 ? QString() : rest.mid(slash);
            ShareUNC = head + shareName + remainder;
        }
    }
    if (!shareName.isEmpty()) {
        for (const LM::SHARE_INFO_502& s : std::as_const(Buffer)) {
            if (s.shi502_netname.toUpper() == shareName.toUpper()) {
                // Linux folder names are case-sensitive: the local path keeps
                // its case.
                LocalPath = Krutils::NormalizePath(s.shi502_path + remainder);
                break;
            }
        }
    }

    int added = 0;
    if (List) {
        for (qsizetype i = 0; i < Buffer.size(); ++i) {
            if (Buffer.at(i).shi502_type != LM::STYPE_DISKTREE) continue;
            // The position counts from 1 over the whole Buffer, including skipped types: if the
            // second of three records is no disk share, the rows get 1 and 3, and the record is
            // Buffer.at(position - 1).
            AddShareEntry(*List, Buffer.at(i).shi502_netname, int(i + 1));
            ++Count;
            ++added;
        }
    }
    return added;
}

void DeleteShare(const QString& Path, const LM::SHARE_INFO_502& Share) {
    QString computer, server;
    Krutils::ComputerPrefixOfPath(Path, computer, server);
    LM::NetShareDel(server, Share.shi502_netname, 0);
}

// Updates in place if the share exists and Recreate is false; otherwise adds it, after deleting an
// existing one. Recreate has no effect when Exists is false. Share is taken by value, so the
// caller's record keeps its path.
bool CreateOrUpdateShare(const QString& Path, const QString& LocalPath, LM::SHARE_INFO_502 Share, bool Exists,
                         bool Recreate) {
    QString local = LocalPath;
    // "/srv/data//" becomes "/srv/data", while the root "/" stays as it is.
    while (local.size() > 1 && local.endsWith(QLatin1Char('/')))
        local.chop(1);
    Share.shi502_path = local;
    QString computer, server;
    Krutils::ComputerPrefixOfPath(Path, computer, server);
    const QByteArray about =
        Share.shi502_netname.toUtf8() + " on computer " + computer.toUtf8() + " for path " + local.toUtf8();

    std::uint32_t rc = 0;
    if (Exists && !Recreate) {
        logLine("Trying to update share " + about);
        rc = LM::NetShareSetInfo(server, Share.shi502_netname, 502, reinterpret_cast<std::uint8_t*>(&Share),
                                 nullptr);
        logLine("Result code:" + QByteArray::number(rc) + " = " + platform::errorText(rc).toUtf8());
        logReason(rc, server);
        return rc == 0;
    }

    // Keep the share's current description so that a failed re-creation
    // does not leave the folder unshared.
    bool haveOld = false;
    LM::SHARE_INFO_502 old;
    if (Exists) {
        std::uint8_t* raw = nullptr;
        std::uint32_t read = 0, total = 0;
        if (LM::NetShareEnum(server, 502, &raw, LM::MAX_PREFERRED_LENGTH, &read, &total, nullptr) == 0) {
            const auto* list = reinterpret_cast<const LM::SHARE_INFO_502*>(raw);
            for (std::uint32_t i = 0; i < read; ++i) {
                if (list[i].shi502_netname.compare(Share.shi502_netname, Qt::CaseInsensitive) == 0) {
                    // The copy must be taken before the buffer is freed and the share deleted,
                    // since the restore below relies on it.
                    old = list[i];
                    haveOld = true;
                    break;
                }
            }
            LM::NetApiBufferFree(raw);
        }
        LM::NetShareDel(server, Share.shi502_netname, 0);
    }
    logLine("Trying to create share " + about);
    rc = LM::NetShareAdd(server, 502, reinterpret_cast<std::uint8_t*>(&Share), nullptr);
    logLine("Result code:" + QByteArray::number(rc) + " = " + platform::errorText(rc).toUtf8());
    // Asked before the restore attempt, whose own NetShareAdd could replace the message.
    logReason(rc, server);
    if (rc != 0 && haveOld) {
        logLine("Trying to restore share " + old.shi502_netname.toUtf8() + " on computer " +
                computer.toUtf8() + " for path " + old.shi502_path.toUtf8());
        const std::uint32_t back =
            LM::NetShareAdd(server, 502, reinterpret_cast<std::uint8_t*>(&old), nullptr);
        logLine("Result code:" + QByteArray::number(back) + " = " + platform::errorText(back).toUtf8());
    }
    // A successful restore still returns false, because the requested share was not created.
    return rc == 0;
}

} // namespace KrFileShares
