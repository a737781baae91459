/*
 * Carries the owner, group and access list of files between the platform's Unix form and records
 * of SIDs and entries in the Windows manner. A read fills a KrFileSecurityObject through readInto;
 * translation, the inheritance test and the comparisons then work on its Owner, Group, Dacl and
 * Control. A write goes through writeWith, which rebuilds the platform descriptor from those
 * fields, so a change to Dacl takes effect without touching Descriptor. TranslateSids needs the
 * Computer that the read recorded and so comes between read and write. Reads also set the thread's
 * LastResolvedComputer, by which listings name accounts.
 */
#include "base/KrFileSecurity.h"

#include "base/KrSecurityUtils.h"
#include "base/KrutilsDrives.h"
#include "base/RunLogHook.h"
#include "platform/Accounts.h"
#include "platform/ErrorCodes.h"
#include "platform/Volumes.h"

#include <QByteArray>

#include <functional>

namespace KrFileSecurity {

// Set at the end of readInto, after a failed read too, and used by AceText, whose entries do not
// say which computer they come from. It is kept per thread, so a listing must run on the thread
// that did the read.
thread_local QString LastResolvedComputer;

namespace {

using RunLogHook::RunLogOpen;
using RunLogHook::WriteRunLog;

// Flags of an entry from a folder's default list: it passes to new files and folders but does not
// apply to the folder itself. DaclFromDescriptor sets exactly this combination and TryToInherit
// compares against it.
constexpr std::uint8_t kDefaultAclFlags = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE;
// Either bit is enough to make an entry a default one (isDefaultEntry).
constexpr std::uint8_t kInheritFlags = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

// S-1-<authority>-<sub>
TSid makeSid(std::uint8_t authority, std::uint32_t a, int count = 1, std::uint32_t b = 0) {
    QByteArray s;
    s.append(char(1));
    // Must be stored before the loop below, which counts the same variable down.
    s.append(char(count));
    s.append(QByteArray(5, '\0'));
    s.append(char(authority));
    for (std::uint32_t v : {a, b}) {
        if (count-- <= 0) break;
        for (int i = 0; i < 4; ++i)
            s.append(char((v >> (8 * i)) & 0xFF));
    }
    return s;
}

QByteArray num(qint64 v) {
    return QByteArray::number(v);
}

// Eight upper-case digits at least, padded with zeros: 11 becomes "0000000B".
QByteArray hex8(std::uint32_t v) {
    return QByteArray::number(v, 16).toUpper().rightJustified(8, '0');
}

QByteArray utf8(const QString& s) {
    return s.toUtf8();
}

QByteArray systemText(std::uint32_t code) {
    return platform::errorText(code).toUtf8();
}

// Not the opposite of appliesHere: an entry may be both, and DaclToDescriptor then puts it into
// both lists.
bool isDefaultEntry(const TAce& a) {
    return (a.Flags & kInheritFlags) != 0;
}

bool appliesHere(const TAce& a) {
    return (a.Flags & INHERIT_ONLY_ACE) == 0;
}

// Any type other than the deny type counts as granting, so two entries of different non-deny types
// do not differ in this respect.
std::uint32_t accessMode(const TAce& a) {
    return a.Type == ACCESS_DENIED_ACE_TYPE ? DENY_ACCESS : GRANT_ACCESS;
}

// The low five flag bits, the inherited mark among them; CompareAclsLogged takes that mark out
// again before it compares.
std::uint32_t inheritance(const TAce& a) {
    return a.Flags & 0x1F;
}

bool isUnixAccount(const TSid& sid) {
    uid_t u;
    gid_t g;
    return platform::sidToUid(sid, u) || platform::sidToGid(sid, g);
}

void logLine(const QByteArray& line) {
    WriteRunLog(line);
}

} // namespace

// The computer whose account ids the owner, group and entries of a path
// carry: the server of a network mount, for an sshfs mount its "user@host"
// (the ids there pass through unmapped), else this machine.
QString ComputerOfPath(const QString& path) {
    QString computer;
    // Relative paths and "//server/..." names have no place in the mount table and are left to the
    // general look-up.
    if (!path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("//"))) {
        Krutils::ComputerOfPath(path, computer);
        return computer;
    }
    // As Krutils::ComputerOfPath, with sshfs, from one reading of the mount
    // table (this runs for every item whose security is copied).
    platform::MountEntry m;
    // Without a mount entry the path is taken to lie on this machine.
    if (!platform::mountOf(path, platform::readMountInfo(), m)) return Krutils::LocalComputerName;
    if (m.fsType == QLatin1String("fuse.sshfs")) {
        // "user@host:/folder", "host:", "user@[::1]:folder"
        const qsizetype bracket = m.source.indexOf(QLatin1Char(']'));
        // The search starts at the closing bracket so that the colons of an IPv6 address are
        // passed over: "user@[::1]:folder" gives "user@[::1]", and "user@host:/folder" gives
        // "user@host". Without a colon, or with one in first place, there is no host to take and
        // the local name is used.
        const qsizetype colon = m.source.indexOf(QLatin1Char(':'), bracket < 0 ? 0 : bracket);
        return colon > 0 ? m.source.left(colon) : Krutils::LocalComputerName;
    }
    const QString source = platform::networkSource(m);
    return source.isEmpty() ? Krutils::LocalComputerName : platform::serverOfNetworkSource(source);
}

