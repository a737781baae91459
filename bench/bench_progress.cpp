// The cost of progress updates in a folder scan: a scan of --files=N files
// (default 100000) through the local folder traverser with one progress
// update per file, pumping through the default message pump of a Qt
// application, against the same scan with an empty pump hook. The goal is
// at most 5 % extra. find(1) over the same tree is printed as the floor.
// Figures are CPU seconds (user + system) of the scanning thread or of the
// find process, so that a busy machine disturbs them less than wall time.
#include "base/KrFolderTraverse.h"
#include "bench/BenchSupport.h"
#include "kit/Progress.h"
#include "platform/Fs.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

using bench::argValue;
using bench::report;

namespace {

const bench::Columns kColumns{40, 12, "s CPU", 3};

// Depth-first scan; with progress, one UpdateProgress per file.
long scan(KrFolderTraverse::tKrWindowsFolderTraverse& t, const QString& folder, bool progress, long& done) {
    long files = 0;
    QStringList subfolders;
    KrFolderTraverse::TSearchRecW rec;
    int rc = t.FindFirst(folder + QStringLiteral("/*"), 0x3F, 0, 1, false, true, rec);
    while (rc == 0) {
        if (rec.Attr & 0x10) {
            if (rec.Name != QLatin1String(".") && rec.Name != QLatin1String(".."))
                subfolders << folder + QLatin1Char('/') + rec.Name;
        } else {
            ++files;
            ++done;
            if (progress) TFProgress::UpdateProgress(Progress::FProgress, std::int32_t(done));
        }
        rc = t.FindNext(rec);
    }
    t.FindClose(rec);
    for (const QString& s : subfolders)
        files += scan(t, s, progress, done);
    return files;
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double childCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double timedScan(const QString& root, bool progress, long expected) {
    KrFolderTraverse::tKrWindowsFolderTraverse t;
    long done = 0;
    const double start = threadCpuSeconds();
    if (progress) TFProgress::StartCount(nullptr, std::int32_t(expected), true, true, true);
    const long files = scan(t, root, progress, done);
    if (progress) TFProgress::StopProgress(Progress::FProgress);
    const double s = threadCpuSeconds() - start;
    if (files != expected) std::fprintf(stderr, "scan found %ld of %ld files\n", files, expected);
    return s;
}

double timedFind(const QString& root) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    const double start = childCpuSeconds();
    p.start(QStringLiteral("find"), {root, QStringLiteral("-type"), QStringLiteral("f")});
    if (!p.waitForFinished(-1) || p.exitCode() != 0) return -1;
    return childCpuSeconds() - start;
}

// The updates alone, without the scan: CPU seconds for `count` updates.
double timedUpdates(long count) {
    TFProgress::StartCount(nullptr, std::int32_t(count), true, false, true);
    const double start = threadCpuSeconds();
    for (long i = 1; i <= count; ++i)
        TFProgress::UpdateProgress(Progress::FProgress, std::int32_t(i));
    const double s = threadCpuSeconds() - start;
    TFProgress::StopProgress(Progress::FProgress);
    return s;
}

void emptyPump() {}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const long files = argValue(argc, argv, "--files", 100000);
    const int rounds = int(argValue(argc, argv, "--rounds", 5));
    QTemporaryDir tmp;
    if (!tmp.isValid()) return 1;
    const QString root = tmp.path() + QStringLiteral("/tree");
    for (long i = 0; i < files; ++i) {
        const QString dir = root + QStringLiteral("/d%1").arg(i / 1000);
        if (i % 1000 == 0) platform::forceDirectories(dir);
        QFile f(dir + QStringLiteral("/f%1").arg(i));
        if (!f.open(QIODevice::WriteOnly)) return 1;
    }

    // Nobody watches: the window is never shown, as in an unattended run.
    Progress::Silent = true;
    timedScan(root, false, files); // warm the cache
    double plain = 1e9, withPump = 1e9, withEmpty = 1e9, find = 1e9, updPump = 1e9, updEmpty = 1e9;
    for (int r = 0; r < rounds; ++r) {
        plain = std::min(plain, timedScan(root, false, files));
        Progress::PumpHook = &Progress::ProcessMessagesDefault;
        withPump = std::min(withPump, timedScan(root, true, files));
        Progress::PumpHook = &emptyPump;
        withEmpty = std::min(withEmpty, timedScan(root, true, files));
        find = std::min(find, timedFind(root));
        Progress::PumpHook = &Progress::ProcessMessagesDefault;
        updPump = std::min(updPump, timedUpdates(files));
        Progress::PumpHook = &emptyPump;
        updEmpty = std::min(updEmpty, timedUpdates(files));
    }
    report("scan, progress + Qt pump", withPump, "empty pump", withEmpty, kColumns);
    report("scan, progress + Qt pump", withPump, "no progress", plain, kColumns);
    report("scan without progress", plain, "find -type f", find, kColumns);
    std::printf("per update: %.0f ns with the Qt pump, %.0f ns with an empty pump\n",
                updPump / double(files) * 1e9, updEmpty / double(files) * 1e9);
    // The scans differ by little more than the machine's noise; the updates
    // alone give the cost without it.
    const double extra = withEmpty > 0 ? (updPump - updEmpty) / withEmpty * 100 : 0;
    std::printf("progress pumping costs %.1f %% of the scan (goal: at most 5 %%); scans measured %+.1f %%\n",
                extra, withEmpty > 0 ? (withPump / withEmpty - 1) * 100 : 0.0);
    return 0;
}
