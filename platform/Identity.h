#pragma once
// Who the process runs as, and the accounts another process may be started
// as. Nothing here changes the identity of this process: a profile that
// names another account runs in a process started as that account
// (platform/AccountProcess.h), and only a process that runs as root may start
// one.
#include <QString>

#include <sys/types.h>
#include <vector>

namespace platform {

// The name of the effective user of the process; its number as text when
// the account has no name.
QString effectiveUserName();
// The same for the real user, who started the process.
QString realUserName();
// True when a set-user-id start made the real and the effective user differ.
bool realUserDiffers();

// An account of this machine, as a process that takes its identity needs it.
struct AccountIdentity {
    QString name;
    uid_t uid = 0;
    gid_t gid = 0;
    // Every group the account belongs to, its own group first (what
    // initgroups would give it).
    std::vector<gid_t> groups;
    QString home, shell;
};

// Looks an account up by its name. False with the last error 1332 when this
// machine has no such account, or with the lookup's own error.
bool lookupAccountIdentity(const QString& name, AccountIdentity& out);
// The effective user id of the process.
uid_t effectiveUserId();
// This process may start others under any account's identity: it runs as
// root.
bool mayTakeOtherIdentity();

} // namespace platform
