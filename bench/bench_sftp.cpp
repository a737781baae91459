// SFTP transfers against a local sshd (started here, as for the tests): one
// large file and many small ones, each way, beside OpenSSH's sftp (batch
// mode) and scp on the same files. Every figure includes logging in.
#include "bench/BenchSupport.h"
#include "platform/Fs.h"
#include "platform/Locations.h"
#include "remote/Certificates.h"
#include "remote/sftp/SshHostKeys.h"
#include "remote/sftp/SyncFTP_SecureBlackBoxDM.h"
#include "tests/remote/sftp/SshServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

// Fills Path in blocks of 1 MiB from a generator seeded with Seed, so the same seed and size give
// the same bytes in every run. A Size of 0 leaves an empty file; a failed open or a short write
// returns false.
bool writeRandom(const QString& Path, qint64 Size, unsigned Seed) {
    QFile f(Path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    std::mt19937_64 rng(Seed);
    // Left uninitialized because the loop fills all 131072 words of the block before any of it is
    // written.
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 done = 0; done < Size;) {
        auto* w = reinterpret_cast<quint64*>(block.data());
        for (qsizetype i = 0; i < block.size() / 8; ++i)
            w[i] = rng();
        // Cuts the last block to what is left: for a 4096-byte file a whole block is generated,
        // but n is 4096 and the loop ends after one pass.
        const qint64 n = std::min<qint64>(block.size(), Size - done);
        if (f.write(block.constData(), n) != n) return false;
        done += n;
    }
    return true;
}

// What both the program's session and the OpenSSH tools need to log in. Server is borrowed and
// must outlive the struct; Key is the path of the private key file, handed to the tools with -i.
struct TSide {
    sshtest::TSshServer* Server;
    QString Key;
};

// Returns a new session that the caller owns. It logs in with the key stored under the name
// "plain" and an empty password, so main must have added that certificate and written the known
// hosts file first.
std::unique_ptr<TdmSyncFTP_SecureBlackBox> connect(const TSide& S) {
    TInternetProtocolSettings s;
    s.Protocol = TInternetProtocolSettings::Sftp;
    s.Port = S.Server->Port;
    s.ClientCertificate = "plain";
    s.Options = TInternetProtocolSettings::OptionCertNoPassword;
    auto b = std::make_unique<TdmSyncFTP_SecureBlackBox>();
    b->FTPSetConnection(QStringLiteral("ftp://"), QStringLiteral("127.0.0.1"), S.Server->User, QString(),
                        QString(), 60000, s, false);
    b->FTPConnect(60000, true);
    return b;
}

// The options sftp and scp share; callers append the operands, which must follow them. BatchMode
// makes a failed login end with an error where a prompt would hang the benchmark, and
// IdentitiesOnly keeps keys offered by an agent out of the login. Both tools take the port as -P,
// unlike ssh itself.
QStringList sshOptions(const TSide& S, const QString& KnownHosts, const char* PortFlag) {
    return {QLatin1String(PortFlag),
            QString::number(S.Server->Port),
            "-i",
            S.Key,
            "-o",
            "IdentitiesOnly=yes",
            "-o",
            "BatchMode=yes",
            "-o",
            "UserKnownHostsFile=" + KnownHosts,
            "-o",
            "StrictHostKeyChecking=yes",
            "-q"};
}

} // namespace

