/*
 * Runs a server program as a child process, waits until its ports are up and ends it again, with
 * helpers that pick ports and make folders. Start checks the ports and the child in turn until all
 * ports are up, the child ends or the time runs out; in the last two cases no process is kept.
 * Running, Pid and Stop therefore allow for there being none, while Output reads the output file
 * and still works after Stop.
 */
#include "tests/support/ServerProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {

sockaddr_in loopback(std::uint16_t Port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(Port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

} // namespace

std::uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    // Port 0 lets the kernel choose an unused port, which getsockname then reads back into the
    // same structure.
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    // Still 0 when bind or getsockname failed, so callers can take 0 as "no port found".
    return port;
}

bool PortAnswers(std::uint16_t Port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const sockaddr_in a = loopback(Port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

bool PortListens(std::uint16_t Port) {
    // Columns: "sl local_address rem_address st ..."; the port is the hex
    // after the colon of the local address, 0A is LISTEN.
    const QByteArray port = QByteArray::number(Port, 16).toUpper().rightJustified(4, '0');
    // For port 8080 the text sought is 1F90, for port 21 it is 0015. Both tables are read because
    // a server may listen on an IPv6 socket only; a table that cannot be opened is skipped.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> lines = f.readAll().split('\n');
        // Starts at 1 to pass over the heading line.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> cols = lines[i].simplified().split(' ');
            if (cols.size() < 4 || cols[3] != "0A") continue;
            const qsizetype colon = cols[1].lastIndexOf(':');
            if (colon >= 0 && cols[1].mid(colon + 1) == port) return true;
        }
    }
    return false;
}

QString MakeServerDir(const QString& Prefix) {
    const char* tmp = std::getenv("TMPDIR");
    QByteArray pattern = QByteArray(tmp && *tmp ? tmp : "/tmp") + '/' + Prefix.toUtf8() + ".XXXXXX";
    // mkdtemp replaces the X characters inside pattern and returns a pointer into it, so the name
    // must be copied before pattern goes out of scope.
    char* made = ::mkdtemp(pattern.data());
    if (!made) return QString();
    ::chmod(made, 0755);
    return QString::fromUtf8(made);
}

void RemoveServerDir(const QString& Dir) {
    // An empty name is what MakeServerDir returns on failure, and QDir takes an empty path as the
    // current folder, which must not be deleted.
    if (!Dir.isEmpty()) QDir(Dir).removeRecursively();
}

TServerProcess::TServerProcess() = default;

TServerProcess::~TServerProcess() {
    Stop();
}

bool TServerProcess::Start(const QString& Program, const QStringList& Args, const QList<std::uint16_t>& Ports,
                           const QString& OutputFile, QString& Error, int TimeoutMs,
                           const QProcessEnvironment& Environment) {
    // A server left from an earlier Start is ended first, so the object holds one process at most.
    Stop();
    outputFile_ = OutputFile;
    process_ = std::make_unique<QProcess>();
    process_->setProcessEnvironment(Environment);
    // Puts error output into the same file, so the texts built from Output show it too.
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->setStandardOutputFile(OutputFile);
    process_->setStandardInputFile(QProcess::nullDevice());
    process_->start(Program, Args);
    if (!process_->waitForStarted(TimeoutMs)) {
        Error = Program + QStringLiteral(" did not start: ") + process_->errorString();
        process_.reset();
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
        // Each round begins afresh: a port that was up earlier is checked again, and after the
        // first closed port the rest are not tried in that round.
        bool all = true;
        for (const std::uint16_t p : Ports)
            all = all && (ListenCheckOnly ? PortListens(p) : PortAnswers(p));
        if (all) return true;
        // The wait of up to 10 ms is also the pause between two rounds, and it ends early when the
        // process does.
        if (process_->state() == QProcess::NotRunning || process_->waitForFinished(10)) {
            Error = Program + QStringLiteral(" ended before it listened:\n") + Output();
            process_.reset();
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            Error = Program + QStringLiteral(" did not listen in time:\n") + Output();
            Stop();
            return false;
        }
    }
}

void TServerProcess::Stop(int GraceMs) {
    if (!process_) return;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(GraceMs)) {
            process_->kill();
            // This second wait reaps the killed child before the QProcess object is destroyed.
            process_->waitForFinished(5000);
        }
    }
    process_.reset();
}

bool TServerProcess::Running() const {
    return process_ && process_->state() != QProcess::NotRunning;
}

std::int64_t TServerProcess::Pid() const {
    return process_ ? process_->processId() : 0;
}

QString TServerProcess::Output() const {
    QFile f(outputFile_);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace testsupport
