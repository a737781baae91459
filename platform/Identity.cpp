#include "platform/Identity.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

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

} // namespace platform