int main(int argc, char** argv) {
    const long mib = bench::argValue(argc, argv, "--mib", 1024);
    const long files = bench::argValue(argc, argv, "--files", 1000);
    // Holds the keys' settings, the batch file and the local data, and is deleted with its
    // contents when main returns.
    QTemporaryDir home;
    qputenv("TALLOWMERE_HOME", home.path().toUtf8());
    sshtest::TSshServer server;
    QString error;
    if (!server.Start(sshtest::TSshServer::TKind::KeyOnly, error)) {
        std::fprintf(stderr, "sshd: %s\n", qPrintable(error));
        return 1;
    }
    const TSide side{&server, server.KeyEd25519};
    platform::ensureDir(platform::configDir());
    const QString knownHosts = SshHostKeys::KnownHostsFile();
    {
        // Strict host key checking refuses an unknown server, so its line must be in place before
        // the first login. The inner scope closes the file, which flushes it before another
        // process reads it.
        QFile f(knownHosts);
        f.open(QIODevice::WriteOnly);
        f.write(sshtest::KnownHostsLine(server).toUtf8());
    }
    // The name must match the one connect sets as ClientCertificate.
    Certificates::AddCertificate(ClientCertificates, "plain", server.KeyEd25519.toUtf8(),
                                 (server.KeyEd25519 + ".pub").toUtf8());

    // The data: one large file, a folder of small ones.
    const QString local = home.path() + QStringLiteral("/local");
    QDir().mkpath(local + QStringLiteral("/small"));
    QDir().mkpath(local + QStringLiteral("/back"));
    const QString big = local + QStringLiteral("/big.bin");
    // Widened before the shift, so the default of 1024 gives 1,073,741,824 bytes.
    if (!writeRandom(big, qint64(mib) << 20, 1)) return 1;
    QStringList smallNames;
    for (long i = 0; i < files; ++i) {
        smallNames << QStringLiteral("f%1.bin").arg(i);
        // Seed 1 went to the large file, so these start at 2: f0.bin gets 2, f1.bin gets 3, and
        // each file has its own content.
        if (!writeRandom(local + "/small/" + smallNames.back(), 4096, unsigned(i + 2))) return 1;
    }
    const QString remote = server.Data;
    const QString user = server.User + QStringLiteral("@127.0.0.1");
    // Empties the server's folder and the download folder, so that each upload creates files and
    // does not overwrite those of the tool before. The sources in local stay. A download needs the
    // upload before it, so no reset may come between the two.
    const auto reset = [&] {
        QDir(remote).removeRecursively();
        QDir().mkpath(remote + QStringLiteral("/small"));
        QDir(local + QStringLiteral("/back")).removeRecursively();
        QDir().mkpath(local + QStringLiteral("/back/small"));
        // The session user must own the folders it writes into.
        sshtest::TSshServer::Run(QStringLiteral("chown"), {"-R", server.User, remote}, error);
    };
    // Runs one sftp session over Commands, each ended by a newline. The file is closed before sftp
    // starts, so that the whole batch is on hand for it to read.
    const auto sftpBatch = [&](const QString& Commands) {
        QFile batch(home.path() + QStringLiteral("/batch"));
        batch.open(QIODevice::WriteOnly | QIODevice::Truncate);
        batch.write(Commands.toUtf8());
        batch.close();
        return bench::runTool(QStringLiteral("sftp"),
                              sshOptions(side, knownHosts, "-P") + QStringList{"-b", batch.fileName(), user});
    };
    bench::Columns columns;
    columns.what = 36;
    columns.peer = 7;
    std::printf(
        "SFTP against a local sshd, seconds including the login (blocks: download %d x %d outstanding, "
        "upload %d per request)\n",
        TdmSyncFTP_SecureBlackBox::DownloadBlock, TdmSyncFTP_SecureBlackBox::DownloadPipeline,
        TdmSyncFTP_SecureBlackBox::LargeWriteBlock);

    char what[80];
    // Large file.
    reset();
    const double upOurs = bench::timed([&] {
        auto b = connect(side);
        b->FTPPutFile(big, nullptr, remote + QStringLiteral("/big.bin"), qint64(mib) << 20, 0);
    });
    // Fetches the file the upload above left on the server, over a second login of its own.
    const double downOurs = bench::timed([&] {
        auto b = connect(side);
        b->FTPGetFile(remote + QStringLiteral("/big.bin"), local + QStringLiteral("/back/big.bin"), true,
                      false);
    });
    reset();
    const double upSftp = sftpBatch("put " + big + " " + remote + "/big.bin\n");
    const double downSftp = sftpBatch("get " + remote + "/big.bin " + local + "/back/big.bin\n");
    reset();
    const double upScp =
        bench::runTool(QStringLiteral("scp"), sshOptions(side, knownHosts, "-P") +
                                                  QStringList{big, user + ":" + remote + "/big.bin"});
    const double downScp = bench::runTool(
        QStringLiteral("scp"), sshOptions(side, knownHosts, "-P") +
                                   QStringList{user + ":" + remote + "/big.bin", local + "/back/big.bin"});
    std::snprintf(what, sizeof what, "upload %ld MiB", mib);
    bench::report(what, upOurs, "sftp", upSftp, columns);
    bench::report(what, upOurs, "scp", upScp, columns);
    std::snprintf(what, sizeof what, "download %ld MiB", mib);
    bench::report(what, downOurs, "sftp", downSftp, columns);
    bench::report(what, downOurs, "scp", downScp, columns);

    // Small files.
    reset();
    // One session carries all the files, so the login counts once, as it does for one sftp batch
    // or one scp -r.
    const double smallUpOurs = bench::timed([&] {
        auto b = connect(side);
        for (const QString& n : smallNames)
            b->FTPPutFile(local + "/small/" + n, nullptr, remote + "/small/" + n, 4096, 0);
    });
    const double smallDownOurs = bench::timed([&] {
        auto b = connect(side);
        for (const QString& n : smallNames)
            b->FTPGetFile(remote + "/small/" + n, local + "/back/small/" + n, true, false);
    });
    reset();
    const double smallUpSftp = sftpBatch("put " + local + "/small/* " + remote + "/small/\n");
    const double smallDownSftp = sftpBatch("get " + remote + "/small/* " + local + "/back/small/\n");
    reset();
    // With -r the folder itself is copied, so the files land in the small folder that reset made,
    // the same place the other uploads use.
    const double smallUpScp = bench::runTool(
        QStringLiteral("scp"),
        sshOptions(side, knownHosts, "-P") + QStringList{"-r", local + "/small", user + ":" + remote + "/"});
    const double smallDownScp = bench::runTool(
        QStringLiteral("scp"), sshOptions(side, knownHosts, "-P") +
                                   QStringList{"-r", user + ":" + remote + "/small", local + "/back/"});
    std::snprintf(what, sizeof what, "upload %ld files of 4 KiB", files);
    bench::report(what, smallUpOurs, "sftp", smallUpSftp, columns);
    bench::report(what, smallUpOurs, "scp", smallUpScp, columns);

    // Small files with their times, as the copy phase sends them: the
    // upload, then the time (which the upload already set on its way).
    reset();
    // One fixed time for all files. It lives outside the timed block because the calls take its
    // address.
    const FileTime64 stamp = platform::fileTimeFromUnix(1700000000, 0);
    const double timedUpOurs = bench::timed([&] {
        auto b = connect(side);
        for (const QString& n : smallNames) {
            b->FTPPutFile(local + "/small/" + n, &stamp, remote + "/small/" + n, 4096, 0);
            b->FTPSetFileTime(remote + "/small/" + n, &stamp);
        }
    });
    reset();
    // With -p sftp sends each source file's own times and also its permissions.
    const double timedUpSftp = sftpBatch("put -p " + local + "/small/* " + remote + "/small/\n");
    std::snprintf(what, sizeof what, "upload %ld files of 4 KiB, times", files);
    bench::report(what, timedUpOurs, "sftp -p", timedUpSftp, columns);
    // Measured before the timed uploads and only printed here, so the later resets don't affect
    // these figures.
    std::snprintf(what, sizeof what, "download %ld files of 4 KiB", files);
    bench::report(what, smallDownOurs, "sftp", smallDownSftp, columns);
    bench::report(what, smallDownOurs, "scp", smallDownScp, columns);
    server.Stop();
    return 0;
}
