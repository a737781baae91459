/*
 * Converts the communication record and the table rows between structs and fixed-size byte blocks.
 * Encoding fills a zeroed block field by field at fixed offsets; decoding checks the size first,
 * then reads the same offsets back. Both directions share the offset lists, so a new field needs a
 * line in Encode and in Decode. Numbers are converted to little-endian explicitly, which keeps the
 * bytes independent of host byte order and struct padding.
 */
#include "app/ServicePipeRecords.h"

#include <QtEndian>

#include <cstring>

namespace ServicePipeRecords {

namespace {

// Offsets of the communication record.
enum : int {
    // The fields are not contiguous: NextProfile's 256 bytes end at 538, yet RunLogFile starts at
    // 794. Encode leaves such gaps zero and Decode skips them.
    oMsgType = 0,
    oLastState = 1,
    oProgressKind = 3,
    oSchedulerOn = 4,
    oBusy = 5,
    oTimeStamp = 10,
    oNextStart = 18,
    oLoadedProfile = 26,
    oNextProfile = 282,
    oRunLogFile = 794,
    oStateCode = 1351,
    oText1 = 1352,
    oText2 = 1608,
    oCurrentRow = 1864,
    oCount = 1868,
    oTotal = 1876,
    oStep = 1884,
    oStepCount = 1888,
    oRequestedProfile = 2148,
    oStopProfileName = 2676,
};
// The last text takes 1 + 255 bytes, and 2676 + 256 = 2932. This ties the end of the layout to the
// record size; it does not detect overlaps between earlier fields.
static_assert(oStopProfileName + 256 == CommunicationRecordSize);

// Offsets of a table row.
enum : int {
    rNextRun = 0,
    rName = 8,
    rLeft = 264,
    rRight = 520,
    rLastStart = 776,
    rStatusTime = 784,
    rStatus = 792,
    rRunning = 1048,
};
static_assert(rRunning + 1 == SchedProfileRecordSize);

void putDouble(char* At, double V) {
    quint64 bits;
    // Moves the bit pattern, not a converted number, so the value survives exactly.
    std::memcpy(&bits, &V, sizeof bits);
    qToLittleEndian<quint64>(bits, At);
}

double getDouble(const char* At) {
    const quint64 bits = qFromLittleEndian<quint64>(At);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void putString(char* At, const QByteArray& Text) {
    // Cutting first keeps the length within one byte and the copy within the 256-byte field. Bytes
    // after a shorter text are not written here; they are zero because Encode starts from a zeroed
    // block.
    const QByteArray t = CutShortString(Text);
    At[0] = char(quint8(t.size()));
    std::memcpy(At + 1, t.constData(), size_t(t.size()));
}

QByteArray getString(const char* At) {
    // The cast matters where char is signed: a length byte of 200 would otherwise become -56.
    return QByteArray(At + 1, quint8(At[0]));
}

} // namespace

QByteArray CutShortString(const QByteArray& Text) {
    if (Text.size() <= 255) return Text;
    // Index 255 is the first byte that no longer fits. With 254 ASCII bytes and a two-byte
    // character, it holds the continuation byte, so n steps back to 254 and the whole character is
    // dropped.
    int n = 255;
    // Back over continuation bytes to the start of the cut character.
    while (n > 0 && (quint8(Text.at(n)) & 0xC0) == 0x80)
        --n;
    return Text.left(n);
}

QByteArray TSyncCommunicationRecord::Encode() const {
    QByteArray b(CommunicationRecordSize, '\0');
    char* p = b.data();
    p[oMsgType] = char(MsgType);
    p[oLastState] = char(LastState);
    p[oProgressKind] = char(ProgressKind);
    p[oSchedulerOn] = char(SchedulerOn);
    p[oBusy] = char(Busy);
    putDouble(p + oTimeStamp, TimeStamp);
    putDouble(p + oNextStart, NextStart);
    putString(p + oLoadedProfile, LoadedProfile);
    putString(p + oNextProfile, NextProfile);
    putString(p + oRunLogFile, RunLogFile);
    p[oStateCode] = char(StateCode);
    putString(p + oText1, Text1);
    putString(p + oText2, Text2);
    qToLittleEndian<qint32>(CurrentRow, p + oCurrentRow);
    qToLittleEndian<qint64>(Count, p + oCount);
    qToLittleEndian<qint64>(Total, p + oTotal);
    qToLittleEndian<qint32>(Step, p + oStep);
    qToLittleEndian<qint32>(StepCount, p + oStepCount);
    putString(p + oRequestedProfile, RequestedProfile);
    putString(p + oStopProfileName, StopProfileName);
    return b;
}

bool TSyncCommunicationRecord::Decode(const QByteArray& Data) {
    // Tested before the first assignment, so a short block leaves the record as it was.
    if (Data.size() < CommunicationRecordSize) return false;
    const char* p = Data.constData();
    MsgType = quint8(p[oMsgType]);
    LastState = quint8(p[oLastState]);
    ProgressKind = quint8(p[oProgressKind]);
    SchedulerOn = quint8(p[oSchedulerOn]);
    Busy = quint8(p[oBusy]);
    TimeStamp = getDouble(p + oTimeStamp);
    NextStart = getDouble(p + oNextStart);
    LoadedProfile = getString(p + oLoadedProfile);
    NextProfile = getString(p + oNextProfile);
    RunLogFile = getString(p + oRunLogFile);
    StateCode = quint8(p[oStateCode]);
    Text1 = getString(p + oText1);
    Text2 = getString(p + oText2);
    CurrentRow = qFromLittleEndian<qint32>(p + oCurrentRow);
    Count = qFromLittleEndian<qint64>(p + oCount);
    Total = qFromLittleEndian<qint64>(p + oTotal);
    Step = qFromLittleEndian<qint32>(p + oStep);
    StepCount = qFromLittleEndian<qint32>(p + oStepCount);
    RequestedProfile = getString(p + oRequestedProfile);
    StopProfileName = getString(p + oStopProfileName);
    return true;
}

QByteArray TSchedProfileRecord::Encode() const {
    QByteArray b(SchedProfileRecordSize, '\0');
    char* p = b.data();
    putDouble(p + rNextRun, NextRun);
    putString(p + rName, Name);
    putString(p + rLeft, LeftPath);
    putString(p + rRight, RightPath);
    putDouble(p + rLastStart, LastStart);
    putDouble(p + rStatusTime, StatusTime);
    putString(p + rStatus, Status);
    p[rRunning] = Running ? 1 : 0;
    return b;
}

bool TSchedProfileRecord::Decode(const QByteArray& Data) {
    if (Data.size() < SchedProfileRecordSize) return false;
    const char* p = Data.constData();
    NextRun = getDouble(p + rNextRun);
    Name = getString(p + rName);
    LeftPath = getString(p + rLeft);
    RightPath = getString(p + rRight);
    LastStart = getDouble(p + rLastStart);
    StatusTime = getDouble(p + rStatusTime);
    Status = getString(p + rStatus);
    Running = p[rRunning] != 0;
    return true;
}

QByteArray EncodeTable(const tSchedProfilesArray& Rows) {
    QByteArray out;
    out.reserve(qsizetype(Rows.size()) * SchedProfileRecordSize);
    for (const TSchedProfileRecord& r : Rows)
        out += r.Encode();
    return out;
}

bool DecodeTable(const QByteArray& Data, tSchedProfilesArray& Rows) {
    // Empty data passes as a table without rows. Two rows are 2098 bytes; 2100 bytes are refused.
    if (Data.size() % SchedProfileRecordSize != 0) return false;
    tSchedProfilesArray rows;
    for (qsizetype at = 0; at < Data.size(); at += SchedProfileRecordSize) {
        TSchedProfileRecord r;
        // The result can be ignored, as each slice is exactly one row long.
        r.Decode(Data.mid(at, SchedProfileRecordSize));
        rows << r;
    }
    Rows = rows;
    return true;
}

} // namespace ServicePipeRecords
