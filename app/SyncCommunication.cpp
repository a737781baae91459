/*
 * Holds this process's one communication record and the two installed send callbacks; a send whose
 * callback is empty does nothing.
 */
#include "app/SyncCommunication.h"

namespace SyncCommunication {

namespace {
std::unique_ptr<ServicePipeRecords::TSyncCommunicationRecord> gRecord;
TServiceSends gSends;
} // namespace

ServicePipeRecords::TSyncCommunicationRecord* Record() {
    return gRecord.get();
}

void CreateRecord() {
    gRecord = std::make_unique<ServicePipeRecords::TSyncCommunicationRecord>();
}

void FreeRecord() {
    gRecord.reset();
}

// Replaces both callbacks together; a default-constructed set turns both sends back into no-ops.
void SetServiceSends(TServiceSends Sends) {
    gSends = std::move(Sends);
}

void SendServiceStatus(std::uint8_t State, const QByteArray& Text1, const QByteArray& Text2) {
    if (gSends.Status) gSends.Status(State, Text1, Text2);
}

void SendScheduledProfiles() {
    if (gSends.Table) gSends.Table();
}

} // namespace SyncCommunication
