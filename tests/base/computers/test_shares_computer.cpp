// Shares of another computer: this machine reached through a real sshd and
// an account of its own, whose `net usershare` makes, lists and removes them.
#include "base/KrFileShares.h"
#include "base/LM.h"
#include "base/RunLogHook.h"
#include "platform/ErrorCodes.h"
#include "platform/Processes.h"
#include "platform/RemoteComputer.h"
#include "platform/Shares.h"
#include "tests/support/Privileges.h"
#include "tests/support/SshComputer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <pwd.h>

namespace {

// Where the samba package keeps user shares, and the group allowed to add them.
const QString usershareDir = QStringLiteral("/var/lib/samba/usershares");
const QString usershareGroup = QStringLiteral("sambashare");

QList<QByteArray> logged;
const RunLogHook::TRunLogWriter collect = [](const QByteArray& line) { logged << line; };

int run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForFinished(30000)) return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

const platform::ShareInfo* findShare(const QList<platform::ShareInfo>& shares, const QString& name) {
    for (const platform::ShareInfo& s : shares)
        if (s.name == name) return &s;
    return nullptr;
}

class SharesThere : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_ROOT();
        if (platform::findProgram("net").isEmpty()) GTEST_SKIP() << "samba-common-bin is not installed";
        // What the samba package sets up, made here when it is missing.
        if (run("getent", {"group", usershareGroup}) != 0) {
            ASSERT_EQ(run("groupadd", {"--system", usershareGroup}), 0);
        }
        if (!QFileInfo(usershareDir).isDir()) {
            ASSERT_TRUE(QDir().mkpath(usershareDir));
            ASSERT_EQ(run("chown", {"root:" + usershareGroup, usershareDir}), 0);
            ASSERT_EQ(run("chmod", {"1770", usershareDir}), 0);
        }
        QString error;
        ASSERT_TRUE(computer.Start(error)) << error.toStdString();
        // Before the first login, so that its sessions have the group.
        ASSERT_EQ(run("usermod", {"-a", "-G", usershareGroup, computer.User}), 0);
        platform::closeRemoteConnections();
        const passwd* pw = ::getpwnam(computer.User.toLocal8Bit().constData());
        ASSERT_NE(pw, nullptr);
        uid = pw->pw_uid;
        loginHome = QString::fromLocal8Bit(pw->pw_dir);
        server = "//" + computer.Dest;
        tag = computer.User.right(6);
        // Open to the account, so that a command run there by mistake leaves its mark.
        markers = computer.Dir + "/markers";
        ASSERT_TRUE(QDir().mkpath(markers));
        ASSERT_EQ(run("chmod", {"777", markers}), 0);
        logged.clear();
        scope = std::make_unique<RunLogHook::TRunLogScope>(collect);
    }
    void TearDown() override {
        scope.reset();
        platform::closeRemoteConnections();
        const QString user = computer.User;
        computer.Stop();
        // The account joined a group of this machine: never leave it behind,
        // even when stopping took too long to remove it.
        if (!user.isEmpty() && ::getpwnam(user.toLocal8Bit().constData())) run("userdel", {"-f", user});
    }
    // A folder there, made by the account (so the share tool lets it share it).
    QString folderThere(const QString& name) {
        const QString path = computer.Home + "/" + name;
        const platform::RemoteResult r = platform::runRemote(computer.Dest, {"mkdir", "-p", path + "/Sub"});
        EXPECT_EQ(r.error, 0u) << r.message.toStdString();
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return path;
    }
    // Files an injected command would have made.
    void expectNothingRan() {
        for (const QString& d : {loginHome, computer.Home, markers})
            EXPECT_FALSE(QFile::exists(d + "/tmx-injected")) << d.toStdString();
    }

    sshtest::TSshComputer computer;
    QString markers;
    std::unique_ptr<RunLogHook::TRunLogScope> scope;
    uid_t uid = 0;
    QString loginHome;
    QString server; // "//" + the computer's name, as a path names it
    QString tag;    // keeps share names apart from anything else on this machine
};

} // namespace

