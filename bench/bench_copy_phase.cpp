// Whole runs (preparation and copy phase) as a process of their own, with a
// warm cache, beside the peers on the same data:
// - the first copy of the 100,000-file tree into an empty folder, beside
//   `cp -r` and `rsync -a`;
// - the one-way apply of the `change` data set (1 % modified, 0.5 %
//   deleted and added, 0.2 % moved) onto a copy of the tree, as an exact
//   mirror that may delete, beside `rsync -a --delete` and `rclone sync`.
// Prints the wall time (median of --repeat runs, after a warming run), the
// peak memory (/usr/bin/time -v) and the ratios.
//
// Data: ../shared/bench/mkdata.py (found next to the source tree or given
// with --mkdata=PATH): `tree` with --files=N (default 100000) and its copy
// changed by `change`, kept in --data=DIR (default /tmp/tmx-bench-copy) and
// reused.
//
// `bench_copy_phase --child LEFT RIGHT [--mirror]` carries out one run.
#include "base/Exceptions.h"
#include "base/QuestionHooks.h"
#include "bench/BenchSupport.h"
#include "engine/run/SyncProfileRun.h"
#include "platform/Fs.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/support/HeadlessHost.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

using bench::Measure;

namespace {

// Like the program run without windows: nobody reads the preview rows.
struct BenchHost : testsupport::HeadlessHost {
    using testsupport::HeadlessHost::HeadlessHost;
    bool ShowsPreviewRows() override { return false; }
};

int child(const QString& Left, const QString& Right, bool Mirror) {
    Krutils::AnswerQuestionsWithDefault = true;
    SyncProfileBaseClass::RunsWithoutWindows = true;
    SyncProfilePrep::GlobalNeverSplitJobs = true;
    BenchHost host(nullptr, QByteArray("bench"));
    host.Logging = false;
    host.Quiet = true;
    host.LeftPath = Left;
    host.RightPath = Right;
    host.LeftToRight = true;
    host.RightToLeft = false;
    host.IncludeSubfolders = true;
    host.ProcessHiddenFiles = host.SearchHiddenFolders = true;
    host.RunUnattended = true;
    host.ExactMirror = Mirror;
    host.MayDeleteFiles = Mirror;
    host.UnattendedSpecialWarnings = false;
    auto scope = host.EnterRunThread();
    double prepared = 0;
    QElapsedTimer clock;
    clock.start();
    try {
        host.ResolveBasePaths(false);
        host.DecideCaseRules();
        if (!host.BuildFileList(true, false, false, true, true, false)) {
            std::fprintf(stderr, "building failed: %s\n", host.LastResult.constData());
            return 1;
        }
        host.RunPostPasses();
        prepared = bench::seconds(clock);
        host.CarryOut();
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    std::fprintf(stderr, "%s (preparation %.3f s, copy phase %.3f s)\n", host.LastResult.constData(),
                 prepared, bench::seconds(clock) - prepared);
    return host.Results->FilesWithErrors == 0 ? 0 : 1;
}

// The median of Repeat runs after a warming one; Prepare runs before each
// and is not timed.
Measure median(int Repeat, const std::function<void()>& Prepare, const QString& Program,
               const QStringList& Args) {
    std::vector<Measure> runs;
    for (int i = 0; i <= Repeat; ++i) {
        Prepare();
        const Measure m = bench::timedRun(Program, Args);
        if (i > 0) runs.push_back(m);
    }
    std::sort(runs.begin(), runs.end(),
              [](const Measure& A, const Measure& B) { return A.seconds < B.seconds; });
    return runs[runs.size() / 2];
}

QString quoted(const QString& Path) {
    QString p = Path;
    return QLatin1Char('\'') + p.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0)
        return child(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                     argc >= 5 && std::strcmp(argv[4], "--mirror") == 0);
    const long files = bench::argValue(argc, argv, "--files", 100000);
    const int repeat = int(std::max(1L, bench::argValue(argc, argv, "--repeat", 3)));
    QString data = QStringLiteral("/tmp/tmx-bench-copy");
    QString mkdata = QStringLiteral(TMX_SOURCE_DIR "/../../shared/bench/mkdata.py");
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--data=", 7) == 0) data = QString::fromLocal8Bit(argv[i] + 7);
        if (std::strncmp(argv[i], "--mkdata=", 9) == 0) mkdata = QString::fromLocal8Bit(argv[i] + 9);
    }
    if (platform::getAttributes(mkdata) == platform::INVALID_FILE_ATTRIBUTES)
        mkdata = QStringLiteral("/work/shared/bench/mkdata.py");
    const QString self = QCoreApplication::applicationFilePath();
    const QString dir = data + QStringLiteral("/tree%1").arg(files);
    const QString a = dir + QStringLiteral("/a"), c = dir + QStringLiteral("/c"),
                  dest = dir + QStringLiteral("/dest");
    if (platform::getAttributes(dir + QStringLiteral("/.complete")) == platform::INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "making %s (%ld files)...\n", qPrintable(dir), files);
        const QString cmd =
            QStringLiteral("rm -rf %1 && mkdir -p %1 && python3 %2 tree %3 --files %4 && cp -a %3 %5 && "
                           "python3 %2 change %5 --files %4 && touch %1/.complete")
                .arg(quoted(dir), quoted(mkdata), quoted(a))
                .arg(files)
                .arg(quoted(c));
        if (!bench::shell(cmd)) return 1;
    }
    const QString rcloneConfig = dir + QStringLiteral("/rclone.conf");
    bench::shell(QStringLiteral("touch %1").arg(quoted(rcloneConfig)));
    const auto empty = [&] { bench::shell(QStringLiteral("rm -rf %1").arg(quoted(dest))); };
    const auto original = [&] {
        bench::shell(QStringLiteral("rm -rf %1 && cp -a %2 %1").arg(quoted(dest), quoted(a)));
    };

    bench::Columns cols;
    cols.what = 40;
    cols.peer = 16;
    bench::Columns mem = cols;
    mem.unit = "MB";
    const auto mb = [](const Measure& M) { return double(M.peakKiB) / 1024.0; };

    // ---- The first copy ----
    const Measure ours = median(repeat, empty, self, {QStringLiteral("--child"), a, dest});
    const Measure cp = median(repeat, empty, QStringLiteral("cp"), {QStringLiteral("-r"), a, dest});
    const Measure rsync = median(repeat, empty, QStringLiteral("rsync"),
                                 {QStringLiteral("-a"), a + QLatin1Char('/'), dest + QLatin1Char('/')});
    char label[96];
    std::snprintf(label, sizeof label, "first copy, %ld files", files);
    bench::report(label, ours.seconds, "cp -r", cp.seconds, cols);
    bench::report(label, ours.seconds, "rsync -a", rsync.seconds, cols);
    bench::report("  peak memory", mb(ours), "cp -r", mb(cp), mem);
    bench::report("  peak memory", mb(ours), "rsync -a", mb(rsync), mem);

    // ---- The one-way apply of the changes ----
    const Measure oursApply =
        median(repeat, original, self, {QStringLiteral("--child"), c, dest, QStringLiteral("--mirror")});
    const Measure rsyncApply = median(
        repeat, original, QStringLiteral("rsync"),
        {QStringLiteral("-a"), QStringLiteral("--delete"), c + QLatin1Char('/'), dest + QLatin1Char('/')});
    const Measure rclone =
        median(repeat, original, QStringLiteral("rclone"),
               {QStringLiteral("--config"), rcloneConfig, QStringLiteral("sync"), c, dest});
    std::snprintf(label, sizeof label, "apply changes, %ld files", files);
    bench::report(label, oursApply.seconds, "rsync -a --delete", rsyncApply.seconds, cols);
    bench::report(label, oursApply.seconds, "rclone sync", rclone.seconds, cols);
    bench::report("  peak memory", mb(oursApply), "rsync -a --delete", mb(rsyncApply), mem);
    bench::report("  peak memory", mb(oursApply), "rclone sync", mb(rclone), mem);
    empty();
    return 0;
}
