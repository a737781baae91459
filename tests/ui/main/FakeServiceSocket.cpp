/*
 * Runs a pipe server under the service's name and folder, with the client's own frame limit for
 * records. Messages of other kinds are dropped.
 */
#include "tests/ui/main/FakeServiceSocket.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace servicetest {

FakeServiceSocket::FakeServiceSocket() {
    server_.SetPipeName(SyncPipeClient::ServicePipeName);
    server_.SetSocketFolder(SyncPipeClient::ServiceSocketFolder());
    server_.SetFrameLimit(SyncPipeClient::RecordKind, SyncPipeClient::RecordFrameLimit);
    server_.OnPipeMessage = [this](QObject*, Pipes::TPipe, std::uint8_t Kind, const QByteArray& Data) {
        if (Kind == SyncPipeClient::RecordKind) Received.push_back(Data);
    };
    // Activated last, so that the address, limit and handler are in place before a client
    // connects.
    server_.SetActive(true);
}

bool FakeServiceSocket::WaitFor(std::size_t Count) {
    QElapsedTimer wait;
    wait.start();
    // Records arrive only while events are processed.
    while (Received.size() < Count && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return Received.size() >= Count;
}

} // namespace servicetest
