// Accounts of another computer: this machine reached through a real sshd and
// an account of its own, whose "getent" answers there. Copied security is
// translated by name into the ids of the computer that holds the
// destination; which computer holds a path comes from a mount-table fixture
// (real cifs, nfs or sshfs mounts cannot be made here), its server names
// reaching the sshd through a Host entry of the ssh configuration.
#include "base/KrFileSecurity.h"
#include "base/KrSecurityUtils.h"
#include "base/KrutilsDrives.h"
#include "base/RunLogHook.h"
#include "base/cmpComputerAccessRights.h"
#include "platform/Accounts.h"
#include "platform/ErrorCodes.h"
#include "platform/RemoteComputer.h"
#include "platform/Volumes.h"
#include "tests/support/Privileges.h"
#include "tests/support/SshComputer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace KrFileSecurity;

namespace {

// No account has these ids, here or there.
constexpr uid_t kNoAccount = 4000001;

QList<QByteArray> logged;
const RunLogHook::TRunLogWriter collect = [](const QByteArray& line) { logged << line; };

QByteArray loggedText() {
    return logged.join('\n');
}

// A computer name that reaches nothing at once: a port nobody listens on.
QString closedPortComputer() {
    return QStringLiteral("tmx@127.0.0.1:1");
}

TAce allow(const TSid& sid, std::uint32_t mask) {
    TAce a;
    a.Mask = mask;
    a.Sid = sid;
    return a;
}

std::vector<TSid> sidsOf(const TAcl& acl) {
    std::vector<TSid> r;
    for (const TAce& a : acl)
        r.push_back(a.Sid);
    return r;
}

class AccountsThere : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_ROOT();
        QString error;
        ASSERT_TRUE(computer.Start(error)) << error.toStdString();
        const passwd* pw = ::getpwnam(computer.User.toLocal8Bit().constData());
        ASSERT_NE(pw, nullptr);
        uid = pw->pw_uid;
        gid = pw->pw_gid;
        ASSERT_EQ(::getpwuid(kNoAccount), nullptr);
        ASSERT_EQ(::getgrgid(kNoAccount), nullptr);
        platform::clearAccountLookupCache();
        logged.clear();
    }
    void TearDown() override {
        platform::closeRemoteConnections();
        platform::clearAccountLookupCache();
        platform::setMountInfoFile(QString());
        KrSecurityUtils::LogSecurity = false;
        computer.Stop();
    }

    sshtest::TSshComputer computer;
    uid_t uid = 0;
    gid_t gid = 0;
};

