#pragma once
// The service channel as the shared code sees it: the process's
// communication record (made only where the service channel is served) and
// the two sends that the scheduler and the run use. The interactive program
// sends nothing from here; the service program installs its server's sends.
#include "app/ServicePipeRecords.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>

namespace SyncCommunication {

// The record of this process; null while there is none. Main thread only.
ServicePipeRecords::TSyncCommunicationRecord* Record();
// Makes a zero-filled record (the old one is dropped), or none.
void CreateRecord();
void FreeRecord();

// What the service's server does with a state and with the table.
struct TServiceSends {
    std::function<void(std::uint8_t State, const QByteArray& Text1, const QByteArray& Text2)> Status;
    std::function<void()> Table;
};
void SetServiceSends(TServiceSends Sends);

// The state to every client of the service channel; nothing without a
// server.
void SendServiceStatus(std::uint8_t State, const QByteArray& Text1, const QByteArray& Text2);
// The scheduler's table to every client; nothing without a server.
void SendScheduledProfiles();

} // namespace SyncCommunication
