/*
 * Reads and writes the owner, group, mode and POSIX ACLs of a file or folder, converting between
 * libacl objects and plain entry lists. The two readers fill a local descriptor and move it to the
 * caller only once every step worked, so a failed read leaves the caller's value alone. Both
 * public writers end in one routine that works on a path; the descriptor variant passes its entry
 * in /proc as that path. Writing goes owner and group first, then the access ACL, then the default
 * ACL, and a failure midway leaves the earlier steps in place. Where a file system keeps no ACLs,
 * the permission bits stand in for them in both directions.
 */
#include "platform/Security.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"

#include <acl/libacl.h>
#include <sys/acl.h>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {

namespace {

// Owns one libacl object and frees it when the scope ends, on the early error returns too. Copying
// is deleted because two holders would free the same object twice.
struct AclHolder {
    acl_t acl = nullptr;
    explicit AclHolder(acl_t a) : acl(a) {}
    ~AclHolder() {
        if (acl) acl_free(acl);
    }
    AclHolder(const AclHolder&) = delete;
    AclHolder& operator=(const AclHolder&) = delete;
};

// Returns false so that a caller can report and leave in one statement. errno is read as an
// argument, before the body makes a call that could change it.
bool failWith(int err, const QByteArray& path) {
    setLastErrorForPath(err, path);
    return false;
}

bool isUnsupported(int err) {
    return err == ENOTSUP || err == EOPNOTSUPP;
}

// Copies a libacl ACL into plain entries in libacl's order. On false, the list may hold the
// entries read so far, so callers must discard it.
bool entriesFromAcl(acl_t acl, std::vector<AclEntry>& out) {
    out.clear();
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY;; which = ACL_NEXT_ENTRY) {
        // The result is 1 for an entry, 0 after the last one and negative on an error, so an ACL
        // without entries ends here with an empty list and success.
        const int rc = acl_get_entry(acl, which, &entry);
        if (rc < 0) return false;
        if (rc == 0) break;
        acl_tag_t tag;
        acl_permset_t perms;
        if (acl_get_tag_type(entry, &tag) != 0 || acl_get_permset(entry, &perms) != 0) return false;
        AclEntry e;
        e.tag = AclTag(tag);
        if (tag == ACL_USER || tag == ACL_GROUP) {
            // libacl hands out an allocated copy of the id, which has to be freed here. Entries
            // other than named users and groups carry no qualifier and keep id 0.
            void* q = acl_get_qualifier(entry);
            if (!q) return false;
            e.id = tag == ACL_USER ? std::uint32_t(*static_cast<uid_t*>(q))
                                   : std::uint32_t(*static_cast<gid_t*>(q));
            acl_free(q);
        }
        if (acl_get_perm(perms, ACL_READ) == 1) e.perms |= ACL_PERM_READ;
        if (acl_get_perm(perms, ACL_WRITE) == 1) e.perms |= ACL_PERM_WRITE;
        if (acl_get_perm(perms, ACL_EXECUTE) == 1) e.perms |= ACL_PERM_EXECUTE;
        out.push_back(e);
    }
    return true;
}

// A libacl ACL of the entries, with a mask added when named entries need
// one; nullptr with errno set when it cannot be built or is not well formed.
acl_t aclFromEntries(const std::vector<AclEntry>& entries) {
    // The extra slot leaves room for the mask that acl_calc_mask may add further down.
    acl_t acl = acl_init(int(entries.size()) + 1);
    if (!acl) return nullptr;
    bool named = false, hasMask = false;
    for (const AclEntry& e : entries) {
        acl_entry_t entry;
        acl_permset_t perms;
        // Creating an entry may move the whole ACL, which is why its address is passed. The entry
        // and permission handles are therefore fetched anew in each round and not kept.
        if (acl_create_entry(&acl, &entry) != 0 || acl_set_tag_type(entry, acl_tag_t(e.tag)) != 0 ||
            acl_get_permset(entry, &perms) != 0 || acl_clear_perms(perms) != 0) {
            acl_free(acl);
            return nullptr;
        }
        if (e.tag == AclTag::User || e.tag == AclTag::Group) {
            named = true;
            const id_t id = e.id;
            if (acl_set_qualifier(entry, &id) != 0) {
                acl_free(acl);
                return nullptr;
            }
        }
        if (e.tag == AclTag::Mask) hasMask = true;
        if (e.perms & ACL_PERM_READ) acl_add_perm(perms, ACL_READ);
        if (e.perms & ACL_PERM_WRITE) acl_add_perm(perms, ACL_WRITE);
        if (e.perms & ACL_PERM_EXECUTE) acl_add_perm(perms, ACL_EXECUTE);
        acl_set_permset(entry, perms);
    }
    // The computed mask is the union of the named entries and the owning group: a named user with
    // 6 and an owning group with 4 give a mask of 6. A mask supplied by the caller stays as it is,
    // even if it limits those entries.
    if (named && !hasMask && acl_calc_mask(&acl) != 0) {
        acl_free(acl);
        return nullptr;
    }
    // Rejects a missing owner, group or other entry as well as duplicates. errno is set after the
    // free so that the free cannot replace it.
    if (acl_valid(acl) != 0) {
        acl_free(acl);
        errno = EINVAL;
        return nullptr;
    }
    return acl;
}