// S-1-3-0, standing for whoever owns the item. The entry holds no user id, so it stays right when
// the owner is changed or translated.
TSid CreatorOwnerSid() {
    return makeSid(3, 0);
}
// S-1-3-1, the same for the owning group.
TSid CreatorGroupSid() {
    return makeSid(3, 1);
}
TSid EveryoneSid() {
    return platform::everyoneSid();
}
// Marks the mask of a Unix access list. It is carried as an entry of its own so that
// DaclToDescriptor can put it back unchanged.
TSid MaskSid() {
    return makeSid(22, 3, 2, 0);
}

// ---- conversion --------------------------------------------------------

TAcl DaclFromDescriptor(const platform::SecurityDescriptor& Descriptor) {
    TAcl acl;
    auto add = [&acl](const platform::AclEntry& e, std::uint8_t flags) {
        TAce a;
        a.Flags = flags;
        a.Mask = e.perms;
        switch (e.tag) {
        case platform::AclTag::UserObj:
            a.Sid = CreatorOwnerSid();
            break;
        case platform::AclTag::User:
            a.Sid = platform::userSid(uid_t(e.id));
            break;
        case platform::AclTag::GroupObj:
            a.Sid = CreatorGroupSid();
            break;
        case platform::AclTag::Group:
            a.Sid = platform::groupSid(gid_t(e.id));
            break;
        case platform::AclTag::Mask:
            a.Sid = MaskSid();
            break;
        case platform::AclTag::Other:
            a.Sid = EveryoneSid();
            break;
        }
        acl.push_back(a);
    };
    for (const auto& e : Descriptor.access)
        add(e, 0);
    for (const auto& e : Descriptor.defaults)
        add(e, kDefaultAclFlags);
    return acl;
}

bool DaclToDescriptor(const TAcl& Dacl, platform::SecurityDescriptor& Descriptor) {
    std::vector<platform::AclEntry> access, defaults;
    for (const TAce& a : Dacl) {
        if (a.Type != ACCESS_ALLOWED_ACE_TYPE) return false;
        platform::AclEntry e;
        // Only the three permission bits have a place in a Unix entry; higher rights in the Mask
        // are dropped.
        e.perms = a.Mask & 7;
        uid_t uid;
        gid_t gid;
        if (a.Sid == CreatorOwnerSid()) {
            e.tag = platform::AclTag::UserObj;
        } else if (a.Sid == CreatorGroupSid()) {
            e.tag = platform::AclTag::GroupObj;
        } else if (a.Sid == EveryoneSid()) {
            e.tag = platform::AclTag::Other;
        } else if (a.Sid == MaskSid()) {
            e.tag = platform::AclTag::Mask;
        } else if (platform::sidToUid(a.Sid, uid)) {
            e.tag = platform::AclTag::User;
            e.id = std::uint32_t(uid);
        } else if (platform::sidToGid(a.Sid, gid)) {
            e.tag = platform::AclTag::Group;
            e.id = std::uint32_t(gid);
        } else {
            return false;
        }
        // Flags 0 goes to the access list, kDefaultAclFlags to the default list, and inherit bits
        // without INHERIT_ONLY_ACE to both.
        if (appliesHere(a)) access.push_back(e);
        if (isDefaultEntry(a)) defaults.push_back(e);
    }
    Descriptor.access = std::move(access);
    Descriptor.defaults = std::move(defaults);
    return true;
}

// ---- SIDs --------------------------------------------------------------

void LookupSidName(const TSid& Sid, const QString& Computer, QString& Domain, QString& Name) {
    if (Sid == CreatorOwnerSid() || Sid == CreatorGroupSid() || Sid == MaskSid()) {
        Name = Sid == CreatorOwnerSid()   ? QStringLiteral("CREATOR OWNER")
               : Sid == CreatorGroupSid() ? QStringLiteral("CREATOR GROUP")
                                          : QStringLiteral("MASK");
        Domain.clear();
        return;
    }
    // Ids belong to one computer: another computer's SID is named there and
    // never by this machine's accounts (so no local look-up comes first).
    QString name, domain;
    if (platform::lookupAccountSidOn(Computer, Sid, name, domain)) {
        Name = name;
        Domain = domain;
    } else {
        Name.clear();
    }
}

// Log form of a SID, such as "DOM\name  (valid=1, length=16)". When the look-up fails both names
// are empty and only the backslash and the validity remain.
QByteArray SidText(const TSid& Sid, const QString& Computer) {
    QString domain, name;
    LookupSidName(Sid, Computer, domain, name);
    const bool valid = platform::isValidSid(Sid);
    QByteArray t = utf8(domain) + '\\' + utf8(name) + "  (valid=" + (valid ? "1" : "0");
    if (valid) t += ", length=" + num(platform::sidLength(Sid));
    return t + ')';
}

