#pragma once
// Drives, network paths, shell folders and processes. A "drive" is a mount
// point; the network form of a path is the source of its cifs ("//srv/share")
// or nfs ("srv:/export") mount.
#include "platform/Processes.h"

#include <QString>
#include <atomic>
#include <cstdint>

namespace Krutils {

// Platform flags: the wide file calls are the only ones here.
inline constexpr bool IsNTPlatform = true;
inline constexpr bool IsWin2000OrLater = true;
// Name of this machine.
extern const QString LocalComputerName;
// Always false on Linux; kept for the callers that ask.
extern bool RunningUnderWine;
extern bool RunningUnderXandros;
// False once the desktop folder could not be found.
extern bool ShellAvailable;

// Set by GetVolumeLabel for the calling thread (0 after a failed call).
extern thread_local std::uint32_t LastVolumeSerial;
extern thread_local std::uint32_t LastFileSystemFlags;

// Label of the volume that holds Path (empty when it has none or cannot be
// read). The alternatives and the depth have no use here (no current folder
// is changed). An empty Path raises Exception "Invalid parameter".
void GetVolumeLabel(const QString& Path, const QString& Alt1, const QString& Alt2, const QString& Alt3,
                    int Depth, QString& Label);
// What a run needs to know of the volume that holds Path.
struct TVolumeProperties {
    QString Label;
    QString FileSystem;         // "ext4", "vfat", "cifs", ...
    bool Network = false;       // a server's share
    bool KeepsSecurity = false; // owners, groups and access lists are kept
    bool KeepsOwners = false;   // owners and groups are kept, perhaps without access lists
};
// False with the thread's last error set when the volume cannot be asked.
bool GetVolumeProperties(const QString& Path, TVolumeProperties& Out);
// Total bytes of the volume that holds Path; 0 when it cannot be asked.
std::int64_t GetDiskSize(const QString& Path);
// A network path "//srv/share" gets a trailing "/"; others are unchanged.
QString DiskApiRootPath(const QString& Path);
// False for texts under 2 characters; true for a network path; for an
// absolute path whether it is not on a network mount; else false.
bool IsNotMappedNetworkDrive(const QString& Path);
// The network form of a path on a network mount; empty otherwise.
QString GetNetworkConnection(const QString& LocalName);
// The user a network mount was made as, without a domain part.
QString GetNetworkUserName(const QString& Name);
// Result := the network form of Path and true when Path is on a network
// mount; else Path and false.
bool ExpandMappedDrive(const QString& Path, QString& Result);
// The network form of a mount (or a path on it), else the local share that
// publishes it, else Drive unchanged.
void DriveToUNC(const QString& Drive, QString& Result);
// "//<this machine>/<share>" when a share of this machine publishes exactly
// Path; else Path.
void LocalShareUNC(const QString& Path, QString& Result);
// The machine that holds Path.
void ComputerOfPath(const QString& Path, QString& Computer);
// Prefix "//" + that machine; Server is Prefix for another machine, empty
// for this one.
void ComputerPrefixOfPath(const QString& Path, QString& Prefix, QString& Server);

QString GetFavoritesFolder();   // none on Linux: empty
QString GetMyDocumentsFolder(); // the user's documents folder
bool GetDesktopFolder(QString& Folder);

// Starts File with Parameters (split at blanks, double quotes group) without
// a shell; a file that is not a program is opened with its desktop
// application. %NAME% in File is expanded. The process id, or 0 when nothing
// could be started; the caller waits for it.
pid_t StartProcess(const QString& File, const QString& Parameters);
// Bytes the memory allocator holds in use.
std::int64_t GetAllocatedMemory();
// What GetAllocatedMemory answers instead, for tests that need a large
// scan's memory without its size (a sanitizer's allocator reports none);
// none is the allocator's own figure.
using TAllocatedMemoryHook = std::int64_t (*)();
extern std::atomic<TAllocatedMemoryHook> AllocatedMemoryHook;
// No Wine on Linux: both flags stay false.
void DetectWine();

} // namespace Krutils
