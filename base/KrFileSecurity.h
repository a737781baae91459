#pragma once
// Owner, group and access list of a file or folder as one self-contained
// record: read, compared with detailed run-log lines, checked against what
// the parent folder passes on, translated to the same accounts for another
// machine or domain, and written.
//
// The access list is kept as entries of a Windows-style DACL so that the
// callers and the log lines stay the same everywhere: every entry is an ALLOW
// entry whose mask holds the POSIX permission bits (read 4, write 2, execute
// 1). Entries of the access ACL carry no flags; entries of a folder's default
// ACL carry object-inherit, container-inherit and inherit-only (0x0B). The
// owner entry's SID is CREATOR OWNER (S-1-3-0), the owning group's CREATOR
// GROUP (S-1-3-1), the other entry's Everyone (S-1-1-0), the mask's
// S-1-22-3-0, named users and groups are the Unix account SIDs of
// platform/Accounts.h, holding the ids of the record's Computer (the server
// of a network mount, whose ids its files carry). There are no deny entries
// and no SACL.
#include "base/WinFile64.h"
#include "platform/Security.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace KrFileSecurity {

// SECURITY_INFORMATION bits.
inline constexpr std::uint32_t OWNER_SECURITY_INFORMATION = 1;
inline constexpr std::uint32_t GROUP_SECURITY_INFORMATION = 2;
inline constexpr std::uint32_t DACL_SECURITY_INFORMATION = 4;
inline constexpr std::uint32_t SACL_SECURITY_INFORMATION = 8;
// Control word bits.
inline constexpr std::uint16_t SE_DACL_PROTECTED = 0x1000;
inline constexpr std::uint16_t SE_SACL_PROTECTED = 0x2000;
// ACE types and flags.
inline constexpr std::uint8_t ACCESS_ALLOWED_ACE_TYPE = 0;
inline constexpr std::uint8_t ACCESS_DENIED_ACE_TYPE = 1;
inline constexpr std::uint8_t OBJECT_INHERIT_ACE = 0x01;
inline constexpr std::uint8_t CONTAINER_INHERIT_ACE = 0x02;
inline constexpr std::uint8_t INHERIT_ONLY_ACE = 0x08;
inline constexpr std::uint8_t INHERITED_ACE = 0x10;
// Access modes of an explicit entry as the comparison log prints them.
inline constexpr std::uint32_t GRANT_ACCESS = 1;
inline constexpr std::uint32_t DENY_ACCESS = 3;

// Entries beyond this are not compared and make an ACL too large to check
// for inheritance.
inline constexpr int MaxAclEntries = 1000;

// Binary SID (revision, count, 48-bit authority, 32-bit sub-authorities).
using TSid = QByteArray;

struct TAce {
    std::uint8_t Type = ACCESS_ALLOWED_ACE_TYPE;
    std::uint8_t Flags = 0;
    std::uint32_t Mask = 0;
    TSid Sid;
};
using TAcl = std::vector<TAce>;

// SIDs of the entries that stand for the owner, the owning group, others and
// the mask.
TSid CreatorOwnerSid();
TSid CreatorGroupSid();
TSid EveryoneSid();
TSid MaskSid();

// The record. A part that was not read (or was dropped by a translation) is
// empty; `Descriptor` is the platform's security as read.
struct KrFileSecurityObject : WinFile64::tFileSecurity {
    std::optional<TSid> Owner;
    std::optional<TSid> Group;
    std::optional<TAcl> Dacl;
    std::optional<TAcl> Sacl; // never read here
    std::optional<platform::SecurityDescriptor> Descriptor;
    std::uint16_t Control = 0;
    std::uint32_t LastError = 0;
    std::uint32_t InfoRead = 0;
    std::uint32_t Revision = 0;
    QString Computer;
    QString ItemPath;
    bool DaclChanged = false;

    std::uint32_t Parts() const override { return InfoRead; }
    std::uint32_t ErrorCode() const override { return LastError; }
};

// The detailed lines follow KrSecurityUtils::LogSecurity; failed account
// lookups leave their error in KrSecurityUtils::LastLookupError.