TEST_F(AccountsThere, ResolveByNameAndIdThere) {
    const QString there = computer.Dest;
    QByteArray sid;
    QString domain, name;
    ASSERT_TRUE(platform::lookupAccountNameOn(there, computer.User, sid, domain))
        << platform::lastAccountLookupMessage().toStdString();
    EXPECT_EQ(sid, platform::userSid(uid));
    EXPECT_EQ(domain, "127.0.0.1");
    // The computer's own name as a domain is dropped.
    ASSERT_TRUE(platform::lookupAccountNameOn(there, "127.0.0.1\\" + computer.User, sid, domain));
    EXPECT_EQ(sid, platform::userSid(uid));
    ASSERT_TRUE(
        platform::lookupAccountNameOn(there, computer.User, sid, domain, platform::AccountKind::Group));
    EXPECT_EQ(sid, platform::groupSid(gid)) << "the group of that name, not the user";
    ASSERT_TRUE(platform::lookupAccountNameOn("//" + there, "root", sid, domain));
    EXPECT_EQ(sid, platform::userSid(0));

    ASSERT_TRUE(platform::lookupAccountSidOn(there, platform::userSid(uid), name, domain));
    EXPECT_EQ(name, computer.User);
    EXPECT_EQ(domain, "127.0.0.1");
    name.clear();
    ASSERT_TRUE(platform::lookupAccountSidOn(there, platform::groupSid(gid), name, domain));
    EXPECT_EQ(name, computer.User);

    // Through the base library's look-up and the security unit's names.
    EXPECT_EQ(KrSecurityUtils::GetAccountSid("", computer.User, there), platform::userSid(uid));
    QString sidDomain, sidName;
    LookupSidName(platform::userSid(uid), there, sidDomain, sidName);
    EXPECT_EQ(sidName, computer.User);
    EXPECT_EQ(SidText(platform::userSid(uid), there),
              "127.0.0.1\\" + computer.User.toUtf8() + "  (valid=1, length=16)");

    // Unknown there: 1332, and no message (the computer did answer).
    struct Unknown {
        QString name;
        platform::AccountKind kind;
    };
    for (const Unknown& u :
         {Unknown{"no-such-user-tmx", platform::AccountKind::Any},
          // getent reads a number as an id: uid 0 is not an account named "0"
          Unknown{"0", platform::AccountKind::Any}, Unknown{"OTHERDOMAIN\\root", platform::AccountKind::Any},
          Unknown{"nogroup", platform::AccountKind::User}}) {
        platform::setLastError(0);
        EXPECT_FALSE(platform::lookupAccountNameOn(there, u.name, sid, domain, u.kind))
            << u.name.toStdString();
        EXPECT_EQ(platform::lastError(), platform::ERROR_NONE_MAPPED) << u.name.toStdString();
        EXPECT_TRUE(platform::lastAccountLookupMessage().isEmpty());
    }
    KrSecurityUtils::LastLookupError = 0;
    EXPECT_TRUE(KrSecurityUtils::GetAccountSid("", "no-such-user-tmx", there).isEmpty());
    EXPECT_EQ(KrSecurityUtils::LastLookupError, platform::ERROR_NONE_MAPPED);
    EXPECT_FALSE(platform::lookupAccountSidOn(there, platform::userSid(kNoAccount), name, domain));
    EXPECT_EQ(platform::lastError(), platform::ERROR_NONE_MAPPED);
    EXPECT_FALSE(platform::lookupAccountSidOn(there, platform::groupSid(kNoAccount), name, domain));
    EXPECT_EQ(platform::lastError(), platform::ERROR_NONE_MAPPED);
}

TEST_F(AccountsThere, HostileNamesRunNothing) {
    // Open to the account, so that a command run there by mistake leaves its mark.
    const QString markers = computer.Dir + "/markers";
    ASSERT_TRUE(QDir().mkpath(markers));
    ASSERT_EQ(::chmod(QFile::encodeName(markers).constData(), 0777), 0);
    const QString m = markers + "/m";
    const QStringList names = {
        "x; touch " + m,
        "$(touch " + m + ")",
        "`touch " + m + "`",
        "x' ; touch " + m + " ; '",
        "x\" ; touch " + m + " ; \"",
        "x | touch " + m,
        "x && touch " + m,
        "-s files passwd; touch " + m,
        "--help",
        "a b",
        "x\ntouch " + m,
        "*",
    };
    QByteArray sid;
    QString domain;
    for (const QString& name : names) {
        platform::setLastError(0);
        EXPECT_FALSE(platform::lookupAccountNameOn(computer.Dest, name, sid, domain)) << name.toStdString();
        EXPECT_EQ(platform::lastError(), platform::ERROR_NONE_MAPPED) << name.toStdString();
        EXPECT_TRUE(platform::lastAccountLookupMessage().isEmpty()) << name.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(m)) << "a name ran a command there";
    // The computer was really asked (a name only it knows is found).
    EXPECT_TRUE(platform::lookupAccountNameOn(computer.Dest, computer.User, sid, domain));
}

