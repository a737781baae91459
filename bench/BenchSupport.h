// What every benchmark needs around its own measurements: size arguments,
// timing, running a peer tool and printing our figure beside the peer's.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace bench {

// The value of a "--name=N" argument, or fallback when it is not given.
long argValue(int argc, char** argv, const char* name, long fallback);

// The text of a "--name=TEXT" argument, or fallback when it is not given.
QString textArg(int argc, char** argv, const char* name, const QString& fallback);

// mkdata.py: --mkdata=PATH, else ../shared/bench/mkdata.py beside the source
// tree SourceDir, else the shared copy of the work place.
QString mkdataPath(int argc, char** argv, const char* sourceDir);

// Runs a /bin/sh command line of the benchmark's own (data set-up), its
// errors shown; true when it ended with 0.
bool shell(const QString& command);

// Wall seconds of one run of a peer tool with its output thrown away, or -1
// when it does not start or fails. An empty workDir keeps the current folder.
double runTool(const QString& program, const QStringList& args, const QString& workDir = QString());

// Starts Program with Args by fork and exec (no shell or time tool of its
// own in the figures), Env ("NAME=value") added and its output, progress
// lines too, thrown away; the child's pid, or -1 when it could not fork.
int startQuiet(const QString& Program, const QStringList& Args, const QStringList& Env);

double seconds(const QElapsedTimer& t);
double secondsSince(std::chrono::steady_clock::time_point start);
double msSince(std::chrono::steady_clock::time_point start);

// Wall seconds of one call of f.
template <typename F> double timed(F&& f) {
    QElapsedTimer t;
    t.start();
    f();
    return seconds(t);
}

// Wall seconds and peak memory of one process run.
struct ProcessMeasure {
    double seconds = -1;
    long peakKiB = -1;
};

// One run of a program under /usr/bin/time -v, its output thrown away; Env
// ("NAME=value") is added to the environment. Seconds -1 when it failed.
ProcessMeasure measureProcess(const QString& program, const QStringList& args,
                              const QStringList& env = QStringList());

// The median of Repeat runs after one warming run; Before runs ahead of each
// run, unmeasured (false gives up: seconds -1).
ProcessMeasure medianProcess(int repeat, const QString& program, const QStringList& args,
                             const std::function<bool()>& before = {},
                             const QStringList& env = QStringList());

// Column widths and units of a report line; each benchmark keeps its own.
struct Columns {
    int what = 40;
    int peer = 12;
    const char* unit = "s";
    int ratioDigits = 2;
};

using Measure = ProcessMeasure;
inline Measure timedRun(const QString& program, const QStringList& args) {
    return measureProcess(program, args);
}
inline Measure median(int repeat, const QString& program, const QStringList& args) {
    return medianProcess(repeat, program, args);
}

// One line "what  ours X s   peer Y s   ratio X/Y" (ratio 0 without a peer figure).
void report(const char* what, double ours, const char* peer, double theirs, const Columns& columns = {});

} // namespace bench
