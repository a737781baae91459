/*
 * Answers which mount a path lies on and what that file system is like: its size, label, serial
 * number, abilities, server and user. The mount table is read as text, parsed into MountEntry
 * records and searched by mountOf; volumeInfo builds on that and adds statvfs, a blkid probe and
 * the udev links. Paths are handled as bytes inside and turned into QString at the edges.
 * drivePartOf works on the spelling of a path alone and also knows the mount points of fstab, so
 * it can name a drive that is not mounted now. The shared state is the two replaceable table paths
 * and the cached mount table, each behind a mutex.
 */
#include "platform/Volumes.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Security.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <blkid/blkid.h>
#include <cerrno>
#include <climits>
#include <limits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// Guards both file names below; readers copy the name under it and open the file after letting go.
QMutex gMountFileLock;
QString gMountFile;
QString gFstabFile;

// The kernel writes space, tab, newline and backslash as \ooo.
QByteArray unescapeOctal(const QByteArray& s) {
    QByteArray out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        // "\040" becomes a space. A backslash without three octal digits after it is copied
        // unchanged.
        if (s.at(i) == '\\' && i + 3 < s.size()) {
            const QByteArray oct = s.mid(i + 1, 3);
            bool ok = oct.size() == 3;
            for (char c : oct)
                if (c < '0' || c > '7') ok = false;
            if (ok) {
                out.append(char(oct.toInt(nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.append(s.at(i));
    }
    return out;
}

// udev writes unsafe bytes of labels as \xHH.
QByteArray unescapeHex(const QByteArray& s) {
    QByteArray out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // "\x20" becomes a space; the two digits must both be there, or the backslash stays as it
        // is.
        if (s.at(i) == '\\' && i + 3 < s.size() && s.at(i + 1) == 'x') {
            bool ok = false;
            const int v = s.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(v));
                i += 3;
                continue;
            }
        }
        out.append(s.at(i));
    }
    return out;
}

QString decodeField(const QByteArray& f) {
    return decodeFileName(unescapeOctal(f));
}

// Lexically clean absolute form: no ".", no "..", no doubled or trailing "/".
QByteArray cleanAbsolute(const QByteArray& path) {
    QByteArray abs = path;
    if (!abs.startsWith('/')) {
        char buf[PATH_MAX];
        if (::getcwd(buf, sizeof buf)) abs = QByteArray(buf) + '/' + abs;
    }
    QList<QByteArray> parts;
    for (const QByteArray& p : abs.split('/')) {
        if (p.isEmpty() || p == ".") continue;
        if (p == "..") {
            // ".." at the root has nothing to remove and is dropped: "/../a" gives "/a".
            if (!parts.isEmpty()) parts.removeLast();
            continue;
        }
        parts.append(p);
    }
    QByteArray out;
    for (const QByteArray& p : parts)
        out += '/' + p;
    return out.isEmpty() ? QByteArray("/") : out;
}

// Resolves links in the part of the path that exists; the rest is appended.
QByteArray resolveExisting(const QByteArray& path) {
    QByteArray head = cleanAbsolute(path);
    QByteArray tail;
    // Moves names from the end of head to tail until realpath finds what is left. For "/mnt/new/x"
    // with only "/mnt" present, tail grows to "/x" and then "/new/x", and is appended to the
    // resolved "/mnt".
    for (;;) {
        char buf[PATH_MAX];
        if (::realpath(head.constData(), buf)) {
            QByteArray r(buf);
            if (tail.isEmpty()) return r;
            // tail already starts with a slash, so a resolved "/" is left out to avoid "//new".
            return r == "/" ? tail : r + tail;
        }
        // Without this the loop would not end if even "/" could not be resolved.
        if (head == "/") return tail.isEmpty() ? QByteArray("/") : tail;
        const qsizetype slash = head.lastIndexOf('/');
        tail = head.mid(slash) + tail;
        head = slash == 0 ? QByteArray("/") : head.left(slash);
    }
}

// The byte after the mount point must be a slash, or "/mnt/data2" would count as lying under
// "/mnt/data". It exists whenever it is read: path starts with mountPoint and differs from it, so
// it is longer. "/" is handled first, as it already ends in the slash.
bool isUnder(const QByteArray& path, const QByteArray& mountPoint) {
    if (mountPoint == "/") return true;
    return path == mountPoint || (path.startsWith(mountPoint) && path.at(mountPoint.size()) == '/');
}

// XORs the two halves so that both count: 0x0000000100000002 gives 3.
std::uint32_t fold64(std::uint64_t v) {
    return std::uint32_t(v ^ (v >> 32));
}

// The 32-bit FNV-1a hash. It has no random seed, so the same bytes give the same number in every
// run; the multiplication is meant to wrap.
std::uint32_t fnv1a(const QByteArray& b) {
    std::uint32_t h = 2166136261u;
    for (char c : b) {
        h ^= std::uint8_t(c);
        h *= 16777619u;
    }
    return h;
}

// Label or UUID of a device from the udev links that name it (readable
// without access to the device itself).
QString udevName(const char* folder, const QByteArray& device) {
    // Both sides are resolved to the real device node, so a device given by another link, such as
    // one in /dev/mapper, still matches.
    char want[PATH_MAX];
    if (!::realpath(device.constData(), want)) return QString();
    DIR* d = ::opendir(folder);
    if (!d) return QString();
    QString found;
    while (const struct dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const QByteArray link = QByteArray(folder) + '/' + e->d_name;
        char got[PATH_MAX];
        if (::realpath(link.constData(), got) && qstrcmp(got, want) == 0) {
            found = decodeFileName(unescapeHex(QByteArray(e->d_name)));
            break;
        }
    }
    ::closedir(d);
    return found;
}

} // namespace

