// The preparation of a run (scanning both sides into one file list and
// comparing every entry) on two identical trees, as a whole process with a
// warm cache, beside `rsync -a -n --delete A/ B/` and `find A B -printf`.
// Prints the wall time (median of --repeat runs), the peak memory
// (/usr/bin/time -v), and the time per entry of the large tree against the
// small one.
//
// Data: ../shared/bench/mkdata.py (found next to the source tree or given
// with --mkdata=PATH): `tree` with --files=N (default 100000) and
// --big-files=M (default 1000000, files of at most 64 bytes); each copied
// with `cp -a`. The trees are kept in --data=DIR (default /tmp/tmx-bench-prepare)
// and reused. --big-files=0 skips the large tree.
//
// `bench_prepare --child LEFT RIGHT [--sequential]` runs one preparation.
#include "base/Exceptions.h"
#include "base/QuestionHooks.h"
#include "bench/BenchSupport.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/support/HeadlessHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using bench::Measure;
using bench::shell;
using bench::timedRun;

// The median of Repeat runs after one warming run.
Measure median(int Repeat, const QString& program, const QStringList& args) {
    timedRun(program, args);
    std::vector<Measure> runs;
    for (int i = 0; i < Repeat; ++i)
        runs.push_back(timedRun(program, args));
    std::sort(runs.begin(), runs.end(),
              [](const Measure& a, const Measure& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
}

// DIR/a and DIR/b: a generated tree and its copy, made once.
bool makePair(const QString& mkdata, const QString& dir, long files, long maxSize) {
    if (QFileInfo::exists(dir + QStringLiteral("/b/.complete"))) return true;
    std::fprintf(stderr, "making %s (%ld files)...\n", qPrintable(dir), files);
    QString cmd = QStringLiteral("rm -rf '%1' && mkdir -p '%1' && python3 '%2' tree '%1/a' --files %3")
                      .arg(dir, mkdata)
                      .arg(files);
    if (maxSize > 0) cmd += QStringLiteral(" --max-file-size %1").arg(maxSize);
    cmd += QStringLiteral(" && cp -a '%1/a' '%1/b' && touch '%1/b/.complete' '%1/a/.complete'").arg(dir);
    return shell(cmd);
}

int child(const QString& left, const QString& right) {
    Krutils::AnswerQuestionsWithDefault = true;
    SyncProfileBaseClass::RunsWithoutWindows = true;
    // A large list is one part here: the run would split it into parts
    // only to stay under the program's memory setting.
    SyncProfilePrep::GlobalNeverSplitJobs = true;
    testsupport::HeadlessHost host(nullptr);
    host.Logging = false;
    host.LeftPath = left;
    host.RightPath = right;
    host.LeftToRight = true;
    host.RightToLeft = false;
    host.IncludeSubfolders = true;
    // Dot files (".complete") count like every other file.
    host.ProcessHiddenFiles = host.SearchHiddenFolders = true;
    auto scope = host.EnterRunThread();
    try {
        host.ResolveBasePaths(false);
        host.DecideCaseRules();
        if (!host.BuildFileList(true, false, false, false, true, false)) {
            std::fprintf(stderr, "building failed: %s\n", host.LastResult.constData());
            return 1;
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    std::fprintf(stderr, "%zu entries\n", host.FileList.size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
        for (int i = 4; i < argc; ++i)
            if (std::strcmp(argv[i], "--sequential") == 0) SyncProfilePrep::ParallelSideReading = false;
        return child(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    const long files = bench::argValue(argc, argv, "--files", 100000);
    const long bigFiles = bench::argValue(argc, argv, "--big-files", 1000000);
    const int repeat = int(std::max(1L, bench::argValue(argc, argv, "--repeat", 3)));
    QString data = QStringLiteral("/tmp/tmx-bench-prepare");
    QString mkdata = QStringLiteral(TMX_SOURCE_DIR "/../../shared/bench/mkdata.py");
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--data=", 7) == 0) data = QString::fromLocal8Bit(argv[i] + 7);
        if (std::strncmp(argv[i], "--mkdata=", 9) == 0) mkdata = QString::fromLocal8Bit(argv[i] + 9);
    }
    if (!QFileInfo::exists(mkdata)) mkdata = QStringLiteral("/work/shared/bench/mkdata.py");
    const QString self = QCoreApplication::applicationFilePath();

    struct Set {
        long files;
        long maxSize;
        QString dir;
        Measure ours, sequential, rsync, find;
    };
    std::vector<Set> sets{{files, 0, data + QStringLiteral("/tree%1").arg(files), {}, {}, {}, {}}};
    if (bigFiles > 0)
        sets.push_back({bigFiles, 64, data + QStringLiteral("/small%1").arg(bigFiles), {}, {}, {}, {}});

    bench::Columns cols;
    cols.what = 44;
    cols.peer = 10;
    for (Set& s : sets) {
        if (!makePair(mkdata, s.dir, s.files, s.maxSize)) return 1;
        const QString a = s.dir + QStringLiteral("/a"), b = s.dir + QStringLiteral("/b");
        s.ours = median(repeat, self, {QStringLiteral("--child"), a, b});
        s.sequential =
            median(repeat, self, {QStringLiteral("--child"), a, b, QStringLiteral("--sequential")});
        s.rsync = median(repeat, QStringLiteral("rsync"),
                         {QStringLiteral("-a"), QStringLiteral("-n"), QStringLiteral("--delete"),
                          a + QLatin1Char('/'), b + QLatin1Char('/')});
        s.find = median(repeat, QStringLiteral("find"),
                        {a, b, QStringLiteral("-printf"), QStringLiteral("%s %T@\\n")});
        char label[96];
        std::snprintf(label, sizeof label, "prepare 2 x %ld files", s.files);
        bench::report(label, s.ours.seconds, "rsync -n", s.rsync.seconds, cols);
        bench::report(label, s.ours.seconds, "find", s.find.seconds, cols);
        std::snprintf(label, sizeof label, "  sides read one after the other");
        bench::report(label, s.sequential.seconds, "rsync -n", s.rsync.seconds, cols);
        bench::Columns mem = cols;
        mem.unit = "MB";
        mem.ratioDigits = 2;
        std::snprintf(label, sizeof label, "  peak memory, %ld files", s.files);
        bench::report(label, double(s.ours.peakKiB) / 1024.0, "rsync -n", double(s.rsync.peakKiB) / 1024.0,
                      mem);
        std::printf("  %-42s %.0f bytes\n", "peak memory / entries (ours)",
                    double(s.ours.peakKiB) * 1024.0 / double(s.files));
    }
    if (sets.size() == 2 && sets[0].ours.peakKiB > 0 && sets[1].ours.peakKiB > 0) {
        // What each further entry costs, without the process's fixed part.
        const double perEntry = double(sets[1].ours.peakKiB - sets[0].ours.peakKiB) * 1024.0 /
                                double(sets[1].files - sets[0].files);
        std::printf("memory per further entry (peak, %ld against %ld files): %.0f bytes\n", sets[1].files,
                    sets[0].files, perEntry);
    }
    if (sets.size() == 2 && sets[0].ours.seconds > 0) {
        const double ratio =
            sets[1].ours.seconds / (double(sets[1].files) / double(sets[0].files) * sets[0].ours.seconds);
        std::printf("time per entry, %ld files against %ld x %ld files: ratio %.2f\n", sets[1].files,
                    sets[1].files / sets[0].files, sets[0].files, ratio);
    }
    return 0;
}
