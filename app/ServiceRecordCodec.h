#pragma once
// The parts of the service channel's records that its client reads and
// writes: the 2,932-byte communication record and the 1,049-byte rows of
// the profile table (little-endian, no padding; strings are a length byte
// and at most 255 bytes in a 256-byte field).
//
// The client works on the raw bytes, so that a command changes only the
// fields it names; sizes and codes are those of the records' own unit.
#include "app/ServicePipeRecords.h"

#include <QByteArray>
#include <cstdint>

namespace ServiceRecordCodec {

inline constexpr int RecordSize = ServicePipeRecords::CommunicationRecordSize;
inline constexpr int RowSize = ServicePipeRecords::SchedProfileRecordSize;
inline constexpr int StringField = 256;
inline constexpr int StringMax = 255;

// Offsets in the record.
enum : int {
    ofsMsgType = 0,
    ofsSchedulerOn = 4,
    ofsBusy = 5,
    ofsStateCode = 1351,
    ofsText1 = 1352,
    ofsText2 = 1608,
    ofsCurrentRow = 1864,
    ofsRequestedProfile = 2148,
    ofsStopProfileName = 2676,
};

// Commands of the client.
inline constexpr std::uint8_t cmdStopScheduler = ServicePipeRecords::CmdStop;
inline constexpr std::uint8_t cmdStartScheduler = ServicePipeRecords::CmdStart;
inline constexpr std::uint8_t cmdRefreshWithTable = ServicePipeRecords::CmdSendTable;
inline constexpr std::uint8_t cmdAbortRunning = ServicePipeRecords::CmdAbortProfile;
inline constexpr std::uint8_t cmdRefresh = ServicePipeRecords::CmdRefresh;
inline constexpr std::uint8_t cmdStopProfile = ServicePipeRecords::CmdStopWorkerProfile;

// A zero-filled record.
inline QByteArray NewRecord() {
    return QByteArray(RecordSize, '\0');
}

// The string field at Offset (its length byte cut to the field).
inline QByteArray ReadString(const QByteArray& Record, int Offset) {
    if (Offset < 0 || Offset + StringField > Record.size()) return {};
    const int n = std::uint8_t(Record.at(Offset));
    return Record.mid(Offset + 1, n);
}

// Writes Text into the field at Offset, the rest of the field zero. False
// (nothing written) when it does not fit: a cut name would name another
// profile.
inline bool WriteString(QByteArray& Record, int Offset, const QByteArray& Text) {
    if (Text.size() > StringMax || Offset < 0 || Offset + StringField > Record.size()) return false;
    Record[Offset] = char(std::uint8_t(Text.size()));
    for (int i = 0; i < StringMax; ++i)
        Record[Offset + 1 + i] = i < Text.size() ? Text.at(i) : '\0';
    return true;
}

} // namespace ServiceRecordCodec
