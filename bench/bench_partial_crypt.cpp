// Partial updating and encrypted destination files, beside their peers on
// mkdata.py's data (warm cache, best of --repeat runs):
// - a big file with 1 MiB changed in the middle ("big", then "patch"),
//   updated in place beside rsync --inplace --no-whole-file on the same
//   pair, bytes written beside rsync's literal data:
//   - as a whole TallowmereDE run of a stored profile whose reference
//     database holds the destination's digests from the run that copied it
//     (the way a local pair is updated);
//   - through the run's FileCopy with the digests a receiving service on the
//     destination's computer answers (its work, simulated here, is timed
//     within ours; a second line leaves it out);
// - the big file encrypted with AES-256 (ECB, the stored layout) beside
//   openssl enc -aes-256-ecb.
// Options: --repeat=R (3), --mib=M (1024; a smaller file keeps a shared
// machine usable). Data in $TMX_BENCH_DATA (default /tmp/tmxbench).
#include "app/RunSeam.h"
#include "base/KrutilsSettings.h"
#include "bench/BenchSupport.h"
#include "engine/run/SyncProfileRun.h"
#include "profile/SyncProfileBaseClass.h"
#include "platform/Fs.h"
#include "tests/support/EntryFixture.h"
#include "tests/support/HeadlessHost.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <limits>

using bench::argValue;
using bench::report;
using bench::runTool;

