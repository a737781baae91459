// A program started as another account by root: the identity it has before
// its first instruction, the environment and descriptors it gets, the
// channels between the two, and the refusals when the identity cannot be
// taken. Needs root.
#include "platform/AccountProcess.h"

#include "tests/support/Privileges.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Output {
    QByteArray first, second;
};

// Runs a shell script as Account; its standard input is Input. False when
// the start failed (Why says why).
bool runAs(const platform::AccountIdentity& Account, const QString& Script, const QByteArray& Input,
           Output& Out, std::uint32_t& Code, QString& Why,
           const QString& Program = QStringLiteral("/bin/sh")) {
    platform::AccountProcess p;
    if (!p.Start(Account, Program, {QStringLiteral("-c"), Script}, Why)) return false;
    p.SetInput(Input);
    while (p.Pump(
        100, [&](const QByteArray& T) { Out.first += T; }, [&](const QByteArray& T) { Out.second += T; })) {
    }
    Code = p.ExitCode();
    return true;
}

platform::AccountIdentity nobody() {
    platform::AccountIdentity a;
    EXPECT_TRUE(platform::lookupAccountIdentity(QStringLiteral("nobody"), a));
    return a;
}

} // namespace

TEST(AccountProcess, TheChildIsTheAccountAndCannotBecomeRootAgain) {
    REQUIRE_ROOT();
    const platform::AccountIdentity account = nobody();
    ASSERT_EQ(account.uid, testsupport::kNobodyId);
    ASSERT_FALSE(account.groups.empty());
    EXPECT_EQ(account.groups.front(), account.gid);
    // A descriptor of root's that the child must never see.
    const int secret = ::open("/etc/hostname", O_RDONLY);
    ASSERT_GE(secret, 0);
    qputenv("TALLOWMERE_HOME", "/root-only");
    qputenv("TZ", "Europe/Berlin");

    Output out;
    std::uint32_t code = 99;
    QString why;
    const QString script =
        QStringLiteral("grep -E '^(Uid|Gid|Groups|CapPrm|CapEff):' /proc/self/status >&3; "
                       "echo \"HOME=$HOME USER=$USER LOGNAME=$LOGNAME SHELL=$SHELL PATH=$PATH TZ=$TZ "
                       "TMX=${TALLOWMERE_HOME-none} PWD=$(pwd)\" >&3; "
                       "echo \"OUT=$(readlink /proc/$$/fd/1) ERR=$(readlink /proc/$$/fd/2) "
                       "SESSION=$(cut -d' ' -f6,7 /proc/$$/stat)\" >&3; "
                       "ls /proc/$$/fd | sort -n | tr '\\n' ' ' >&4; cat >&4; exit 7");
    ASSERT_TRUE(runAs(account, script, "eingabe", out, code, why)) << qPrintable(why);
    ::close(secret);
    qunsetenv("TALLOWMERE_HOME");
    qunsetenv("TZ");
    EXPECT_EQ(code, 7u);
    const QString status = QString::fromUtf8(out.first);
    const QString id = QString::number(testsupport::kNobodyId);
    // Real, effective, saved and file-system ids alike, and no capability:
    // nothing leads back to root.
    EXPECT_TRUE(
        status.contains(QRegularExpression(QStringLiteral("Uid:\\s+%1\\s+%1\\s+%1\\s+%1\\n").arg(id))))
        << qPrintable(status);
    EXPECT_TRUE(status.contains(
        QRegularExpression(QStringLiteral("Gid:\\s+%1\\s+%1\\s+%1\\s+%1\\n").arg(account.gid))))
        << qPrintable(status);
    EXPECT_TRUE(status.contains(QStringLiteral("CapPrm:\t0000000000000000")));
    EXPECT_TRUE(status.contains(QStringLiteral("CapEff:\t0000000000000000")));
    QStringList groups;
    for (const gid_t g : account.groups)
        groups << QString::number(g);
    EXPECT_TRUE(status.contains(QStringLiteral("Groups:\t") + groups.join(QLatin1Char(' '))))
        << qPrintable(status);
    EXPECT_TRUE(status.contains(
        QStringLiteral("HOME=%1 USER=nobody LOGNAME=nobody SHELL=%2 PATH=/usr/local/bin:/usr/bin:/bin "
                       "TZ=Europe/Berlin TMX=none PWD=")
            .arg(account.home, account.shell.isEmpty() ? QStringLiteral("/bin/sh") : account.shell)))
        << qPrintable(status);
    // A session of its own without a terminal, and nothing of this
    // process's standard output or error.
    EXPECT_TRUE(status.contains(QStringLiteral("OUT=/dev/null ERR=/dev/null SESSION=")))
        << qPrintable(status);
    const QStringList session = status.section(QStringLiteral("SESSION="), 1)
                                    .section(QLatin1Char('\n'), 0, 0)
                                    .split(QLatin1Char(' '));
    ASSERT_EQ(session.size(), 2) << qPrintable(status);
    EXPECT_NE(session.at(0).toInt(), int(::getsid(0)));
    EXPECT_EQ(session.at(1), QStringLiteral("0"));
    // Only the three channels and standard output and error (and the
    // descriptor ls reads the folder with).
    const QStringList fds = QString::fromUtf8(out.second).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_GE(fds.size(), 6) << out.second.constData();
    EXPECT_EQ(fds.mid(0, 5), (QStringList{"0", "1", "2", "3", "4"})) << out.second.constData();
    EXPECT_LE(fds.size(), 7) << out.second.constData();
    EXPECT_TRUE(out.second.endsWith("eingabe"));
}

