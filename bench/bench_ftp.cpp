// FTP and FTPS transfers of our own client (method 1) against proftpd on
// 127.0.0.1, beside lftp (mirror, put, get) and curl (-T, -o) on the same
// data: many small files (lftp mirror; curl opens a connection per file)
// and one big file each way, plain and with TLS; a listing of many entries;
// and MODE Z (method 3 reading the server's deflate) beside gzip -6 and
// gunzip of the same data.
// Sizes: --small-files=N (default 1000 files of 4 KiB), --big-mib=M
// (default 1024), --list-entries=L (default 100000).
#include "bench/BenchSupport.h"
#include "remote/TlsTrust.h"
#include "tests/remote/ftp/FtpServers.h"
#include "tests/remote/ftp/FtpTestSupport.h"

#include "base/KrutilsSettings.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

using bench::argValue;
using bench::report;
using bench::runTool;
using bench::timed;

namespace {

// Shared by the helpers below: url(), lftpOpen() and clearServerFolder() read the port, folder
// paths and owner through it. It stays null until main() has started the server, so none of them
// may be called before that. It doesn't own the server, which is a local of main().
ftptest::TProftpd* server = nullptr;

// Writes Size bytes that depend only on Seed and Text, so runs with the same sizes move the same
// data. A full 1 MiB block is generated per round and the last write is cut to what is left: a
// 4096-byte file takes one round and one short write. Size 0 leaves an empty file.
bool makeFile(const QString& Path, qint64 Size, unsigned Seed, bool Text) {
    QFile f(Path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    std::uint32_t x = Seed;
    qint64 left = Size;
    while (left > 0) {
        if (Text) {
            static const char* const words[] = {"the ",  "file ",   "folder ", "copy ",     "backup ",
                                                "sync ", "remote ", "local ",  "profile ",  "version ",
                                                "log\n", "size ",   "time ",   "deleted\n", "42 ",
                                                "2024 ", "right ",  "left ",   "mirror\n",  "changed "};
            qsizetype i = 0;
            while (i < block.size()) {
                // x carries on from block to block, so a big file is not one block repeated. The
                // word is picked with the top 8 bits, as the low bits of such a generator repeat
                // after short periods.
                x = x * 1664525u + 1013904223u;
                // The second condition cuts a word off at the end of the block; without it the
                // copy would run past the buffer.
                for (const char* w = words[(x >> 24) % 20]; *w && i < block.size(); ++w)
                    block[i++] = *w;
            }
        } else {
            // Four bytes per step fill the block exactly, 262,144 words for 1 MiB. Such data
            // hardly compresses, unlike the word text of the other branch.
            auto* w = reinterpret_cast<std::uint32_t*>(block.data());
            for (qsizetype i = 0; i < block.size() / 4; ++i)
                w[i] = x = x * 1664525u + 1013904223u;
        }
        const qint64 n = std::min<qint64>(left, block.size());
        if (f.write(block.constData(), n) != n) return false;
        left -= n;
    }
    return true;
}

// Code counts from zero where the heading counts methods from one: 0 is method 1 and 2 is method
// 3. Callers connect inside their timed blocks, so connecting is part of our figures, as it is for
// the peer programs.
std::unique_ptr<TdmSyncFTP_Base> connect(int Code, int Security, std::uint16_t Port) {
    return ftptest::Connect(ftptest::Side(Code, Security, Port));
}

// Path goes in without a leading slash, since the pattern has one. A trailing slash, as in
// "many/", makes curl list the folder instead of fetching a file.
QString url(const QString& Path) {
    return QStringLiteral("ftp://%1:%2@127.0.0.1:%3/%4")
        .arg(ftptest::User, ftptest::Password)
        .arg(server->Port)
        .arg(Path);
}

QStringList curlTls(bool Tls) {
    return Tls ? QStringList{"--ssl-reqd", "--cacert", ftptest::CaFile()} : QStringList{};
}

// Builds the start of an lftp script; each part ends in "; " so that commands can be appended
// directly. fail-exit ends the script at the first failed command, and clobber lets get overwrite
// the file an earlier download left. TLS is switched off explicitly for the plain pass, because
// lftp would otherwise use it when the server offers it.
QString lftpOpen(bool Tls) {
    QString s = QStringLiteral("set net:max-retries 1; set cmd:fail-exit yes; set xfer:clobber on; ");
    if (Tls)
        s += QStringLiteral(
                 "set ftp:ssl-force true; set ftp:ssl-protect-data true; set ftp:ssl-protect-list true; "
                 "set ssl:ca-file %1; ")
                 .arg(ftptest::CaFile());
    else
        s += QStringLiteral("set ftp:ssl-allow false; ");
    return s + QStringLiteral("open -u %1,%2 ftp://127.0.0.1:%3; ")
                   .arg(ftptest::User, ftptest::Password)
                   .arg(server->Port);
}

double lftp(bool Tls, const QString& Commands) {
    return runTool(QStringLiteral("lftp"), {"-c", lftpOpen(Tls) + Commands});
}

// The new folder belongs to the account running the benchmark, so it is handed to the server's
// file owner, whose number serves as both user and group; otherwise uploads into it could be
// refused.
void clearServerFolder(const QString& Name) {
    QDir(server->Path(Name)).removeRecursively();
    QDir().mkpath(server->Path(Name));
    ::chown(QFile::encodeName(server->Path(Name)).constData(), server->FileOwner, server->FileOwner);
}

} // namespace

int main(int argc, char** argv) {
    const long smallFiles = argValue(argc, argv, "--small-files", 1000);
    const long bigMiB = argValue(argc, argv, "--big-mib", 1024);
    const long listEntries = argValue(argc, argv, "--list-entries", 100000);
    QTemporaryDir tmp;
    if (!tmp.isValid()) return 1;
    const QString dir = tmp.path();
    // Our settings, the test CA and the peers' own files stay in here.
    qputenv("TALLOWMERE_HOME", QFile::encodeName(dir + QStringLiteral("/home")));
    // Child processes inherit this, so lftp and curl don't pick up start-up files from the user's
    // real home folder.
    qputenv("HOME", QFile::encodeName(dir + QStringLiteral("/peers")));
    QDir().mkpath(dir + QStringLiteral("/home"));
    QDir().mkpath(dir + QStringLiteral("/peers"));

    // Declared after tmp and therefore destroyed before it, so the server object is gone when the
    // temporary folder is removed.
    ftptest::TProftpd proftpd;
    QString error;
    if (!proftpd.Start(error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    server = &proftpd;
    // Must be set before the first TLS connection of our client. The peers get the same CA file on
    // their command lines.
    Krutils::WriteSetting(TlsTrust::TrustedCAFileKey, QFile::encodeName(ftptest::CaFile()), "Main");

    // ---- data ------------------------------------------------------------
    const QString small = dir + QStringLiteral("/files"), got = dir + QStringLiteral("/got");
    QDir().mkpath(small);
    QDir().mkpath(got);
    QStringList names;
    for (long i = 0; i < smallFiles; ++i) {
        names.append(QStringLiteral("f%1.dat").arg(i));
        // The index is the seed, so the files differ in content. The size must agree with the 4096
        // given to FTPPutFile below.
        if (!makeFile(small + u'/' + names.back(), 4096, unsigned(i), false)) return 1;
    }
    const QString big = dir + QStringLiteral("/big.bin"), bigBack = dir + QStringLiteral("/big-back.bin");
    // Widened before the shift, so that 4096 MiB, which is 4,294,967,296 bytes, fits even where
    // long has 32 bits.
    if (!makeFile(big, qint64(bigMiB) << 20, 7, false)) return 1;
    const qint64 bigSize = qint64(bigMiB) << 20;
    std::printf("%ld files of 4 KiB, one file of %ld MiB\n", smallFiles, bigMiB);

    for (const bool tls : {false, true}) {
        const char* mode = tls ? "TLS" : "plain";
        const int security = tls ? 2 : 0;
        std::printf("-- %s\n", mode);
        char what[80];

        // Many small files up: ours, lftp mirror -R, curl -T over one connection.
        clearServerFolder(QStringLiteral("files"));
        const double upOurs = timed([&] {
            auto b = connect(0, security, server->Port);
            b->FTPChangeDirectory(QStringLiteral("/files"));
            for (const QString& n : names)
                b->FTPPutFile(small + u'/' + n, nullptr, n, 4096, 0);
        });
        // Emptied again because mirror skips files that are already there and look up to date;
        // lftp would otherwise have little left to send.
        clearServerFolder(QStringLiteral("files"));
        const double upLftp = lftp(tls, QStringLiteral("mirror -R %1 /files").arg(small));
        std::snprintf(what, sizeof what, "%s: %ld small files up", mode, smallFiles);
        report(what, upOurs, "lftp mirror", upLftp);

        // ... and down.
        const double downOurs = timed([&] {
            auto b = connect(0, security, server->Port);
            b->FTPChangeDirectory(QStringLiteral("/files"));
            b->CurrentFolder = QStringLiteral("/files");
            // The names come from a listing and not from the names list, so the timing includes
            // listing the folder, which mirror has to do as well.
            b->FTPListDirectory(QString(), true, true);
            for (const TRemoteListItem& i : b->FTPDirectoryListing()->Items)
                b->FTPGetFile(i.FileName, got + u'/' + i.FileName, true, false);
        });
        // Without this, mirror would find our downloads and could skip them. lftp creates the
        // folder anew, and the TLS pass then downloads into it.
        QDir(got).removeRecursively();
        const double downLftp = lftp(tls, QStringLiteral("mirror /files %1").arg(got));
        std::snprintf(what, sizeof what, "%s: %ld small files down", mode, smallFiles);
        report(what, downOurs, "lftp mirror", downLftp);

        // One big file up and down.
        QFile::remove(server->Path(QStringLiteral("big.bin")));
        const double bigUpOurs = timed([&] {
            auto b = connect(0, security, server->Port);
            b->FTPPutFile(big, nullptr, QStringLiteral("big.bin"), bigSize, 0);
        });
        const double bigUpLftp = lftp(tls, QStringLiteral("put %1 -o /big.bin").arg(big));
        const double bigUpCurl = runTool(QStringLiteral("curl"),
                                         curlTls(tls) + QStringList{"-s", "-S", "-T", big, url("big.bin")});
        std::snprintf(what, sizeof what, "%s: %ld MiB up", mode, bigMiB);
        report(what, bigUpOurs, "lftp put", bigUpLftp);
        report(what, bigUpOurs, "curl -T", bigUpCurl);

        const double bigDownOurs = timed([&] {
            auto b = connect(0, security, server->Port);
            b->FTPGetFile(QStringLiteral("big.bin"), bigBack, true, false);
        });
        // Has to come before lftp and curl write to the same path. A short file is only reported;
        // the run goes on.
        if (QFileInfo(bigBack).size() != bigSize) std::fprintf(stderr, "big download incomplete\n");
        const double bigDownLftp = lftp(tls, QStringLiteral("get /big.bin -o %1").arg(bigBack));
        const double bigDownCurl = runTool(
            QStringLiteral("curl"), curlTls(tls) + QStringList{"-s", "-S", "-o", bigBack, url("big.bin")});
        std::snprintf(what, sizeof what, "%s: %ld MiB down", mode, bigMiB);
        report(what, bigDownOurs, "lftp get", bigDownLftp);
        report(what, bigDownOurs, "curl -o", bigDownCurl);
    }

    // ---- a listing of many entries ----------------------------------------
    clearServerFolder(QStringLiteral("many"));
    for (long i = 0; i < listEntries; ++i) {
        // The entries are empty files made directly in the server's folder, so setting them up
        // costs no transfers and stays outside the timing.
        QFile f(server->Path(QStringLiteral("many/entry-%1.txt").arg(i)));
        f.open(QIODevice::WriteOnly);
    }
    long listed = 0;
    const double listOurs = timed([&] {
        auto b = connect(0, 0, server->Port);
        b->FTPChangeDirectory(QStringLiteral("/many"));
        b->CurrentFolder = QStringLiteral("/many");
        b->FTPListDirectory(QString(), true, true);
        // Counted inside the block because the connection object, and its hold on the listing,
        // ends with it.
        listed = b->FTPDirectoryListing()->Count();
    });
    // A listing cut short would look fast, so the count is checked against the number of files
    // made.
    if (listed != listEntries) std::fprintf(stderr, "listed %ld of %ld entries\n", listed, listEntries);
    // curl only receives the reply and throws it away, while our figure includes parsing it; the
    // difference is not network time alone.
    const double listCurl = runTool(QStringLiteral("curl"), {"-s", "-S", "-o", "/dev/null", url("many/")});
    // With MLSD off, lftp has to use LIST, the same kind of reply that curl gets.
    const double listLftp = lftp(false, QStringLiteral("set ftp:use-mlsd off; cls -l /many"));
    char what[80];
    std::snprintf(what, sizeof what, "LIST of %ld entries (parsed)", listEntries);
    report(what, listOurs, "curl LIST", listCurl);
    report(what, listOurs, "lftp cls", listLftp);

    // ---- MODE Z ---------------------------------------------------------------
    // The server deflates, our client inflates (method 3 asks for MODE Z);
    // beside the same work done by gzip -6 and gunzip on this machine.
    const QString text = dir + QStringLiteral("/text.txt");
    // Text of repeated words, because the random bytes of the other files would give deflate
    // nothing to gain.
    if (!makeFile(text, qint64(bigMiB) << 20, 9, true)) return 1;
    QFile::copy(text, server->Path(QStringLiteral("text.txt")));
    const double zOurs = timed([&] {
        // Method 3 talks to the server's separate deflate port; all other transfers here use the
        // ordinary one.
        auto b = connect(2, 0, server->DeflatePort);
        b->FTPGetFile(QStringLiteral("text.txt"), dir + QStringLiteral("/text-back.txt"), true, false);
    });
    // The same file by method 1 without compression, as a base line for the MODE Z figure.
    const double sOurs = timed([&] {
        auto b = connect(0, 0, server->Port);
        b->FTPGetFile(QStringLiteral("text.txt"), dir + QStringLiteral("/text-back.txt"), true, false);
    });
    // Goes through sh for the redirection. The .gz file it leaves is the input of the gunzip step
    // and gives the size printed below, so it has to run first.
    const double gzip =
        runTool(QStringLiteral("sh"), {"-c", QStringLiteral("gzip -6 -c %1 > %1.gz").arg(text)});
    const double gunzip =
        runTool(QStringLiteral("sh"), {"-c", QStringLiteral("gunzip -c %1.gz > /dev/null").arg(text)});
    std::printf("MODE Z: %.1f MiB compressed by gzip -6 to %.1f MiB\n", double(bigMiB),
                double(QFileInfo(text + QStringLiteral(".gz")).size()) / (1 << 20));
    std::snprintf(what, sizeof what, "%ld MiB text down in MODE Z", bigMiB);
    // Our one figure covers deflating, transfer and inflating, so it is set against each half of
    // the local work in turn.
    report(what, zOurs, "gzip -6", gzip);
    report(what, zOurs, "gunzip", gunzip);
    std::snprintf(what, sizeof what, "%ld MiB text down in MODE S", bigMiB);
    // Both columns are our own client here: the peer figure is the MODE Z time from above.
    report(what, sOurs, "MODE Z", zOurs);
    return 0;
}
