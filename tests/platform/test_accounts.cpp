/*
 * Checks how Unix users and groups appear as Windows-style security identifiers (SIDs), how names
 * are looked up in both directions, and how rights are recorded for an account. userSid() and
 * groupSid() supply the values that lookups are compared with. Failed lookups return false and
 * leave their reason in a shared last error, which is set to 0 beforehand in places so that an
 * older code cannot pass for a new one. The rights test changes stored machine state step by step
 * and needs to start without recorded rights. The system must have nobody and nogroup with id
 * 65534.
 */
#include "platform/Accounts.h"
#include "platform/ErrorCodes.h"
#include "platform/Locations.h"
#include "platform/MachineRecord.h"
#include "platform/Registry.h"
#include "platform/Volumes.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace platform;

TEST(Accounts, SidLayout) {
    const QByteArray everyone = everyoneSid();
    EXPECT_EQ(sidToString(everyone), "S-1-1-0");
    // A SID has 8 bytes of header and 4 for each number after the authority: S-1-1-0 has one,
    // which gives 12, and a user's S-1-22-1-0 has two, which gives 16.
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
    // The number alone is not enough: a user's SID is refused as a group, because 22-1 marks users
    // and 22-2 groups.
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
    // 4000000000 is beyond a signed 32-bit number but still a possible uid; the test relies on no
    // account having it.
    EXPECT_FALSE(lookupAccountSid(userSid(4000000000u), name, domain));
    EXPECT_EQ(lastError(), ERROR_NONE_MAPPED);
}

