// A first upload run of many small files (the whole run: log-in, scan of
// both sides, copy phase) to a local proftpd and a local sshd, over the
// run's own connection alone and over the upload pool, beside
// `lftp mirror -R` (one transfer at a time and four).
// Sizes: --files=N (default 2000, 100 to a folder, 1 to 4 KB each),
// --repeat=N (default 3; the median is shown).
#include "base/Exceptions.h"
#include "base/QuestionHooks.h"
#include "bench/BenchSupport.h"
#include "engine/run/SyncProfileRun.h"
#include "engine/run/UploadAhead.h"
#include "platform/Fs.h"
#include "platform/Locations.h"
#include "profile/SyncProfileBaseClass.h"
#include "remote/Certificates.h"
#include "remote/sftp/SshHostKeys.h"
#include "tests/remote/ftp/FtpServers.h"
#include "tests/remote/sftp/SshServer.h"
#include "tests/support/HeadlessHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct BenchHost : testsupport::HeadlessHost {
    using testsupport::HeadlessHost::HeadlessHost;
    bool ShowsPreviewRows() override { return false; }
};

// One whole run of Left to the server URL; seconds, or -1 when it failed.
double uploadRun(const QString& Left, const QString& Url, const TInternetProtocolSettings& Settings) {
    Krutils::AnswerQuestionsWithDefault = true;
    SyncProfileBaseClass::RunsWithoutWindows = true;
    BenchHost host(nullptr, QByteArray("bench"));
    host.Logging = false;
    host.Quiet = true;
    host.LeftPath = Left;
    host.RightPath = Url;
    host.RightProtocol = Settings;
    host.LeftToRight = true;
    host.RightToLeft = false;
    host.IncludeSubfolders = true;
    host.RunUnattended = true;
    host.UnattendedSpecialWarnings = false;
    auto scope = host.EnterRunThread();
    QElapsedTimer clock;
    clock.start();
    try {
        host.ResolveBasePaths(false);
        host.DecideCaseRules();
        if (!host.BuildFileList(true, false, false, true, true, false)) {
            std::fprintf(stderr, "building failed: %s\n", host.LastResult.constData());
            return -1;
        }
        host.RunPostPasses();
        host.CarryOut();
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return -1;
    }
    const double s = bench::seconds(clock);
    if (host.Results->FilesWithErrors != 0) {
        std::fprintf(stderr, "%s\n", host.LastResult.constData());
        return -1;
    }
    return s;
}

