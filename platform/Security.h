#pragma once
// The security of a file or folder as this platform keeps it: owner, group,
// permission bits and the POSIX access and default ACLs. There is no audit
// list and there are no deny entries. Accounts are looked up by name in
// platform/Accounts.h; this layer only carries numeric ids as the file
// system holds them (on a network mount, those of its server).
#include <QString>
#include <cstdint>
#include <vector>

namespace platform {

// Tags as libacl numbers them.
enum class AclTag : std::uint8_t {
    UserObj = 0x01,  // the owner
    User = 0x02,     // a named user
    GroupObj = 0x04, // the owning group
    Group = 0x08,    // a named group
    Mask = 0x10,     // the upper limit of the group class
    Other = 0x20,    // everyone else
};

enum : std::uint32_t { ACL_PERM_READ = 4, ACL_PERM_WRITE = 2, ACL_PERM_EXECUTE = 1 };

struct AclEntry {
    AclTag tag = AclTag::Other;
    std::uint32_t id = 0; // uid or gid for User and Group, else 0
    std::uint32_t perms = 0;
    bool operator==(const AclEntry&) const = default;
};

struct SecurityDescriptor {
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint32_t mode = 0; // st_mode including the file type
    bool isDirectory = false;
    // At least the owner, owning group and other entries (from the mode when
    // the file system keeps no ACLs), in libacl's order.
    std::vector<AclEntry> access;
    // Folders only; empty when the folder has no default ACL.
    std::vector<AclEntry> defaults;
};

// What writeSecurity writes.
enum : std::uint32_t { SECURITY_OWNER = 1, SECURITY_GROUP = 2, SECURITY_ACL = 4 };

// False with the last error set (2, 3, 5, ...).
bool readSecurity(const QString& path, SecurityDescriptor& out);
// The same of an open file or folder (a descriptor that only holds it,
// O_PATH, will do): owner, group, mode and ACLs all of the very item that
// descriptor reads, whatever its name became meanwhile.
bool readSecurityFd(int fd, SecurityDescriptor& out);
// Writes the asked parts: owner and group with chown (1314 when the right is
// missing), then the access ACL and, for folders, the default ACL (an empty
// one is removed). An ACL beyond the permission bits on a file system
// without ACLs fails with 50; one that is not well formed (a missing owner,
// group or other entry) with 87. A mask is added where named entries need one.
bool writeSecurity(const QString& path, const SecurityDescriptor& security, std::uint32_t parts);
// The same to the item the descriptor holds (an O_PATH one will do), never
// to whatever its name leads to by now.
bool writeSecurityFd(int fd, const SecurityDescriptor& security, std::uint32_t parts);

// The same to the item that descriptor holds (O_PATH will do), whatever its
// name leads to by now.
bool writeSecurityFd(int fd, const SecurityDescriptor& security, std::uint32_t parts);

// Access entries as they stand for the permission bits of `mode`.
std::vector<AclEntry> aclFromMode(std::uint32_t mode);
// Only the owner, owning group and other entries.
bool isMinimalAcl(const std::vector<AclEntry>& acl);

// Whether the file system that holds the existing `path` keeps POSIX ACLs
// (and with them the owner and group of every file): asked of the file
// system itself, so that a mount without ACL support ("noacl", vfat, exfat)
// answers no. A network file system answers for its server: yes only where
// the mount carries POSIX ACLs through (NFSv3 with ACL support, SMB with the
// Unix extensions). False with the last error set when the path cannot be
// asked.
bool aclSupport(const QString& path, bool& supported);

} // namespace platform
