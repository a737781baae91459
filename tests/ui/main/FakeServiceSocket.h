#pragma once
// What the window tests that talk to the service share: a listening socket
// in the service's place that keeps the records the window sends, and a
// pipe host for clients whose answers nobody reads.
#include "app/Pipes.h"
#include "app/SyncPipeClient.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <vector>

namespace servicetest {

class FakeServiceSocket {
public:
    // Listens at once, where the window looks for the service.
    FakeServiceSocket();
    bool Active() const { return server_.Active(); }
    void Stop() { server_.SetActive(false); }
    // Runs the event loop until Count records came (up to 5 s).
    bool WaitFor(std::size_t Count);
    // The records received, oldest first.
    std::vector<QByteArray> Received;

private:
    Pipes::TPipeServer server_;
};

class NullPipeHost : public SyncPipeClient::TSyncPipeHost {
public:
    void NotifySchedulerState(bool, std::uint8_t, const QByteArray&, const QByteArray&) override {}
    void ReplaceRows(const QList<QByteArray>&) override {}
};

} // namespace servicetest
