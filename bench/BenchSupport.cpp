/*
 * Times whole programs and prints the figures beside a peer's. medianProcess repeats
 * measureProcess, which wraps the program in /usr/bin/time to learn its peak memory; runTool gives
 * the plain time without that wrapper. A failed run travels as negative seconds, and report turns
 * a peer figure of that kind into ratio 0.
 */
#include "bench/BenchSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace bench {

long argValue(int argc, char** argv, const char* name, long fallback) {
    const size_t n = strlen(name);
    // The = must follow the name directly, so --file does not match --files=5. The first match
    // wins, and a value that is no number gives 0, not fallback.
    for (int i = 1; i < argc; ++i)
        if (strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return atol(argv[i] + n + 1);
    return fallback;
}

QString textArg(int argc, char** argv, const char* name, const QString& fallback) {
    const size_t n = strlen(name);
    for (int i = 1; i < argc; ++i)
        if (strncmp(argv[i], name, n) == 0 && argv[i][n] == '=')
            return QString::fromLocal8Bit(argv[i] + n + 1);
    return fallback;
}

QString mkdataPath(int argc, char** argv, const char* sourceDir) {
    const QString given =
        textArg(argc, argv, "--mkdata",
                QString::fromLocal8Bit(sourceDir) + QStringLiteral("/../../shared/bench/mkdata.py"));
    return QFileInfo::exists(given) ? given : QStringLiteral("/work/shared/bench/mkdata.py");
}

bool shell(const QString& command) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    // waitForFinished(-1) sets no time limit and is also false when the shell could not be
    // started.
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

int startQuiet(const QString& Program, const QStringList& Args, const QStringList& Env) {
    // Made before the fork: the child only calls what is safe there.
    std::vector<QByteArray> argv8{Program.toLocal8Bit()};
    for (const QString& a : Args)
        argv8.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    // argv only borrows the bytes of argv8, which must stay unchanged until execvp; the nullptr
    // marks the end of the list.
    for (QByteArray& a : argv8)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> env8;
    for (const QString& e : Env)
        env8.push_back(e.toLocal8Bit());
    const pid_t pid = fork();
    // Taken by the parent and by a failed fork (-1). The caller has to wait for the pid to collect
    // the exit status.
    if (pid != 0) return int(pid);
    // putenv keeps the pointer instead of copying the text, so env8 has to live until execvp.
    for (QByteArray& e : env8)
        putenv(e.data());
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1), dup2(null, 2);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers inherited
    // from the parent; 127 is the shell's code for a command not found.
    _exit(127);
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

ProcessMeasure measureProcess(const QString& program, const QStringList& args, const QStringList& env) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    if (!env.isEmpty()) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // Splits at the first = only: A=b=c sets A to b=c.
        for (const QString& v : env)
            e.insert(v.section(QLatin1Char('='), 0, 0), v.section(QLatin1Char('='), 1));
        p.setProcessEnvironment(e);
    }
    QElapsedTimer t;
    t.start();
    // time passes on the program's exit code and writes its report to stderr, which is therefore
    // captured for the search below.
    p.start(QStringLiteral("/usr/bin/time"), QStringList{QStringLiteral("-v"), program} + args);
    ProcessMeasure m;
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return m;
    }
    m.seconds = seconds(t);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    const QRegularExpressionMatch rss =
        QRegularExpression(QStringLiteral("Maximum resident set size \\(kbytes\\): (\\d+)")).match(err);
    // Without a match peakKiB stays -1 although seconds is valid.
    if (rss.hasMatch()) m.peakKiB = rss.captured(1).toLong();
    return m;
}

ProcessMeasure medianProcess(int repeat, const QString& program, const QStringList& args,
                             const std::function<bool()>& before, const QStringList& env) {
    std::vector<ProcessMeasure> runs;
    // Makes repeat + 1 runs. repeat must be at least 1, since the result is picked from the kept
    // runs.
    for (int i = 0; i <= repeat; ++i) {
        if (before && !before()) return {};
        const ProcessMeasure m = measureProcess(program, args, env);
        if (m.seconds < 0) return m;
        // The first run only warms the cache.
        if (i > 0) runs.push_back(m);
    }
    std::sort(runs.begin(), runs.end(),
              [](const ProcessMeasure& a, const ProcessMeasure& b) { return a.seconds < b.seconds; });
    // Three kept runs give index 1, the middle one; four give index 2, the slower of the middle
    // pair.
    return runs[runs.size() / 2];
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
    // Shows each line at once, even when stdout is a pipe.
    std::fflush(stdout);
}

} // namespace bench
