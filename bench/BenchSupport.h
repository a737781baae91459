// What every benchmark needs around its own measurements: size arguments,
// timing, running a peer tool and printing our figure beside the peer's.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <chrono>

namespace bench {

// The value of a "--name=N" argument, or fallback when it is not given.
long argValue(int argc, char** argv, const char* name, long fallback);

// Wall seconds of one run of a peer tool with its output thrown away, or -1
// when it does not start or fails. An empty workDir keeps the current folder.
double runTool(const QString& program, const QStringList& args, const QString& workDir = QString());

double seconds(const QElapsedTimer& t);
double secondsSince(std::chrono::steady_clock::time_point start);
double msSince(std::chrono::steady_clock::time_point start);

// One run of a program under /usr/bin/time -v: wall seconds and peak
// resident memory (negative when it failed).
struct Measure {
    double seconds = -1;
    long peakKiB = -1;
};
Measure timedRun(const QString& program, const QStringList& args);
// A shell command line (for data set-up); true when it succeeded.
bool shell(const QString& command);

// Wall seconds of one call of f.
template <typename F> double timed(F&& f) {
    QElapsedTimer t;
    t.start();
    f();
    return seconds(t);
}

// Column widths and units of a report line; each benchmark keeps its own.
struct Columns {
    int what = 40;
    int peer = 12;
    const char* unit = "s";
    int ratioDigits = 2;
};

// One line "what  ours X s   peer Y s   ratio X/Y" (ratio 0 without a peer figure).
void report(const char* what, double ours, const char* peer, double theirs, const Columns& columns = {});

} // namespace bench
