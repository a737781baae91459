// Command-line runs of TallowmereDE as whole processes (warm cache, median
// of --repeat runs, peak memory from /usr/bin/time -v) beside their peers on
// the data sets of mkdata.py:
//   - a run with nothing to do over two identical trees of --files files
//     (default 100000) beside `rsync -a --delete` and `unison -batch` with
//     its archive built (goal: at most 0.8 times rsync);
//   - the first full copy of the tree beside `cp -r` (goal: at most 1.2
//     times cp);
//   - a two-way SmartTracking run on the `twoway` data set after a first
//     synced run beside `unison -batch` on the same replicas (goal: faster
//     than unison), both sides checked against the `twoway-merged` state;
//   - peak memory of each (goal: at most 60 MB).
// Data in --data=DIR (default /tmp/tmx-bench-cli, reused); mkdata.py beside
// the source tree or --mkdata=PATH.
//
// The runs need the engine's run driver: without it (build option
// TMX_ENGINE_EXECUTE off) the benchmark says so and measures nothing.
#include "app/RunSeam.h"
#include "base/KrutilsSettings.h"
#include "bench/BenchSupport.h"
#include "bench/StoredRunProfile.h"
#include "profile/SyncProfileBaseClass.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

void memoryLine(const char* what, const bench::ProcessMeasure& ours, const char* peer,
                const bench::ProcessMeasure& theirs) {
    bench::Columns mem;
    mem.what = 44;
    mem.unit = "MB";
    bench::report(what, double(ours.peakKiB) / 1024.0, peer, double(theirs.peakKiB) / 1024.0, mem);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!RunSeam::ExecuteAvailable()) {
        std::printf("bench_cli: skipped, this build has no run driver (TMX_ENGINE_EXECUTE is off)\n");
        return 0;
    }
    const long files = bench::argValue(argc, argv, "--files", 100000);
    const int repeat = int(std::max(1L, bench::argValue(argc, argv, "--repeat", 3)));
    const QString data = bench::textArg(argc, argv, "--data", QStringLiteral("/tmp/tmx-bench-cli"));
    const QString mkdata = bench::mkdataPath(argc, argv, TMX_SOURCE_DIR);
    const QString program = QStringLiteral(TMX_PROGRAM);
    const QString a = data + QStringLiteral("/a"), b = data + QStringLiteral("/b"),
                  m = data + QStringLiteral("/m");
    const QString w = data + QStringLiteral("/work"), ini = w + QStringLiteral("/s.ini");

    // The tree, its copy and the merged state of the two-way set, made once.
    if (!QFileInfo::exists(m + QStringLiteral("/.complete"))) {
        std::fprintf(stderr, "making %s (%ld files)...\n", qPrintable(data), files);
        if (!bench::shell(
                QStringLiteral(
                    "rm -rf '%1' && mkdir -p '%1' && python3 '%2' tree '%1/a' --files %3 && "
                    "cp -a '%1/a' '%1/b' && cp -a '%1/a' '%1/m' && python3 '%2' twoway-merged '%1/m' --files %3 && "
                    "touch '%1/m/.complete'")
                    .arg(data, mkdata)
                    .arg(files)))
            return 1;
    }
    if (!bench::shell(QStringLiteral("rm -rf '%1' && mkdir -p '%1/home'").arg(w))) return 1;
    if (!bench::storeRunProfile(ini, "NoChange", a, b, false) ||
        !bench::storeRunProfile(ini, "Copy", a, w + QStringLiteral("/copy"), false) ||
        !bench::storeRunProfile(ini, "TwoWay", w + QStringLiteral("/L"), w + QStringLiteral("/R"), true,
                      w + QStringLiteral("/deleted")))
        return 1;
    const QStringList env{QStringLiteral("TALLOWMERE_HOME=") + w + QStringLiteral("/home"),
                          QStringLiteral("UNISON=") + w + QStringLiteral("/unison")};
    const auto run = [&](const char* profile) {
        return QStringList{QStringLiteral("/RUNX=") + QLatin1String(profile), QStringLiteral("/S"),
                           QStringLiteral("/INI=") + ini};
    };
    const auto ok = [&](const QString& command) { return [command] { return bench::shell(command); }; };
    const auto sameAsMerged = [&](const QString& x, const QString& y) {
        return bench::shell(
            QStringLiteral("diff -r -x .complete '%1' '%2' && diff -r -x .complete '%1' '%3'").arg(m, x, y));
    };
    bench::Columns cols;
    cols.what = 44;

    // Nothing to do.
    const auto ours0 = bench::medianProcess(repeat, program, run("NoChange"), {}, env);
    const auto rsync0 =
        bench::medianProcess(repeat, QStringLiteral("rsync"),
                             {QStringLiteral("-a"), QStringLiteral("--delete"), a + "/", b + "/"});
    const auto unison0 = bench::medianProcess(
        repeat, QStringLiteral("unison"),
        {a, b, QStringLiteral("-batch"), QStringLiteral("-times"), QStringLiteral("-silent")}, {}, env);
    bench::report("no change (goal <= 0.8)", ours0.seconds, "rsync", rsync0.seconds, cols);
    bench::report("no change", ours0.seconds, "unison", unison0.seconds, cols);
    memoryLine("  peak memory (goal <= 60 MB)", ours0, "rsync", rsync0);

    // The first full copy.
    const QString copy = w + QStringLiteral("/copy"), cpCopy = w + QStringLiteral("/cp");
    const auto ours1 = bench::medianProcess(repeat, program, run("Copy"),
                                            ok(QStringLiteral("rm -rf '%1' && mkdir '%1'").arg(copy)), env);
    const auto cp1 = bench::medianProcess(repeat, QStringLiteral("cp"), {QStringLiteral("-r"), a, cpCopy},
                                          ok(QStringLiteral("rm -rf '%1'").arg(cpCopy)));
    bench::report("first full copy (goal <= 1.2)", ours1.seconds, "cp -r", cp1.seconds, cols);
    memoryLine("  peak memory (goal <= 60 MB)", ours1, "cp -r", cp1);

    // Two-way SmartTracking after a first synced run, on fresh replicas each time.
    const QString l = w + QStringLiteral("/L"), r = w + QStringLiteral("/R");
    const QString ul = w + QStringLiteral("/UL"), ur = w + QStringLiteral("/UR");
    const QString first =
        QStringLiteral("TALLOWMERE_HOME='%1/home' '%2' '/RUNX=TwoWay' /S '/INI=%3'").arg(w, program, ini);
    const auto ours2 = bench::medianProcess(
        repeat, program, run("TwoWay"),
        ok(QStringLiteral(
               "rm -rf '%1' '%2' '%6/home/data' '%6/deleted' && cp -a '%3' '%1' && cp -a '%3' '%2' && %4 && "
               "python3 '%5' twoway '%1' '%2' --files %7")
               .arg(l, r, a, first, mkdata, w)
               .arg(files)),
        env);
    const bool oursMerged = sameAsMerged(l, r);
    const QString unisonArgs = QStringLiteral("-batch -times -silent");
    const auto unison2 = bench::medianProcess(
        repeat, QStringLiteral("unison"),
        {ul, ur, QStringLiteral("-batch"), QStringLiteral("-times"), QStringLiteral("-silent")},
        ok(QStringLiteral("rm -rf '%1' '%2' '%6/unison' && cp -a '%3' '%1' && cp -a '%3' '%2' && "
                          "UNISON='%6/unison' unison '%1' '%2' %4 && python3 '%5' twoway '%1' '%2' --files %7")
               .arg(ul, ur, a, unisonArgs, mkdata, w)
               .arg(files)),
        env);
    const bool unisonMerged = sameAsMerged(ul, ur);
    bench::report("two-way SmartTracking (goal < 1.0)", ours2.seconds, "unison", unison2.seconds, cols);
    memoryLine("  peak memory (goal <= 60 MB)", ours2, "unison", unison2);
    std::printf("  both sides equal the merged state: ours %s, unison %s\n", oursMerged ? "yes" : "NO",
                unisonMerged ? "yes" : "NO");
    return oursMerged ? 0 : 1;
}
