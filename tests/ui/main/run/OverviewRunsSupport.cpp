/*
 * Finds this process's live children by scanning /proc, reads their command lines there and ends
 * them with SIGKILL. The process ids from ChildProcesses feed the other two functions, and a
 * process that vanishes in between simply reads as empty.
 */
#include "tests/ui/main/run/OverviewRunsSupport.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace overviewtest {

namespace {

QByteArray readProcFile(pid_t Pid, const char* Name) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(Pid).arg(QLatin1String(Name)));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

} // namespace

QList<pid_t> ChildProcesses() {
    QList<pid_t> children;
    const pid_t self = ::getpid();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t pid = pid_t(entry.toInt(&ok));
        if (!ok) continue;
        // "pid (comm) state ppid ...": the name may hold blanks and ")".
        const QByteArray stat = readProcFile(pid, "stat");
        const qsizetype close = stat.lastIndexOf(')');
        // An empty read, as when the process ended after the listing, has no ")" and is skipped.
        if (close < 0) continue;
        // Skipping ") " turns "12 (a b) S 7 ..." into the fields "S", "7" and so on.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        // A killed child stays in /proc as a zombie until it is reaped, so state Z doesn't count.
        if (fields.size() > 1 && fields.at(0) != "Z" && fields.at(1).toInt() == self) children << pid;
    }
    std::sort(children.begin(), children.end());
    return children;
}

QStringList Arguments(pid_t Pid) {
    QByteArray cmdline = readProcFile(Pid, "cmdline");
    // Each argument ends in a NUL; without dropping the last one, split would add an empty
    // argument.
    if (cmdline.endsWith('\0')) cmdline.chop(1);
    QStringList args;
    for (const QByteArray& a : cmdline.split('\0'))
        args << QString::fromUtf8(a);
    if (!args.isEmpty()) args.removeFirst();
    return args;
}

void Kill(const QList<pid_t>& Pids) {
    for (pid_t pid : Pids)
        ::kill(pid, SIGKILL);
}

} // namespace overviewtest
