/*
 * Works out where a path lives (volume, mount, share and machine) from the mount table and volume
 * data of the platform layer. networkForm is the shared core: GetNetworkConnection,
 * ExpandMappedDrive, DriveToUNC and ComputerOfPath build on it and differ in what they give when
 * the path is on no network mount. DriveToUNC then falls back to LocalShareUNC, which takes its
 * prefix from ComputerPrefixOfPath. GetVolumeLabel leaves the serial and flags in thread-local
 * variables, so they must be read on the same thread before its next call. The remaining routines
 * find user folders, start processes and report memory use.
 */
#include "base/KrutilsDrives.h"

#include "base/Exceptions.h"
#include "base/KrutilsPaths.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Processes.h"
#include "platform/ThisProcess.h"
#include "platform/Volumes.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QStringList>

namespace Krutils {

// Filled during dynamic initialisation, so a namespace-scope initialiser in another source file
// cannot rely on it being set yet.
const QString LocalComputerName = platform::hostName();
bool RunningUnderWine = false;
bool RunningUnderXandros = false;
bool ShellAvailable = true;
thread_local std::uint32_t LastVolumeSerial = 0;
thread_local std::uint32_t LastFileSystemFlags = 0;

namespace {

// The network form of a path on a network mount: the mount source plus the
// rest of the path below the mount point.
bool networkForm(const QString& path, QString& out) {
    // Texts that already start with "//" are network paths, not mount points, and are left to the
    // callers.
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("//")))
        return false;
    platform::MountEntry m;
    QString rest;
    if (!platform::mountOf(path, platform::readMountInfo(), m, &rest)) return false;
    const QString source = platform::networkSource(m);
    if (source.isEmpty()) return false;
    // Joined without a separator, so rest has to bring its own slash: with "//srv/share" mounted
    // at /mnt/s, /mnt/s/a becomes "//srv/share/a". out is written only on success.
    out = source + rest;
    return true;
}

QString stripTrailingSlashes(QString p) {
    // The size test keeps the root "/" from shrinking to an empty text.
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

// Blank-separated arguments; double quotes group and are removed.
QStringList splitParameters(const QString& text) {
    QStringList out;
    QString cur;
    // have tells an argument that is empty from no argument at all, which cur alone cannot: a "" b
    // gives three arguments, the middle one empty.
    bool quoted = false, have = false;
    for (QChar c : text) {
        if (c == QLatin1Char('"')) {
            // A quote only toggles the grouping and does not end the argument, so x"b c"d becomes
            // the single argument xb cd. A quote left open groups up to the end of the text.
            quoted = !quoted;
            have = true;
        } else if (c.isSpace() && !quoted) {
            if (have) out.append(cur);
            cur.clear();
            have = false;
        } else {
            cur.append(c);
            have = true;
        }
    }
    if (have) out.append(cur);
    return out;
}

} // namespace

void GetVolumeLabel(const QString& Path, const QString&, const QString&, const QString&, int,
                    QString& Label) {
    Label.clear();
    const QString path = Path.trimmed();
    if (path.isEmpty()) throw Exception(QStringLiteral("Invalid parameter"));
    platform::VolumeInfo v;
    if (!platform::volumeInfo(path, v)) {
        // Without this reset the thread would still see the serial and flags of the volume asked
        // before.
        LastVolumeSerial = 0;
        LastFileSystemFlags = 0;
        return;
    }
    Label = v.label;
    LastVolumeSerial = v.serial;
    LastFileSystemFlags = v.fileSystemFlags;
}

bool GetVolumeProperties(const QString& Path, TVolumeProperties& Out) {
    // Reset first, so after a failure Out holds the defaults rather than the values of an earlier
    // volume.
    Out = TVolumeProperties();
    platform::VolumeInfo v;
    if (!platform::volumeInfo(Path.trimmed(), v)) return false;
    Out.Label = v.label;
    Out.FileSystem = v.fsType;
    Out.Network = platform::isNetworkFileSystem(v.fsType);
    // Taken from the volume's flag bits, while KeepsOwners is a separate answer of the platform
    // layer; the two can differ.
    Out.KeepsSecurity = (v.fileSystemFlags & platform::FILE_PERSISTENT_ACLS) != 0;
    Out.KeepsOwners = v.keepsOwners;
    return true;
}

std::int64_t GetDiskSize(const QString& Path) {
    std::uint64_t total = 0, free = 0;
    if (!platform::volumeSize(DiskApiRootPath(Path), total, free)) return 0;
    return std::int64_t(total);
}

QString DiskApiRootPath(const QString& Path) {
    if (Path.startsWith(QLatin1String("//")) && !Path.endsWith(QLatin1Char('/')))
        return Path + QLatin1Char('/');
    return Path;
}

bool IsNotMappedNetworkDrive(const QString& Path) {
    if (Path.size() < 2) return false;
    // Must come before the test for a single "/", which a "//" path would pass as well.
    if (Path.startsWith(QLatin1String("//"))) return true;
    if (!Path.startsWith(QLatin1Char('/'))) return false;
    platform::MountEntry m;
    // A path whose mount cannot be determined counts as not being on a network mount.
    if (!platform::mountOf(Path, m)) return true;
    return !platform::isNetworkFileSystem(m.fsType);
}