QList<MountEntry> parseMountInfo(const QByteArray& text) {
    QList<MountEntry> out;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        const qsizetype sep = f.indexOf(QByteArray("-"), 6);
        // The optional fields vary in number, so the "-" is searched from index 6 and the rest is
        // counted from it. In "36 35 98:0 / /mnt rw - ext4 /dev/sda1 rw" it is at 6, the type at 7
        // and the source at 8. A missing "-" gives -1 and the line is skipped, as are blank ones.
        if (f.size() < 10 || sep < 6 || f.size() < sep + 3) continue;
        MountEntry m;
        const QList<QByteArray> dev = f.at(2).split(':');
        if (dev.size() == 2) {
            m.devMajor = dev.at(0).toUInt();
            m.devMinor = dev.at(1).toUInt();
        }
        // Unescaped only after the split: a space in a mount point arrives as "\040" and would
        // otherwise break the field in two.
        m.root = decodeField(f.at(3));
        m.mountPoint = decodeField(f.at(4));
        m.mountOptions = QString::fromUtf8(f.at(5));
        m.fsType = QString::fromUtf8(unescapeOctal(f.at(sep + 1)));
        m.source = decodeField(f.at(sep + 2));
        if (f.size() > sep + 3) m.superOptions = QString::fromUtf8(unescapeOctal(f.at(sep + 3)));
        out.append(m);
    }
    return out;
}

// Takes effect from the next readMountInfo on; an empty path goes back to the table of this
// process.
void setMountInfoFile(const QString& path) {
    QMutexLocker lock(&gMountFileLock);
    gMountFile = path;
}

QList<MountEntry> readMountInfo() {
    QString file;
    {
        QMutexLocker lock(&gMountFileLock);
        file = gMountFile;
    }
    QFile f(file.isEmpty() ? QStringLiteral("/proc/self/mountinfo") : file);
    if (!f.open(QIODevice::ReadOnly)) {
        setLastError(ERROR_FILE_NOT_FOUND);
        return {};
    }
    // /proc files report size 0; read until the end.
    const QByteArray text = f.readAll();
    // A run asks for the table a few times per base folder; the text is read
    // each time (mounts change), parsed again only when it did change.
    static QMutex cacheLock;
    static QByteArray cachedText;
    static QList<MountEntry> cachedTable;
    // Held over the comparison, the parsing and the copy for the caller, so no thread sees a table
    // that belongs to another text.
    QMutexLocker lock(&cacheLock);
    if (text.isEmpty() || text != cachedText) {
        cachedTable = parseMountInfo(text);
        cachedText = text;
    }
    return cachedTable;
}

