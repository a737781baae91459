/*
 * Answers who the process runs as and looks up accounts in the system's user and group databases.
 * The two name functions share accountName, which falls back to the number when no name is found;
 * lookupAccountIdentity fills a whole AccountIdentity from one name. Results are not cached.
 */
#include "platform/Identity.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace platform {

namespace {

QString accountName(uid_t uid) {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
        return QString::fromUtf8(found->pw_name);
    return QString::number(uid);
}

} // namespace

QString effectiveUserName() {
    return accountName(::geteuid());
}

QString realUserName() {
    return accountName(::getuid());
}

bool realUserDiffers() {
    return ::getuid() != ::geteuid();
}

bool lookupAccountIdentity(const QString& name, AccountIdentity& out) {
    out = AccountIdentity{};
    const QByteArray bytes = encodeFileName(name);
    if (bytes.isEmpty() || bytes.contains('\0')) {
        setLastError(ERROR_NONE_MAPPED);
        return false;
    }
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    int rc;
    // The buffer doubles from 16 KiB while the entry does not fit; the try at 1 MiB is the last.
    // The entry's strings lie in buf, which must stay unchanged until they are copied below.
    while ((rc = ::getpwnam_r(bytes.constData(), &pw, buf.data(), buf.size(), &found)) == ERANGE &&
           buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    if (rc != 0) {
        setLastErrorFromErrno(rc);
        return false;
    }
    if (!found) {
        setLastError(ERROR_NONE_MAPPED);
        return false;
    }
    out.name = decodeFileName(QByteArray(found->pw_name));
    out.uid = found->pw_uid;
    out.gid = found->pw_gid;
    out.home = decodeFileName(QByteArray(found->pw_dir ? found->pw_dir : ""));
    out.shell = decodeFileName(QByteArray(found->pw_shell ? found->pw_shell : ""));
    // The group database may list more groups than a first guess holds.
    int count = 32;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    while (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        // getgrouplist normally leaves the needed number in count, so 40 groups fail once at 32
        // and fit on the next call; doubling covers a count that was not raised.
        if (count <= int(groups.size())) count = int(groups.size()) * 2;
        groups.resize(std::size_t(count));
    }
    groups.resize(std::size_t(count));
    out.groups = groups;
    return true;
}

uid_t effectiveUserId() {
    return ::geteuid();
}

bool mayTakeOtherIdentity() {
    return ::geteuid() == 0;
}

} // namespace platform