// Returns the permissions of the first entry with this tag, or 0 when there is none. This suits
// the tags that occur once in an ACL, not named users or groups.
std::uint32_t permsOf(const std::vector<AclEntry>& acl, AclTag tag) {
    for (const AclEntry& e : acl)
        if (e.tag == tag) return e.perms;
    return 0;
}

// The permission bits that a minimal ACL stands for.
mode_t modeFromMinimalAcl(const std::vector<AclEntry>& acl) {
    // Owner 6, group 4 and other 4 give 0600 | 0040 | 0004 = 0644.
    return mode_t((permsOf(acl, AclTag::UserObj) << 6) | (permsOf(acl, AclTag::GroupObj) << 3) |
                  permsOf(acl, AclTag::Other));
}

// Expects the item's mode as it is now, because the chmod fallback takes the set-id and sticky
// bits from it.
bool writeAccessAcl(const QByteArray& p, const std::vector<AclEntry>& access, mode_t currentMode) {
    AclHolder acl(aclFromEntries(access));
    if (!acl.acl) return failWith(errno, p);
    if (acl_set_file(p.constData(), ACL_TYPE_ACCESS, acl.acl) == 0) return true;
    // Saved at once, since this is the error reported when the fallback does not apply.
    const int err = errno;
    // Without ACL support the permission bits still carry a minimal ACL.
    if (isUnsupported(err) && isMinimalAcl(access)) {
        // An ACL has no place for the set-id and sticky bits, so they are carried over: mode 02755
        // with the entries 6, 4, 0 becomes 02640.
        if (::chmod(p.constData(), (currentMode & 07000) | modeFromMinimalAcl(access)) == 0) return true;
        return failWith(errno, p);
    }
    return failWith(err, p);
}

// An empty list means "remove the default ACL", and a folder that has none already counts as
// success.
bool writeDefaultAcl(const QByteArray& p, const std::vector<AclEntry>& defaults) {
    if (defaults.empty()) {
        if (acl_delete_def_file(p.constData()) == 0) return true;
        // Nothing to remove where the file system keeps no ACLs.
        if (isUnsupported(errno) || errno == ENODATA) return true;
        return failWith(errno, p);
    }
    AclHolder acl(aclFromEntries(defaults));
    if (!acl.acl) return failWith(errno, p);
    if (acl_set_file(p.constData(), ACL_TYPE_DEFAULT, acl.acl) == 0) return true;
    return failWith(errno, p);
}

} // namespace

// Mode 0750 gives the entries 7, 5 and 0. The file type and set-id bits are masked away, so a full
// st_mode may be passed.
std::vector<AclEntry> aclFromMode(std::uint32_t mode) {
    return {{AclTag::UserObj, 0, (mode >> 6) & 7},
            {AclTag::GroupObj, 0, (mode >> 3) & 7},
            {AclTag::Other, 0, mode & 7}};
}

// Looks at the number and kind of entries, not at whether they differ. In writeAccessAcl,
// aclFromEntries has refused duplicates before this is asked.
bool isMinimalAcl(const std::vector<AclEntry>& acl) {
    if (acl.size() != 3) return false;
    return std::all_of(acl.begin(), acl.end(), [](const AclEntry& e) {
        return e.tag == AclTag::UserObj || e.tag == AclTag::GroupObj || e.tag == AclTag::Other;
    });
}

bool readSecurity(const QString& path, SecurityDescriptor& out) {
    QByteArray p;
    if (!encodePath(path, p)) return false;
    struct stat st;
    // stat follows links, as do the ACL calls below, so all parts describe the link's target.
    if (::stat(p.constData(), &st) != 0) return failWith(errno, p);
    SecurityDescriptor d;
    d.uid = st.st_uid;
    d.gid = st.st_gid;
    d.mode = st.st_mode;
    d.isDirectory = S_ISDIR(st.st_mode);
    {
        AclHolder acl(acl_get_file(p.constData(), ACL_TYPE_ACCESS));
        if (acl.acl) {
            // EINVAL stands in when errno is 0, so that a failure is not reported with the code
            // for success.
            if (!entriesFromAcl(acl.acl, d.access)) return failWith(errno ? errno : EINVAL, p);
        } else if (isUnsupported(errno)) {
            d.access = aclFromMode(st.st_mode);
        } else {
            return failWith(errno, p);
        }
    }
    if (d.isDirectory) {
        AclHolder acl(acl_get_file(p.constData(), ACL_TYPE_DEFAULT));
        // A folder without a default ACL yields an ACL with no entries rather than an error, so
        // defaults simply stays empty.
        if (acl.acl) {
            if (!entriesFromAcl(acl.acl, d.defaults)) return failWith(errno ? errno : EINVAL, p);
        } else if (!isUnsupported(errno)) {
            return failWith(errno, p);
        }
    }
    out = std::move(d);
    return true;
}