// ---- record ------------------------------------------------------------

void InitSecurityObject(KrFileSecurityObject& Obj) {
    Obj.Owner.reset();
    Obj.Group.reset();
    Obj.Dacl.reset();
    Obj.Sacl.reset();
    Obj.Descriptor.reset();
    Obj.Control = 0;
    Obj.LastError = 0;
    Obj.InfoRead = 0;
    Obj.Revision = 0;
    Obj.DaclChanged = false;
}

void FreeSecurityObject(KrFileSecurityObject& Obj) {
    InitSecurityObject(Obj);
}

// True after a failed read, and also once TranslateSids has cleared the last part that was read.
bool HasNoSecurity(const KrFileSecurityObject& Obj) {
    return Obj.InfoRead == 0;
}

namespace {

// The record of what Read gave (Read: the platform's read of the item into
// its argument); Where: how the computer of the item is found.
bool readInto(KrFileSecurityObject& Obj, const QString& Path, const QString& Where, std::uint32_t Parts,
              bool LogErrors, const std::function<bool(platform::SecurityDescriptor&)>& Read) {
    // Everything from a former read goes first, so that after a failure the record holds no parts
    // of another item.
    InitSecurityObject(Obj);
    Obj.ItemPath = Path;
    platform::SecurityDescriptor d;
    const bool ok = Read(d);
    // Fetched directly after Read, before logging or a computer look-up can replace the platform's
    // last error.
    Obj.LastError = ok ? 0 : platform::lastError();
    if (!ok) {
        if (LogErrors && RunLogOpen()) {
            logLine("Unable to read security information for item " + utf8(Path));
            logLine("Error Code = " + num(Obj.LastError) + " Message = " + systemText(Obj.LastError));
        }
    } else {
        // There is no audit list to read here.
        Obj.InfoRead =
            Parts & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
        // Only the parts asked for reach the record, while Descriptor below keeps the whole of
        // what was read. writeWith relies on that copy for the values it does not replace.
        Obj.Revision = 1;
        if (Parts & OWNER_SECURITY_INFORMATION) Obj.Owner = platform::userSid(uid_t(d.uid));
        if (Parts & GROUP_SECURITY_INFORMATION) Obj.Group = platform::groupSid(gid_t(d.gid));
        if (Parts & DACL_SECURITY_INFORMATION) Obj.Dacl = DaclFromDescriptor(d);
        // Has to stay last in this branch, since the lines above still read from d.
        Obj.Descriptor = std::move(d);
    }
    // Done after a failure as well, so the record and the listings name the computer of this item
    // and not of the one before.
    Obj.Computer = ComputerOfPath(Where);
    LastResolvedComputer = Obj.Computer;
    // An entry without rights is not invalid here: a named entry without
    // rights keeps that account out, so nothing is removed.
    return ok;
}

constexpr std::uint32_t AllParts =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION;
constexpr std::uint32_t PartsBesidesSacl =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

} // namespace

// LogErrors governs only the two log lines on failure; the error code is in Obj.LastError either
// way.
bool ReadSecurityInfo(KrFileSecurityObject& Obj, const QString& Path, std::uint32_t Parts, bool LogErrors) {
    return readInto(Obj, Path, Path, Parts, LogErrors,
                    [&Path](platform::SecurityDescriptor& d) { return platform::readSecurity(Path, d); });
}

// The first attempt is silent. Only if it fails does a second one run, without the audit list and
// with logging, and its result and error are the ones the caller sees, so a failure is logged
// once.
bool ReadSecurity(KrFileSecurityObject& Obj, const QString& Path) {
    if (ReadSecurityInfo(Obj, Path, AllParts, false)) return true;
    return ReadSecurityInfo(Obj, Path, PartsBesidesSacl, true);
}

// Like ReadSecurity, for an item that is already open: the data come through the descriptor, not
// through a path that may meanwhile name something else. ItemPath serves only as the name in the
// record and the log.
bool ReadSecurityOpen(KrFileSecurityObject& Obj, int Fd, const QString& ItemPath) {
    // The computer whose ids the item carries is asked of the item itself:
    // its descriptor's entry in /proc resolves to where it really lies.
    const QString where = QStringLiteral("/proc/self/fd/") + QString::number(Fd);
    const auto read = [Fd](platform::SecurityDescriptor& d) { return platform::readSecurityFd(Fd, d); };
    if (readInto(Obj, ItemPath, where, AllParts, false, read)) return true;
    return readInto(Obj, ItemPath, where, PartsBesidesSacl, true, read);
}