TEST_F(AccountsThere, ComputerNotReachedSaysWhyAndIsNotAskedAgainAtOnce) {
    QByteArray sid;
    QString domain, name;
    platform::setLastError(0);
    EXPECT_FALSE(platform::lookupAccountNameOn(closedPortComputer(), "root", sid, domain));
    EXPECT_EQ(platform::lastError(), platform::ERROR_BAD_NETPATH);
    const QString why = platform::lastAccountLookupMessage();
    EXPECT_TRUE(why.contains("127.0.0.1")) << why.toStdString();
    // Every further look-up there fails at once with the same reason.
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(
            platform::lookupAccountSidOn(closedPortComputer(), platform::userSid(uid_t(i)), name, domain));
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_EQ(platform::lastError(), platform::ERROR_BAD_NETPATH);
    EXPECT_EQ(platform::lastAccountLookupMessage(), why);

    KrSecurityUtils::LastLookupError = 0;
    EXPECT_TRUE(KrSecurityUtils::GetAccountSid("", "root", closedPortComputer()).isEmpty());
    EXPECT_EQ(KrSecurityUtils::LastLookupError, platform::ERROR_BAD_NETPATH);
    EXPECT_FALSE(KrSecurityUtils::GrantServiceLogonRight(closedPortComputer(), "root"));
    EXPECT_EQ(platform::lastError(), platform::ERROR_BAD_NETPATH);
}

TEST_F(AccountsThere, RightGoesToTheAccountOfTheSameNameHere) {
    EXPECT_TRUE(KrSecurityUtils::GrantServiceLogonRight(computer.Dest, computer.User));
    EXPECT_TRUE(platform::accountHasRight(platform::userSid(uid), "SeServiceLogonRight"));
    cmpComputerAccessRights::TComputerAccessRights rights;
    rights.SetAccountRight(computer.Dest.toUtf8(), computer.User.toUtf8(), "SeServiceLogonRight", true);
    EXPECT_FALSE(platform::accountHasRight(platform::userSid(uid), "SeServiceLogonRight"));
    try {
        rights.SetAccountRight(computer.Dest.toUtf8(), "no-such-user-tmx", "SeServiceLogonRight", false);
        ADD_FAILURE() << "no exception";
    } catch (const cmpComputerAccessRights::EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), platform::ERROR_NONE_MAPPED);
    }
}