// Picks the longest mount point that holds the path. Links are resolved first, because a link may
// lead to another mount; a path that does not exist yet is placed by its nearest existing folder.
bool mountOf(const QString& path, const QList<MountEntry>& table, MountEntry& out, QString* rest) {
    if (path.isEmpty()) {
        setLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    const QByteArray resolved = resolveExisting(encodeFileName(path));
    qsizetype best = -1, bestLen = -1;
    for (qsizetype i = 0; i < table.size(); ++i) {
        const QByteArray mp = encodeFileName(table.at(i).mountPoint);
        if (!isUnder(resolved, mp)) continue;
        // ">=" lets the later of two entries with the same mount point win: a mount made on top of
        // another hides the earlier one.
        if (mp.size() >= bestLen) {
            best = i;
            bestLen = mp.size();
        }
    }
    if (best < 0) {
        setLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    out = table.at(best);
    // rest is the path as seen from the mount point: "/mnt/data/a/b" on "/mnt/data" gives "/a/b",
    // and the mount point itself gives an empty string. On "/" the whole path is the rest, since
    // cutting one byte would lose its leading slash.
    if (rest) {
        const QByteArray mp = encodeFileName(out.mountPoint);
        *rest =
            decodeFileName(mp == "/" ? (resolved == "/" ? QByteArray() : resolved) : resolved.mid(mp.size()));
    }
    return true;
}

bool mountOf(const QString& path, MountEntry& out) {
    return mountOf(path, readMountInfo(), out);
}

QStringList parseFstabMountPoints(const QByteArray& text) {
    QStringList out;
    for (QByteArray line : text.split('\n')) {
        // fstab separates fields by any run of spaces and tabs; simplified makes each run one
        // space for the split. Escaped spaces survive it, as they are decoded later.
        line = line.simplified();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QList<QByteArray> f = line.split(' ');
        if (f.size() < 2) continue;
        const QByteArray mp = unescapeOctal(f.at(1));
        if (!mp.startsWith('/')) continue; // "none", "swap"
        out.append(decodeFileName(cleanAbsolute(mp)));
    }
    return out;
}

void setFstabFile(const QString& path) {
    QMutexLocker lock(&gMountFileLock);
    gFstabFile = path;
}

QStringList readFstabMountPoints() {
    QString file;
    {
        QMutexLocker lock(&gMountFileLock);
        file = gFstabFile;
    }
    QFile f(file.isEmpty() ? QStringLiteral("/etc/fstab") : file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return parseFstabMountPoints(f.readAll());
}

// Compares spellings without resolving links or touching the drive. With "/mnt/usb" in fstab but
// not mounted, "/mnt/usb/a" gives "/mnt/usb", where mountOf would name the mount above it. When no
// longer point fits, the answer is "/".
QString drivePartOf(const QString& path, const QList<MountEntry>& table, const QStringList& fstabPoints) {
    if (path.isEmpty()) return QString();
    const QByteArray clean = cleanAbsolute(encodeFileName(path));
    QByteArray best = "/";
    auto consider = [&](const QString& point) {
        const QByteArray mp = cleanAbsolute(encodeFileName(point));
        if (isUnder(clean, mp) && mp.size() > best.size()) best = mp;
    };
    for (const MountEntry& m : table)
        consider(m.mountPoint);
    for (const QString& p : fstabPoints)
        consider(p);
    return decodeFileName(best);
}

QString drivePartOf(const QString& path) {
    return drivePartOf(path, readMountInfo(), readFstabMountPoints());
}

// True when drivePart itself is a mount point and a stat of it finds a folder within TimeoutMs.
// The stat runs on its own thread, because on a share whose server is gone it can block for a long
// time and cannot be cancelled.
bool drivePartReachable(const QString& drivePart, int TimeoutMs, const std::atomic<bool>* Abort) {
    if (drivePart.isEmpty()) return false;
    const QByteArray want = cleanAbsolute(encodeFileName(drivePart));
    bool mounted = false;
    for (const MountEntry& m : readMountInfo())
        if (encodeFileName(m.mountPoint) == want) mounted = true;
    if (!mounted) return false;
    // The state outlives this call: a stat that hangs finishes (or not) on
    // its own thread long after we gave up waiting for it.
    struct Probe {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        bool ok = false;
    };
    auto probe = std::make_shared<Probe>();
    try {
        // probe and want are captured by value: the thread is detached and may run on after this
        // function has returned, so it must not refer to its locals.
        std::thread([probe, want] {
            struct stat st;
            const bool ok = ::stat(want.constData(), &st) == 0 && S_ISDIR(st.st_mode);
            std::lock_guard<std::mutex> g(probe->lock);
            probe->ok = ok;
            probe->finished = true;
            probe->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    std::unique_lock<std::mutex> g(probe->lock);
    while (!probe->finished && !(Abort && Abort->load())) {
        // Setting Abort wakes nobody, so the wait is cut into slices of at most 100 ms and the
        // flag is read between them. A timeout of 250 ms waits until 100, 200 and 250 ms at the
        // latest.
        const auto slice = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
        probe->done.wait_until(g, slice, [&] { return probe->finished; });
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
    return probe->finished && probe->ok;
}

// Matches the exact type names of the kernel; others, fuse types included, count as not being
// network file systems.
bool isNetworkFileSystem(const QString& fsType) {
    static const QStringList kinds = {"cifs", "smb3", "smbfs", "nfs", "nfs4"};
    return kinds.contains(fsType);
}

// acls outweighs the type: a file system that answers for access lists is taken to keep owners
// too. Types not listed here, NFS among them, count as keeping them.
bool keepsOwners(const MountEntry& m, bool acls) {
    if (acls) return true;
    // These store no Unix owner at all: every file shows the owner the
    // mount was given.
    static const QStringList none = {"vfat", "msdos", "exfat", "ntfs", "ntfs3", "fuseblk", "iso9660", "udf"};
    if (none.contains(m.fsType)) return false;
    // An SMB mount keeps owners only with the Unix extensions; without
    // them its files all belong to the mount's uid.
    if (m.fsType == QLatin1String("cifs") || m.fsType == QLatin1String("smb3") ||
        m.fsType == QLatin1String("smbfs")) {
        // Split into whole options, because a search in the text would find "unix" in "nounix" as
        // well.
        const QStringList options = (m.superOptions + QLatin1Char(',') + m.mountOptions).split(QLatin1Char(','));
        return options.contains(QLatin1String("unix"));
    }
    return true;
}

// Goes by the type alone; the options of a mount are not looked at.
bool isCaseInsensitiveFileSystem(const QString& fsType) {
    static const QStringList kinds = {"vfat", "msdos", "exfat", "ntfs", "ntfs3", "cifs", "smb3", "smbfs"};
    return kinds.contains(fsType);
}

// Gives SMB sources one spelling: "\\srv\share\" becomes "//srv/share". NFS sources such as
// "srv:/export" are returned as they are, and a mount that is not a network one gives an empty
// string.
QString networkSource(const MountEntry& m) {
    if (!isNetworkFileSystem(m.fsType)) return QString();
    QString s = m.source;
    if (m.fsType.startsWith(QLatin1String("nfs"))) return s;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!s.startsWith(QLatin1String("//"))) return QString();
    // The size check keeps the two leading slashes from being cut away.
    while (s.size() > 2 && s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}

// "//srv/share" gives "srv" and "srv:/export" gives "srv". An IPv6 address has colons of its own
// and stands in brackets, so it is handled before the search for the first colon:
// "[fe80::1]:/export" gives "fe80::1". A source without a server gives an empty string.
QString serverOfNetworkSource(const QString& source) {
    if (source.startsWith(QLatin1String("//"))) {
        const qsizetype end = source.indexOf(QLatin1Char('/'), 2);
        return end < 0 ? source.mid(2) : source.mid(2, end - 2);
    }
    if (source.startsWith(QLatin1Char('['))) {
        const qsizetype close = source.indexOf(QLatin1String("]:"));
        return close < 0 ? QString() : source.mid(1, close - 1);
    }
    const qsizetype colon = source.indexOf(QLatin1Char(':'));
    return colon > 0 ? source.left(colon) : QString();
}

// The first match wins, and the super options are searched before the mount options.
QString networkUserName(const MountEntry& m) {
    const QStringList opts = (m.superOptions + QLatin1Char(',') + m.mountOptions).split(QLatin1Char(','));
    for (const QString& o : opts) {
        if (o.startsWith(QLatin1String("username="))) return o.mid(9);
        if (o.startsWith(QLatin1String("user="))) return o.mid(5);
    }
    return QString();
}

// Reads the superblock from the device, so it needs the right to open it. On failure all three
// results are empty; on success each may still be, when the file system has no such value.
bool probeFileSystem(const QString& device, QString& label, QString& uuid, QString& type) {
    label.clear();
    uuid.clear();
    type.clear();
    const QByteArray dev = encodeFileName(device);
    // Cleared first, so that a value left by an earlier call is not taken for the reason of this
    // failure; when blkid sets none, a general error is reported.
    errno = 0;
    blkid_probe pr = blkid_new_probe_from_filename(dev.constData());
    if (!pr) {
        if (errno != 0)
            setLastErrorFromErrno();
        else
            setLastError(ERROR_OPEN_FAILED);
        return false;
    }
    blkid_probe_enable_superblocks(pr, 1);
    blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
    // The safe probe gives 0 only for one clear result; finding nothing, finding several
    // conflicting signatures and a read error all end as not supported.
    const int rc = blkid_do_safeprobe(pr);
    if (rc == 0) {
        const char* v = nullptr;
        // The values belong to the probe and are copied into QString here, before it is freed.
        if (blkid_probe_lookup_value(pr, "LABEL", &v, nullptr) == 0 && v) label = QString::fromUtf8(v);
        if (blkid_probe_lookup_value(pr, "UUID", &v, nullptr) == 0 && v) uuid = QString::fromUtf8(v);
        if (blkid_probe_lookup_value(pr, "TYPE", &v, nullptr) == 0 && v) type = QString::fromUtf8(v);
    }
    blkid_free_probe(pr);
    if (rc != 0) {
        setLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    return true;
}

// Takes the first eight hex digits, dashes skipped: "1A2B-3C4D" gives 0x1A2B3C4D. 0 stands for no
// usable UUID, being too short or having another character among those digits, and makes
// volumeInfo look for another number.
std::uint32_t serialFromUuid(const QString& uuid) {
    QString hex;
    for (QChar c : uuid) {
        if (c == QLatin1Char('-')) continue;
        if (!isxdigit(c.toLatin1())) return 0;
        hex.append(c);
        if (hex.size() == 8) break;
    }
    if (hex.size() < 8) return 0;
    return hex.toUInt(nullptr, 16);
}

bool volumeSize(const QString& path, std::uint64_t& total, std::uint64_t& free) {
    total = free = 0;
    if (path.isEmpty()) {
        setLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    struct statvfs sv;
    const QByteArray p = encodeFileName(path);
    if (::statvfs(p.constData(), &sv) != 0) {
        setLastErrorFromErrno();
        return false;
    }
    total = std::uint64_t(sv.f_blocks) * sv.f_frsize;
    // f_bavail is what ordinary users may still fill; the blocks reserved for root are not in it.
    // The cast comes before the multiplication so that it is done in 64 bits.
    free = std::uint64_t(sv.f_bavail) * sv.f_frsize;
    // A file system without a size (ramfs) is limited only by memory: it
    // has room for whatever a run writes, not none.
    if (sv.f_blocks == 0) total = free = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    return true;
}

// out is reset first and filled step by step: when statvfs fails, the mount point, type and source
// are already in it although false is returned.
bool volumeInfo(const QString& path, VolumeInfo& out) {
    out = VolumeInfo();
    MountEntry m;
    if (!mountOf(path, m)) return false;
    out.mountPoint = m.mountPoint;
    out.fsType = m.fsType;
    out.source = m.source;
    struct statvfs sv;
    const QByteArray mp = encodeFileName(m.mountPoint);
    if (::statvfs(mp.constData(), &sv) != 0) {
        setLastErrorFromErrno();
        return false;
    }
    out.totalBytes = std::uint64_t(sv.f_blocks) * sv.f_frsize;
    out.freeBytes = std::uint64_t(sv.f_bavail) * sv.f_frsize;

    QString uuid;
    // Sources that are no path, such as "tmpfs", have no device to probe; their label stays empty
    // and the serial comes from the fallbacks below.
    if (m.source.startsWith(QLatin1Char('/'))) {
        QString type;
        // Opening the device often needs root; the udev links give label and UUID to everybody
        // else.
        if (!probeFileSystem(m.source, out.label, uuid, type)) {
            const QByteArray dev = encodeFileName(m.source);
            out.label = udevName("/dev/disk/by-label", dev);
            uuid = udevName("/dev/disk/by-uuid", dev);
        }
    }
    out.serial = serialFromUuid(uuid);
    // Without a UUID the number comes from the file system id, and if that is 0 too, from a hash
    // of type, source and mount point, which stays the same as long as the volume is mounted in
    // the same way.
    if (out.serial == 0) {
        const std::uint64_t fsid = std::uint64_t(sv.f_fsid);
        out.serial = fsid != 0 ? fold64(fsid)
                               : fnv1a(encodeFileName(m.fsType + QLatin1Char(' ') + m.source +
                                                      QLatin1Char(' ') + m.mountPoint));
    }
    std::uint32_t flags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
    if (!isCaseInsensitiveFileSystem(m.fsType)) flags |= FILE_CASE_SENSITIVE_SEARCH;
    // FAT file systems keep neither sparse files nor owners and access lists.
    static const QStringList fat = {"vfat", "msdos", "exfat"};
    const bool isFat = fat.contains(m.fsType);
    if (!isFat) flags |= FILE_SUPPORTS_SPARSE_FILES;
    // Access lists are kept where the file system answers for POSIX ACLs,
    // a server's share included (NFS with ACL support, SMB with the Unix
    // extensions): what it stores is then what the server stores.
    bool acls = false;
    // For FAT the question is not asked and acls stays false, so that keepsOwners decides by the
    // type.
    if (!isFat && aclSupport(m.mountPoint, acls) && acls) flags |= FILE_PERSISTENT_ACLS;
    out.keepsOwners = keepsOwners(m, acls);
    if (sv.f_flag & ST_RDONLY) flags |= FILE_READ_ONLY_VOLUME;
    out.fileSystemFlags = flags;
    // A failed probe above has set an error although the call as a whole succeeded.
    setLastError(ERROR_SUCCESS);
    return true;
}

// Each file in the folder describes one share and is named after it; its first "path=" line gives
// the folder. Files that cannot be opened or have no such line are left out, and the result is
// sorted by name.
QList<LocalShare> localShares(const QString& usershareDir) {
    QList<LocalShare> out;
    QDir dir(usershareDir);
    const QStringList files = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : files) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& raw : f.readAll().split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.startsWith("path=")) {
                out.append(LocalShare{name, decodeFileName(line.mid(5))});
                break;
            }
        }
    }
    return out;
}

QString hostName() {
    // Zeroed and passed one byte shorter, so the name is terminated even if gethostname cuts it
    // off without writing a zero byte.
    char buf[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return QString();
    return QString::fromUtf8(buf);
}

} // namespace platform