namespace {

// WriteSecurity through Write (the platform's write of the descriptor
// given) and LogWritten (the detailed listing of what the item holds now).
bool writeWith(KrFileSecurityObject& Obj, std::uint32_t Parts, const QString& shown,
               const std::function<bool(const platform::SecurityDescriptor&, std::uint32_t)>& Write,
               const std::function<void(const QString&)>& LogWritten) {
    // A record that was never read, or whose read failed, has no base to build the new descriptor
    // from. This return leaves LastError unchanged.
    if (!Obj.Descriptor) {
        if (RunLogOpen())
            logLine("ERROR writing security to " + utf8(shown) + "\r\nNo security descriptor loaded.");
        return false;
    }
    const bool detailed = KrSecurityUtils::LogSecurity.load() && RunLogOpen();
    // Obj.Dacl may be unset, for instance when only the owner was read; the listing then says so.
    if (detailed) LogAclListing(Obj.Dacl ? &*Obj.Dacl : nullptr, "Trying to write security to " + shown);
    // Nothing to write counts as success, but the listing above has been made.
    if (Parts == 0) return true;

    // A copy, so that Obj.Descriptor still holds what was read after the write. Parts not replaced
    // below keep the values read, and "what" tells Write which parts count.
    platform::SecurityDescriptor d = *Obj.Descriptor;
    std::uint32_t what = 0;
    bool ok = true;
    // A part that a translation dropped is not written.
    if ((Parts & OWNER_SECURITY_INFORMATION) && Obj.Owner) {
        uid_t uid;
        // Fails for a SID that is not a user's. From then on the later parts are skipped and Write
        // is not called, so the item is never changed in part because of a SID that does not
        // convert.
        ok = platform::sidToUid(*Obj.Owner, uid);
        d.uid = std::uint32_t(uid);
        what |= platform::SECURITY_OWNER;
    }
    if (ok && (Parts & GROUP_SECURITY_INFORMATION) && Obj.Group) {
        gid_t gid;
        ok = platform::sidToGid(*Obj.Group, gid);
        d.gid = std::uint32_t(gid);
        what |= platform::SECURITY_GROUP;
    }
    if (ok && (Parts & DACL_SECURITY_INFORMATION) && Obj.Dacl) {
        // Converts the entries as they are now, after any translation, and not the lists that were
        // read.
        ok = DaclToDescriptor(*Obj.Dacl, d);
        what |= platform::SECURITY_ACL;
    }
    if (ok) {
        ok = Write(d, what);
        // Saved before the log calls below, which might change the platform's last error.
        Obj.LastError = ok ? 0 : platform::lastError();
    } else {
        // The record itself could not be expressed as a Unix descriptor; the platform was not
        // asked, so it has no error of its own to report.
        Obj.LastError = platform::ERROR_INVALID_PARAMETER;
    }
    if (detailed)
        logLine("Wrote security to " + utf8(shown) + ": " + num(Obj.LastError) + ' ' +
                systemText(Obj.LastError));
    if (!ok) {
        if (RunLogOpen())
            logLine("FEHLER beim Schreiben der Sicherheitseinstellungen auf " + utf8(shown) +
                    "\r\nFehlernummer " + num(Obj.LastError) + " Meldung = " + systemText(Obj.LastError));
        return false;
    }
    // Reads the item again, so the log shows what it really holds and not what was sent.
    if (detailed) LogWritten("Wrote security settings to " + shown);
    return true;
}

} // namespace

// ShownPath is the name used in the log, for a Path that would mean little to the reader; if
// empty, Path itself is shown.
bool WriteSecurity(KrFileSecurityObject& Obj, const QString& Path, std::uint32_t Parts,
                   const QString& ShownPath) {
    return writeWith(
        Obj, Parts, ShownPath.isEmpty() ? Path : ShownPath,
        [&Path](const platform::SecurityDescriptor& d, std::uint32_t what) {
            return platform::writeSecurity(Path, d, what);
        },
        [&Path](const QString& Title) { LogFileDacl(Path, Title); });
}

// Writes through the open descriptor. There is no path to fall back on here, so an empty ShownPath
// leaves the log lines without a name.
bool WriteSecurityFd(KrFileSecurityObject& Obj, int Fd, std::uint32_t Parts, const QString& ShownPath) {
    return writeWith(
        Obj, Parts, ShownPath,
        [Fd](const platform::SecurityDescriptor& d, std::uint32_t what) {
            return platform::writeSecurityFd(Fd, d, what);
        },
        [Fd, &ShownPath](const QString& Title) {
            KrFileSecurityObject obj;
            // Reading also points LastResolvedComputer at this item, so that the listing names its
            // accounts by the right computer. If it fails, the listing reports a nil list.
            ReadSecurityOpen(obj, Fd, ShownPath);
            LogAclListing(obj.Dacl ? &*obj.Dacl : nullptr, Title);
            FreeSecurityObject(obj);
        });
}

// ---- comparing ---------------------------------------------------------