QString GetNetworkConnection(const QString& LocalName) {
    QString r;
    return networkForm(LocalName, r) ? r : QString();
}

QString GetNetworkUserName(const QString& Name) {
    platform::MountEntry m;
    if (Name.isEmpty() || !platform::mountOf(Name, m) || !platform::isNetworkFileSystem(m.fsType))
        return QString();
    QString user = platform::networkUserName(m);
    const qsizetype bs = user.lastIndexOf(QLatin1Char('\\'));
    if (bs >= 0) user = user.mid(bs + 1);
    return user;
}

bool ExpandMappedDrive(const QString& Path, QString& Result) {
    Result = Path;
    QString r;
    if (!networkForm(Path, r)) return false;
    Result = r;
    return true;
}

void DriveToUNC(const QString& Drive, QString& Result) {
    Result = Drive;
    QString r;
    if (networkForm(Drive, r)) {
        Result = r;
        return;
    }
    // Reached only for paths that are on no network mount; it sets Result back to Drive when no
    // share matches.
    LocalShareUNC(Drive, Result);
}

void LocalShareUNC(const QString& Path, QString& Result) {
    Result = Path;
    if (!Path.startsWith(QLatin1Char('/')) || Path.startsWith(QLatin1String("//"))) return;
    QString prefix, server;
    ComputerPrefixOfPath(Path, prefix, server);
    // Both sides lose their trailing slashes, so a share of /srv/data/ matches /srv/data. The
    // match is exact: /srv/data/x is not found through its parent. On machine pc a share named
    // data gives "//pc/data", and the first match wins.
    const QString wanted = stripTrailingSlashes(Path);
    for (const platform::LocalShare& s : platform::localShares()) {
        if (stripTrailingSlashes(s.path) == wanted) {
            Result = prefix + QLatin1Char('/') + s.name;
            return;
        }
    }
}

void ComputerOfPath(const QString& Path, QString& Computer) {
    if (Path.size() > 3 && Path.startsWith(QLatin1String("//"))) {
        // The search starts behind the two leading slashes: in "//srv/share" it finds position 5,
        // and the 3 characters from position 2 give "srv". Without a further slash the whole rest
        // is the machine.
        const qsizetype end = Path.indexOf(QLatin1Char('/'), 2);
        Computer = end < 0 ? Path.mid(2) : Path.mid(2, end - 2);
        return;
    }
    QString r;
    if (networkForm(Path, r)) {
        // The source can have the cifs or the nfs shape, so the platform layer extracts the server
        // instead of the slash search above.
        Computer = platform::serverOfNetworkSource(r);
        return;
    }
    Computer = LocalComputerName;
}

void ComputerPrefixOfPath(const QString& Path, QString& Prefix, QString& Server) {
    QString c;
    ComputerOfPath(Path, c);
    // Compared without regard to case, as host names are: on machine pc, "//PC/data" counts as
    // local, giving Prefix "//pc" and an empty Server.
    if (c.compare(LocalComputerName, Qt::CaseInsensitive) != 0) {
        Prefix = QStringLiteral("//") + c;
        Server = Prefix;
    } else {
        Prefix = QStringLiteral("//") + LocalComputerName;
        Server.clear();
    }
}

QString GetFavoritesFolder() {
    return QString();
}

QString GetMyDocumentsFolder() {
    static QMutex lock;
    static QString cached;
    QMutexLocker l(&lock);
    // Looked up under the lock and kept for the life of the process. An empty answer is not kept,
    // so the next call asks again.
    if (cached.isEmpty()) cached = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return cached;
}

bool GetDesktopFolder(QString& Folder) {
    Folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // A one-way latch: nothing here sets it back to true, so after one failure the function keeps
    // returning false, even if a later call fills Folder.
    if (Folder.isEmpty()) ShellAvailable = false;
    return ShellAvailable;
}

pid_t StartProcess(const QString& File, const QString& Parameters) {
    QString file = File;
    // Expansion comes first because the empty test and the choice between document and program
    // both need the final name. Parameters is not expanded, and it is not used at all when a
    // document is opened.
    ExpandEnvVars(file);
    if (file.isEmpty()) {
        platform::setLastError(platform::ERROR_FILE_NOT_FOUND);
        return 0;
    }
    // A document: its desktop application opens it.
    if (platform::isDocumentPath(file)) return platform::spawnDocumentOpener(file);
    // A bare name is looked up in PATH, never in the current folder.
    return platform::spawnProcess(file, splitParameters(Parameters));
}

std::atomic<TAllocatedMemoryHook> AllocatedMemoryHook{nullptr};

std::int64_t GetAllocatedMemory() {
    // Loaded once into a local, so the test and the call use the same pointer even if another
    // thread changes the hook in between.
    if (const TAllocatedMemoryHook hook = AllocatedMemoryHook.load()) return hook();
    return platform::heapBytesInUse();
}

void DetectWine() {
    RunningUnderWine = false;
    RunningUnderXandros = false;
}

} // namespace Krutils