TEST_F(SharesThere, AShareMadeThereIsListedFromHereResolvedAndRemoved) {
    const QString folder = folderThere("shared data");
    const QString name = "tmx" + tag;
    const QString remark = "Daten; touch " + markers + "/tmx-injected 'x' \"y\" $(id)";
    LM::SHARE_INFO_502 share;
    share.shi502_netname = name;
    share.shi502_remark = remark;
    ASSERT_TRUE(KrFileShares::CreateOrUpdateShare(server + "/" + name, folder + "/", share, false, false))
        << QByteArray(logged.join('\n')).toStdString();
    // Made there: by the account, not by this side's root.
    EXPECT_EQ(QFileInfo(usershareDir + "/" + name).ownerId(), uid);

    QList<SysUtilsW::Win32FindDataW> list;
    QList<LM::SHARE_INFO_502> buffer;
    int count = 0;
    std::uint32_t read = 0;
    QString local, unc;
    EXPECT_GE(KrFileShares::ListShares(&list, server + "/" + name.toUpper() + "/Sub", count, buffer, read, local,
                                       unc),
              1);
    EXPECT_EQ(unc, server + "/" + name.toUpper() + "/Sub");
    EXPECT_EQ(local, folder + "/Sub") << "the folder behind the share, there";
    qsizetype position = -1;
    for (qsizetype i = 0; i < buffer.size(); ++i)
        if (buffer[i].shi502_netname == name) position = i;
    ASSERT_GE(position, 0);
    EXPECT_EQ(buffer[position].shi502_remark, remark);
    EXPECT_EQ(buffer[position].shi502_path, folder);
    bool entry = false;
    for (const SysUtilsW::Win32FindDataW& e : std::as_const(list))
        entry |= e.cFileName == "\\\\ SHARE: \"" + name + "\"" && e.nFileSizeLow == std::uint32_t(position + 1);
    EXPECT_TRUE(entry);

    // Updated there (with "Everyone", which the tool alone cannot look up
    // while no Samba server runs), then re-created from its listed form.
    LM::SHARE_INFO_502 changed = buffer[position];
    changed.shi502_remark = "zweite";
    changed.shi502_security_descriptor = "Everyone:F";
    EXPECT_TRUE(KrFileShares::CreateOrUpdateShare(server + "/x", folder, changed, true, false))
        << QByteArray(logged.join('\n')).toStdString();
    QList<platform::ShareInfo> shares;
    ASSERT_EQ(platform::listShares(server, shares), 0u);
    ASSERT_NE(findShare(shares, name), nullptr);
    EXPECT_TRUE(findShare(shares, name)->acl.contains(":F")) << findShare(shares, name)->acl.toStdString();
    changed.shi502_security_descriptor = findShare(shares, name)->acl;
    EXPECT_TRUE(KrFileShares::CreateOrUpdateShare(server + "/x", folder, changed, true, true))
        << QByteArray(logged.join('\n')).toStdString();
    ASSERT_EQ(platform::listShares(server, shares), 0u);
    ASSERT_NE(findShare(shares, name), nullptr);
    EXPECT_EQ(findShare(shares, name)->remark, "zweite");

    // A share whose folder is gone there does not spoil the listing of the others.
    const QString gone = folderThere("gone");
    platform::ShareInfo broken;
    broken.name = name + "gone";
    broken.path = gone;
    ASSERT_EQ(platform::addShare(server, broken), 0u);
    ASSERT_EQ(platform::runRemote(computer.Dest, {"rm", "-r", gone}).exitCode, 0);
    ASSERT_EQ(platform::listShares(server, shares), 0u);
    EXPECT_NE(findShare(shares, name), nullptr);
    EXPECT_EQ(findShare(shares, broken.name), nullptr);
    EXPECT_EQ(platform::runRemote(computer.Dest, {"net", "usershare", "delete", broken.name}).exitCode, 0);

    KrFileShares::DeleteShare(server + "/x", changed);
    ASSERT_EQ(platform::listShares(server, shares), 0u);
    EXPECT_EQ(findShare(shares, name), nullptr);
    EXPECT_FALSE(QFile::exists(usershareDir + "/" + name));
    EXPECT_EQ(platform::deleteShare(server, name), platform::NERR_NetNameNotFound);
    expectNothingRan();
}