bool SameOwner(const KrFileSecurityObject& A, const KrFileSecurityObject& B) {
    if (!(A.InfoRead & OWNER_SECURITY_INFORMATION) || !(B.InfoRead & OWNER_SECURITY_INFORMATION) ||
        !A.Owner || !B.Owner || *A.Owner == *B.Owner)
        return true;
    if (RunLogOpen())
        logLine("Owner different for " + utf8(A.ItemPath) + ":\r\n" + SidText(*A.Owner, A.Computer) + "<>" +
                SidText(*B.Owner, B.Computer) + "\r\n");
    return false;
}

// Follows the same rules as SameOwner, for the owning group.
bool SameGroup(const KrFileSecurityObject& A, const KrFileSecurityObject& B) {
    if (!(A.InfoRead & GROUP_SECURITY_INFORMATION) || !(B.InfoRead & GROUP_SECURITY_INFORMATION) ||
        !A.Group || !B.Group || *A.Group == *B.Group)
        return true;
    if (RunLogOpen())
        logLine("Group different for " + utf8(A.ItemPath) + ":\r\n" + SidText(*A.Group, A.Computer) + "<>" +
                SidText(*B.Group, B.Computer) + "\r\n");
    return false;
}

// Compares entry by entry in list order, so the same entries in another order count as different.
// A missing list equals anything. Inherited entries are left out on both sides, since they follow
// from the parent folder.
bool CompareAclsLogged(const TAcl* AclA, const TAcl* AclB, const QString& ItemPath, bool CompareInheritance) {
    if (!AclA || !AclB) return true;
    auto explicitEntries = [](const TAcl& acl) {
        TAcl r;
        for (const TAce& a : acl)
            if (!(a.Flags & INHERITED_ACE)) r.push_back(a);
        return r;
    };
    const TAcl a = explicitEntries(*AclA);
    const TAcl b = explicitEntries(*AclB);
    const bool logging = RunLogOpen();
    if (a.size() != b.size()) {
        if (logging) {
            // The numbers count explicit entries, while the listings below show the whole lists
            // and may therefore be longer.
            logLine("Access Control List Different for " + utf8(ItemPath) + ": " + num(qint64(a.size())) +
                    "<>" + num(qint64(b.size())) + " ACL entries.\r\n");
            LogAclListing(AclA, "ACL A, " + ItemPath);
            LogAclListing(AclB, "ACL B, " + ItemPath);
        }
        return false;
    }
    const QString local = Krutils::LocalComputerName;
    auto describe = [&local](const TAce& e) {
        return num(e.Mask) + '/' + num(accessMode(e)) + '/' + num(inheritance(e)) + " for " +
               SidText(e.Sid, local);
    };
    bool same = true;
    const std::size_t n = std::min<std::size_t>(a.size(), MaxAclEntries);
    for (std::size_t i = 0; i < n; ++i) {
        const TAce& x = a[i];
        const TAce& y = b[i];
        // Without CompareInheritance the flags play no part: two entries with equal SID, Mask and
        // mode match even if one has Flags 0 and the other kDefaultAclFlags.
        const bool differ =
            x.Sid != y.Sid || x.Mask != y.Mask || accessMode(x) != accessMode(y) ||
            (CompareInheritance && (inheritance(x) & ~INHERITED_ACE) != (inheritance(y) & ~INHERITED_ACE));
        if (!differ) continue;
        // Without a log the first difference settles the answer. With one the loop goes on, so
        // that each differing pair is written under a single heading; past this line a difference
        // implies an open log.
        if (same && !logging) return false;
        if (same) logLine("Access Control List Different for " + utf8(ItemPath) + ":");
        same = false;
        logLine("Entry " + num(qint64(i) + 1) + " A: " + describe(x));
        logLine("        B: " + describe(y));
    }
    if (!same) logLine("");
    return same;
}

// Lists are compared only where both records have read them, but the protected bit of Control is
// compared regardless. readInto sets Control to 0, so that bit differs only after something such
// as TryToInherit has set it on one side.
bool SameAcls(const KrFileSecurityObject& A, const KrFileSecurityObject& B, bool CompareInheritance) {
    bool sameDacl = true;
    if ((A.InfoRead & DACL_SECURITY_INFORMATION) && (B.InfoRead & DACL_SECURITY_INFORMATION))
        sameDacl = CompareAclsLogged(A.Dacl ? &*A.Dacl : nullptr, B.Dacl ? &*B.Dacl : nullptr, A.ItemPath,
                                     CompareInheritance);
    if (sameDacl && (A.Control & SE_DACL_PROTECTED) != (B.Control & SE_DACL_PROTECTED)) {
        sameDacl = false;
        if (RunLogOpen())
            logLine("Inheritance different for " + utf8(A.ItemPath) + ":\r\n" + hex8(A.Control) + "<>" +
                    hex8(B.Control) + "\r\n");
    }
    // readInto never marks the audit list as read, so for records it filled this stays true.
    bool sameSacl = true;
    if ((A.InfoRead & SACL_SECURITY_INFORMATION) && (B.InfoRead & SACL_SECURITY_INFORMATION))
        sameSacl = CompareAclsLogged(A.Sacl ? &*A.Sacl : nullptr, B.Sacl ? &*B.Sacl : nullptr, A.ItemPath,
                                     CompareInheritance);
    const bool same = sameDacl && sameSacl;
    if (KrSecurityUtils::LogSecurity.load() && RunLogOpen()) {
        logLine((same ? "ACLs identical for " : "ACLs different for ") + utf8(A.ItemPath));
        LogAclListing(A.Dacl ? &*A.Dacl : nullptr, QStringLiteral("ACL A"));
        LogAclListing(B.Dacl ? &*B.Dacl : nullptr, QStringLiteral("ACL B"));
    }
    return same;
}