// Destinations on the mounts of another computer get that computer's ids,
// found there by name; what has no account there is logged and left out.
TEST_F(AccountsThere, SecurityIsTranslatedForTheComputerOfTheDestination) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString base = QDir(tmp.path()).canonicalPath();
    for (const char* d : {"local", "cifs", "nfs", "sshfs", "dead"})
        ASSERT_TRUE(QDir().mkpath(base + "/" + d));

    // The servers of the mounts reach the sshd as "tmxpeer".
    QFile theirs(computer.Config);
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    const QString config = base + "/ssh_config";
    QFile mine(config);
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("Host tmxpeer\n    HostName 127.0.0.1\n    Port " + QByteArray::number(computer.Port) +
               "\n    User " + computer.User.toUtf8() + "\n\n" + theirs.readAll());
    mine.close();
    const QByteArray previousConfig = qgetenv("TMX_SSH_CONFIG");
    qputenv("TMX_SSH_CONFIG", config.toUtf8());

    QFile table(base + "/mountinfo");
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.write(("27 1 254:0 / / rw - ext4 /dev/vda rw\n"
                 "40 27 0:50 / " +
                 base +
                 "/cifs rw - cifs //tmxpeer/share rw,username=x\n"
                 "41 27 0:51 / " +
                 base +
                 "/nfs rw - nfs4 tmxpeer:/export rw\n"
                 "42 27 0:52 / " +
                 base + "/sshfs rw,nosuid,nodev - fuse.sshfs " + computer.User +
                 "@tmxpeer:/srv rw,user_id=0,group_id=0\n"
                 "43 27 0:53 / " +
                 base + "/dead rw - cifs //" + closedPortComputer() + "/share rw\n")
                    .toUtf8());
    table.close();
    platform::setMountInfoFile(table.fileName());

    const QString file = base + "/local/f";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    KrFileSecurityObject source;
    ASSERT_TRUE(ReadSecurity(source, file));
    ASSERT_EQ(source.Computer, Krutils::LocalComputerName);
    source.Owner = platform::userSid(uid);
    source.Group = platform::groupSid(gid);
    source.Dacl = TAcl{allow(CreatorOwnerSid(), 6),
                       allow(platform::userSid(uid), 4),
                       allow(platform::userSid(kNoAccount), 4),
                       allow(CreatorGroupSid(), 4),
                       allow(platform::groupSid(gid), 4),
                       allow(platform::groupSid(0), 4),
                       allow(platform::groupSid(kNoAccount), 4),
                       allow(MaskSid(), 6),
                       allow(EveryoneSid(), 4)};
    const std::vector<TSid> everything = sidsOf(*source.Dacl);

    const std::vector<TSid> known = {CreatorOwnerSid(),     platform::userSid(uid),
                                     CreatorGroupSid(),     platform::groupSid(gid),
                                     platform::groupSid(0), MaskSid(),
                                     EveryoneSid()};
    const std::vector<TSid> unnamed = {CreatorOwnerSid(), CreatorGroupSid(), MaskSid(), EveryoneSid()};
    struct Row {
        const char* target;
        QString computer; // as the "not translated" lines name it
        bool reached;
    };
    const Row rows[] = {
        {"cifs/sub/f", "tmxpeer", true},
        {"nfs/f", "tmxpeer", true},
        {"sshfs/f", computer.User + "@tmxpeer", true},
        {"dead/f", closedPortComputer(), false},
    };
    RunLogHook::TRunLogScope scope(collect);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target);
        platform::clearAccountLookupCache();
        logged.clear();
        KrFileSecurityObject obj = source;
        EXPECT_TRUE(TranslateSids(obj, base + "/" + row.target, ""));
        const QByteArray unknownLine =
            "Not translated SID \\  (valid=1, length=16) for PC " + row.computer.toUtf8();
        if (row.reached) {
            EXPECT_EQ(obj.Owner, platform::userSid(uid));
            EXPECT_EQ(obj.Group, platform::groupSid(gid));
            EXPECT_EQ(obj.InfoRead & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION),
                      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION);
            ASSERT_TRUE(obj.Dacl);
            EXPECT_EQ(sidsOf(*obj.Dacl), known);
            // The two ids without an account are reported, once each.
            EXPECT_EQ(loggedText().count(unknownLine), 2) << loggedText().toStdString();
        } else {
            // Nothing could be asked there: no id is written as it stands.
            EXPECT_FALSE(obj.Owner.has_value());
            EXPECT_FALSE(obj.Group.has_value());
            EXPECT_EQ(obj.InfoRead & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION), 0u);
            ASSERT_TRUE(obj.Dacl);
            EXPECT_EQ(sidsOf(*obj.Dacl), unnamed);
            EXPECT_TRUE(loggedText().contains("for PC " + row.computer.toUtf8()));
            EXPECT_TRUE(loggedText().contains("nimmt keine SSH-Verbindung an")) << loggedText().toStdString();
        }
    }

    // The translated record written to the destination carries the ids
    // found there (this machine stands in for the server's disk).
    {
        logged.clear();
        KrFileSecurityObject obj = source;
        obj.Dacl = TAcl{allow(CreatorOwnerSid(), 6), allow(CreatorGroupSid(), 4), allow(EveryoneSid(), 0)};
        const QString dest = base + "/nfs/written";
        QFile f(dest);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        TranslateSids(obj, dest, "");
        ASSERT_TRUE(WriteSecurity(
            obj, dest, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION))
            << loggedText().toStdString();
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(dest).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, uid);
        EXPECT_EQ(st.st_gid, gid);
    }

    // The other way: a record read on the other computer's mount holds its
    // ids, named there and found here by name; an id without an account
    // there is left out and never carried over as a number.
    {
        const QString theirFile = base + "/nfs/theirs";
        QFile f(theirFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        ASSERT_EQ(::chown(QFile::encodeName(theirFile).constData(), uid, kNoAccount), 0);
        KrFileSecurityObject obj;
        ASSERT_TRUE(ReadSecurity(obj, theirFile));
        EXPECT_EQ(obj.Computer, "tmxpeer");
        platform::clearAccountLookupCache();
        logged.clear();
        KrSecurityUtils::LogSecurity = true;
        EXPECT_TRUE(TranslateSids(obj, base + "/local/g", ""));
        KrSecurityUtils::LogSecurity = false;
        EXPECT_EQ(obj.Owner, platform::userSid(uid));
        EXPECT_FALSE(obj.Group.has_value());
        // Named by the other computer (its domain), found here (this one's).
        EXPECT_TRUE(loggedText().contains("Translated SID " + computer.User.toUtf8() + " from tmxpeer to " +
                                          Krutils::LocalComputerName.toUtf8() + ": tmxpeer\\" +
                                          computer.User.toUtf8()))
            << loggedText().toStdString();
        EXPECT_TRUE(loggedText().contains("Not translated SID \\  (valid=1, length=16) for PC " +
                                          Krutils::LocalComputerName.toUtf8()));
    }

    // Local copies are not touched.
    {
        KrFileSecurityObject obj = source;
        logged.clear();
        EXPECT_TRUE(TranslateSids(obj, base + "/local/other", ""));
        EXPECT_EQ(sidsOf(*obj.Dacl), everything);
        EXPECT_TRUE(logged.isEmpty());
    }
    if (previousConfig.isNull())
        qunsetenv("TMX_SSH_CONFIG");
    else
        qputenv("TMX_SSH_CONFIG", previousConfig);
}

