#include "bench/BenchSupport.h"

#include <QProcess>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

long argValue(int argc, char** argv, const char* name, long fallback) {
    const size_t n = strlen(name);
    for (int i = 1; i < argc; ++i)
        if (strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return atol(argv[i] + n + 1);
    return fallback;
}

double runTool(const QString& program, const QStringList& args, const QString& workDir) {
    QProcess p;
    if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        return -1;
    }
    return seconds(t);
}

Measure timedRun(const QString& program, const QStringList& args) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("/usr/bin/time"), QStringList{QStringLiteral("-v"), program} + args);
    Measure m;
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return m;
    }
    m.seconds = seconds(t);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    const QRegularExpressionMatch rss =
        QRegularExpression(QStringLiteral("Maximum resident set size \\(kbytes\\): (\\d+)")).match(err);
    if (rss.hasMatch()) m.peakKiB = rss.captured(1).toLong();
    return m;
}

bool shell(const QString& command) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

double seconds(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e9;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void report(const char* what, double ours, const char* peer, double theirs, const Columns& columns) {
    std::printf("%-*s ours %8.3f %s   %-*s %8.3f %s   ratio %.*f\n", columns.what, what, ours, columns.unit,
                columns.peer, peer, theirs, columns.unit, columns.ratioDigits,
                theirs > 0 ? ours / theirs : 0.0);
    std::fflush(stdout);
}

} // namespace bench
