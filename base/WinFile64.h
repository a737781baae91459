#pragma once
// The 64-bit file class: times, attributes and security of a file through a
// status object, on top of the descriptor file object.
#include "base/BaseTypes.h"
#include "base/HandleFile.h"
#include "platform/FsAt.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace WinFile64 {

// Security of a file as a stat carries it. The parts are the Windows
// SECURITY_INFORMATION bits (owner 1, group 2, DACL 4, SACL 8).
class tFileSecurity {
public:
    virtual ~tFileSecurity() = default;
    virtual std::uint32_t Parts() const = 0;
    // Error code of the last failed read or write of this object.
    virtual std::uint32_t ErrorCode() const = 0;
};

// Reads and writes security. The security unit installs the real one; until
// then no security is read and nothing is written (writes succeed).
class tFileSecurityProvider {
public:
    virtual ~tFileSecurityProvider() = default;
    // Owner, group, DACL and SACL of FileName; nullptr when nothing could be read.
    virtual std::unique_ptr<tFileSecurity> Read(const QString& FileName) = 0;
    // The same of the open file Fd (FileName names it in the log); nullptr
    // where the provider reads by name only.
    virtual std::unique_ptr<tFileSecurity> ReadOpen(int Fd, const QString& FileName) {
        (void)Fd;
        (void)FileName;
        return nullptr;
    }
    virtual bool Write(tFileSecurity& Security, const QString& FileName, std::uint32_t Parts) = 0;
};
// nullptr restores the default. The provider must outlive its use.
void SetFileSecurityProvider(tFileSecurityProvider* Provider);

class tWinFile64Stat : public KrFile::tKrFileStat {
public:
    FileTime64 CreationTime = 0;
    FileTime64 LastAccessTime = 0;
    FileTime64 LastWriteTime = 0;
    // 0 when unknown after a failed read; 0xFFFF counts as protected.
    std::uint32_t Attributes = 0;
    std::unique_ptr<tFileSecurity> Security;
};

class tWinFile64 : public HandleFile::tHandleFile {
public:
    // Where set, OpenRead opens the file this way (a descriptor, or -1 with
    // the last error set) instead of by FileName: a file that is reached
    // only through folders held open is never opened by its path again.
    std::function<int(bool DenyWrite)> Reopen;
    bool OpenRead(bool DenyWrite) override;
    // Only through Reopen: without it false with LastError 87.
    bool ReopenFd(bool DenyWrite) override;

    std::unique_ptr<KrFile::tKrFileStat> StatWithReadOnly(const KrFile::tKrFileStat& Stat) override;
    std::unique_ptr<KrFile::tKrFileStat> StatWithoutProtection(const KrFile::tKrFileStat& Stat) override;
    bool StatIsProtected(const KrFile::tKrFileStat& Stat) override;
    bool StatIsReadOnly(const KrFile::tKrFileStat& Stat) override;
    // Open: times, attributes and security all of the descriptor (the name
    // only gives the hidden bit); closed: by name (a missing name gives an
    // empty stat and LastError).
    std::unique_ptr<KrFile::tKrFileStat> GetStat(bool WithSecurity) override;
    // The stat of the open file as Status (its status, read when it was
    // opened) gives it, with the security of the descriptor when asked for:
    // no status read again.
    std::unique_ptr<tWinFile64Stat> StatOfOpen(const platform::FileInfo& Status, bool WithSecurity);
    // The stat of the closed file as At, its name in a folder the caller
    // holds, gives it (a link at the name is not followed; something that is
    // no file gives an empty stat and LastError 2). With security, status
    // and security both come from one descriptor opened there. An invalid
    // At gives an empty stat and the last error its maker set.
    std::unique_ptr<tWinFile64Stat> GetStatAt(const platform::HeldName& At, bool WithSecurity);
    bool ReadTimes(KrFile::tKrFileStat& Stat) override;
    // A zero time stays as it is; the creation time cannot be set here.
    bool WriteTimes(const KrFile::tKrFileStat& Stat) override;
    bool SetAttributes(const KrFile::tKrFileStat& Stat) override;

    // Removes read-only, hidden and system.
    bool ClearProtection(const KrFile::tKrFileStat& Stat);
    bool WriteSecurity(const KrFile::tKrFileStat& Stat, bool WithOwner, bool WithGroup, bool WithDaclSacl);
};

std::unique_ptr<tWinFile64> NewWinFile();
// A file object that is never opened by the name in its FileName
// (NeverOpenByName): it adopts descriptors opened through held folders and
// opens again only through Reopen.
std::unique_ptr<tWinFile64> NewWinFileFd();

// Creates a folder and its missing parents without changing the current
// folder; an empty path and an existing folder are success.
bool ForceDirs(const QString& Path);
// Cuts the last element and its separator; true when something is left.
// The 8-bit form leaves an empty text alone; the wide form always removes the
// last character first (so "/x/a/" gives "/x").
bool StripLastElement(QByteArray& Path, char Separator);
bool StripLastElementW(QString& Path, QChar Separator);

} // namespace WinFile64
