#pragma once
// File object over an open descriptor.
#include "base/KrFile.h"
#include "platform/Fs.h"

namespace HandleFile {

// Closed is -1; every negative value counts as invalid.
bool IsInvalidHandle(int Handle);

// Mode is an open-mode byte: access in the low two bits (0 read, 1 write,
// 2 both), sharing in bits 4-7 (0x00/0x10 none, 0x20 others may read, 0x30
// others may write, 0x40 both). Access 3 or sharing above 0x40 fails with 87
// without opening anything. Opens an existing file; -1 on failure. With
// Status, the open file's status is filled in too.
int OpenByMode(const QString& Name, int Mode, platform::FileInfo* Status = nullptr);
// Read and write, no sharing, created or emptied.
int CreateAlways(const QString& Name);

class tHandleFile : public KrFile::tKrFile {
public:
    tHandleFile() = default;
    ~tHandleFile() override;

    int Handle = -1;

    std::int64_t GetSize() override;
    std::int64_t GetPosition() override;
    bool OpenRead(bool DenyWrite) override;
    // OpenRead that also gives the open file's status, read once.
    bool OpenReadWithStatus(bool DenyWrite, platform::FileInfo& Status);
    bool Rewrite() override;
    bool OpenReadWrite() override;
    bool Close() override;
    bool Delete() override;
    bool IsOpen() override;
    bool Rename(const QString& NewName) override;
    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    bool Seek(std::int64_t Offset) override;
    bool SupportsTruncate() override { return true; }
    bool Truncate() override;

    // Opens files and folders (others may read); callers open with ReadOnly
    // false to set the times of files and folders.
    bool OpenBackupSemantics(bool ReadOnly);

    // Set, the opens above refuse (87) instead of walking the path in
    // FileName: the file is only ever given a descriptor (AdoptFd) opened
    // through a folder its owner holds, and FileName only names it.
    bool NeverOpenByName = false;
    // Takes Fd, an open descriptor, as this file (any open one is closed).
    bool AdoptFd(int Fd);

private:
    bool finishOpen(int fd, bool existenceFallback);
    bool refusedByName();
};

} // namespace HandleFile