// A share of this machine's Samba configuration (the test's own file, the
// system's left alone) on a source folder is found by the listing and made
// there as a user share with its description and access.
TEST_F(SharesThere, AConfiguredShareHereIsCopiedThereAsAUserShare) {
    if (platform::findProgram("testparm").isEmpty()) GTEST_SKIP() << "testparm is not installed";
    QTemporaryDir here;
    ASSERT_TRUE(here.isValid());
    ASSERT_TRUE(QDir().mkpath(here.filePath("source/Sub")));
    const QString name = "tmxcfg" + tag;
    QFile config(here.filePath("smb.conf"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("[global]\n workgroup = TMX\n[" + name.toUtf8() + "]\n path = " +
                 here.filePath("source").toUtf8() + "\n comment = Konfiguriert\n read only = no\n");
    config.close();
    qputenv("TMX_TEST_SMB_CONF", config.fileName().toLocal8Bit());

    QList<SysUtilsW::Win32FindDataW> list;
    QList<LM::SHARE_INFO_502> buffer;
    int count = 0;
    std::uint32_t read = 0;
    QString local, unc;
    KrFileShares::ListShares(&list, here.filePath("source"), count, buffer, read, local, unc);
    qunsetenv("TMX_TEST_SMB_CONF");
    qsizetype position = -1;
    for (qsizetype i = 0; i < buffer.size(); ++i)
        if (buffer[i].shi502_netname == name) position = i;
    ASSERT_GE(position, 0) << QByteArray(logged.join('\n')).toStdString();
    bool entry = false;
    for (const SysUtilsW::Win32FindDataW& e : std::as_const(list))
        entry |=
            e.cFileName == "\\\\ SHARE: \"" + name + "\"" && e.nFileSizeLow == std::uint32_t(position + 1);
    EXPECT_TRUE(entry);
    EXPECT_EQ(buffer[position].shi502_security_descriptor, "Everyone:F");

    // Made there as the copy phase makes it: the folder there, the same name,
    // remark and access.
    const QString folder = folderThere("copy");
    ASSERT_TRUE(KrFileShares::CreateOrUpdateShare(server + "/x", folder, buffer[position], false, false))
        << QByteArray(logged.join('\n')).toStdString();
    QList<platform::ShareInfo> shares;
    ASSERT_EQ(platform::listShares(server, shares), 0u);
    const platform::ShareInfo* made = findShare(shares, name);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->configured);
    EXPECT_EQ(made->path, folder);
    EXPECT_EQ(made->remark, "Konfiguriert");
    EXPECT_TRUE(made->acl.startsWith("S-1-1-0:F")) << made->acl.toStdString();
    EXPECT_EQ(QFileInfo(usershareDir + "/" + name).ownerId(), uid);
    EXPECT_EQ(platform::deleteShare(server, name), 0u);
}

TEST_F(SharesThere, NamesWithBlanksQuotesAndSemicolonsRunNothingThere) {
    const QString folder = folderThere("it's a ; $(touch tmx-injected) dir");
    struct Case {
        QString name;
        bool accepted; // the share tool's own rule: no ; " and a few more
    };
    const Case cases[] = {
        {"it's a share " + tag, true},
        {"$(touch tmx-injected) " + tag, true},
        {"`touch tmx-injected` " + tag, true},
        {"x" + tag + "; touch tmx-injected", false},
        {"a\"b" + tag + "\" && touch tmx-injected", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        platform::ShareInfo info;
        info.name = c.name;
        info.path = folder;
        info.remark = c.name + "; touch " + markers + "/tmx-injected";
        const std::uint32_t rc = platform::addShare(server, info);
        QList<platform::ShareInfo> shares;
        ASSERT_EQ(platform::listShares(server, shares), 0u) << platform::lastShareMessage().toStdString();
        if (!c.accepted) {
            // Refused there by the tool, which the connection reached.
            EXPECT_EQ(rc, std::uint32_t(platform::ERROR_GEN_FAILURE));
            EXPECT_EQ(findShare(shares, c.name), nullptr);
            continue;
        }
        EXPECT_EQ(rc, 0u) << platform::lastShareMessage().toStdString();
        const platform::ShareInfo* listed = findShare(shares, c.name);
        ASSERT_NE(listed, nullptr);
        EXPECT_EQ(listed->path, folder);
        EXPECT_EQ(listed->remark, info.remark);
        EXPECT_EQ(platform::deleteShare(server, c.name), 0u);
        ASSERT_EQ(platform::listShares(server, shares), 0u);
        EXPECT_EQ(findShare(shares, c.name), nullptr);
    }
    expectNothingRan();
}

TEST_F(SharesThere, AComputerThatRefusesTheLoginAnswers120Quickly) {
    // The same sshd, an account it does not let in.
    const QString refused = "tmxnologin" + tag + "@127.0.0.1:" + QString::number(computer.Port);
    QElapsedTimer clock;
    clock.start();
    QList<SysUtilsW::Win32FindDataW> list;
    QList<LM::SHARE_INFO_502> buffer;
    int count = 0;
    std::uint32_t read = 0;
    QString local = "kept", unc;
    EXPECT_EQ(KrFileShares::ListShares(&list, "//" + refused + "/data", count, buffer, read, local, unc), 0);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(list.isEmpty());
    ASSERT_EQ(logged.size(), 2);
    EXPECT_EQ(logged[0], "Error listing file shares for //" + refused.toUtf8() +
                             ": 120 Diese Funktion wird auf diesem System nicht unterstützt.");
    EXPECT_TRUE(logged[1].contains("127.0.0.1")) << logged[1].toStdString();

    // The computer that does let in is asked as before.
    QList<platform::ShareInfo> shares;
    EXPECT_EQ(platform::listShares(server, shares), 0u) << platform::lastShareMessage().toStdString();
}

// A computer whose share tool lists without end: the list ends at the bound
// of an answer, and the message for the log names the computer.
TEST(SharesThereHostile, AnEndlessListEndsAtItsBound) {
    REQUIRE_ROOT();
    QTemporaryDir programs;
    ASSERT_TRUE(programs.isValid());
    ASSERT_EQ(run("chmod", {"755", programs.path()}), 0);
    QFile net(programs.path() + "/net");
    ASSERT_TRUE(net.open(QIODevice::WriteOnly));
    // Sections of a share list, at a pace that stays harmless should the
    // bound ever fail.
    net.write("#!/bin/sh\n"
              "block=$(i=0; while [ $i -lt 1000 ]; do\n"
              "  i=$((i+1)); printf '[flood%d]\\npath=/srv/%d\\ncomment=\\nusershare_acl=Everyone:R,\\nguest_ok=n\\n\\n' $i $i\n"
              "done)\n"
              "block=$block$block$block$block\n"
              "while :; do printf '%s\\n' \"$block\"; sleep 0.005; done\n");
    net.close();
    ASSERT_EQ(run("chmod", {"755", net.fileName()}), 0);
    sshtest::TSshComputer computer;
    computer.Programs = programs.path();
    QString error;
    ASSERT_TRUE(computer.Start(error)) << error.toStdString();
    platform::closeRemoteConnections();

    QList<platform::ShareInfo> shares;
    EXPECT_EQ(platform::listShares("//" + computer.Dest, shares),
              std::uint32_t(platform::ERROR_CALL_NOT_IMPLEMENTED));
    EXPECT_TRUE(shares.isEmpty());
    const QString message = platform::lastShareMessage();
    EXPECT_TRUE(message.contains(computer.Dest)) << message.toStdString();
    EXPECT_TRUE(message.contains("16 MiB")) << message.toStdString();

    platform::closeRemoteConnections();
    computer.Stop();
}
