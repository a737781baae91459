/*
 * Checks the share functions at two levels, KrFileShares and the platform layer below it, along
 * with the disk type query. Most share tests replace Samba's net with a shell script that keeps
 * shares as files in a temporary folder, one test reads a Samba configuration with the real tools,
 * and one sends the real ssh client to a port that refuses it. The fixture collects the run log in
 * logged, so tests compare results as well as the lines written. The share tool, the ssh program
 * and the configuration path are process-wide settings that have to be reset before the temporary
 * folder they point into is gone.
 */
#include "base/KrFileShares.h"
#include "base/KrWMIUtils.h"
#include "base/KrutilsDrives.h"
#include "base/LM.h"
#include "base/RunLogHook.h"
#include "platform/ErrorCodes.h"
#include "platform/Processes.h"
#include "platform/RemoteComputer.h"
#include "platform/Shares.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace KrFileShares;

namespace {

// Global because collect captures nothing. SetUp clears it, and tests clear it again before the
// calls whose lines they count.
QList<QByteArray> logged;
const RunLogHook::TRunLogWriter collect = [](const QByteArray& line) { logged << line; };

// A stand-in for Samba's `net`: each share is a file in a folder, written in
// the tool's own info format. An add whose remark is "FAIL" fails.
QString writeFakeNet(const QString& folder) {
    const QString store = folder + "/store";
    QDir().mkpath(store);
    const QString path = folder + "/net";
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // The first loop walks through the arguments, drops --configfile= and appends the others
    // again, so their order is kept. What remains is added to the file calls. An add skips an
    // optional "--" and then expects name, path, remark, access list and a complete guest line;
    // info prints all stored files one after the other. The script checks neither for duplicates
    // nor for a missing folder, so a refusal of that kind comes from the code under test.
    f.write("#!/bin/sh\n"
            "for a; do shift; case \"$a\" in --configfile=*) ;; *) set -- \"$@\" \"$a\";; esac; done\n"
            "d='" +
            store.toUtf8() +
            "'\n"
            "printf '%s\\n' \"$@\" >> '" +
            folder.toUtf8() +
            "/calls'\n"
            "case \"$1 $2\" in\n"
            "'usershare info') for s in \"$d\"/*; do [ -f \"$s\" ] && cat \"$s\"; done; exit 0;;\n"
            "'usershare add') shift 2; [ \"$1\" = -- ] && shift\n"
            "  [ \"$3\" = FAIL ] && { echo 'net usershare add: failed' >&2; exit 255; }\n"
            "  printf '[%s]\\npath=%s\\ncomment=%s\\nusershare_acl=%s\\n%s\\n' \"$1\" \"$2\" \"$3\" \"$4\" "
            "\"$5\" "
            "> \"$d/$1\"; exit 0;;\n"
            "'usershare delete') rm \"$d/$3\" || exit 255; exit 0;;\n"
            "esac\nexit 1\n");
    // Closing writes out the buffered text, and Linux refuses to execute a file that is still open
    // for writing.
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Fills just the three fields the tests vary. The path is mostly left empty, as the folder is
// passed to CreateOrUpdateShare separately and that folder is what a listing returns.
LM::SHARE_INFO_502 share(const QString& name, const QString& path, const QString& remark = QString()) {
    LM::SHARE_INFO_502 s;
    s.shi502_netname = name;
    s.shi502_path = path;
    s.shi502_remark = remark;
    return s;
}

class Shares : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        logged.clear();
        // Log lines reach logged only while this scope lives, so it has to exist before the first
        // share call.
        scope = std::make_unique<RunLogHook::TRunLogScope>(collect);
        QString server;
        // Takes this machine's prefix from the code itself, so the expected texts hold on whatever
        // host runs the tests.
        Krutils::ComputerPrefixOfPath("/", computer, server);
    }
    void TearDown() override {
        // An empty name drops the test's own tool, whose script disappears together with dir.
        platform::setShareTool(QString());
        qunsetenv("TMX_TEST_SMB_CONF");
        scope.reset();
    }
    // Samba's configuration as this machine's tools are to read it.
    void useConfig(const QByteArray& text) {
        QFile f(dir.filePath("smb.conf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        // The configuration is read by other processes, so it must be on disk before the variable
        // names it.
        f.close();
        qputenv("TMX_TEST_SMB_CONF", dir.filePath("smb.conf").toLocal8Bit());
    }
    // The empty configuration keeps configured shares out of the counts. The folders are created
    // because a share for a missing folder is refused.
    void useFakeNet() {
        useConfig("");
        platform::setShareTool(writeFakeNet(dir.path()));
        QDir().mkpath(dir.filePath("data/Sub"));
        QDir().mkpath(dir.filePath("other"));
    }
    QTemporaryDir dir;
    std::unique_ptr<RunLogHook::TRunLogScope> scope;
    QString computer; // "//" + this machine
};

} // namespace

TEST_F(Shares, WithoutSambaListingReturnsZeroAndLogs) {
    // A name no installed program should have, which makes the machine look as if Samba were
    // absent.
    platform::setShareTool("tmx-no-such-share-tool");
    QList<SysUtilsW::Win32FindDataW> list;
    QList<LM::SHARE_INFO_502> buffer;
    // The odd start values tell "left alone" from "reset": on failure count and local keep theirs,
    // while read becomes 0 and unc is emptied.
    int count = 5;
    std::uint32_t read = 9;
    QString local = "kept", unc = "x";
    EXPECT_EQ(ListShares(&list, computer + "/Data", count, buffer, read, local, unc), 0);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(local, "kept");
    EXPECT_TRUE(unc.isEmpty());
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(logged, QList<QByteArray>{"Error listing file shares for " + computer.toUtf8() +
                                        ": 120 Diese Funktion wird auf diesem System nicht unterstützt."});
    EXPECT_FALSE(CreateOrUpdateShare("/", dir.path(), share("x", "/"), false, false));
    // The lower-level call reports the same code 120 directly, where ListShares returns 0 and puts
    // the code in the log.
    std::uint32_t total = 0;
    std::uint8_t* raw = nullptr;
    EXPECT_EQ(LM::NetShareEnum(QString(), 502, &raw, LM::MAX_PREFERRED_LENGTH, &read, &total, nullptr), 120u);
}

TEST_F(Shares, ListingResolvesSharePathsAndAddsPseudoEntries) {
    useFakeNet();
    ASSERT_TRUE(CreateOrUpdateShare("/", dir.filePath("data") + "/", share("data", ""), false, false));
    // The remark starts like an option and contains shell syntax. It has to come back unchanged,
    // so it may be neither parsed by the tool nor expanded by a shell.
    ASSERT_TRUE(
        CreateOrUpdateShare("/", dir.filePath("other"), share("other", "", "-l; $(id)"), false, false));

    QList<SysUtilsW::Win32FindDataW> list;
    QList<LM::SHARE_INFO_502> buffer;
    // Starts at 1 to show that ListShares adds to the caller's count: two shares make it 3, while
    // the return value is 2.
    int count = 1;
    std::uint32_t read = 0;
    QString local, unc;
    // The share was created as "data" and is asked for as "Data", so the name is matched without
    // regard to case. The rest, "/Sub", is appended to the share's folder to give local.
    EXPECT_EQ(ListShares(&list, computer + "/Data/Sub", count, buffer, read, local, unc), 2);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(unc, computer + "/Data/Sub");
    EXPECT_EQ(local, dir.filePath("data/Sub"));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].dwFileAttributes, ShareEntryAttribute);
    EXPECT_EQ(list[0].cFileName, "\\\\ SHARE: \"data\"");
    EXPECT_EQ(list[0].nFileSizeLow, 1u);
    EXPECT_EQ(list[1].nFileSizeLow, 2u);
    ASSERT_EQ(buffer.size(), 2);
    EXPECT_EQ(buffer[1].shi502_remark, "-l; $(id)");
    EXPECT_EQ(buffer[0].shi502_path, dir.filePath("data")) << "trailing separators are removed";

    // No remainder; a local path; a path of another computer's form.
    EXPECT_EQ(ListShares(nullptr, computer + "/Data", count, buffer, read, local, unc), 0);
    EXPECT_EQ(unc, computer + "/Data");
    EXPECT_EQ(local, dir.filePath("data"));
    // A path that names no computer is handed back unchanged in both local and unc.
    EXPECT_EQ(ListShares(nullptr, "/srv/x", count, buffer, read, local, unc), 0);
    EXPECT_EQ(local, "/srv/x");
    EXPECT_EQ(unc, "/srv/x");
    EXPECT_EQ(count, 3);
}

