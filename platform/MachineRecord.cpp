/*
 * Reads and replaces small files in the machine folder that all accounts must be able to read.
 * Writing first makes the folder enterable, then commits the new content through DurableFile, and
 * last sets the mode on the file that is in place. Reading only applies the size limit and leaves
 * folder and modes alone.
 */
#include "platform/MachineRecord.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Locations.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr unsigned kRecordMode = 0644;
constexpr unsigned kFolderMode = 0755;
constexpr std::int64_t kMaxRecordBytes = 64 * 1024;

// The machine folder as a place every account can enter and read.
bool machineFolderReadable() {
    const QString folder = machineDir();
    // ensureDir can return false without setting an error, for instance when the path exists but
    // is no folder. Clearing first keeps an older, unrelated code from being reported as the
    // reason.
    setLastError(ERROR_SUCCESS);
    if (!ensureDir(folder, kFolderMode)) {
        if (lastError() == ERROR_SUCCESS) setLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    const QByteArray native = encodeFileName(folder);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        setLastErrorFromErrno();
        return false;
    }
    // Bits are only added. With a umask of 077 a new folder comes out as 0700 despite the
    // requested 0755; 0700 with these bits gives 0755 again. Write permission for others is
    // neither granted nor removed.
    const mode_t wanted = st.st_mode | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
    // Only the folder's owner tries to change its mode. For a folder of another account the
    // function still succeeds, and opening the record for writing decides.
    if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != (wanted & 07777) &&
        ::chmod(native.constData(), wanted & 07777) != 0) {
        setLastErrorFromErrno();
        return false;
    }
    return true;
}

} // namespace

QString machineRecordPath(const QString& name) {
    return machineDir() + QLatin1Char('/') + name;
}

ReadResult readMachineRecord(const QString& name, QByteArray& content) {
    ReadWholeOptions options;
    options.maxBytes = kMaxRecordBytes;
    return readWholeFile(machineRecordPath(name), content, options);
}

bool writeMachineRecord(const QString& name, const QByteArray& content) {
    if (!machineFolderReadable()) return false;
    const QString path = machineRecordPath(name);
    DurableOptions options;
    options.newFileMode = kRecordMode;
    options.link = LinkAtTarget::Replace;
    DurableFile file;
    if (!file.open(path, options) || !file.write(content) || !file.commit()) return false;
    // An older record lends its mode to the new one; the record must stay
    // readable by all and writable by its owner alone.
    const int fd = ::open(encodeFileName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        setLastErrorFromErrno();
        return false;
    }
    struct stat st {};
    // Both calls work on the open descriptor, so the file examined is the file changed, even if
    // the name is replaced in between.
    const bool ok =
        ::fstat(fd, &st) == 0 && ((st.st_mode & 07777) == kRecordMode || ::fchmod(fd, kRecordMode) == 0);
    // Must come before the close, which may overwrite errno.
    if (!ok) setLastErrorFromErrno();
    ::close(fd);
    return ok;
}

} // namespace platform
