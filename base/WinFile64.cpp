/*
 * Reads and writes the times, attributes and security of files, opens them through an optional
 * callback, and offers helpers that create folders and shorten paths. Status comes from the open
 * handle, the name or a held name. GetStat and GetStatAt return an object even when they fail, so
 * the reason is found in LastError, which they do not reset on success. Security passes through
 * one provider shared by the process; while none is set, reads leave security out and
 * WriteSecurity reports success.
 */
#include "base/WinFile64.h"

#include "base/SysUtilsW.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"

#include <atomic>

namespace WinFile64 {

namespace {

constexpr std::uint32_t kReadOnly = 0x01, kHidden = 0x02, kSystem = 0x04, kUnknown = 0xFFFF;
constexpr std::uint32_t kOwner = 1, kGroup = 2, kDacl = 4, kSacl = 8;

// Not owned: nothing here deletes it. Each user loads the raw pointer once and then calls through
// it, so a provider must outlive the calls in progress, even after it has been replaced.
std::atomic<tFileSecurityProvider*> gProvider{nullptr};

// A cast on references: a status object of another class throws std::bad_cast instead of giving
// null.
const tWinFile64Stat& asStat(const KrFile::tKrFileStat& s) {
    return dynamic_cast<const tWinFile64Stat&>(s);
}
tWinFile64Stat& asStat(KrFile::tKrFileStat& s) {
    return dynamic_cast<tWinFile64Stat&>(s);
}

// Security is not copied, so passing the result to WriteSecurity writes nothing. Bits are cleared
// before others are set, so a bit present in both arguments ends up set.
std::unique_ptr<tWinFile64Stat> copyWithout(const tWinFile64Stat& s, std::uint32_t clear, std::uint32_t set) {
    auto r = std::make_unique<tWinFile64Stat>();
    r->CreationTime = s.CreationTime;
    r->LastAccessTime = s.LastAccessTime;
    r->LastWriteTime = s.LastWriteTime;
    r->Attributes = (s.Attributes & ~clear) | set;
    return r;
}

} // namespace

void SetFileSecurityProvider(tFileSecurityProvider* Provider) {
    gProvider = Provider;
}

bool tWinFile64::OpenRead(bool DenyWrite) {
    return Reopen ? ReopenFd(DenyWrite) : tHandleFile::OpenRead(DenyWrite);
}

// Closes the old handle and rewinds Position before the callback runs, so a failure leaves the
// file closed, not open on the former handle.
bool tWinFile64::ReopenFd(bool DenyWrite) {
    if (!Reopen) return tHandleFile::ReopenFd(DenyWrite);
    Close();
    Position = 0;
    Handle = Reopen(DenyWrite);
    if (Handle >= 0) return true;
    Handle = -1;
    // Falls back to access denied when the callback failed without leaving an error, since a
    // LastError of 0 would look like success.
    LastError = platform::lastError() != 0 ? platform::lastError() : platform::ERROR_ACCESS_DENIED;
    return false;
}

std::unique_ptr<KrFile::tKrFileStat> tWinFile64::StatWithReadOnly(const KrFile::tKrFileStat& Stat) {
    return copyWithout(asStat(Stat), 0, kReadOnly);
}

std::unique_ptr<KrFile::tKrFileStat> tWinFile64::StatWithoutProtection(const KrFile::tKrFileStat& Stat) {
    // Attributes 0x23 become 0x20: the three protecting bits go and the rest stay.
    return copyWithout(asStat(Stat), kReadOnly | kHidden | kSystem, 0);
}

bool tWinFile64::StatIsProtected(const KrFile::tKrFileStat& Stat) {
    const std::uint32_t a = asStat(Stat).Attributes;
    return a == kUnknown || (a & (kReadOnly | kHidden | kSystem)) != 0;
}

bool tWinFile64::StatIsReadOnly(const KrFile::tKrFileStat& Stat) {
    const std::uint32_t a = asStat(Stat).Attributes;
    return a == kUnknown || (a & kReadOnly) != 0;
}

namespace {

// Times and attributes as one status read gave them.
void takeStatus(tWinFile64Stat& Stat, const platform::FileInfo& Info) {
    Stat.CreationTime = Info.creationTime;
    Stat.LastAccessTime = Info.lastAccessTime;
    Stat.LastWriteTime = Info.lastWriteTime;
    Stat.Attributes = Info.attributes;
}

} // namespace

std::unique_ptr<KrFile::tKrFileStat> tWinFile64::GetStat(bool WithSecurity) {
    auto stat = std::make_unique<tWinFile64Stat>();
    platform::FileInfo info;
    if (IsOpen()) {
        // What the name leads to by now may be another file: everything
        // comes from the one that is open.
        const QByteArray name = platform::encodeFileName(FileName.mid(FileName.lastIndexOf(QLatin1Char('/')) + 1));
        if (platform::statFd(Handle, info, name)) return StatOfOpen(info, WithSecurity);
        LastError = platform::lastError();
        return stat;
    } else {
        // One status read gives times and attributes of a closed file.
        if (!platform::statPath(FileName, info) || info.isSpecial()) {
            // For a special file the status read itself succeeded, so there is no system error to
            // pass on and file not found is supplied.
            LastError = info.isSpecial() ? platform::ERROR_FILE_NOT_FOUND : platform::lastError();
            return stat;
        }
        takeStatus(*stat, info);
    }
    if (WithSecurity) {
        if (tFileSecurityProvider* p = gProvider.load()) stat->Security = p->Read(FileName);
    }
    return stat;
}

// Takes a status the caller has already read, so the handle is not queried again for times and
// attributes.
std::unique_ptr<tWinFile64Stat> tWinFile64::StatOfOpen(const platform::FileInfo& Status, bool WithSecurity) {
    auto stat = std::make_unique<tWinFile64Stat>();
    takeStatus(*stat, Status);
    if (WithSecurity && IsOpen()) {
        // A security that cannot be read is logged by the provider and
        // left out, as for a closed file.
        if (tFileSecurityProvider* p = gProvider.load()) stat->Security = p->ReadOpen(Handle, FileName);
    }
    return stat;
}

std::unique_ptr<tWinFile64Stat> tWinFile64::GetStatAt(const platform::HeldName& At, bool WithSecurity) {
    auto stat = std::make_unique<tWinFile64Stat>();
    if (!At.isValid()) {
        // An invalid held name may come with no error set; the substitute keeps LastError from
        // being 0.
        LastError = platform::lastError() != 0 ? platform::lastError() : platform::ERROR_INVALID_PARAMETER;
        return stat;
    }
    platform::FileInfo info;
    int fd = -1;
    if (WithSecurity) {
        // Owner and access lists of the very file whose status is read.
        platform::OpenOptions o;
        o.access = platform::Access::Read;
        o.noFollow = true;
        // Fills info from the file it opens. Asking for security thus needs read access: if the
        // open fails, the times and attributes are missing as well.
        fd = platform::openFileAt(At, o, &info);
        if (fd < 0) {
            LastError = platform::lastError();
            return stat;
        }
    } else if (!platform::statAt(At, info) || info.isSpecial()) {
        LastError = info.isSpecial() ? platform::ERROR_FILE_NOT_FOUND : platform::lastError();
        return stat;
    }
    takeStatus(*stat, info);
    // fd is still -1 when no security was wanted. The close stands outside the provider test, so
    // the handle is released even if no provider is set.
    if (fd >= 0) {
        if (tFileSecurityProvider* p = gProvider.load()) stat->Security = p->ReadOpen(fd, FileName);
        platform::closeFile(fd);
    }
    return stat;
}

// Replaces only the three times; attributes and security in Stat keep their values. A false result
// does not set LastError, and the same holds for WriteTimes.
bool tWinFile64::ReadTimes(KrFile::tKrFileStat& Stat) {
    tWinFile64Stat& s = asStat(Stat);
    if (!IsOpen()) return false;
    platform::FileInfo info;
    if (!platform::statFd(Handle, info)) return false;
    s.CreationTime = info.creationTime;
    s.LastAccessTime = info.lastAccessTime;
    s.LastWriteTime = info.lastWriteTime;
    return true;
}

bool tWinFile64::WriteTimes(const KrFile::tKrFileStat& Stat) {
    const tWinFile64Stat& s = asStat(Stat);
    if (!IsOpen()) return false;
    return platform::setFileTimesFd(Handle, s.CreationTime, s.LastAccessTime, s.LastWriteTime);
}

bool tWinFile64::SetAttributes(const KrFile::tKrFileStat& Stat) {
    const tWinFile64Stat& s = asStat(Stat);
    // Goes by name, so it needs no open handle, unlike WriteTimes. FileSetAttrW returns the error
    // code itself, which also resets LastError to 0 on success.
    LastError = std::uint32_t(SysUtilsW::FileSetAttrW(FileName, std::int32_t(s.Attributes)));
    return LastError == 0;
}

bool tWinFile64::ClearProtection(const KrFile::tKrFileStat& Stat) {
    const auto clean = StatWithoutProtection(Stat);
    return SetAttributes(*clean);
}

bool tWinFile64::WriteSecurity(const KrFile::tKrFileStat& Stat, bool WithOwner, bool WithGroup,
                               bool WithDaclSacl) {
    const tWinFile64Stat& s = asStat(Stat);
    // A status read without security has nothing to write, which counts as success.
    if (!s.Security) return true;
    std::uint32_t parts = s.Security->Parts();
    // Narrows what was read to what is wanted: parts 15 without owner and group leaves 12, the two
    // access lists.
    if (!WithOwner) parts &= ~kOwner;
    if (!WithGroup) parts &= ~kGroup;
    if (!WithDaclSacl) parts &= ~(kDacl | kSacl);
    tFileSecurityProvider* p = gProvider.load();
    if (!p) return true;
    if (p->Write(*s.Security, FileName, parts)) return true;
    // The reason is taken from the security object, not from the platform's last error.
    LastError = s.Security->ErrorCode();
    return false;
}

std::unique_ptr<tWinFile64> NewWinFile() {
    return std::make_unique<tWinFile64>();
}

std::unique_ptr<tWinFile64> NewWinFileFd() {
    auto file = std::make_unique<tWinFile64>();
    file->NeverOpenByName = true;
    return file;
}

bool ForceDirs(const QString& Path) {
    // An empty path asks for no folder, so there is nothing to create and nothing to fail.
    if (Path.isEmpty()) return true;
    return platform::forceDirectories(Path);
}

// "/a/b" becomes "/a", and "/a/b/" loses only its final separator. "/a" is emptied and gives
// false, so a loop that climbs upwards ends there.
bool StripLastElement(QByteArray& Path, char Separator) {
    if (Path.isEmpty()) return false;
    while (!Path.isEmpty() && !Path.endsWith(Separator))
        Path.chop(1);
    if (!Path.isEmpty()) Path.chop(1);
    return !Path.isEmpty();
}

bool StripLastElementW(QString& Path, QChar Separator) {
    // Removing one character first makes a trailing separator part of the last element: "/a/b/"
    // becomes "/a" here, while StripLastElement leaves "/a/b".
    if (!Path.isEmpty()) Path.chop(1);
    while (!Path.isEmpty() && !Path.endsWith(Separator))
        Path.chop(1);
    if (!Path.isEmpty()) Path.chop(1);
    return !Path.isEmpty();
}

} // namespace WinFile64