TEST_F(Shares, UpdateCreateAndFailedRecreationRestoresTheOldShare) {
    useFakeNet();
    ASSERT_TRUE(CreateOrUpdateShare("/", dir.filePath("data"), share("data", "", "first"), false, false));
    logged.clear();
    // The first flag asks for an update of an existing share, the second for creating it anew.
    // Here only the first is set, so the log says "update".
    EXPECT_TRUE(CreateOrUpdateShare("/", dir.filePath("other"), share("data", "", "second"), true, false));
    EXPECT_EQ(logged, (QList<QByteArray>{"Trying to update share data on computer " + computer.toUtf8() +
                                             " for path " + dir.filePath("other").toUtf8(),
                                         "Result code:0 = Der Vorgang wurde erfolgreich beendet."}));

    // Re-creating with a description the share service refuses.
    logged.clear();
    // Both flags are set, and the remark FAIL makes the fake tool exit with 255, which is reported
    // as 31. The previous definition is then put back, which gives four log lines: the attempt,
    // its code, the restore and its code.
    EXPECT_FALSE(CreateOrUpdateShare("/", dir.filePath("data"), share("data", "", "FAIL"), true, true));
    ASSERT_EQ(logged.size(), 4);
    EXPECT_TRUE(logged[0].startsWith("Trying to create share data on computer "));
    EXPECT_TRUE(logged[1].startsWith("Result code:31 = "));
    EXPECT_TRUE(logged[2].startsWith("Trying to restore share data"));
    EXPECT_EQ(logged[3], "Result code:0 = Der Vorgang wurde erfolgreich beendet.");
    QList<platform::ShareInfo> now;
    // Reads the store itself instead of relying on the log: the remark and the folder must be
    // those of the last successful update.
    ASSERT_EQ(platform::listShares(QString(), now), 0u);
    ASSERT_EQ(now.size(), 1);
    EXPECT_EQ(now[0].remark, "second");
    EXPECT_EQ(now[0].path, dir.filePath("other"));

    // Adding an existing share, updating or deleting a missing one.
    EXPECT_FALSE(CreateOrUpdateShare("/", dir.filePath("data"), share("data", ""), false, false));
    // Updating does not create: an unknown name fails even though the folder exists.
    EXPECT_FALSE(CreateOrUpdateShare("/", dir.filePath("data"), share("none", ""), true, false));
    EXPECT_FALSE(CreateOrUpdateShare("/", dir.filePath("missing"), share("new", ""), false, false));
    // The call's outcome is not checked here, so the empty listing below is the proof that the
    // share is gone.
    DeleteShare("/", share("data", ""));
    ASSERT_EQ(platform::listShares(QString(), now), 0u);
    EXPECT_TRUE(now.isEmpty());
    EXPECT_EQ(platform::deleteShare(QString(), "data"), platform::NERR_NetNameNotFound);
    EXPECT_EQ(platform::listShares("//some-other-host", now), 120u);
}