namespace {

bool sh(const QString& Command) {
    return bench::shell(Command);
}

// The checksum answer of Path: one MD5 per 200,000-byte slice.
void writeAnswer(const QString& Path) {
    QFile in(Path);
    if (!in.open(QIODevice::ReadOnly)) return;
    QFile out(Path + QStringLiteral(".Tmx.md5.$$$"));
    if (!out.open(QIODevice::WriteOnly)) return;
    for (;;) {
        const QByteArray slice = in.read(200000);
        if (slice.isEmpty()) break;
        out.write(QCryptographicHash::hash(slice, QCryptographicHash::Md5));
    }
}

struct Outcome {
    double seconds = -1;
    // Of which the simulated service's digests of the destination.
    double service = 0;
    std::int64_t written = -1;
};

Outcome copyThrough(const QString& Left, const QString& Right, const QString& Name, bool Partial,
                    int Encryption) {
    testsupport::HeadlessHost h(nullptr, QByteArray("bench"));
    h.LeftPath = Left;
    h.RightPath = Right;
    h.LeftToRight = true;
    h.RunUnattended = true;
    h.PartialUpdating = h.UseRemoteMd5Service = Partial;
    h.EncryptionMethod = Encryption;
    h.EncryptionPassword = QStringLiteral("geheim");
    auto scope = h.EnterRunThread();
    h.ResolveBasePaths(false);
    h.StartCopyProgress();
    const auto entry = testsupport::MakeEntry(h.LeftPathExpanded, h.RightPathExpanded, Name, cmLeftToRight);
    Outcome o;
    int rc = -1;
    o.seconds = bench::timed([&] {
        if (Partial) o.service = bench::timed([&] { writeAnswer(Right + QLatin1Char('/') + Name); });
        TFileCopyJob job;
        if (h.PrepareFileCopy(*entry, true, job)) rc = h.FileCopy(job);
    });
    if (rc != 0) std::fprintf(stderr, "copy failed: %d\n", rc);
    o.written = h.Results->Partial.Written;
    return o;
}

std::int64_t rsyncLiteral(const QString& Output) {
    for (const QString& line : Output.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Literal data:")))
            return line.section(QLatin1Char(':'), 1).remove(QLatin1Char(',')).remove(QStringLiteral("bytes")).trimmed().toLongLong();
    return -1;
}

// A left-to-right exact mirror with partial updating, its reference
// database in the program's data folder.
bool storePartialProfile(const QString& Ini, const QString& Left, const QString& Right) {
    Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(Ini);
    tSyncProfileBase p(QByteArray("Partial"));
    p.LeftPath = Left;
    p.RightPath = Right;
    p.LeftToRight = true;
    p.ExactMirror = true;
    p.Unattended = true;
    p.UnattendedSpecialWarnings = false;
    p.PartialUpdating = true;
    p.DatabaseNotOnLeft = p.DatabaseNotOnRight = true;
    bool ok = p.SaveToStorage();
    if (!ok) std::fprintf(stderr, "profile: %s\n", qPrintable(p.LastStoreError));
    ok = ok && Krutils::WriteSetting("Logging", "3", "Main");
    Krutils::SettingsIniFile.reset();
    return ok;
}

// "Verbleibender tatsächlicher Transfer" of the newest run log below Home.
QString loggedTransfer(const QString& Home) {
    QString newest;
    QDateTime at;
    QDirIterator it(Home, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        if (newest.isEmpty() || f.lastModified() > at) {
            newest = f.filePath();
            at = f.lastModified();
        }
    }
    QFile log(newest);
    if (!log.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    for (const QString& line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Verbleibender")))
            return line.section(QLatin1Char(':'), 1).trimmed();
    return QStringLiteral("?");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bench::Columns cols{48};
    const long repeat = std::max(1L, argValue(argc, argv, "--repeat", 3));
    const long mib = argValue(argc, argv, "--mib", 1024);
    const QByteArray dataEnv = qgetenv("TMX_BENCH_DATA");
    const QString data = dataEnv.isEmpty() ? QStringLiteral("/tmp/tmxbench") : QString::fromLocal8Bit(dataEnv);
    const QString mkdata = bench::mkdataPath(argc, argv, TMX_SOURCE_DIR);
    const QString work = data + QStringLiteral("/partial-crypt");
    runTool("rm", {"-rf", work});
    QDir().mkpath(work + "/left");
    QDir().mkpath(work + "/right");
    QDir().mkpath(work + "/peer");
    const QString big = data + QStringLiteral("/big-%1.bin").arg(mib);
    if (!QFileInfo::exists(big) &&
        runTool("python3", {mkdata, "big", big, "--size", QString::number(mib << 20)}) < 0)
        return 1;
    const QString src = work + "/left/big", dst = work + "/right/big", peer = work + "/peer/big";
    if (!sh(QStringLiteral("cp '%1' '%2' && python3 '%3' patch '%2'").arg(big, src, mkdata))) return 1;

    // A whole run of the stored profile; each repeat copies the original,
    // lets a first run record it, then patches the source.
    if (RunSeam::ExecuteAvailable()) {
        const QString home = work + "/home", ini = work + "/s.ini";
        QDir().mkpath(home);
        if (!storePartialProfile(ini, work + "/left", work + "/right")) return 1;
        const QStringList env{QStringLiteral("TALLOWMERE_HOME=") + home};
        const QString program = QStringLiteral(TMX_PROGRAM);
        const QString first = QStringLiteral("rm -f '%1' && cp '%2' '%3' && touch -d 2020-01-01 '%3' && TALLOWMERE_HOME='%4' '%5' /RUNX=Partial /S "
                                             "'/INI=%6' >/dev/null 2>&1 && python3 '%7' patch '%3' && cat '%3' '%1' >/dev/null")
                                  .arg(dst, big, src, home, program, ini, mkdata);
        const auto ours = bench::medianProcess(
            int(repeat), program, {QStringLiteral("/RUNX=Partial"), QStringLiteral("/S"), QStringLiteral("/INI=") + ini},
            [&] { return sh(first); }, env);
        const QString written = loggedTransfer(home);
        const bool same = sh(QStringLiteral("cmp '%1' '%2'").arg(src, dst));
        const auto theirs = bench::medianProcess(
            int(repeat), QStringLiteral("rsync"), {"--inplace", "--no-whole-file", src, peer},
            [&] { return sh(QStringLiteral("cp '%1' '%2' && cat '%2' '%3' >/dev/null").arg(big, peer, src)); });
        std::printf("partial update of %ld MiB as a whole run, digests from the reference database: "
                    "written %s, result %s\n",
                    mib, qPrintable(written), same ? "identical" : "DIFFERS");
        report("partial update, whole run (s)", ours.seconds, "rsync", theirs.seconds, cols);
        if (!sh(QStringLiteral("cp '%1' '%2' && python3 '%3' patch '%2'").arg(big, src, mkdata))) return 1;
    }

    double ours = std::numeric_limits<double>::max(), theirs = ours, runOnly = ours;
    std::int64_t written = -1, literal = -1;
    for (long r = 0; r < repeat; ++r) {
        if (!sh(QStringLiteral("cp '%1' '%2' && cp '%1' '%3' && cat '%4' '%2' '%3' >/dev/null").arg(big, dst, peer, src)))
            return 1;
        const Outcome o = copyThrough(work + "/left", work + "/right", "big", true, 0);
        ours = std::min(ours, o.seconds);
        runOnly = std::min(runOnly, o.seconds - o.service);
        written = o.written;
        QProcess p;
        QElapsedTimer t;
        t.start();
        p.start("rsync", {"--inplace", "--no-whole-file", "--stats", src, peer});
        p.waitForFinished(-1);
        theirs = std::min(theirs, bench::seconds(t));
        literal = rsyncLiteral(QString::fromLocal8Bit(p.readAllStandardOutput()));
    }
    if (!sh(QStringLiteral("cmp '%1' '%2' && cmp '%1' '%3'").arg(src, dst, peer))) std::fprintf(stderr, "results differ\n");
    std::printf("partial update of %ld MiB, 1 MiB changed: bytes written ours %lld, rsync literal %lld\n", mib,
                static_cast<long long>(written), static_cast<long long>(literal));
    report("partial update, service digests (s)", ours, "rsync", theirs, cols);
    // The service runs on the destination's computer; its digests (Qt's MD5
    // here) are not the run's work.
    report("partial update, service digests, run only (s)", runOnly, "rsync", theirs, cols);

    // AES-256 through the run beside openssl.
    ours = theirs = std::numeric_limits<double>::max();
    for (long r = 0; r < repeat; ++r) {
        runTool("sh", {"-c", QStringLiteral("rm -f '%1'/right/* ; cat '%2' >/dev/null").arg(work, src)});
        ours = std::min(ours, copyThrough(work + "/left", work + "/right", "big", false, 2).seconds);
        theirs = std::min(theirs, runTool("openssl", {"enc", "-aes-256-ecb", "-K",
                                                      "693cff44eadbda0eed4e1387c3d657ce45aecefa6d4d2f1dd306f446406d96b8",
                                                      "-in", src, "-out", work + "/peer/big.enc"}));
    }
    report("AES-256 encrypted copy (s)", ours, "openssl", theirs, cols);
    runTool("rm", {"-rf", work});
    return 0;
}