// Compares two raw descriptors without records. A missing one counts as the same. Only the lists
// are looked at, not owner, group or Control.
bool SameDacls(const platform::SecurityDescriptor* DescriptorA,
               const platform::SecurityDescriptor* DescriptorB, const QString& ItemPath,
               bool CompareInheritance) {
    if (!DescriptorA || !DescriptorB) return true;
    const TAcl a = DaclFromDescriptor(*DescriptorA);
    const TAcl b = DaclFromDescriptor(*DescriptorB);
    return CompareAclsLogged(&a, &b, ItemPath, CompareInheritance);
}

// ---- inheritance -------------------------------------------------------

bool TryToInherit(KrFileSecurityObject& Target, const KrFileSecurityObject& Parent, bool IsContainer,
                  int MaxDenyEntries) {
    (void)MaxDenyEntries; // nothing can be overridden without deny entries
    const bool logging = RunLogOpen();
    const TAcl* child = Target.Dacl ? &*Target.Dacl : nullptr;
    const TAcl* parent = Parent.Dacl ? &*Parent.Dacl : nullptr;
    if (logging) {
        LogAclListing(child, "TryToInherit for " + Target.ItemPath +
                                 ", isContainer: " + (IsContainer ? "1" : "0") +
                                 ", Descriptor=" + QString::fromLatin1(hex8(Target.Control)));
        LogAclListing(parent, "TryToInherit Target PARENT for " + Target.ItemPath);
    }
    // An empty list on either side can prove nothing about inheritance, so it counts as not
    // possible.
    bool possible = child && parent && !child->empty() && !parent->empty() &&
                    child->size() <= MaxAclEntries && parent->size() <= MaxAclEntries;
    if (possible) {
        // A folder takes over the entries meant for folders, a file those meant for files.
        const std::uint8_t inheritBit = IsContainer ? CONTAINER_INHERIT_ACE : OBJECT_INHERIT_ACE;
        // The group class entry that the creation mode limits: the mask when
        // the inherited list has one, else the owning group.
        bool parentHasMask = false;
        for (const TAce& p : *parent)
            if ((p.Flags & inheritBit) && p.Sid == MaskSid()) parentHasMask = true;
        const TSid groupClass = parentHasMask ? MaskSid() : CreatorGroupSid();
        // A new file is created with or without execute bits for the owner,
        // group class and others; a new folder with all of them.
        auto gives = [&](const TAce& p, const TAce& c, bool asDefault) {
            if (c.Type != p.Type || c.Sid != p.Sid ||
                (c.Flags & ~INHERITED_ACE) != (asDefault ? kDefaultAclFlags : 0))
                return false;
            if (c.Mask == p.Mask) return true;
            const bool limited = c.Sid == CreatorOwnerSid() || c.Sid == EveryoneSid() || c.Sid == groupClass;
            // Only an access entry of a file may lack execute: from rwx for others, rw- is
            // accepted as well. Entries of named users and groups must match exactly, and so must
            // the owning group when the parent's inherited list has a mask, because the mask is
            // then what gets limited.
            return !IsContainer && !asDefault && limited && c.Mask == (p.Mask & ~platform::ACL_PERM_EXECUTE);
        };
        // A child entry is used up by its first match, so it cannot vouch for two parent entries.
        std::vector<bool> matched(child->size(), false);
        int inheritable = 0;
        bool missing = false;
        for (const TAce& p : *parent) {
            if (!(p.Flags & inheritBit)) {
                if (logging) logLine("Found non-inherited in parent, ignoring: " + AceText(p));
                continue;
            }
            ++inheritable;
            int found = 0;
            // A folder has to hold every inheritable entry twice, once in its access list (pass 0)
            // and once in its default list (pass 1). Four such entries in the parent therefore
            // need eight in a child folder, but four in a child file.
            for (int pass = 0; pass < (IsContainer ? 2 : 1); ++pass) {
                for (std::size_t i = 0; i < child->size(); ++i) {
                    if (matched[i] || !gives(p, (*child)[i], pass == 1)) continue;
                    matched[i] = true;
                    ++found;
                    if (logging) logLine("Found inherited, can remove: " + AceText(p));
                    break;
                }
            }
            if (found < (IsContainer ? 2 : 1)) {
                missing = true;
                if (logging) logLine("Found in parent, missing in child: " + AceText(p));
            }
        }
        // The parent must pass something on, and all of it must be present. The loop after this
        // also demands that no child entry is left over, as an extra one was added by hand or
        // comes from elsewhere.
        possible = inheritable > 0 && !missing;
        for (bool m : matched)
            possible = possible && m;
    }
    Target.DaclChanged = false;
    if (possible) {
        Target.Control &= std::uint16_t(~SE_DACL_PROTECTED);
        if (logging) LogAclListing(child, "TryToInherit SUCCESSFUL RESULT for " + Target.ItemPath);
    } else {
        // SameAcls compares this bit, so an item with its own list then differs from one that
        // inherits.
        Target.Control |= SE_DACL_PROTECTED;
        // The entries no longer count as inherited; with the mark left on them, CompareAclsLogged
        // would skip them.
        if (Target.Dacl)
            for (TAce& a : *Target.Dacl)
                a.Flags &= std::uint8_t(~INHERITED_ACE);
        if (logging)
            LogAclListing(Target.Dacl ? &*Target.Dacl : nullptr,
                          "TryToInherit not possible, RESULT for " + Target.ItemPath);
    }
    return possible;
}

