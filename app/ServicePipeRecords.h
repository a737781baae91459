#pragma once
// The two records of the service channel, byte for byte as both programs
// exchange them: the communication record (commands one way, the service's
// state the other) and the rows of the table of scheduled profiles. Little-
// endian, no padding; texts are short strings (a length byte and at most
// 255 bytes), cut on a UTF-8 character boundary; date-times are doubles
// (days since 1899-12-30, local time).
#include "base/BaseTypes.h"

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace ServicePipeRecords {

inline constexpr int CommunicationRecordSize = 2932;
inline constexpr int SchedProfileRecordSize = 1049;

// Frame kinds of the service channel: records, and the table.
inline constexpr std::uint8_t RecordFrameKind = 1;
inline constexpr std::uint8_t TableFrameKind = 2;

// Commands (MsgType).
enum : std::uint8_t {
    CmdRefreshAndStart = 1,
    CmdStop = 2,
    CmdStart = 3,
    CmdQuit = 4,
    CmdStopKept = 7,
    CmdSendTable = 8,
    CmdAbortProfile = 9,
    CmdRefresh = 10,
    CmdStopWorkerProfile = 11,
};

// States (StateCode).
enum : std::uint8_t {
    StateStopped = 0,
    StateStopping = 1,
    StateStarted = 2,
    StateRunning = 3,
    StateStoppedByCommand = 4,
    StateRunFinished = 5,
    StateTableReceived = 6,
    StateProgress = 7,
    StateWaitingForAccess = 8,
    StateError = 9,
    StateWorkerStatus = 12,
};

// Text as a short string's bytes: at most 255 bytes, never a broken UTF-8
// character at the end.
QByteArray CutShortString(const QByteArray& Text);

struct TSyncCommunicationRecord {
    std::uint8_t MsgType = 0;
    std::uint8_t LastState = 0;
    std::uint8_t ProgressKind = 0;
    std::uint8_t SchedulerOn = 0;
    std::uint8_t Busy = 0;
    TDateTime TimeStamp = 0;
    TDateTime NextStart = 0;
    QByteArray LoadedProfile;
    QByteArray NextProfile;
    QByteArray RunLogFile;
    std::uint8_t StateCode = 0;
    QByteArray Text1;
    QByteArray Text2;
    std::int32_t CurrentRow = 0;
    std::int64_t Count = 0;
    std::int64_t Total = 0;
    std::int32_t Step = 0;
    std::int32_t StepCount = 0;
    QByteArray RequestedProfile;
    QByteArray StopProfileName;

    // The 2,932 bytes; reserved bytes and the bytes after each text are 0.
    QByteArray Encode() const;
    // Reads the first 2,932 bytes of Data; false (record unchanged) when
    // there are fewer.
    bool Decode(const QByteArray& Data);
};

struct TSchedProfileRecord {
    TDateTime NextRun = 0;
    QByteArray Name;
    QByteArray LeftPath;
    QByteArray RightPath;
    TDateTime LastStart = 0;
    TDateTime StatusTime = 0;
    QByteArray Status;
    bool Running = false;

    QByteArray Encode() const;
    bool Decode(const QByteArray& Data);
};

using tSchedProfilesArray = QList<TSchedProfileRecord>;

// The table message: the rows one after the other.
QByteArray EncodeTable(const tSchedProfilesArray& Rows);
// False when the size is not a whole multiple of a row (Rows unchanged).
bool DecodeTable(const QByteArray& Data, tSchedProfilesArray& Rows);

// The next run of a row that waits for its network paths.
inline constexpr TDateTime NetworkWaitMarker = 500000.0;

} // namespace ServicePipeRecords