// The computer of the last record read on this thread (used by AceText).
extern thread_local QString LastResolvedComputer;

void InitSecurityObject(KrFileSecurityObject& Obj);
void FreeSecurityObject(KrFileSecurityObject& Obj);

bool ReadSecurityInfo(KrFileSecurityObject& Obj, const QString& Path, std::uint32_t Parts, bool LogErrors);
// All parts without logging, then owner, group and DACL with logging.
bool ReadSecurity(KrFileSecurityObject& Obj, const QString& Path);
// ReadSecurity of the open file or folder Fd: every part of the item the
// descriptor reads, none of whatever its name leads to by now. ItemPath
// names it in the record and the log lines.
bool ReadSecurityOpen(KrFileSecurityObject& Obj, int Fd, const QString& ItemPath);
bool HasNoSecurity(const KrFileSecurityObject& Obj);
// The computer whose account ids the owner, group and entries of a local
// path carry: the server of a network mount, "user@host" of an sshfs
// mount, else this machine.
QString ComputerOfPath(const QString& Path);
// ShownPath names the item in the log lines when Path is not the name the
// user knows (a held folder's "/proc/self/fd/N/..." path); empty: Path.
bool WriteSecurity(KrFileSecurityObject& Obj, const QString& Path, std::uint32_t Parts,
                   const QString& ShownPath = QString());
// WriteSecurity to the item the descriptor Fd holds (O_PATH will do), never
// to whatever its name leads to by now; ShownPath names it in the log.
bool WriteSecurityFd(KrFileSecurityObject& Obj, int Fd, std::uint32_t Parts, const QString& ShownPath);

bool SameOwner(const KrFileSecurityObject& A, const KrFileSecurityObject& B);
bool SameGroup(const KrFileSecurityObject& A, const KrFileSecurityObject& B);
bool SameAcls(const KrFileSecurityObject& A, const KrFileSecurityObject& B, bool CompareInheritance);
bool SameDacls(const platform::SecurityDescriptor* DescriptorA,
               const platform::SecurityDescriptor* DescriptorB, const QString& ItemPath,
               bool CompareInheritance);
bool CompareAclsLogged(const TAcl* AclA, const TAcl* AclB, const QString& ItemPath, bool CompareInheritance);

// Whether Target's DACL is what Parent's inheritable entries give a new
// file (IsContainer false) or folder. Sets or clears the DACL-protected bit;
// the DACL itself stays as it is. MaxDenyEntries has no use without deny
// entries.
bool TryToInherit(KrFileSecurityObject& Target, const KrFileSecurityObject& Parent, bool IsContainer,
                  int MaxDenyEntries);
// Replaces owner, group and the named entries of the DACL by the accounts of
// the same names (in TargetDomain when not empty) when TargetPath lies on
// another computer or a domain is given: the name is looked up on the
// record's computer, the new id on the computer of TargetPath (the server of
// a network mount, asked over ssh: platform/Accounts.h). An account without
// a name or without a counterpart there, or one that could not be asked, is
// logged and dropped, so that no id of another computer is written as it
// stands. Always true.
bool TranslateSids(KrFileSecurityObject& Obj, const QString& TargetPath, const QString& TargetDomain);

void LogAclListing(const TAcl* Acl, const QString& Title);
void LogFileDacl(const QString& Path, const QString& Title);
QByteArray AceText(const TAce& Ace);

// Name and domain of a SID of Computer (asked there when it is another
// one); Name empty (Domain untouched) when unknown or not asked.
void LookupSidName(const TSid& Sid, const QString& Computer, QString& Domain, QString& Name);
// Domain + "\" + Name + "  (valid=1, length=16)".
QByteArray SidText(const TSid& Sid, const QString& Computer);

// The DACL entries of a platform descriptor, and back.
TAcl DaclFromDescriptor(const platform::SecurityDescriptor& Descriptor);
// False when an entry names no account of this machine.
bool DaclToDescriptor(const TAcl& Dacl, platform::SecurityDescriptor& Descriptor);

// Makes the file objects (WinFile64) read and write security through this
// unit; the program calls it once at start.
void InstallFileSecurityProvider();

} // namespace KrFileSecurity