// ---- translation -------------------------------------------------------

namespace {

// The SID of the account with Sid's name on the target computer, or none.
// The name comes from the record's computer and the new id from the target
// computer: an id is never carried over as it stands.
std::optional<TSid> translateSid(const KrFileSecurityObject& obj, const TSid& sid, const QString& target,
                                 const QString& targetDomain, bool detailed) {
    QString domain, name;
    // The way leads through the name: a user with id 1000 at the source may have id 1005 on the
    // target, and the id 1000 there may be someone else.
    LookupSidName(sid, obj.Computer, domain, name);
    std::optional<TSid> result;
    // A computer that could not be asked says why in its own words.
    QString reason;
    // Without a name there is nothing to look for on the target. If the look-up left no message,
    // the account is simply unknown; otherwise the platform's own error is kept.
    if (name.isEmpty()) {
        reason = platform::lastAccountLookupMessage();
        KrSecurityUtils::LastLookupError =
            reason.isEmpty() ? platform::ERROR_NONE_MAPPED : platform::lastError();
    } else {
        gid_t dummy;
        // The kind of the source SID decides which kind is looked for, as a user and a group may
        // share one name.
        if (platform::sidToGid(sid, dummy)) {
            // A group, even where a user has the same name.
            const QString plain = targetDomain.isEmpty() ? name : targetDomain + QLatin1Char('\\') + name;
            QByteArray found;
            QString foundDomain;
            if (platform::lookupAccountNameOn(target, plain, found, foundDomain,
                                              platform::AccountKind::Group)) {
                result = found;
            } else {
                KrSecurityUtils::LastLookupError = platform::lastError();
                reason = platform::lastAccountLookupMessage();
            }
        } else {
            const QByteArray found = KrSecurityUtils::GetAccountSid(targetDomain, name, target);
            uid_t uid;
            // Only a user is accepted here. A group SID as owner would make writeWith fail, and in
            // an entry it would give the rights to other accounts.
            if (platform::sidToUid(found, uid))
                result = found;
            else if (!found.isEmpty())
                KrSecurityUtils::LastLookupError = platform::ERROR_NONE_MAPPED; // a group of that name
            else
                reason = platform::lastAccountLookupMessage();
        }
        if (result && detailed)
            logLine("Translated SID " + utf8(name) + " from " + utf8(obj.Computer) + " to " + utf8(target) +
                    ": " + SidText(sid, obj.Computer) + " to " + SidText(*result, target) +
                    ", equal=" + (*result == sid ? "TRUE" : "FALSE"));
    }
    if (!result && RunLogOpen())
        logLine("Not translated SID " + SidText(sid, obj.Computer) + " for PC " + utf8(target) +
                ", from domain " + utf8(domain) + " to domain " + utf8(targetDomain) + "\r\n" +
                (reason.isEmpty() ? systemText(KrSecurityUtils::LastLookupError) : utf8(reason)));
    return result;
}

} // namespace

