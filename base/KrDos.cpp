/*
 * Splits paths, reads the local clock and keeps I/O results for each thread. The byte version of
 * the split decodes the name, calls the QString version and encodes the parts again. An I/O result
 * moves from pending to last when it is taken.
 */
#include "base/KrDos.h"

#include "base/SysUtilsW.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"

#include <QTime>

namespace KrDos {

namespace {

// Taken while the program starts, before anything can change the folder.
const QByteArray startDir = platform::encodeFileName(platform::currentDirectory());

thread_local std::uint32_t pendingIOResult = 0;
thread_local std::uint32_t lastIOResult = 0;

} // namespace

void FSplit(const QByteArray& FileName, QByteArray& Dir, QByteArray& Name, QByteArray& Ext) {
    // File names are bytes; the lossless mapping keeps every byte.
    QString dir, name, ext;
    FSplitW(platform::decodeFileName(FileName), dir, name, ext);
    Dir = platform::encodeFileName(dir);
    Name = platform::encodeFileName(name);
    Ext = platform::encodeFileName(ext);
}

void FSplitW(const QString& FileName, QString& Dir, QString& Name, QString& Ext) {
    Dir = SysUtilsW::ExtractFileDirW(FileName);
    Name = SysUtilsW::ExtractFileNameW(FileName);
    Ext = SysUtilsW::ExtractFileExtW(FileName);
    // Name still carries its extension at this point: "a.txt" with ".txt" loses four characters
    // and becomes "a".
    if (!Ext.isEmpty() && Name.endsWith(Ext)) Name.chop(Ext.size());
}

void GetTime(std::uint16_t& Hour, std::uint16_t& Minute, std::uint16_t& Second, std::uint16_t& Hundredths) {
    const QTime now = QTime::currentTime();
    Hour = std::uint16_t(now.hour());
    Minute = std::uint16_t(now.minute());
    Second = std::uint16_t(now.second());
    Hundredths = std::uint16_t(now.msec() / 10);
}

std::uint32_t TimeOfDayHundredths() {
    std::uint16_t h, m, s, hs;
    GetTime(h, m, s, hs);
    return TimeOfDayHundredths(h, m, s, hs);
}

std::uint32_t TimeOfDayHundredths(std::uint16_t Hour, std::uint16_t Minute, std::uint16_t Second,
                                  std::uint16_t Hundredths) {
    // The largest reading, 23:59:59.99, gives 8,639,999. The count starts again at midnight, so a
    // later reading can be the smaller one.
    return std::uint32_t(Hour) * 360000u + std::uint32_t(Minute) * 6000u + std::uint32_t(Second) * 100u +
           Hundredths;
}

void SetIOResult(std::uint32_t Code) {
    pendingIOResult = Code;
}

// Taking twice loses the code: after SetIOResult(5) the first call returns 5, the second returns 0
// and leaves LastIOResult at 0 too.
std::uint32_t IOResultCached() {
    lastIOResult = pendingIOResult;
    pendingIOResult = 0;
    return lastIOResult;
}

std::uint32_t LastIOResult() {
    return lastIOResult;
}

QByteArray StartDir() {
    return startDir;
}

void RestoreStartDir() {}

} // namespace KrDos