double median(int Repeat, const std::function<void()>& Prepare, const std::function<double()>& Run) {
    std::vector<double> runs;
    for (int i = 0; i < Repeat; ++i) {
        Prepare();
        const double s = Run();
        if (s < 0) return -1;
        runs.push_back(s);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

void emptyFolder(const QString& Path, unsigned Owner) {
    QDir(Path).removeRecursively();
    QDir().mkpath(Path);
    if (::chown(QFile::encodeName(Path).constData(), Owner, Owner) != 0) std::perror("chown");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const long files = bench::argValue(argc, argv, "--files", 2000);
    const int repeat = int(std::max(1L, bench::argValue(argc, argv, "--repeat", 3)));
    QTemporaryDir home;
    qputenv("TALLOWMERE_HOME", home.path().toUtf8());
    platform::ensureDir(platform::configDir());

    const QString local = home.path() + QStringLiteral("/local");
    for (long i = 0; i < files; ++i) {
        const QString folder = local + QStringLiteral("/d%1").arg(i / 100);
        if (i % 100 == 0) QDir().mkpath(folder);
        QFile f(folder + QStringLiteral("/f%1.txt").arg(i));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(1024 + int(i % 4) * 1024, char('a' + i % 26)));
    }

    ftptest::TProftpd proftpd;
    sshtest::TSshServer sshd;
    QString error;
    if (!proftpd.Start(error) || !sshd.Start(sshtest::TSshServer::TKind::KeyOnly, error)) {
        std::fprintf(stderr, "servers: %s\n", qPrintable(error));
        return 1;
    }
    const QString knownHosts = SshHostKeys::KnownHostsFile();
    {
        QFile f(knownHosts);
        f.open(QIODevice::WriteOnly);
        f.write(sshtest::KnownHostsLine(sshd).toUtf8());
    }
    Certificates::AddCertificate(ClientCertificates, "plain", sshd.KeyEd25519.toUtf8(),
                                 (sshd.KeyEd25519 + ".pub").toUtf8());
    const unsigned sshOwner = [&] {
        struct stat info {};
        return ::stat(QFile::encodeName(sshd.Data).constData(), &info) == 0 ? unsigned(info.st_uid) : 0u;
    }();

    TInternetProtocolSettings ftp;
    ftp.Protocol = TInternetProtocolSettings::FtpLibrary2;
    ftp.Port = proftpd.Port;
    ftp.Passive = true;
    ftp.AbsolutePath = true;
    ftp.TimeStampMode = 1;
    TInternetProtocolSettings sftp;
    sftp.Protocol = TInternetProtocolSettings::Sftp;
    sftp.Port = sshd.Port;
    sftp.AbsolutePath = true;
    sftp.ClientCertificate = "plain";
    sftp.Options = TInternetProtocolSettings::OptionCertNoPassword;

    const QString ftpOurs = proftpd.Path(QStringLiteral("ours"));
    const QString ftpPeer = proftpd.Path(QStringLiteral("peer"));
    const QString sshOurs = sshd.Data + QStringLiteral("/ours");
    const QString sshPeer = sshd.Data + QStringLiteral("/peer");
    const QString ftpUrl = QStringLiteral("ftp://tuser:tpass@127.0.0.1/ours");
    const QString sftpUrl =
        QStringLiteral("sftp://%1@127.0.0.1:%2%3").arg(sshd.User).arg(sshd.Port).arg(sshOurs);
    const QString ssh = QStringLiteral("ssh -a -x -i %1 -o IdentitiesOnly=yes -o BatchMode=yes "
                                       "-o UserKnownHostsFile=%2 -o StrictHostKeyChecking=yes")
                            .arg(sshd.KeyEd25519, knownHosts);
    const auto lftp = [&](bool Sftp, int Parallel) {
        const QString target = Sftp ? sshPeer : QStringLiteral("/peer");
        QString commands = QStringLiteral("set net:max-retries 1; set ftp:ssl-allow no; ");
        if (Sftp) commands += QStringLiteral("set sftp:connect-program \"%1\"; ").arg(ssh);
        commands += QStringLiteral("mirror -R --parallel=%1 %2 %3; quit").arg(Parallel).arg(local, target);
        const QString site = Sftp ? QStringLiteral("sftp://%1:x@127.0.0.1:%2").arg(sshd.User).arg(sshd.Port)
                                  : QStringLiteral("ftp://tuser:tpass@127.0.0.1:%1").arg(proftpd.Port);
        return bench::runTool(QStringLiteral("lftp"), {QStringLiteral("-e"), commands, site});
    };

    const unsigned pool = UploadAhead::tUploadAhead::ConnectionCount();
    std::printf(
        "Upload runs of %ld small files (1-4 KB, %ld folders), median of %d, pool of %u connections\n", files,
        (files + 99) / 100, repeat, pool);
    bench::Columns cols;
    cols.what = 34;
    cols.peer = 22;
    for (const bool isSftp : {false, true}) {
        const QString ours = isSftp ? sshOurs : ftpOurs, peer = isSftp ? sshPeer : ftpPeer;
        const unsigned owner = isSftp ? sshOwner : proftpd.FileOwner;
        const QString url = isSftp ? sftpUrl : ftpUrl;
        const TInternetProtocolSettings& s = isSftp ? sftp : ftp;
        const auto ourRun = [&](unsigned Count) {
            UploadAhead::tUploadAhead::UseConnectionCount(Count);
            const double t = median(
                repeat, [&] { emptyFolder(ours, owner); }, [&] { return uploadRun(local, url, s); });
            UploadAhead::tUploadAhead::UseConnectionCount(0);
            return t;
        };
        const double one = ourRun(1);
        const double pooled = ourRun(pool);
        const double lftp1 = median(
            repeat, [&] { emptyFolder(peer, owner); }, [&] { return lftp(isSftp, 1); });
        const double lftp4 = median(
            repeat, [&] { emptyFolder(peer, owner); }, [&] { return lftp(isSftp, 4); });
        const char* side = isSftp ? "sshd" : "proftpd";
        std::printf("-- %s\n", side);
        bench::report("one connection", one, "lftp mirror -R", lftp1, cols);
        bench::report("one connection", one, "lftp mirror -R -P4", lftp4, cols);
        bench::report("pool", pooled, "lftp mirror -R", lftp1, cols);
        bench::report("pool", pooled, "lftp mirror -R -P4", lftp4, cols);
        bench::report("pool", pooled, "one connection", one, cols);
    }
    return 0;
}
