#pragma once
// Real servers for tests: a server runs as a child of the test program, on
// 127.0.0.1 and a port the test picked, with its configuration and files in
// a temporary folder. Start waits until every port answers while it watches
// the process, so a server that dies (a port taken meanwhile, a bad
// configuration) fails at once with its output; Stop ends and reaps it.
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class QProcess;

namespace testsupport {

// A port on 127.0.0.1 that was free a moment ago.
std::uint16_t FreePort();
// 127.0.0.1:Port accepts a TCP connection now.
bool PortAnswers(std::uint16_t Port);
// A socket listens on Port now (no connection is made).
bool PortListens(std::uint16_t Port);

// A fresh folder that the accounts a server switches to may enter (0755),
// outside the test's private home. RemoveServerDir deletes it.
QString MakeServerDir(const QString& Prefix);
void RemoveServerDir(const QString& Dir);

class TServerProcess {
public:
    TServerProcess();
    ~TServerProcess();
    TServerProcess(const TServerProcess&) = delete;
    TServerProcess& operator=(const TServerProcess&) = delete;

    // Starts Program with Args, its output going to OutputFile, and waits
    // until every port answers. False with Error (and the output) when the
    // process ends first or the ports stay closed for TimeoutMs.
    bool Start(const QString& Program, const QStringList& Args, const QList<std::uint16_t>& Ports,
               const QString& OutputFile, QString& Error, int TimeoutMs = 15000,
               const QProcessEnvironment& Environment = QProcessEnvironment::systemEnvironment());
    // SIGTERM, then SIGKILL when the process lingers beyond GraceMs; reaped.
    void Stop(int GraceMs = 5000);
    bool Running() const;
    std::int64_t Pid() const;
    QString Output() const;
    // Start only looks for the listening sockets instead of connecting:
    // for servers that count a check's connection against a per-address
    // limit until they have accepted and reaped it, which may be after the
    // test's own first log-in.
    bool ListenCheckOnly = false;

private:
    std::unique_ptr<QProcess> process_;
    QString outputFile_;
};

} // namespace testsupport