// A computer whose account database answers without end: each look-up
// ends at the bound of an answer, with a message that names the computer,
// instead of holding whatever arrives until its time limit.
TEST(AccountsThereHostile, AnEndlessAnswerEndsTheLookUpAtItsBound) {
    REQUIRE_ROOT();
    QTemporaryDir programs;
    ASSERT_TRUE(programs.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(programs.path()).constData(), 0755), 0);
    QFile getent(programs.path() + "/getent");
    ASSERT_TRUE(getent.open(QIODevice::WriteOnly));
    // At a pace that stays harmless should the bound ever fail.
    getent.write(
        "#!/bin/sh\n"
        "while :; do\n"
        "  i=0; while [ $i -lt 1000 ]; do echo 'flood:x:4000002:4000002::/:/bin/sh'; i=$((i+1)); done\n"
        "  sleep 0.01\n"
        "done\n");
    getent.close();
    ASSERT_TRUE(getent.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                      QFileDevice::ReadOther | QFileDevice::ExeOther));
    sshtest::TSshComputer computer;
    computer.Programs = programs.path();
    QString error;
    ASSERT_TRUE(computer.Start(error)) << error.toStdString();
    platform::clearAccountLookupCache();

    QByteArray sid;
    QString domain, name;
    EXPECT_FALSE(platform::lookupAccountNameOn(computer.Dest, "flood", sid, domain));
    EXPECT_EQ(platform::lastError(), platform::ERROR_INSUFFICIENT_BUFFER);
    const QString message = platform::lastAccountLookupMessage();
    EXPECT_TRUE(message.contains(computer.Dest)) << message.toStdString();
    EXPECT_TRUE(message.contains("1 MiB")) << message.toStdString();
    platform::clearAccountLookupCache();
    EXPECT_FALSE(platform::lookupAccountSidOn(computer.Dest, platform::userSid(4000002), name, domain));
    EXPECT_EQ(platform::lastError(), platform::ERROR_INSUFFICIENT_BUFFER);
    EXPECT_TRUE(name.isEmpty());

    platform::closeRemoteConnections();
    platform::clearAccountLookupCache();
    computer.Stop();
}

} // namespace
