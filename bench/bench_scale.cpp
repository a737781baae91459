// Whole runs of stored profiles over a large tree of small files (0-1 KiB,
// mkdata.py tree --max-file-size 1024), as TallowmereDE processes beside
// rsync -a (and cp -r for the first copy):
//   first_copy        an exact mirror into an empty folder
//   twoway_nochange   a two-way SmartTracking run after a synced run
//   twoway_1pct       the same after 1 % of the files on one side changed
//   twoway_001pct     the same after 0.01 % changed (a few records)
//   mirror_nochange   an exact mirror of two equal trees
//   apply_1pct        an exact mirror of mkdata.py's changed copy (1 %
//                     modified, 0.5 % deleted and added, 0.2 % moved) onto
//                     a copy of its original, beside rsync -a --delete and
//                     rclone sync (the faster one is the peer); trees of
//                     0-16 KiB files of their own, --apply-files=N of them
//                     (default 100,000)
// Each row: our wall time (median of --repeat runs after a warming run),
// the peer's, the ratio, our peak RSS (wait4) and the bytes our process
// sent to the disks (write_bytes of /proc/PID/io, read before the child is
// reaped; ru_oublock where that is missing). The last first copy and the
// apply's destinations are compared with their sources: a run that left
// files out fails the benchmark.
//
// --files=N (default 1,000,000), --repeat=N (default 3), --data=DIR
// (default /tmp/tmx-bench-scale; deleted at the end unless --keep=1),
// --program=PATH (another build of TallowmereDE, to compare two versions),
// --quick=1 (the no-change rows only), --first=1 (the first-copy rows only),
// --apply=1 (the apply_1pct row only), --memsize=MB (the program's memory
// limit, "Maximaler Speicherverbrauch"; default: the program's own, 150 MB).
// A first copy holds a record per name until the list reaches that limit and
// then goes on in parts, so its peak follows the limit.
#include "app/RunSeam.h"
#include "base/KrutilsSettings.h"
#include "bench/BenchSupport.h"
#include "bench/StoredRunProfile.h"
#include "profile/SyncProfileBaseClass.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Run {
    double seconds = -1;
    double rssMb = -1;
    double writtenKib = -1;
};

// The bytes the process sent to the disks so far; -1 when not known.
long long writeBytesOf(pid_t Pid) {
    QFile f(QStringLiteral("/proc/%1/io").arg(Pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("write_bytes:")) return line.mid(12).trimmed().toLongLong();
    return -1;
}

// One run of Program with Args, its output thrown away and Env added.
Run runOnce(const QString& Program, const QStringList& Args, const QStringList& Env) {
    timeval start{};
    gettimeofday(&start, nullptr);
    const pid_t pid = bench::startQuiet(Program, Args, Env);
    if (pid < 0) return {};
    // Waited for without reaping, so that its /proc entry can still be read.
    siginfo_t info{};
    while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    timeval end{};
    gettimeofday(&end, nullptr);
    const long long written = writeBytesOf(pid);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    Run r;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", qPrintable(Program), status);
        return r;
    }
    r.seconds = double(end.tv_sec - start.tv_sec) + double(end.tv_usec - start.tv_usec) / 1e6;
    r.rssMb = double(usage.ru_maxrss) / 1024.0;
    r.writtenKib = written >= 0 ? double(written) / 1024.0 : double(usage.ru_oublock) * 512.0 / 1024.0;
    return r;
}

