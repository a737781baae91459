#include "platform/Accounts.h"
#include "platform/ErrorCodes.h"
#include "platform/Volumes.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Accounts, SidLayout) {
    const QByteArray everyone = everyoneSid();
    EXPECT_EQ(sidToString(everyone), "S-1-1-0");
    EXPECT_EQ(sidLength(everyone), 12);
    EXPECT_EQ(sidToString(userSid(1000)), "S-1-22-1-1000");
    EXPECT_EQ(sidToString(groupSid(65534)), "S-1-22-2-65534");
    EXPECT_EQ(sidLength(userSid(0)), 16);
    EXPECT_FALSE(isValidSid(QByteArray("\x01\x02", 2)));
    EXPECT_EQ(sidLength(QByteArray()), 0);
    uid_t uid = 1;
    gid_t gid = 1;
    EXPECT_TRUE(sidToUid(userSid(42), uid));
    EXPECT_EQ(uid, 42u);
    EXPECT_FALSE(sidToGid(userSid(42), gid));
    EXPECT_TRUE(sidToGid(groupSid(7), gid));
    EXPECT_EQ(gid, 7u);
}

TEST(Accounts, LookupByNameAndBack) {
    QByteArray sid;
    QString domain, name;
    ASSERT_TRUE(lookupAccountName("nobody", sid, domain));
    EXPECT_EQ(sid, userSid(65534));
    EXPECT_EQ(domain, hostName());
    ASSERT_TRUE(lookupAccountSid(sid, name, domain));
    EXPECT_EQ(name, "nobody");
    // This machine's domain is accepted; a group is found when no user is.
    EXPECT_TRUE(lookupAccountName(hostName() + "\\root", sid, domain));
    EXPECT_EQ(sid, userSid(0));
    EXPECT_TRUE(lookupAccountName("nogroup", sid, domain));
    EXPECT_EQ(sid, groupSid(65534));

    setLastError(0);
    EXPECT_FALSE(lookupAccountName("no-such-user-tmx", sid, domain));
    EXPECT_EQ(lastError(), ERROR_NONE_MAPPED);
    EXPECT_FALSE(lookupAccountName("OTHERDOMAIN\\root", sid, domain));
    EXPECT_FALSE(lookupAccountSid(userSid(4000000000u), name, domain));
    EXPECT_EQ(lastError(), ERROR_NONE_MAPPED);
}

TEST(Accounts, RightsAreKeptInTheMachineStore) {
    const QByteArray sid = userSid(65534);
    EXPECT_FALSE(accountHasRight(sid, "SeServiceLogonRight"));
    EXPECT_TRUE(addAccountRight(sid, "SeServiceLogonRight"));
    EXPECT_TRUE(addAccountRight(sid, "SeServiceLogonRight"));
    EXPECT_TRUE(accountHasRight(sid, "SeServiceLogonRight"));
    EXPECT_FALSE(accountHasRight(userSid(0), "SeServiceLogonRight"));
    EXPECT_TRUE(removeAccountRight(sid, "SeServiceLogonRight"));
    EXPECT_FALSE(accountHasRight(sid, "SeServiceLogonRight"));
    EXPECT_TRUE(removeAccountRight(userSid(0), "SeServiceLogonRight"));
}