TEST(AccountProcess, ChannelsCarryMoreThanAPipeHoldsBothWays) {
    REQUIRE_ROOT();
    QByteArray input(3 * 1048576, 'x');
    for (qsizetype i = 0; i < input.size(); i += 4099)
        input[i] = char('a' + i % 26);
    Output out;
    std::uint32_t code = 99;
    QString why;
    // Reads all of its input before it writes: the input must not wait for
    // the output, nor the output be lost after the end.
    ASSERT_TRUE(runAs(nobody(),
                      QStringLiteral("cat > /dev/shm/tmx-acct.$$ && cat /dev/shm/tmx-acct.$$ >&3 && "
                                     "cat /dev/shm/tmx-acct.$$ >&4; rm -f /dev/shm/tmx-acct.$$"),
                      input, out, code, why))
        << qPrintable(why);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(out.first == input) << out.first.size();
    EXPECT_TRUE(out.second == input) << out.second.size();
}

TEST(AccountProcess, WhatCannotBeTakenDoesNotRun) {
    REQUIRE_ROOT();
    const QString marker = QStringLiteral("/tmp/tmx-account-ran-%1").arg(::getpid());
    const QString script = QStringLiteral("touch ") + marker;
    Output out;
    std::uint32_t code = 0;
    QString why;

    // More groups than the system allows: the child stops at the groups.
    platform::AccountIdentity many = nobody();
    many.groups.assign(std::size_t(::sysconf(_SC_NGROUPS_MAX)) + 10, many.gid);
    EXPECT_FALSE(runAs(many, script, {}, out, code, why));
    EXPECT_TRUE(why.contains(QStringLiteral("setgroups"))) << qPrintable(why);
    EXPECT_TRUE(why.contains(QStringLiteral("nobody"))) << qPrintable(why);

    // A program the account may not run.
    why.clear();
    EXPECT_FALSE(runAs(nobody(), script, {}, out, code, why, QStringLiteral("/nonexistent/program")));
    EXPECT_TRUE(
        why.startsWith(QStringLiteral("Das Programm /nonexistent/program kann als Benutzer nobody nicht "
                                      "gestartet werden: ")))
        << qPrintable(why);
    EXPECT_EQ(::access(marker.toUtf8().constData(), F_OK), -1);

    platform::AccountIdentity none;
    EXPECT_FALSE(platform::lookupAccountIdentity(QStringLiteral("tmx-kein-konto"), none));
}

TEST(AccountProcess, TheAccountsPrivateFolderIsRootsToMakeAndKeepRight) {
    REQUIRE_ROOT();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray base = home.path().toUtf8();
    qputenv("TALLOWMERE_HOME", base);
    const QByteArray parent = base + "/accounts";
    const QByteArray leaf = parent + '/' + QByteArray::number(testsupport::kNobodyId);
    struct stat st {};
    const auto state = [&st](const QByteArray& Path) {
        if (::lstat(Path.constData(), &st) != 0) return QStringLiteral("missing");
        return QStringLiteral("%1 %2 %3")
            .arg(S_ISDIR(st.st_mode)   ? "folder"
                 : S_ISLNK(st.st_mode) ? "link"
                                       : "other")
            .arg(st.st_uid)
            .arg(st.st_mode & 07777, 0, 8);
    };
    const QString own = QStringLiteral("folder %1 700").arg(testsupport::kNobodyId);
    QString why;

    // A way the account cannot pass is named.
    ASSERT_EQ(::chmod(base.constData(), 0700), 0);
    EXPECT_TRUE(platform::accountTempFolder(nobody(), why).isEmpty());
    EXPECT_TRUE(why.contains(QString::fromUtf8(base) + QStringLiteral(" lässt ihn nicht durch")))
        << qPrintable(why);

    // Found readable to all, with a link in the account's place: set right.
    ASSERT_EQ(::chmod(base.constData(), 0711), 0);
    ASSERT_EQ(::chmod(parent.constData(), 0755), 0);
    ASSERT_EQ(::symlink("/tmp", leaf.constData()), 0);
    EXPECT_EQ(platform::accountTempFolder(nobody(), why), QString::fromUtf8(leaf)) << qPrintable(why);
    EXPECT_EQ(state(parent), QStringLiteral("folder 0 711"));
    EXPECT_EQ(state(leaf), own);

    // Another owner and mode: the account's again, closed to the others.
    ASSERT_EQ(::chown(leaf.constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(leaf.constData(), 0755), 0);
    EXPECT_EQ(platform::accountTempFolder(nobody(), why), QString::fromUtf8(leaf)) << qPrintable(why);
    EXPECT_EQ(state(leaf), own);

    // A parent others may write is no place for it: anybody could have put
    // anything there.
    ASSERT_EQ(::chmod(parent.constData(), 0777), 0);
    EXPECT_TRUE(platform::accountTempFolder(nobody(), why).isEmpty());
    EXPECT_TRUE(why.contains(QStringLiteral("andere Konten ändern können"))) << qPrintable(why);
    qunsetenv("TALLOWMERE_HOME");
}
