/*
 * Takes total and available memory from the text of /proc/meminfo, line by line, and reports the
 * two numbers only as a pair.
 */
#include "platform/SystemMemory.h"

#include "platform/DurableFile.h"

#include <QByteArray>
#include <QList>

namespace platform {

namespace {

// Bytes is written only on success, so a line of another field leaves an earlier result alone.
// "MemTotal:  2048 kB" gives 2048 * 1024 = 2097152.
bool fieldBytes(const QByteArray& Line, const QByteArray& Name, std::int64_t& Bytes) {
    if (!Line.startsWith(Name + ':')) return false;
    const QList<QByteArray> parts = Line.mid(Name.size() + 1).simplified().split(' ');
    bool ok = false;
    const qlonglong value = parts.value(0).toLongLong(&ok);
    if (!ok || value < 0) return false;
    const QByteArray unit = parts.value(1).toLower();
    Bytes = unit == "kb" ? value * 1024 : value;
    return true;
}

} // namespace

bool parseMemInfo(const QByteArray& Text, PhysicalMemory& Memory) {
    Memory = PhysicalMemory();
    bool total = false, available = false;
    for (const QByteArray& line : Text.split('\n')) {
        // The call stands before the || so that the found flag survives the lines that follow.
        total = fieldBytes(line, "MemTotal", Memory.Total) || total;
        available = fieldBytes(line, "MemAvailable", Memory.Available) || available;
    }
    if (total && available) return true;
    // One value without the other is dropped.
    Memory = PhysicalMemory();
    return false;
}

bool physicalMemory(PhysicalMemory& Memory) {
    QByteArray text;
    if (readWholeFile(QStringLiteral("/proc/meminfo"), text) != ReadResult::Ok) {
        Memory = PhysicalMemory();
        return false;
    }
    return parseMemInfo(text, Memory);
}

} // namespace platform
