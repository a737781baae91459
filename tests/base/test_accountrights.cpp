/*
 * Checks how accounts are looked up by name and how a logon right is granted and taken away,
 * against the real accounts of this machine. The tests expect an account "nobody" with user id
 * 65534. A failed lookup leaves its code in LastLookupError, while a failed grant is read through
 * platform::lastError().
 */
#include "base/KrSecurityUtils.h"
#include "base/RunLogHook.h"
#include "base/cmpComputerAccessRights.h"
#include "platform/Accounts.h"
#include "platform/ErrorCodes.h"
#include "platform/Volumes.h"

#include <gtest/gtest.h>

using namespace KrSecurityUtils;

namespace {
QList<QByteArray> logged;
const RunLogHook::TRunLogWriter collect = [](const QByteArray& line) { logged << line; };
} // namespace

TEST(AccountSid, ByNameWithAndWithoutDomain) {
    EXPECT_EQ(GetAccountSid("", "nobody", ""), platform::userSid(65534));
    EXPECT_EQ(GetAccountSid(platform::hostName(), "nobody", ""), platform::userSid(65534));
    EXPECT_EQ(GetAccountSid("", "nobody", "//" + platform::hostName()), platform::userSid(65534));

    // Cleared first, so that the code checked below can only come from the lookup that fails next.
    LastLookupError = 0;
    EXPECT_TRUE(GetAccountSid("", "no-such-user-tmx", "").isEmpty());
    EXPECT_EQ(LastLookupError, platform::ERROR_NONE_MAPPED);
    // The account exists here, but a foreign server name fails with a code of its own.
    EXPECT_TRUE(GetAccountSid("", "nobody", "//other-host-tmx").isEmpty());
    EXPECT_EQ(LastLookupError, platform::ERROR_BAD_NETPATH);
}

TEST(AccountSid, LogLineOnlyWithLogSecurity) {
    logged.clear();
    GetAccountSid("", "nobody", "");
    EXPECT_TRUE(logged.isEmpty()) << "no run log is open";
    // Switch on, but no scope open yet. With the scope opened below while the switch is off, this
    // shows that either one alone logs nothing.
    LogSecurity.store(true);
    GetAccountSid("", "nobody", "");
    LogSecurity.store(false);
    RunLogHook::TRunLogScope scope(collect);
    GetAccountSid("", "nobody", "");
    EXPECT_TRUE(logged.isEmpty());
    LogSecurity.store(true);
    LastLookupError = 0;
    GetAccountSid("", "nobody", "");
    // 1332 in the expected line is ERROR_NONE_MAPPED, and the domain is put before the name with a
    // backslash.
    GetAccountSid("DOM", "no-such-user-tmx", "");
    LogSecurity.store(false);
    EXPECT_EQ(logged, (QList<QByteArray>{"Looking for nobody, OK=TRUE result code=0",
                                         "Looking for DOM\\no-such-user-tmx, OK=FALSE result code=1332"}));
}

TEST(LogonRight, GrantedForExistingAccountsOnly) {
    EXPECT_TRUE(GrantServiceLogonRight("", "nobody"));
    EXPECT_TRUE(GrantServiceLogonRight("", "nobody")) << "granting a held right succeeds";
    EXPECT_TRUE(platform::accountHasRight(platform::userSid(65534), "SeServiceLogonRight"));

    EXPECT_FALSE(GrantServiceLogonRight("", "no-such-user-tmx"));
    EXPECT_EQ(platform::lastError(), platform::ERROR_NONE_MAPPED);
    EXPECT_FALSE(GrantServiceLogonRight("//other-host-tmx", "nobody"));
    EXPECT_EQ(platform::lastError(), platform::ERROR_BAD_NETPATH);

    cmpComputerAccessRights::TComputerAccessRights rights;
    // True removes the right, which also undoes the grant made above.
    rights.SetAccountRight("", "nobody", "SeServiceLogonRight", true);
    EXPECT_FALSE(platform::accountHasRight(platform::userSid(65534), "SeServiceLogonRight"));
    try {
        rights.SetAccountRight("", "no-such-user-tmx", "SeServiceLogonRight", false);
        // Reached only if the call returned without throwing.
        ADD_FAILURE() << "no exception";
    } catch (const cmpComputerAccessRights::EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), platform::ERROR_NONE_MAPPED);
    }
}