bool readSecurityFd(int fd, SecurityDescriptor& out) {
    const auto failed = [](int err) {
        setLastErrorFromErrno(err);
        return false;
    };
    struct stat st;
    // A number that is no open descriptor already fails here, so EBADF from the ACL call below
    // points to an O_PATH descriptor.
    if (::fstat(fd, &st) != 0) return failed(errno);
    SecurityDescriptor d;
    d.uid = st.st_uid;
    d.gid = st.st_gid;
    d.mode = st.st_mode;
    d.isDirectory = S_ISDIR(st.st_mode);
    {
        // The access ACL comes from the descriptor's own extended attribute;
        // a descriptor that only holds the item (O_PATH) has no attribute
        // calls, and its entry in /proc names that same item.
        AclHolder acl(acl_get_fd(fd));
        // The retry sets errno again on failure, and the branches below judge that newer value.
        if (!acl.acl && errno == EBADF) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
            acl.acl = acl_get_file(self.constData(), ACL_TYPE_ACCESS);
        }
        if (acl.acl) {
            if (!entriesFromAcl(acl.acl, d.access)) return failed(errno ? errno : EINVAL);
        } else if (isUnsupported(errno)) {
            d.access = aclFromMode(st.st_mode);
        } else {
            return failed(errno);
        }
    }
    if (d.isDirectory) {
        // A default ACL has no descriptor call: the descriptor's own entry
        // in /proc names the same folder, never a path walked again.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        AclHolder acl(acl_get_file(self.constData(), ACL_TYPE_DEFAULT));
        if (acl.acl) {
            if (!entriesFromAcl(acl.acl, d.defaults)) return failed(errno ? errno : EINVAL);
        } else if (!isUnsupported(errno)) {
            return failed(errno);
        }
    }
    out = std::move(d);
    return true;
}

namespace {

bool writeSecurityBy(const QByteArray& p, const SecurityDescriptor& security, std::uint32_t parts) {
    struct stat st;
    if (::stat(p.constData(), &st) != 0) return failWith(errno, p);
    if (parts & (SECURITY_OWNER | SECURITY_GROUP)) {
        // An id of -1 tells chown to leave that side alone, so owner and group can be written
        // separately.
        const uid_t uid = (parts & SECURITY_OWNER) ? uid_t(security.uid) : uid_t(-1);
        const gid_t gid = (parts & SECURITY_GROUP) ? gid_t(security.gid) : gid_t(-1);
        // When nothing would change, chown is skipped: it could be denied for lack of rights or
        // clear set-id bits for no gain.
        if ((uid != uid_t(-1) && uid != st.st_uid) || (gid != gid_t(-1) && gid != st.st_gid)) {
            if (::chown(p.constData(), uid, gid) != 0) {
                const int err = errno;
                // A missing right gets its own code here, so that callers can tell it from the
                // errors that failWith reports for the path.
                if (err == EPERM) {
                    setLastErrorFromErrno(err);
                    setLastError(ERROR_PRIVILEGE_NOT_HELD);
                    return false;
                }
                return failWith(err, p);
            }
            // chown may have cleared set-id bits.
            if (::stat(p.constData(), &st) != 0) return failWith(errno, p);
        }
    }
    if (parts & SECURITY_ACL) {
        if (!writeAccessAcl(p, security.access, st.st_mode)) return false;
        // For anything but a folder the default entries are ignored, not treated as an error.
        if (S_ISDIR(st.st_mode) && !writeDefaultAcl(p, security.defaults)) return false;
    }
    setLastError(ERROR_SUCCESS);
    return true;
}

} // namespace

bool writeSecurity(const QString& path, const SecurityDescriptor& security, std::uint32_t parts) {
    QByteArray p;
    if (!encodePath(path, p)) return false;
    return writeSecurityBy(p, security, parts);
}

bool writeSecurityFd(int fd, const SecurityDescriptor& security, std::uint32_t parts) {
    if (fd < 0) {
        setLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // ACLs and an O_PATH descriptor have no descriptor calls in common: the
    // descriptor's own entry in /proc names the same item, never a path
    // walked again.
    return writeSecurityBy("/proc/self/fd/" + QByteArray::number(fd), security, parts);
}

bool aclSupport(const QString& path, bool& supported) {
    // Two answers are kept apart: true with supported still false means the file system said no,
    // while a false return means that it could not be asked.
    supported = false;
    QByteArray p;
    if (!encodePath(path, p)) return false;
    // Asking for the size of the access ACL changes nothing: a file system
    // that keeps ACLs answers with it or with "none set", one that does not
    // says that it cannot.
    if (::getxattr(p.constData(), "system.posix_acl_access", nullptr, 0) >= 0 || errno == ENODATA) {
        supported = true;
        return true;
    }
    if (isUnsupported(errno)) return true;
    return failWith(errno, p);
}

} // namespace platform