// The middle run by time; seconds -1 when any run failed.
Run middle(std::vector<Run> Runs) {
    for (const Run& r : Runs)
        if (r.seconds < 0) return r;
    std::sort(Runs.begin(), Runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    return Runs[Runs.size() / 2];
}

// The median of Repeat runs (after a warming run when Warm); seconds -1
// when any run failed.
Run median(int Repeat, bool Warm, const QString& Program, const QStringList& Args, const QStringList& Env) {
    std::vector<Run> runs;
    for (int i = Warm ? -1 : 0; i < Repeat; ++i) {
        const Run r = runOnce(Program, Args, Env);
        if (r.seconds < 0) return r;
        if (i >= 0) runs.push_back(r);
    }
    return middle(runs);
}

void row(const char* Name, const Run& Ours, const char* Peer, const Run& Theirs) {
    std::printf("%-20s ours=%.3fs peer=%.3fs ratio=%.2f rss_mb=%.1f written_kib=%.0f   (peer %s: rss_mb=%.1f "
                "written_kib=%.0f)\n",
                Name, Ours.seconds, Theirs.seconds, Theirs.seconds > 0 ? Ours.seconds / Theirs.seconds : 0.0,
                Ours.rssMb, Ours.writtenKib, Peer, Theirs.rssMb, Theirs.writtenKib);
    std::fflush(stdout);
}

// A shell command that rewrites every Step-th file under Dir (in name
// order) with new bytes of the same size and a new modification time; Round
// makes each call's bytes differ from the last. The new time is at least 3 s
// after the file's last one (the command waits for it): a same-size rewrite
// within the 2 s the runs allow for small time differences is rightly no
// change to them, and the two-way check would then test that allowance
// rather than the runs.
QString changeEvery(const QString& Dir, const QString& Round, int Step) {
    return QStringLiteral(
               "python3 - '%1' \"%2\" <<'EOF'\n"
               "import os, sys, time\n"
               "root, rnd = sys.argv[1], sys.argv[2]\n"
               "paths = []\n"
               "for d, dirs, files in os.walk(root):\n"
               "    dirs.sort()\n"
               "    paths += [os.path.join(d, f) for f in sorted(files)]\n"
               "chosen = paths[::%3]\n"
               "last = max((os.path.getmtime(p) for p in chosen), default=0)\n"
               "time.sleep(max(0.0, last + 3 - time.time()))\n"
               "now = time.time()\n"
               "for p in chosen:\n"
               "    n = max(1, os.path.getsize(p))\n"
               "    with open(p, 'wb') as f:\n"
               "        f.write((rnd + ':' + p).encode()[:n].ljust(n, b'x'))\n"
               "    os.utime(p, (now, now))\n"
               "EOF")
        .arg(Dir, Round)
        .arg(Step);
}

QString quoted(const QString& Path) {
    QString p = Path;
    return QLatin1Char('\'') + p.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

// The apply_1pct row: the changed copy mirrored onto a fresh copy of the
// original by us and by each peer, in rounds of one run each; every
// destination is compared with the source. False when a run failed or left
// a destination that differs.
bool applyRow(const QString& Data, long Files, int Repeat, const QString& Mkdata, const QString& Program) {
    const QString dir = Data + QStringLiteral("/apply%1").arg(Files);
    const QString a = dir + QStringLiteral("/a"), c = dir + QStringLiteral("/c"),
                  d = dir + QStringLiteral("/d"), w = dir + QStringLiteral("/work"),
                  aside = dir + QStringLiteral("/aside");
    if (!QFileInfo::exists(dir + QStringLiteral("/.complete"))) {
        std::fprintf(stderr, "making %s (%ld files of 0-16 KiB)...\n", qPrintable(dir), Files);
        if (!bench::shell(
                QStringLiteral("rm -rf %1 && mkdir -p %1 && python3 %2 tree %3 --files %4 >/dev/null && "
                               "cp -a %3 %5 && python3 %2 change %5 --files %4 >/dev/null && "
                               "touch %1/.complete")
                    .arg(quoted(dir), quoted(Mkdata), quoted(a))
                    .arg(Files)
                    .arg(quoted(c))))
            return false;
    }
    const QString ini = w + QStringLiteral("/s.ini"), rcloneConfig = w + QStringLiteral("/rclone.conf");
    if (!bench::shell(QStringLiteral("rm -rf %1 %2 && mkdir -p %1/home && touch %3")
                          .arg(quoted(w), quoted(d), quoted(rcloneConfig))) ||
        !bench::storeRunProfile(ini, "Apply", c, d, false))
        return false;
    const QStringList env{QStringLiteral("TALLOWMERE_HOME=") + w + QStringLiteral("/home")};
    struct Tool {
        const char* Name;
        QString Program;
        QStringList Args, Env;
        std::vector<Run> Runs;
    };
    std::vector<Tool> tools{
        {"ours",
         Program,
         {QStringLiteral("/RUNX=Apply"), QStringLiteral("/S"), QStringLiteral("/INI=") + ini},
         env,
         {}},
        {"rsync -a --delete",
         QStringLiteral("rsync"),
         {QStringLiteral("-a"), QStringLiteral("--delete"), c + QLatin1Char('/'), d + QLatin1Char('/')},
         {},
         {}},
        {"rclone sync",
         QStringLiteral("rclone"),
         {QStringLiteral("--config"), rcloneConfig, QStringLiteral("sync"), c, d},
         {},
         {}}};
    // The source is read once, so that the first round starts as warm as
    // the others. A destination is the original copied afresh; the last one
    // is moved aside, not deleted, while runs go on (the journal and
    // discards of a deleted tree would slow the next run) and deleted after
    // each round.
    if (!bench::shell(QStringLiteral("find %1 -type f -exec cat {} + >/dev/null").arg(quoted(c))))
        return false;
    bool same = true;
    for (int i = 0; i < Repeat; ++i) {
        for (Tool& t : tools) {
            if (!bench::shell(
                    QStringLiteral("mkdir -p %1 && if [ -e %2 ]; then mv %2 \"$(mktemp -d %1/x.XXXXXX)\"; "
                                   "fi && cp -a %3 %2 && sync")
                        .arg(quoted(aside), quoted(d), quoted(a))))
                return false;
            t.Runs.push_back(runOnce(t.Program, t.Args, t.Env));
            if (t.Runs.back().seconds < 0) return false;
            if (!bench::shell(QStringLiteral("diff -r -q %1 %2 >/dev/null").arg(quoted(c), quoted(d)))) {
                std::fprintf(stderr, "apply_1pct: the destination of %s differs from the source\n", t.Name);
                same = false;
            }
        }
        bench::shell(QStringLiteral("rm -rf %1 && sync").arg(quoted(aside)));
    }
    const Run ours = middle(tools[0].Runs), rsync = middle(tools[1].Runs), rclone = middle(tools[2].Runs);
    const bool rsyncFaster = rsync.seconds <= rclone.seconds;
    row("apply_1pct", ours, rsyncFaster ? tools[1].Name : tools[2].Name, rsyncFaster ? rsync : rclone);
    std::printf("  (the other peer, %s: %.3fs; destinations equal to the source: %s)\n",
                rsyncFaster ? tools[2].Name : tools[1].Name, rsyncFaster ? rclone.seconds : rsync.seconds,
                same ? "yes" : "NO");
    bench::shell(QStringLiteral("rm -rf %1").arg(quoted(d)));
    return same;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!RunSeam::ExecuteAvailable()) {
        std::printf("bench_scale: skipped, this build has no run driver (TMX_ENGINE_EXECUTE is off)\n");
        return 0;
    }
    const long files = bench::argValue(argc, argv, "--files", 1000000);
    const int repeat = int(std::max(1L, bench::argValue(argc, argv, "--repeat", 3)));
    const bool keep = bench::argValue(argc, argv, "--keep", 0) != 0;
    const QString dataRoot = bench::textArg(argc, argv, "--data", QStringLiteral("/tmp/tmx-bench-scale"));
    const QString data = dataRoot + QStringLiteral("/%1").arg(files);
    const QString mkdata = bench::mkdataPath(argc, argv, TMX_SOURCE_DIR);
    const QString program = bench::textArg(argc, argv, "--program", QStringLiteral(TMX_PROGRAM));
    const long applyFiles = std::max(1000L, bench::argValue(argc, argv, "--apply-files", 100000));
    const auto apply = [&] {
        const bool ok = applyRow(dataRoot, applyFiles, repeat, mkdata, program);
        if (!keep)
            bench::shell(QStringLiteral("rm -rf %1")
                             .arg(quoted(dataRoot + QStringLiteral("/apply%1").arg(applyFiles))));
        return ok;
    };
    if (bench::argValue(argc, argv, "--apply", 0) != 0) return apply() ? 0 : 1;
    const QString a = data + QStringLiteral("/a"), l = data + QStringLiteral("/L"), r = data + QStringLiteral("/R"),
                  p = data + QStringLiteral("/P"), c = data + QStringLiteral("/cp"), w = data + QStringLiteral("/work");
    const QString ini = w + QStringLiteral("/s.ini");

    if (!QFileInfo::exists(data + QStringLiteral("/.complete"))) {
        std::fprintf(stderr, "making %s (%ld files)...\n", qPrintable(data), files);
        if (!bench::shell(QStringLiteral("rm -rf '%1' && mkdir -p '%1' && python3 '%2' tree '%3' --files %4 "
                                         "--max-file-size 1024 >/dev/null && touch '%1/.complete'")
                              .arg(data, mkdata, a)
                              .arg(files)))
            return 1;
    }
    if (!bench::shell(QStringLiteral("rm -rf '%1' '%2' '%3' '%4' '%5' '%6/aside' && mkdir -p '%5/home'")
                          .arg(l, r, p, c, w, data)))
        return 1;
    if (!bench::storeRunProfile(ini, "Copy", a, l, false) ||
        !bench::storeRunProfile(ini, "TwoWay", l, r, true, w + QStringLiteral("/deleted")) ||
        !bench::storeRunProfile(ini, "Mirror", l, r, false))
        return 1;
    if (const long memSize = bench::argValue(argc, argv, "--memsize", 0);
        memSize > 0 && !bench::storeProgramSetting(ini, "MemSize", QByteArray::number(qlonglong(memSize))))
        return 1;
    const QStringList env{QStringLiteral("TALLOWMERE_HOME=") + w + QStringLiteral("/home")};
    const auto ours = [&](const char* Profile) {
        return QStringList{QStringLiteral("/RUNX=") + QLatin1String(Profile), QStringLiteral("/S"),
                           QStringLiteral("/INI=") + ini};
    };
    const QString rsync = QStringLiteral("rsync");
    // Runs that start from an empty target are not warmed: the tree was
    // just read or made. The last copy is moved aside, not deleted: the
    // journal and discards of deleting a whole tree would go on during the
    // next run. Everything is on the disk before each run.
    const QString aside = data + QStringLiteral("/aside");
    const auto moveAside = [&](const QString& Dir) {
        return QStringLiteral("mkdir -p '%1' && if [ -e '%2' ]; then mv '%2' \"$(mktemp -d '%1/x.XXXXXX')\"; fi")
            .arg(aside, Dir);
    };
    const auto emptied = [&](const QString& Dir) {
        return moveAside(Dir) + QStringLiteral(" && mkdir '%1' && sync").arg(Dir);
    };

    // --quick=1: the no-change rows alone, on replicas made by cp -a (a
    // million files take long to copy and longer to delete on some disks).
    if (bench::argValue(argc, argv, "--quick", 0) != 0) {
        if (!bench::shell(QStringLiteral("cp -a '%1' '%2' && cp -a '%1' '%3' && cp -a '%1' '%4'").arg(a, l, r, p)) ||
            runOnce(program, ours("TwoWay"), env).seconds < 0)
            return 1;
        row("twoway_nochange", median(repeat, true, program, ours("TwoWay"), env), "rsync -a",
            median(repeat, true, rsync, {QStringLiteral("-a"), a + "/", p + "/"}, {}));
        row("mirror_nochange", median(repeat, true, program, ours("Mirror"), env), "rsync -a --delete",
            median(repeat, true, rsync, {QStringLiteral("-a"), QStringLiteral("--delete"), a + "/", p + "/"}, {}));
        if (!keep) bench::shell(QStringLiteral("rm -rf '%1'").arg(data));
        return 0;
    }

    std::fprintf(stderr, "first copy...\n");
    // In rounds of one run each, so that a machine whose speed drifts over
    // the quarter hour of runs slows all three alike.
    const auto measured = [](const QString& Before, const QString& Program, const QStringList& Args,
                             const QStringList& Env) {
        return bench::shell(Before) ? runOnce(Program, Args, Env) : Run{};
    };
    std::vector<Run> ours1, rsync1, cp1;
    for (int i = 0; i < repeat; ++i) {
        ours1.push_back(measured(emptied(l), program, ours("Copy"), env));
        rsync1.push_back(measured(emptied(p), rsync, {QStringLiteral("-a"), a + "/", p + "/"}, {}));
        cp1.push_back(measured(moveAside(c) + QStringLiteral(" && sync"), QStringLiteral("cp"),
                               {QStringLiteral("-r"), a, c}, {}));
    }
    bench::shell(QStringLiteral("rm -rf '%1'").arg(aside));
    row("first_copy", middle(ours1), "rsync -a", middle(rsync1));
    row("first_copy_cp", middle(ours1), "cp -r", middle(cp1));
    // A copy that left files out is no result, whatever its exit code said.
    const bool copied = bench::shell(QStringLiteral("diff -r -q '%1' '%2' >/dev/null").arg(a, l));
    std::printf("  first copy equal to the source: %s\n", copied ? "yes" : "NO");
    bench::shell(QStringLiteral("rm -rf '%1'").arg(c));
    if (bench::argValue(argc, argv, "--first", 0) != 0) {
        if (!keep) bench::shell(QStringLiteral("rm -rf '%1'").arg(data));
        return copied ? 0 : 1;
    }

    // Both replicas recorded as synced by a first two-way run.
    std::fprintf(stderr, "two-way...\n");
    if (!bench::shell(QStringLiteral("cp -a '%1' '%2'").arg(a, r)) ||
        runOnce(program, ours("TwoWay"), env).seconds < 0)
        return 1;
    const Run ours2 = median(repeat, true, program, ours("TwoWay"), env);
    const Run rsync2 = median(repeat, true, rsync, {QStringLiteral("-a"), a + "/", p + "/"}, {});
    row("twoway_nochange", ours2, "rsync -a", rsync2);

    int round = 0;
    for (const auto& [name, step] : {std::pair{"twoway_1pct", 100}, std::pair{"twoway_001pct", 10000}}) {
        const auto changed = [&](const QString& Dir) { return changeEvery(Dir, QString::number(++round), step); };
        std::vector<Run> oursRuns, rsyncRuns;
        for (int i = 0; i < repeat; ++i) {
            if (!bench::shell(changed(l))) return 1;
            oursRuns.push_back(runOnce(program, ours("TwoWay"), env));
            if (!bench::shell(changed(a))) return 1;
            rsyncRuns.push_back(runOnce(rsync, {QStringLiteral("-a"), a + "/", p + "/"}, {}));
        }
        row(name, middle(oursRuns), "rsync -a", middle(rsyncRuns));
    }
    const bool same = bench::shell(QStringLiteral("diff -r -q '%1' '%2' >/dev/null").arg(l, r));

    std::fprintf(stderr, "mirror...\n");
    const Run ours3 = median(repeat, true, program, ours("Mirror"), env);
    const Run rsync3 =
        median(repeat, true, rsync, {QStringLiteral("-a"), QStringLiteral("--delete"), a + "/", p + "/"}, {});
    row("mirror_nochange", ours3, "rsync -a --delete", rsync3);
    std::printf("  two-way replicas equal after the changed runs: %s\n", same ? "yes" : "NO");

    if (!keep) bench::shell(QStringLiteral("rm -rf '%1'").arg(data));
    std::fprintf(stderr, "apply...\n");
    const bool applied = apply();
    return copied && same && applied ? 0 : 1;
}
