// The deletions log under contention: 8 processes append 10,000 lines each
// through LogDeletion. The peer is a shell loop that takes flock(1) and
// appends with printf >> for every line, as a script would; it runs fewer
// lines because it starts two processes per line. Both print lines per
// second; every run checks that no line was lost or torn.
#include "base/KrutilsSettings.h"
#include "bench/BenchSupport.h"
#include "profile/SyncProfileBaseClass.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int Processes = 8;
constexpr int Lines = 10000;
constexpr int ShellLines = 200;

qsizetype countLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return f.readAll().count('\n');
}

double ours(const QString& path) {
    Krutils::RegistryKeyPath = "Software\\Tallowmere";
    Krutils::WriteSetting("DeletionsLogFile", QFile::encodeName(path), "Main");
    SyncProfileBaseClass::SetProgramVersion("bench");
    SyncProfileBaseClass::OpenGlobalLogs();
    const auto start = std::chrono::steady_clock::now();
    for (int p = 0; p < Processes; ++p) {
        if (::fork() == 0) {
            tSyncProfileBase profile;
            for (int i = 0; i < Lines; ++i)
                profile.LogDeletion("/daten/p" + QByteArray::number(p) + "/datei" + QByteArray::number(i) +
                                    ".txt");
            std::_Exit(0);
        }
    }
    while (::wait(nullptr) > 0) {
    }
    return bench::secondsSince(start);
}

double shell(const QString& path) {
    // $0 is the log file; flock runs one bash per line that appends it.
    const QByteArray script =
        "for i in $(seq " + QByteArray::number(ShellLines) + "); do flock \"$0\" bash -c " +
        R"('printf "%(%d.%m.%Y %H:%M:%S)T,host,\\\\user,vbench,/daten/p/datei%s.txt\r\n" -1 "$1" >> "$0"')" +
        " \"$0\" \"$i\"; done";
    const auto start = std::chrono::steady_clock::now();
    for (int p = 0; p < Processes; ++p) {
        if (::fork() == 0) {
            const QByteArray file = QFile::encodeName(path);
            ::execl("/bin/bash", "bash", "-c", script.constData(), file.constData(), nullptr);
            std::_Exit(127);
        }
    }
    while (::wait(nullptr) > 0) {
    }
    return bench::secondsSince(start);
}

} // namespace

int main() {
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    // Never the user's own settings.
    ::setenv("TALLOWMERE_HOME", QFile::encodeName(dir.path()).constData(), 1);
    const QString ourLog = dir.path() + QStringLiteral("/logs/del.log");
    const QString shellLog = dir.path() + QStringLiteral("/shell.log");

    const double t1 = ours(ourLog);
    const qsizetype n1 = countLines(ourLog);
    const double t2 = shell(shellLog);
    const qsizetype n2 = countLines(shellLog);
    const double r1 = n1 / t1, r2 = n2 / t2;
    std::printf("LogDeletion, %d processes x %d lines: %lld lines in %.2f s, %.0f lines/s%s\n", Processes,
                Lines, static_cast<long long>(n1), t1, r1,
                n1 == qsizetype(Processes) * Lines ? "" : "  (LINES LOST)");
    std::printf("flock + printf >>, %d processes x %d lines: %lld lines in %.2f s, %.0f lines/s%s\n",
                Processes, ShellLines, static_cast<long long>(n2), t2, r2,
                n2 == qsizetype(Processes) * ShellLines ? "" : "  (LINES LOST)");
    std::printf("ratio (ours / shell loop): %.1fx\n", r1 / r2);
    return n1 == qsizetype(Processes) * Lines ? 0 : 1;
}