// Shares of Samba's own configuration, read by the real tools from the
// test's configuration file: listed beside the user shares with their access
// in a user share's form, never changed.
TEST_F(Shares, ConfiguredSharesAreListedWithTheirAccessAndLeftAlone) {
    // This test uses the real programs, so it is skipped on a machine that lacks them.
    if (!platform::sharesAvailable() || platform::findProgram("testparm").isEmpty())
        GTEST_SKIP() << "samba-common-bin is not installed";
    ASSERT_TRUE(QDir().mkpath(dir.filePath("src/Sub")));
    const QByteArray src = dir.filePath("src").toUtf8();
    // Each section stands for one case: tmxcfg has full access lists, tmxopen has none, and
    // tmxprint is a printer. The sections homes, tmxoff (switched off) and tmxmacro (a path that
    // depends on the user) must not be listed, and neither must global.
    const QByteArray config = "[global]\n workgroup = TMX\n"
                              "[tmxcfg]\n path = " + src + "/\n comment = Quelle; $(id)\n read only = no\n"
                              " valid users = root, @staff\n invalid users = bin\n read list = nobody\n"
                              " guest ok = yes\n"
                              "[tmxopen]\n path = " + src + "/Sub\n"
                              "[tmxprint]\n path = /tmp\n printable = yes\n"
                              "[homes]\n browseable = no\n"
                              "[tmxoff]\n path = " + src + "\n available = no\n"
                              "[tmxmacro]\n path = /home/%U\n";
    useConfig(config);
    QList<platform::ShareInfo> shares;
    ASSERT_EQ(platform::listShares(QString(), shares), 0u);
    // Returns a pointer into shares, or null. cfg is used down to the end of the test, so shares
    // must not be filled again in between; the last listing goes into a list of its own.
    const auto find = [&](const QString& name) -> const platform::ShareInfo* {
        for (const platform::ShareInfo& s : std::as_const(shares))
            if (s.name == name) return &s;
        return nullptr;
    };
    const platform::ShareInfo* cfg = find("tmxcfg");
    ASSERT_NE(cfg, nullptr);
    EXPECT_TRUE(cfg->configured);
    EXPECT_EQ(cfg->path, QString::fromUtf8(src));
    EXPECT_EQ(cfg->remark, "Quelle; $(id)");
    // How the lists become letters: invalid users give D (bin), the read list gives R (nobody),
    // and valid users of a writable share give F (root, and staff without its @).
    EXPECT_EQ(cfg->acl, "bin:D,nobody:R,root:F,staff:F");
    EXPECT_TRUE(cfg->guestOk);
    ASSERT_NE(find("tmxopen"), nullptr);
    // Without any access settings Samba's defaults apply: everyone may connect, but read only.
    EXPECT_EQ(find("tmxopen")->acl, "Everyone:R");
    ASSERT_NE(find("tmxprint"), nullptr);
    // Type 1 marks the printer. The pseudo entries checked further down leave this share out.
    EXPECT_EQ(find("tmxprint")->type, 1u);
    for (const char* absent : {"homes", "tmxoff", "tmxmacro", "global"})
        EXPECT_EQ(find(absent), nullptr) << absent;

    // Through the share functions: the folder behind a share path, and
    // pseudo entries for the disk shares only.
    QList<SysUtilsW::Win32FindDataW> list;
    QList<LM::SHARE_INFO_502> buffer;
    int count = 0;
    std::uint32_t read = 0;
    QString local, unc;
    ListShares(&list, computer + "/TMXCFG/Sub", count, buffer, read, local, unc);
    EXPECT_EQ(local, dir.filePath("src/Sub"));
    // Checked by name and not by number, since the machine's own user shares may be listed as
    // well.
    QStringList names;
    for (const SysUtilsW::Win32FindDataW& e : std::as_const(list))
        names << e.cFileName;
    EXPECT_TRUE(names.contains("\\\\ SHARE: \"tmxcfg\""));
    EXPECT_TRUE(names.contains("\\\\ SHARE: \"tmxopen\""));
    EXPECT_FALSE(names.contains("\\\\ SHARE: \"tmxprint\""));

    // Never changed: the configuration stays as it was.
    platform::ShareInfo changed = *cfg;
    changed.remark = "anders";
    EXPECT_EQ(platform::updateShare(QString(), "tmxcfg", changed), std::uint32_t(platform::ERROR_ACCESS_DENIED));
    // Upper case on purpose: a configured share must be recognised, and refused, whatever the case
    // of its name.
    EXPECT_EQ(platform::deleteShare(QString(), "TMXCFG"), std::uint32_t(platform::ERROR_ACCESS_DENIED));
    EXPECT_EQ(platform::addShare(QString(), changed), platform::NERR_DuplicateShare);
    QFile f(dir.filePath("smb.conf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compares the whole file byte by byte, so even a rewrite with the same meaning would show.
    EXPECT_EQ(f.readAll(), config);

    // The file is a test's only: without a program home the system's
    // configuration is read.
    const QByteArray home = qgetenv("TALLOWMERE_HOME");
    // TMX_TEST_SMB_CONF is still set at this point, so it is the absence of TALLOWMERE_HOME alone
    // that makes the test's file be ignored.
    qunsetenv("TALLOWMERE_HOME");
    QList<platform::ShareInfo> system;
    platform::listShares(QString(), system);
    qputenv("TALLOWMERE_HOME", home);
    for (const platform::ShareInfo& s : std::as_const(system))
        EXPECT_NE(s.name, "tmxcfg");
}

// A port of 127.0.0.1 that refuses connections while the object lives: bound,
// never listening, so nothing else can take it.
class RefusingPort {
public:
    RefusingPort() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port is left at 0, so the system picks a free one. getsockname then tells which, in
        // network byte order.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~RefusingPort() {
        if (fd >= 0) ::close(fd);
    }
    int fd = -1;
    // Stays 0 if the socket could not be made or bound; the test asserts on this before using it.
    int port = 0;
};

TEST_F(Shares, AnotherComputerThatCannotBeReachedAnswers120AndIsNotAskedAgainAtOnce) {
    // The real ssh client, behind a wrapper that counts its starts.
    const QString calls = dir.filePath("ssh-calls");
    const QString wrapper = dir.filePath("ssh");
    {
        // The inner block ends the file's life, and so closes it, before the wrapper is run.
        QFile f(wrapper);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho x >> '" + calls.toUtf8() + "'\nexec ssh \"$@\"\n");
    }
    QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    platform::setSshProgram(wrapper);
    // Counts one line for each start of the wrapper. The file does not exist before the first
    // start, and that counts as 0.
    const auto starts = [&] {
        QFile f(calls);
        return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
    };
    // Has to live until the end of the test, since the port is only sure to refuse while it stays
    // bound.
    RefusingPort refusing;
    ASSERT_GT(refusing.port, 0);
    // Hides the fixture's member of the same name. Unlike that one it has no leading "//", which
    // the calls add where they need it.
    const QString computer = "tmxnobody@127.0.0.1:" + QString::number(refusing.port);

    QElapsedTimer clock;
    clock.start();
    // Begins with one entry, so that the empty list afterwards proves the failed call cleared it.
    QList<platform::ShareInfo> shares{platform::ShareInfo()};
    EXPECT_EQ(platform::listShares("//" + computer, shares), 120u);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(shares.isEmpty());
    EXPECT_TRUE(platform::lastShareMessage().contains("127.0.0.1")) << platform::lastShareMessage().toStdString();
    // How often ssh is started for the first question is left open. Only the number so far is
    // kept, and it must not grow afterwards.
    const int asked = starts();
    EXPECT_GE(asked, 1);

    // Every further call answers at once, with the same reason, and runs no ssh.
    clock.restart();
    platform::ShareInfo info;
    info.name = "data";
    info.path = "/srv/data";
    EXPECT_EQ(platform::addShare("//" + computer, info), 120u);
    // Passed without "//" here: both spellings must lead to the same remembered failure.
    EXPECT_EQ(platform::deleteShare(computer, "data"), 120u);
    EXPECT_FALSE(platform::lastShareMessage().isEmpty());
    logged.clear();
    QList<SysUtilsW::Win32FindDataW> list;
    QList<LM::SHARE_INFO_502> buffer;
    int count = 0;
    std::uint32_t read = 0;
    QString local = "kept", unc;
    EXPECT_EQ(ListShares(&list, "//" + computer + "/data/sub", count, buffer, read, local, unc), 0);
    EXPECT_FALSE(CreateOrUpdateShare("//" + computer + "/data", "/srv/data", share("data", ""), false, false));
    // The limit covers four calls together, two through the platform layer and two through
    // KrFileShares.
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(starts(), asked);
    EXPECT_EQ(local, "kept");
    // Two lines come from the listing (code, reason) and three from the creation (attempt, code,
    // reason).
    ASSERT_EQ(logged.size(), 5);
    EXPECT_EQ(logged[0], "Error listing file shares for //" + computer.toUtf8() +
                             ": 120 Diese Funktion wird auf diesem System nicht unterstützt.");
    EXPECT_EQ(logged[1], platform::lastShareMessage().toUtf8()) << "the reason follows the code";
    EXPECT_TRUE(logged[2].startsWith("Trying to create share data on computer //" + computer.toUtf8()));
    EXPECT_TRUE(logged[3].startsWith("Result code:120 = "));
    EXPECT_EQ(logged[4], logged[1]);

    // A name that is no ssh destination is never handed to ssh.
    EXPECT_EQ(platform::listShares("//-oProxyCommand=x", shares), 120u);
    EXPECT_EQ(platform::listShares("//two words", shares), 120u);
    EXPECT_EQ(starts(), asked);
    // TearDown does not reset the ssh program, so it is done here, before the wrapper's folder is
    // deleted.
    platform::setSshProgram(QString());
}

// The mounts differ from machine to machine, so only membership in the set of texts can be
// checked.
TEST(DiskType, OfRealMountsIsOneOfTheKnownTexts) {
    for (const char* path : {"/", "/proc", "/tmp"}) {
        QByteArray type;
        KrWMIUtils::GetDiskInterfaceType(path, type);
        EXPECT_TRUE(type == "USB" || type == "IDE" || type == "SCSI" || type == "Unknown")
            << type.constData();
    }
    // Preset to "x" to show that an empty path overwrites the old value with "Unknown" and does
    // not just leave it.
    QByteArray type = "x";
    KrWMIUtils::GetDiskInterfaceType("", type);
    EXPECT_EQ(type, "Unknown");
}