TEST(Accounts, RightsAreKeptWhereEveryAccountCanReadThem) {
    const QByteArray sid = userSid(65534);
    EXPECT_FALSE(accountHasRight(sid, "SeServiceLogonRight"));
    EXPECT_TRUE(addAccountRight(sid, "SeServiceLogonRight"));
    // Adding a right twice succeeds, yet the record compared below holds it only once.
    EXPECT_TRUE(addAccountRight(sid, "SeServiceLogonRight"));
    EXPECT_TRUE(addAccountRight(userSid(1000), "SeServiceLogonRight"));
    EXPECT_TRUE(accountHasRight(sid, "SeServiceLogonRight"));
    EXPECT_FALSE(accountHasRight(sid, "SeBackupPrivilege"));
    EXPECT_FALSE(accountHasRight(userSid(0), "SeServiceLogonRight"));
    // Readable by all, changed by its owner alone, one line per right.
    const QString record = machineRecordPath("accountrights");
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The whole content is compared, so any other right on the machine would fail this. The lines
    // do not follow the order of adding: 1000 was added last and stands first.
    EXPECT_EQ(file.readAll(), "S-1-22-1-1000 SeServiceLogonRight\nS-1-22-1-65534 SeServiceLogonRight\n");
    file.close();
    struct stat st {};
    ASSERT_EQ(::stat(record.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(::stat(machineDir().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0555, 0555u);

    EXPECT_TRUE(removeAccountRight(sid, "SeServiceLogonRight"));
    EXPECT_FALSE(accountHasRight(sid, "SeServiceLogonRight"));
    EXPECT_TRUE(accountHasRight(userSid(1000), "SeServiceLogonRight"));
    // Removing a right the account never had counts as success.
    EXPECT_TRUE(removeAccountRight(userSid(0), "SeServiceLogonRight"));

    // A right an older version kept in the machine key store counts until
    // it is removed.
    {
        RegistryKey key;
        ASSERT_TRUE(key.open(RegRoot::LocalMachine, "Security\\AccountRights\\S-1-22-1-65534", true));
        ASSERT_TRUE(key.writeInteger("SeServiceLogonRight", 1));
    }
    EXPECT_TRUE(accountHasRight(sid, "SeServiceLogonRight"));
    // Must clear the old key as well as the record, or the right would still be found by the next
    // check.
    EXPECT_TRUE(removeAccountRight(sid, "SeServiceLogonRight"));
    EXPECT_FALSE(accountHasRight(sid, "SeServiceLogonRight"));

    // A record that another account could have written grants nothing.
    ASSERT_EQ(::chmod(record.toLocal8Bit().constData(), 0666), 0);
    EXPECT_FALSE(accountHasRight(userSid(1000), "SeServiceLogonRight"));
    // Adding is refused too: rewriting the record would carry on lines that another account may
    // have put there.
    EXPECT_FALSE(addAccountRight(sid, "SeServiceLogonRight"));
    ASSERT_EQ(::chmod(record.toLocal8Bit().constData(), 0644), 0);
    // Only the mode was at fault. The content was left alone, so the right counts again once the
    // mode is restored.
    EXPECT_TRUE(accountHasRight(userSid(1000), "SeServiceLogonRight"));
    // A space separates the SID from the right in a record line, so a right containing one could
    // not be read back.
    EXPECT_FALSE(addAccountRight(sid, "Two words"));
}

// What another computer answers to "getent passwd|group" is taken only in its
// exact form: anything else could smuggle in a wrong id.
TEST(Accounts, AccountRecordsAreReadStrictly) {
    struct Case {
        const char* output;
        bool group;
        bool ok;
        const char* name;
        std::uint32_t id;
    };
    // A user record has seven fields and a group record four, so each is refused when read as the
    // other. The largest id accepted is 4294967294: one more is the value -1 takes as an unsigned
    // 32-bit id, which system calls such as chown read as no id at all.
    const Case cases[] = {
        {"alice:x:1005:1005:Alice A.,,,:/home/alice:/bin/bash\n", false, true, "alice", 1005},
        {"root:x:0:0:root:/root:/bin/bash\n", false, true, "root", 0},
        {"staff:x:50:alice,bob\n", true, true, "staff", 50},
        {"nogroup:x:4294967294:\n", true, true, "nogroup", 4294967294u},
        // the other database's shape
        {"staff:x:50:alice\n", false, false, "", 0},
        {"alice:x:1005:1005::/home/alice:/bin/sh\n", true, false, "", 0},
        // not exactly one terminated record
        {"", false, false, "", 0},
        {"alice:x:1005:1005::/home/alice:/bin/sh", false, false, "", 0},
        {"alice:x:1005:1005::/h:/bin/sh\nbob:x:1006:1006::/h:/bin/sh\n", false, false, "", 0},
        {"alice:x:1005:1005::/h:/bin/sh\r\n", false, false, "", 0},
        {"\nalice:x:1005:1005::/h:/bin/sh\n", false, false, "", 0},
        // ids that are no plain decimal number of an account
        {"alice:x::1005::/h:/bin/sh\n", false, false, "", 0},
        {"alice:x:-1:1005::/h:/bin/sh\n", false, false, "", 0},
        {"alice:x: 1005:1005::/h:/bin/sh\n", false, false, "", 0},
        {"alice:x:0x10:1005::/h:/bin/sh\n", false, false, "", 0},
        {"alice:x:01005:1005::/h:/bin/sh\n", false, false, "", 0},
        {"alice:x:4294967295:1005::/h:/bin/sh\n", false, false, "", 0},
        {"alice:x:99999999999:1005::/h:/bin/sh\n", false, false, "", 0},
        // no name, or one with a control character
        {":x:1005:1005::/h:/bin/sh\n", false, false, "", 0},
        {"al\tice:x:1005:1005::/h:/bin/sh\n", false, false, "", 0},
    };
    for (const Case& c : cases) {
        // Filled beforehand to show that a refused record leaves both results untouched.
        QByteArray name = "untouched";
        std::uint32_t id = 7;
        EXPECT_EQ(parseAccountRecord(QByteArray(c.output), c.group, name, id), c.ok) << c.output;
        if (c.ok) {
            EXPECT_EQ(name, QByteArray(c.name)) << c.output;
            EXPECT_EQ(id, c.id) << c.output;
        } else {
            EXPECT_EQ(name, "untouched") << c.output;
            EXPECT_EQ(id, 7u) << c.output;
        }
    }
    // A NUL inside the record.
    QByteArray name;
    std::uint32_t id = 0;
    // The length is given because a QByteArray made from the bare literal would end at the NUL and
    // hold only "al", which is refused for lacking a line end and would prove nothing about the
    // NUL.
    EXPECT_FALSE(parseAccountRecord(QByteArray("al\0ce:x:1:1::/h:/bin/sh\n", 24), false, name, id));
}

TEST(Accounts, LookupOnAComputerByKind) {
    QByteArray sid;
    QString domain;
    // This computer, under each of its names, answers from its own tables.
    for (const QString& computer : {QString(), QStringLiteral("localhost"), "//" + hostName()}) {
        ASSERT_TRUE(lookupAccountNameOn(computer, "nogroup", sid, domain)) << computer.toStdString();
        EXPECT_EQ(sid, groupSid(65534));
        ASSERT_TRUE(lookupAccountNameOn(computer, "root", sid, domain, AccountKind::Group));
        EXPECT_EQ(sid, groupSid(0)) << "the group, although a user has the same name";
        ASSERT_TRUE(lookupAccountNameOn(computer, hostName() + "\\root", sid, domain, AccountKind::User));
        EXPECT_EQ(sid, userSid(0));
        EXPECT_EQ(domain, hostName());
        setLastError(0);
        // The same name was found above without a kind; asking for a user must not fall back to
        // the group.
        EXPECT_FALSE(lookupAccountNameOn(computer, "nogroup", sid, domain, AccountKind::User));
        EXPECT_EQ(lastError(), ERROR_NONE_MAPPED);
    }
    // Names no account can have are not asked for on another computer.
    for (const QString& name :
         {QString(), QStringLiteral("a:b"), QStringLiteral("a\nb"), QStringLiteral("\x01")}) {
        setLastError(0);
        // A colon separates the fields of an account record and a line break ends it. The host
        // does not exist, so the plain "not mapped" error and the empty message show that the name
        // was turned down before the host was contacted.
        EXPECT_FALSE(lookupAccountNameOn("no-such-host-tmx.invalid", name, sid, domain));
        EXPECT_EQ(lastError(), ERROR_NONE_MAPPED);
        EXPECT_TRUE(lastAccountLookupMessage().isEmpty());
    }
    // Everyone has the same fixed SID on every computer, so the lookup succeeds although this host
    // cannot be reached.
    EXPECT_TRUE(lookupAccountNameOn("no-such-host-tmx.invalid", "Everyone", sid, domain));
    EXPECT_EQ(sid, everyoneSid());
}