// Rewrites Obj for the computer on which TargetPath lies. The result is true even if accounts had
// no counterpart; these are dropped from the record and logged. Obj.Computer keeps naming the
// source, so translate a record once after each read.
bool TranslateSids(KrFileSecurityObject& Obj, const QString& TargetPath, const QString& TargetDomain) {
    const QString target = ComputerOfPath(TargetPath);
    // On the same computer the ids are already right, unless a target domain asks for the accounts
    // of that domain.
    if (target.compare(Obj.Computer, Qt::CaseInsensitive) == 0 && TargetDomain.isEmpty()) return true;
    const bool detailed = KrSecurityUtils::LogSecurity.load() && RunLogOpen();
    if ((Obj.InfoRead & OWNER_SECURITY_INFORMATION) && Obj.Owner) {
        Obj.Owner = translateSid(Obj, *Obj.Owner, target, TargetDomain, detailed);
        // With the part unset and its bit cleared, writeWith leaves the target's owner alone and
        // SameOwner does not report a difference.
        if (!Obj.Owner) Obj.InfoRead &= ~OWNER_SECURITY_INFORMATION;
    }
    if ((Obj.InfoRead & GROUP_SECURITY_INFORMATION) && Obj.Group) {
        Obj.Group = translateSid(Obj, *Obj.Group, target, TargetDomain, detailed);
        if (!Obj.Group) Obj.InfoRead &= ~GROUP_SECURITY_INFORMATION;
    }
    if ((Obj.InfoRead & DACL_SECURITY_INFORMATION) && Obj.Dacl) {
        TAcl kept;
        for (const TAce& a : *Obj.Dacl) {
            // Owner, owning group, others and the mask name no account.
            if ((a.Type != ACCESS_ALLOWED_ACE_TYPE && a.Type != ACCESS_DENIED_ACE_TYPE) ||
                !isUnixAccount(a.Sid)) {
                kept.push_back(a);
                continue;
            }
            // An entry whose account is unknown on the target is left out and the others are kept;
            // the list still counts as read.
            if (auto sid = translateSid(Obj, a.Sid, target, TargetDomain, detailed)) {
                TAce t = a;
                t.Sid = *sid;
                kept.push_back(t);
            }
        }
        // Replaced only after the loop, which walks over the old list.
        Obj.Dacl = std::move(kept);
    }
    return true;
}

// ---- listings ----------------------------------------------------------

QByteArray AceText(const TAce& Ace) {
    QByteArray t;
    std::uint32_t mask = Ace.Mask;
    if (Ace.Type == ACCESS_ALLOWED_ACE_TYPE || Ace.Type == ACCESS_DENIED_ACE_TYPE) {
        t = (Ace.Type == ACCESS_ALLOWED_ACE_TYPE ? "ALLOW " : "DENY ") +
            SidText(Ace.Sid, LastResolvedComputer);
    } else {
        t = "UNKNOWN ACE TYPE " + num(Ace.Type);
        // The Mask of an unknown type is shown as 0, since its meaning is not known; the Flags are
        // shown as they are.
        mask = 0;
    }
    return t + " Access Mask: " + hex8(mask) + " ACE Flags: " + hex8(Ace.Flags);
}

// Tells a missing list ("ACL is nil.") from an empty one, which gives a title without entries.
// Entries are numbered from 0 here, but from 1 in the differences that CompareAclsLogged logs.
void LogAclListing(const TAcl* Acl, const QString& Title) {
    if (!RunLogOpen()) return;
    const QByteArray dashes(65, '-');
    logLine("");
    logLine(dashes);
    logLine("ACL Listing: " + utf8(Title));
    if (!Acl) {
        logLine("ACL is nil.");
        logLine(dashes);
        return;
    }
    for (std::size_t i = 0; i < Acl->size(); ++i)
        logLine(num(qint64(i)) + ": " + AceText((*Acl)[i]));
    logLine(dashes);
    logLine("");
    logLine("");
}

// Lists what the item holds at this moment, by a fresh read into a record of its own. A failed
// read shows up as a nil list after the error that ReadSecurity logs.
void LogFileDacl(const QString& Path, const QString& Title) {
    KrFileSecurityObject obj;
    ReadSecurity(obj, Path);
    LogAclListing(obj.Dacl ? &*obj.Dacl : nullptr, Title);
    FreeSecurityObject(obj);
}

// ---- file objects ------------------------------------------------------

namespace {

// Connects the file objects of WinFile64 with the functions above. The records it hands out belong
// to the caller, and nullptr stands for a failed read, whose error code is lost with the discarded
// record.
class Provider : public WinFile64::tFileSecurityProvider {
public:
    std::unique_ptr<WinFile64::tFileSecurity> Read(const QString& FileName) override {
        auto obj = std::make_unique<KrFileSecurityObject>();
        if (!ReadSecurity(*obj, FileName)) return nullptr;
        return obj;
    }
    std::unique_ptr<WinFile64::tFileSecurity> ReadOpen(int Fd, const QString& FileName) override {
        auto obj = std::make_unique<KrFileSecurityObject>();
        if (!ReadSecurityOpen(*obj, Fd, FileName)) return nullptr;
        return obj;
    }
    bool Write(WinFile64::tFileSecurity& Security, const QString& FileName, std::uint32_t Parts) override {
        // The caller may hold security data of another class; that is refused with false, without
        // a log line.
        auto* obj = dynamic_cast<KrFileSecurityObject*>(&Security);
        if (!obj) return false;
        return WriteSecurity(*obj, FileName, Parts);
    }
};

} // namespace

void InstallFileSecurityProvider() {
    // Created on the first call and kept until the program ends, so the bare pointer handed over
    // stays valid. A repeated call passes the same object again.
    static Provider provider;
    WinFile64::SetFileSecurityProvider(&provider);
}

} // namespace KrFileSecurity
