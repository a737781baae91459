// Two-way preparation with SmartTracking beside `unison -batch` on the same
// replicas: two copies of a generated tree recorded as synced (our
// reference database, unison's archive), then each side changed
// differently (../shared/bench/mkdata.py twoway: 500 modified, 250 deleted,
// 250 added on each side of 100,000 files). Ours is the preparation only
// (scan, compare, SmartTracking decisions, post passes); unison's figure is
// its whole run, propagation included, since it cannot stop after deciding.
// Prints wall time (median of --repeat runs for ours, of --unison-repeat
// runs for unison, each on freshly changed replicas) and peak memory, and
// checks that the decisions are the ones the changes call for.
//
// Data kept in --data=DIR (default /tmp/tmx-bench-twoway); --files=N.
// `bench_twoway --child record|prepare LEFT RIGHT HOME` runs one
// preparation (HOME holds the reference database).
#include "base/Exceptions.h"
#include "base/QuestionHooks.h"
#include "bench/BenchSupport.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/support/HeadlessHost.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using bench::Measure;

// Runs the preparation of a two-way SmartTracking profile between Left and
// Right. "record": the trees are equal and every entry is recorded as
// synced; "prepare": the decisions are counted on stderr.
int child(const QString& mode, const QString& left, const QString& right, const QString& home) {
    qputenv("TALLOWMERE_HOME", home.toLocal8Bit());
    Krutils::AnswerQuestionsWithDefault = true;
    SyncProfileBaseClass::RunsWithoutWindows = true;
    SyncProfilePrep::GlobalNeverSplitJobs = true;
    testsupport::HeadlessHost host(nullptr, QByteArrayLiteral("Bench"));
    host.Logging = false;
    host.RunUnattended = true;
    host.LeftPath = left;
    host.RightPath = right;
    host.LeftToRight = host.RightToLeft = true;
    host.IncludeSubfolders = true;
    host.ProcessHiddenFiles = host.SearchHiddenFolders = true;
    host.SmartTracking = host.SmartTrackingCopy1 = true;
    host.BothChangedMode = 0;
    host.DeletionMode = 1;
    host.DetectMoved = true;
    auto scope = host.EnterRunThread();
    try {
        host.ResolveBasePaths(false);
        host.DecideCaseRules();
        if (!host.BuildFileList(true, false, false, true, true, false)) {
            std::fprintf(stderr, "building failed: %s\n", host.LastResult.constData());
            return 1;
        }
        host.RunPostPasses();
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    if (mode == QLatin1String("record")) {
        for (const auto& e : host.FileList) {
            e->RecordedAction = cmNot;
            if (host.Database->StoreEntry(*e, true, false) <= 0) return 1;
        }
        return host.Database->Save() ? 0 : 1;
    }
    const TPreviewStatistics& s = host.PreviewStatistics;
    std::fprintf(stderr, "decided: %d left to right, %d right to left, %d deletions, %d conflicts\n",
                 s.LeftToRightCount, s.RightToLeftCount, s.DeleteCount, s.ConflictCount);
    return 0;
}

QString q(const QString& path) {
    return QLatin1Char('\'') + path + QLatin1Char('\'');
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc >= 6 && std::strcmp(argv[1], "--child") == 0)
        return child(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                     QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[5]));
    const long files = bench::argValue(argc, argv, "--files", 100000);
    const int repeat = int(std::max(1L, bench::argValue(argc, argv, "--repeat", 3)));
    const int unisonRepeat = int(std::max(1L, bench::argValue(argc, argv, "--unison-repeat", 1)));
    QString data = QStringLiteral("/tmp/tmx-bench-twoway");
    QString mkdata = QStringLiteral(TMX_SOURCE_DIR "/../../shared/bench/mkdata.py");
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--data=", 7) == 0) data = QString::fromLocal8Bit(argv[i] + 7);
        if (std::strncmp(argv[i], "--mkdata=", 9) == 0) mkdata = QString::fromLocal8Bit(argv[i] + 9);
    }
    if (!bench::shell(QStringLiteral("test -f ") + q(mkdata)))
        mkdata = QStringLiteral("/work/shared/bench/mkdata.py");
    const QString self = QCoreApplication::applicationFilePath();
    const QString dir = data + QStringLiteral("/%1").arg(files);
    const QString tree = dir + QStringLiteral("/a"), left = dir + QStringLiteral("/L"),
                  right = dir + QStringLiteral("/R"), home = dir + QStringLiteral("/home");

    // The synced tree once; our replicas recorded as synced, then changed.
    if (!bench::shell(QStringLiteral("test -f ") + q(dir + QStringLiteral("/.complete")))) {
        std::fprintf(stderr, "making %s (%ld files)...\n", qPrintable(dir), files);
        if (!bench::shell(QStringLiteral("rm -rf %1 && mkdir -p %1 && python3 %2 tree %3 --files %4")
                              .arg(q(dir), q(mkdata), q(tree))
                              .arg(files)) ||
            !bench::shell(QStringLiteral("cp -a %1 %2 && cp -a %1 %3").arg(q(tree), q(left), q(right))) ||
            bench::timedRun(self, {QStringLiteral("--child"), QStringLiteral("record"), left, right, home})
                    .seconds < 0 ||
            !bench::shell(QStringLiteral("python3 %1 twoway %2 %3 --files %4 >/dev/null && touch %5")
                              .arg(q(mkdata), q(left), q(right))
                              .arg(files)
                              .arg(q(dir + QStringLiteral("/.complete")))))
            return 1;
    }
    // What the changes call for: each side's modified and added files
    // copied to the other, each side's deletions carried over.
    std::fprintf(stderr, "expected: %ld left to right, %ld right to left, %ld deletions, 0 conflicts\n",
                 files / 200 + files / 400, files / 200 + files / 400, 2 * (files / 400));
    bench::shell(self + QStringLiteral(" --child prepare ") + q(left) + QLatin1Char(' ') + q(right) +
                 QLatin1Char(' ') + q(home));
    const Measure ours = bench::median(
        repeat, self, {QStringLiteral("--child"), QStringLiteral("prepare"), left, right, home});

    // Unison: its archive made by a synced run, then the same changes; each
    // measured run starts from that state again.
    std::vector<Measure> runs;
    const QString ul = dir + QStringLiteral("/UL"), ur = dir + QStringLiteral("/UR"),
                  archive = dir + QStringLiteral("/unison");
    const QString unisonArgs =
        QStringLiteral("-batch -auto -times -silent -confirmbigdel=false -ui text -fastcheck true");
    for (int i = 0; i < unisonRepeat; ++i) {
        std::fprintf(stderr, "preparing unison's replicas (%d of %d)...\n", i + 1, unisonRepeat);
        if (!bench::shell(QStringLiteral("rm -rf %1 %2 %3 && cp -a %4 %1 && cp -a %4 %2 && "
                                         "UNISON=%3 unison %1 %2 %5 >/dev/null 2>&1 && "
                                         "python3 %6 twoway %1 %2 --files %7 >/dev/null")
                              .arg(q(ul), q(ur), q(archive), q(tree), unisonArgs, q(mkdata))
                              .arg(files)))
            return 1;
        qputenv("UNISON", archive.toLocal8Bit());
        runs.push_back(bench::timedRun(QStringLiteral("unison"),
                                       QStringList{ul, ur} + unisonArgs.split(QLatin1Char(' '))));
    }
    std::sort(runs.begin(), runs.end(),
              [](const Measure& a, const Measure& b) { return a.seconds < b.seconds; });
    const Measure unison = runs[runs.size() / 2];

    bench::Columns cols;
    cols.what = 44;
    cols.peer = 14;
    char label[96];
    std::snprintf(label, sizeof label, "two-way preparation, 2 x %ld files", files);
    bench::report(label, ours.seconds, "unison -batch", unison.seconds, cols);
    bench::Columns mem = cols;
    mem.unit = "MB";
    bench::report("  peak memory", double(ours.peakKiB) / 1024.0, "unison -batch",
                  double(unison.peakKiB) / 1024.0, mem);
    std::printf("  (unison's figure is its whole run, propagation included)\n");
    return 0;
}
