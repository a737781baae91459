/*
 * Implements a file object that owns one descriptor and mirrors its state in Position and
 * LastError. The opens by name share one path: refuse if names are barred, close what is open,
 * open through the platform layer, then let finishOpen record the outcome. Reads, writes and seeks
 * then work on Handle and copy the platform's last error into LastError when they fall short.
 * Delete and Rename work on FileName instead, and so does GetSize while the file is closed.
 */
#include "base/HandleFile.h"

#include "base/KrutilsFiles.h"
#include "base/SysUtilsW.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"

#include <cstdio>

namespace HandleFile {

bool IsInvalidHandle(int Handle) {
    return Handle < 0;
}

int OpenByMode(const QString& Name, int Mode, platform::FileInfo* Status) {
    // Bits 2 and 3 are ignored. 0x12 splits into access 2 and sharing 0x10, which ends up as
    // Share::None below; 0x52 is refused because its sharing part is 0x50.
    const int access = Mode & 3;
    const int share = Mode & 0xF0;
    if (access == 3 || share > 0x40) {
        platform::setLastError(platform::ERROR_INVALID_PARAMETER);
        return -1;
    }
    platform::OpenOptions o;
    o.access = access == 0   ? platform::Access::Read
               : access == 1 ? platform::Access::Write
                             : platform::Access::ReadWrite;
    o.share = share == 0x20   ? platform::Share::Read
              : share == 0x30 ? platform::Share::Write
              : share == 0x40 ? platform::Share::ReadWrite
                              : platform::Share::None;
    o.disposition = platform::Disposition::OpenExisting;
    return platform::openFile(Name, o, Status);
}

int CreateAlways(const QString& Name) {
    platform::OpenOptions o;
    o.access = platform::Access::ReadWrite;
    o.share = platform::Share::None;
    o.disposition = platform::Disposition::CreateAlways;
    return platform::openFile(Name, o);
}

// Adopted descriptors are closed here too, so whoever handed one over must not close it again.
tHandleFile::~tHandleFile() {
    if (!IsInvalidHandle(Handle)) platform::closeFile(Handle);
}

// Call it straight after the open, before anything else can change the platform's last error.
// Success leaves LastError as it was, so read that field only after a failure.
bool tHandleFile::finishOpen(int fd, bool existenceFallback) {
    Position = 0;
    if (fd >= 0) {
        Handle = fd;
        return true;
    }
    Handle = -1;
    LastError = platform::lastError();
    // The open failed without leaving a code. Callers that need an existing file let a lookup
    // choose between denied and not found; the others report denied.
    if (LastError == 0) {
        if (existenceFallback)
            LastError = SysUtilsW::FileExistsW(FileName) ? platform::ERROR_ACCESS_DENIED
                                                         : platform::ERROR_FILE_NOT_FOUND;
        else
            LastError = platform::ERROR_ACCESS_DENIED;
    }
    return false;
}

bool tHandleFile::refusedByName() {
    if (!NeverOpenByName) return false;
    // A refused open still drops the file held before, so it ends closed just like an open that
    // fails.
    Close();
    Position = 0;
    LastError = platform::ERROR_INVALID_PARAMETER;
    platform::setLastError(LastError);
    return true;
}

bool tHandleFile::AdoptFd(int Fd) {
    // The old descriptor goes first, even when Fd turns out to be invalid, so Fd must not be the
    // one already held.
    Close();
    Position = 0;
    if (Fd < 0) {
        LastError = platform::ERROR_INVALID_HANDLE;
        return false;
    }
    Handle = Fd;
    LastError = 0;
    return true;
}

bool tHandleFile::OpenRead(bool DenyWrite) {
    if (refusedByName()) return false;
    Close();
    return finishOpen(OpenByMode(FileName, DenyWrite ? 0x20 : 0x40), true);
}

bool tHandleFile::OpenReadWithStatus(bool DenyWrite, platform::FileInfo& Status) {
    if (refusedByName()) return false;
    Close();
    return finishOpen(OpenByMode(FileName, DenyWrite ? 0x20 : 0x40, &Status), true);
}

bool tHandleFile::OpenReadWrite() {
    // Read and write, no sharing. The mode stays local: threads share the process.
    if (refusedByName()) return false;
    Close();
    return finishOpen(OpenByMode(FileName, 0x12), true);
}

bool tHandleFile::Rewrite() {
    if (refusedByName()) return false;
    Close();
    return finishOpen(CreateAlways(FileName), false);
}

bool tHandleFile::OpenBackupSemantics(bool ReadOnly) {
    if (refusedByName()) return false;
    Close();
    platform::OpenOptions o;
    o.access = ReadOnly ? platform::Access::Read : platform::Access::ReadWrite;
    o.share = platform::Share::Read;
    o.disposition = platform::Disposition::OpenExisting;
    o.allowDirectory = true;
    return finishOpen(platform::openFile(FileName, o), false);
}

std::int32_t tHandleFile::Read(void* Buffer, std::int32_t Count) {
    if (Count < 0) {
        LastError = platform::ERROR_INVALID_PARAMETER;
        return -1;
    }
    // On a closed file the comma expression sets the error and yields -1, which is below every
    // accepted Count, so the shared code below copies the error into LastError.
    const std::int64_t n = IsInvalidHandle(Handle)
                               ? (platform::setLastError(platform::ERROR_INVALID_HANDLE), -1)
                               : platform::readFull(Handle, Buffer, Count);
    if (n > 0) Position += n;
    // A short read is not reported as -1: with 100 bytes asked and 40 delivered, Position grows by
    // 40 and 40 is returned. Callers must compare the result with Count.
    if (n < Count) LastError = platform::lastError();
    return std::int32_t(n);
}

std::int32_t tHandleFile::Write(const void* Buffer, std::int32_t Count) {
    if (Count < 0) {
        LastError = platform::ERROR_INVALID_PARAMETER;
        return -1;
    }
    const std::int64_t n = IsInvalidHandle(Handle)
                               ? (platform::setLastError(platform::ERROR_INVALID_HANDLE), -1)
                               : platform::writeFull(Handle, Buffer, Count);
    if (n > 0) Position += n;
    // As in Read, a partial write returns the bytes written and has already moved Position by that
    // number.
    if (n < Count) LastError = platform::lastError();
    return std::int32_t(n);
}

bool tHandleFile::Seek(std::int64_t Offset) {
    // Each refused case leaves its code in the platform's last error, so the one failure exit
    // below serves them all.
    bool ok = false;
    if (Offset < 0)
        platform::setLastError(platform::ERROR_NEGATIVE_SEEK);
    else if (IsInvalidHandle(Handle))
        platform::setLastError(platform::ERROR_INVALID_HANDLE);
    else
        ok = SysUtilsW::FileSeek64(Handle, Offset, SEEK_SET) == Offset;
    if (ok) {
        Position = Offset;
        return true;
    }
    LastError = platform::lastError();
    // Marks the position as unknown; GetPosition or a successful Seek puts a real value back.
    Position = -1;
    return false;
}

std::int64_t tHandleFile::GetPosition() {
    std::int64_t r = -1;
    if (IsInvalidHandle(Handle))
        platform::setLastError(platform::ERROR_INVALID_HANDLE);
    else
        r = SysUtilsW::FileSeek64(Handle, 0, SEEK_CUR);
    // On failure Position keeps its former value, although the caller gets -1.
    if (r < 0)
        LastError = platform::lastError();
    else
        Position = r;
    return r;
}

std::int64_t tHandleFile::GetSize() {
    if (IsInvalidHandle(Handle)) {
        FileTime64 lastWrite = 0;
        return Krutils::GetFileSizeAndTime(FileName, lastWrite);
    }
    // Asking the size of an open file rewinds it; callers rely on that.
    const std::int64_t size = SysUtilsW::FileSeek64(Handle, 0, SEEK_END);
    if (size < 0) LastError = platform::lastError();
    // Runs even when the seek to the end failed. A caller in the middle of a file must note its
    // offset before and Seek back afterwards.
    SysUtilsW::FileSeek64(Handle, 0, SEEK_SET);
    Position = 0;
    return size;
}

// No length is passed: the cut falls at the descriptor's current position, so Seek to the new end
// first. Calling GetSize in between would move the cut to 0.
bool tHandleFile::Truncate() {
    if (IsInvalidHandle(Handle)) return false;
    return platform::truncateAtPosition(Handle);
}

// May be called on a closed file, which the opens and AdoptFd rely on. Resetting Handle keeps the
// destructor from closing the same number twice.
bool tHandleFile::Close() {
    if (!IsInvalidHandle(Handle)) platform::closeFile(Handle);
    Handle = -1;
    Position = 0;
    return true;
}

bool tHandleFile::Delete() {
    return SysUtilsW::DeleteFileW(FileName);
}

bool tHandleFile::IsOpen() {
    return !IsInvalidHandle(Handle);
}

bool tHandleFile::Rename(const QString& NewName) {
    if (!SysUtilsW::RenameFileW(FileName, NewName)) return false;
    // Changed only after the rename succeeded, so a failed one leaves the object naming the old
    // file.
    FileName = NewName;
    return true;
}

} // namespace HandleFile
