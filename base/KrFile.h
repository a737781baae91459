#pragma once
// The file object family through which the engine reads and writes every
// local file. I/O never raises: operations return a success flag or a count
// and keep the Windows error code of the last failure in LastError.
#include <QString>
#include <cstdint>
#include <memory>

namespace KrFile {

// Status of a file (times, attributes, security); made by a file object and
// owned by the caller that asked for it.
class tKrFileStat {
public:
    virtual ~tKrFileStat() = default;
};

class tKrFile {
public:
    tKrFile() = default;
    virtual ~tKrFile() = default;
    tKrFile(const tKrFile&) = delete;
    tKrFile& operator=(const tKrFile&) = delete;

    // Windows error code of the last failed operation; never cleared by a
    // later success.
    std::uint32_t LastError = 0;
    QString FileName;
    std::int64_t Position = 0;

    // The stat arguments must be of the stat class of the file class (a
    // checked cast: another class throws std::bad_cast).
    virtual std::unique_ptr<tKrFileStat> StatWithReadOnly(const tKrFileStat& Stat) = 0;
    virtual std::unique_ptr<tKrFileStat> StatWithoutProtection(const tKrFileStat& Stat) = 0;
    virtual bool StatIsProtected(const tKrFileStat& Stat) = 0;
    virtual bool StatIsReadOnly(const tKrFileStat& Stat) = 0;
    virtual std::unique_ptr<tKrFileStat> GetStat(bool WithSecurity) = 0;
    virtual bool ReadTimes(tKrFileStat& Stat) = 0;
    virtual bool WriteTimes(const tKrFileStat& Stat) = 0;
    virtual bool SetAttributes(const tKrFileStat& Stat) = 0;
    virtual std::int64_t GetSize() = 0;
    virtual std::int64_t GetPosition() = 0;
    virtual bool OpenRead(bool DenyWrite) = 0;
    virtual bool Rewrite() = 0;
    virtual bool OpenReadWrite() = 0;
    virtual bool Close() = 0;
    virtual bool Delete() = 0;
    virtual bool IsOpen() = 0;
    virtual bool Rename(const QString& NewName) = 0;
    virtual std::int32_t Read(void* Buffer, std::int32_t Count) = 0;
    virtual std::int32_t Write(const void* Buffer, std::int32_t Count) = 0;
    virtual bool Seek(std::int64_t Offset) = 0;
    virtual bool SupportsTruncate() { return false; }
    virtual bool Truncate() { return false; }
    // Opens the file again the way its owner first reached it (through the
    // folder it holds, refusing another file at the name), never by the
    // path in FileName. Here there is no such way: false with LastError 87.
    virtual bool ReopenFd(bool DenyWrite);

    // Big-endian numbers one byte at a time through Read/Write (AppleDouble
    // files). Values outside 0..4294967295 / 0..65535 raise ERangeError
    // before anything is written.
    bool WriteLongBE(std::int64_t Value);
    bool WriteWordBE(std::int64_t Value);
    // A first byte of 0x80 or more gives a negative value with the same bits.
    bool ReadLongBE(std::int32_t& Value);
};

} // namespace KrFile
