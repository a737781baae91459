// The fixed cost of a whole TallowmereDE process, as scheduled runs and the
// other whole-program benchmarks pay it once per run:
//   help             TallowmereDE /? beside `true` (start, the line on
//                    unknown switches and the end)
//   empty_tree_run   /RUNX= /S of a stored exact mirror of an empty folder
//                    beside `cp -r` of the same folder (goal: at most 0.05 s)
//   mirror_one_file  the same profile over one file of --mib MiB (default
//                    1024) into an empty folder beside `cp` (goal: at most
//                    1.0 times cp); --mib=0 leaves it out
// Each row: the median wall time of --repeat runs (default 30) after a
// warming run, and beside it (the "cpu" row) the median of user plus system
// time, which says more than wall time on a loaded machine; all runs are
// started by fork and exec so that no shell or time tool adds its own start
// to ours. Our runs and the peer's take turns, so that both meet the same
// machine (other jobs, memory, the write-back of earlier runs), and the big
// file is flushed to disk before the first run: otherwise whichever side
// runs first pays for writing back the test data. "mirror_one_file less
// start" is the mirror's figure less that of the empty tree run: what the
// copy itself costs beside cp. Data in --data=DIR (default
// /tmp/tmx-bench-start, deleted at the end); --program=PATH measures another
// build.
#include "app/RunSeam.h"
#include "bench/BenchSupport.h"
#include "bench/StoredRunProfile.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Times {
    double wall = -1;
    double cpu = -1;
};

// The times of one run of Program with Args, Env added and its output
// thrown away; -1 when it ended other than with Code.
Times runOnce(const QString& Program, const QStringList& Args, const QStringList& Env, int Code) {
    const double start = now();
    const pid_t pid = bench::startQuiet(Program, Args, Env);
    if (pid < 0) return {};
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const double end = now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != Code) {
        std::fprintf(stderr, "%s failed (status %d)\n", qPrintable(Program), status);
        return {};
    }
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {end - start, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// One command measured: Before (a shell command) runs unmeasured ahead of
// each run, Code is the exit code that counts as success.
struct Command {
    QString Program;
    QStringList Args;
    QStringList Env;
    QString Before;
    int Code = 0;
};

struct Pair {
    Times Ours, Peer;
};

// The medians of Repeat runs of Ours and of Peer after a warming run of
// each, one of ours and one of the peer's in turn; -1 when any step failed.
Pair medians(int Repeat, const Command& Ours, const Command& Peer) {
    std::vector<double> wall[2], cpu[2];
    for (int i = -1; i < Repeat; ++i) {
        for (int side = 0; side < 2; ++side) {
            const Command& c = side == 0 ? Ours : Peer;
            if (!c.Before.isEmpty() && !bench::shell(c.Before)) return {};
            const Times t = runOnce(c.Program, c.Args, c.Env, c.Code);
            if (t.wall < 0) return {};
            if (i >= 0) wall[side].push_back(t.wall), cpu[side].push_back(t.cpu);
        }
    }
    const auto mid = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    return {{mid(wall[0]), mid(cpu[0])}, {mid(wall[1]), mid(cpu[1])}};
}

void report(const char* What, const Times& Ours, const char* Peer, const Times& Theirs) {
    bench::report(What, Ours.wall, Peer, Theirs.wall);
    const QByteArray cpu = QByteArray(What) + " (cpu)";
    bench::report(cpu.constData(), Ours.cpu, Peer, Theirs.cpu);
}

void report(const char* What, const Pair& Measured, const char* Peer) {
    report(What, Measured.Ours, Peer, Measured.Peer);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!RunSeam::ExecuteAvailable()) {
        std::printf("bench_start: skipped, this build has no run driver (TMX_ENGINE_EXECUTE is off)\n");
        return 0;
    }
    const int repeat = int(std::max(1L, bench::argValue(argc, argv, "--repeat", 30)));
    const long mib = bench::argValue(argc, argv, "--mib", 1024);
    const QString data = bench::textArg(argc, argv, "--data", QStringLiteral("/tmp/tmx-bench-start"));
    const QString program = bench::textArg(argc, argv, "--program", QStringLiteral(TMX_PROGRAM));
    const QString empty = data + QStringLiteral("/empty"), big = data + QStringLiteral("/big"),
                  target = data + QStringLiteral("/target"), peer = data + QStringLiteral("/peer"),
                  work = data + QStringLiteral("/work"), ini = work + QStringLiteral("/s.ini");
    if (!bench::shell(QStringLiteral("rm -rf '%1' && mkdir -p '%2' '%3' '%4/home' '%5'")
                          .arg(data, empty, big, work, target)))
        return 1;
    if (!bench::storeRunProfile(ini, "Empty", empty, target, false) ||
        !bench::storeRunProfile(ini, "Big", big, target, false))
        return 1;
    // Headless as the scheduled runs are, whatever display this shell has.
    const QStringList env{QStringLiteral("TALLOWMERE_HOME=") + work + QStringLiteral("/home"),
                          QStringLiteral("DISPLAY="), QStringLiteral("WAYLAND_DISPLAY="),
                          QStringLiteral("QT_QPA_PLATFORM=")};
    const auto ours = [&](const char* Profile) {
        return QStringList{QStringLiteral("/RUNX=") + QLatin1String(Profile), QStringLiteral("/S"),
                           QStringLiteral("/INI=") + ini};
    };
    // "/?" is no switch of ours: the program says so and ends with 1.
    report("help (/?)",
           medians(repeat, {program, {QStringLiteral("/?")}, env, {}, 1},
                   {QStringLiteral("true"), {}, {}, {}, 0}),
           "true");
    const Pair emptyRun = medians(repeat, {program, ours("Empty"), env, {}, 0},
                                  {QStringLiteral("cp"),
                                   {QStringLiteral("-r"), empty, peer},
                                   {},
                                   QStringLiteral("rm -rf '%1'").arg(peer),
                                   0});
    report("empty_tree_run", emptyRun, "cp -r");

    if (mib > 0) {
        std::fprintf(stderr, "making a %ld MiB file...\n", mib);
        if (!bench::shell(QStringLiteral("head -c %1M /dev/urandom > '%2/file' && sync").arg(mib).arg(big)))
            return 1;
        const int bigRepeat = std::min(repeat, 5);
        // Both copies go before every run: the other side's gigabyte, still
        // being written back, would otherwise slow whoever flushes a file
        // next (our run writes its settings durably at its end).
        const QString emptied = QStringLiteral("rm -rf '%1' '%2' && mkdir '%1' '%2'").arg(target, peer);
        const Pair mirror =
            medians(bigRepeat, {program, ours("Big"), env, emptied, 0},
                    {QStringLiteral("cp"), {big + QStringLiteral("/file"), peer + "/file"}, {}, emptied, 0});
        report("mirror_one_file", mirror, "cp");
        if (mirror.Ours.wall >= 0 && emptyRun.Ours.wall >= 0)
            report("mirror_one_file less start",
                   {mirror.Ours.wall - emptyRun.Ours.wall, mirror.Ours.cpu - emptyRun.Ours.cpu}, "cp",
                   mirror.Peer);
    }
    bench::shell(QStringLiteral("rm -rf '%1'").arg(data));
    return 0;
}
