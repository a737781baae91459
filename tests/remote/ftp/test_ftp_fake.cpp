// The three FTP personalities against scripted servers, for what the real
// servers cannot show: a Microsoft greeting, chosen feature replies, DOS and
// VMS listings, "426 " replies, a refused "REST 1", two-argument MDTM and
// both forms of "SITE UTIME", a PASV reply naming another address, a dropped connection, proxy log-ins
// and a foreign active-mode data connection; and the conformance table
// against a server that breaks uploads off halfway.
#include "remote/ftp/SyncFTP_CISDM.h"
#include "remote/ftp/SyncFTP_ICSDM.h"
#include "remote/ftp/SyncFTP_Indy10DM.h"
#include "tests/remote/ftp/FtpServers.h"
#include "tests/remote/ftp/FtpTestSupport.h"
#include "tests/support/RemoteConformance.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QRegularExpression>

namespace {

using Class = RemoteErrors::TRemoteErrorClass;

// Shared by the whole run: the environment below creates it before the first test and deletes it
// after the last, so code that runs at static initialisation must not use it.
ftptest::TFakeServers* servers = nullptr;

class FakeServersEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        servers = new ftptest::TFakeServers;
        QString error;
        ASSERT_TRUE(servers->Start({"plain", "microsoft", "featprecise", "featplain", "mdtm2", "siteutime",
                                    "dos", "vms", "abort426", "norest", "pasvother", "drop", "modez", "proxy",
                                    "activeforeign", "cutstor"},
                                   error))
            << error.toStdString();
    }
    void TearDown() override {
        delete servers;
        servers = nullptr;
    }
};

// GoogleTest takes ownership of the environment. The initialiser runs before main, which registers
// it in time for RUN_ALL_TESTS.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new FakeServersEnvironment);

class FakeFtp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(servers);
        ftptest::UseKeyStore(QString());
    }
    // Codes 0, 1 and 2 stand for methods 1, 2 and 3. The result is already logged in, without TLS,
    // so a test that wants the log-in commands must take its mark before calling this.
    static std::unique_ptr<TdmSyncFTP_Base> at(int Code, const char* Server, bool Passive = true) {
        return ftptest::Connect(ftptest::Side(Code, 0, servers->PortOf(QLatin1String(Server)), Passive));
    }
    // The usual pattern is Mark, the action, then FTPCurrentDirectory: its PWD is the closing
    // command named to Since, so the stretch between holds what the action sent.
    static ftptest::TCommandLog log(const char* Server) { return servers->Commands(QLatin1String(Server)); }
    static void serverFile(const QString& Name, const QByteArray& Data) {
        ftptest::WriteFile(servers->Root + u'/' + Name, Data);
    }
};

// What the settings dialog's server check reads (it asks method 2).
TEST_F(FakeFtp, ServerFeaturesFromTheFeatureReply) {
    const TServerFeatures plain = at(1, "plain")->ServerFeatures();
    EXPECT_TRUE(plain.MdtmSetsTime);
    EXPECT_TRUE(plain.MachineListings);
    EXPECT_FALSE(plain.ModeZ);
    EXPECT_FALSE(plain.Md5);
    const TServerFeatures z = at(1, "modez")->ServerFeatures();
    EXPECT_TRUE(z.ModeZ);
    EXPECT_FALSE(z.MachineListings);
}

TEST_F(FakeFtp, OnlyMethodOneSendsNoFeatToAMicrosoftServer) {
    for (const int code : {0, 1, 2}) {
        SCOPED_TRACE(code);
        // The mark comes before the connection because FEAT is expected during log-in.
        const auto mark = log("microsoft").Mark();
        auto b = at(code, "microsoft");
        b->FTPCurrentDirectory();
        const QStringList sent = log("microsoft").Since(mark, QStringLiteral("PWD"));
        EXPECT_EQ(sent.contains(QStringLiteral("FEAT")), code != 0) << sent.join(u'|').toStdString();
        if (code == 0) {
            EXPECT_TRUE(static_cast<TdmSyncFTP_CIS*>(b.get())->MicrosoftServer());
            EXPECT_EQ(b->TimeSetMode(), 1);
        }
    }
}

// What the feature reply makes of time setting: before, after a refused
// time, and after the next connection.
TEST_F(FakeFtp, TimeSetModeFollowsTheFeatureReply) {
    serverFile(QStringLiteral("t.txt"), "time");
    const FileTime64 when = ftptest::FileTimeOf(2020, 2, 3, 4, 5, 6);
    // Before is the mode after log-in, AfterFailure the mode after one refused time. Mode 4
    // outlasts a refusal, while 1 and 2 drop to 0, which means no further attempts on this
    // connection.
    struct {
        int Code;
        const char* Server;
        int Before, AfterFailure;
        const char* Sent; // what the refused attempt sent
    } rows[] = {
        {0, "featprecise", 4, 4, "MDTM 20200203040506 t.txt"},
        {0, "featplain", 2, 0, "MDTM 20200203040506 t.txt"},
        {0, "microsoft", 1, 0, "MDTM 20200203040506 t.txt"},
        {1, "featprecise", 4, 4, "MDTM 20200203040506 t.txt"},
        {1, "featplain", 2, 0, "MDTM 20200203040506 t.txt"},
        // Method 3 knows the precise form only by its own names; it sends
        // the zone form the server announced.
        {2, "featprecise", 2, 0, "MDTM 20200203040506+0 t.txt"},
        {2, "featplain", 2, 0, "MDTM 20200203040506 t.txt"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.Code) + " " + r.Server);
        auto b = at(r.Code, r.Server);
        EXPECT_EQ(b->TimeSetMode(), r.Before);
        const auto mark = log(r.Server).Mark();
        EXPECT_FALSE(b->FTPSetFileTime(QStringLiteral("t.txt"), &when));
        EXPECT_EQ(b->TimeSetMode(), r.AfterFailure);
        // Switched off: the next attempt sends nothing.
        EXPECT_EQ(b->FTPSetFileTime(QStringLiteral("t.txt"), &when), false);
        b->FTPCurrentDirectory();
        const QStringList sent = log(r.Server).Since(mark, QStringLiteral("PWD"));
        // The same command once or twice: with code 0, featplain drops to 0 and sends one MDTM for
        // two calls, while featprecise stays at 4 and sends two.
        const QStringList expected(r.AfterFailure == 0 ? 1 : 2, QLatin1String(r.Sent));
        EXPECT_EQ(sent.filter(QStringLiteral("MDTM")), expected);
        b->FTPDisconnect();
        b->FTPConnect(20000, true);
        // The refusal is forgotten with the connection: featplain is back from 0 to 2.
        EXPECT_EQ(b->TimeSetMode(), r.Before);
    }
}

// Every method sets the time with the command the server announces, in UTC
// digits: "MDTM" with a time, or "SITE UTIME" in the form the server takes.
TEST_F(FakeFtp, TimesCarryUtcDigitsInTheAnnouncedCommand) {
    // Berlin is two hours ahead of UTC in July, so a back-end that sent local digits would send
    // 060506 instead of 040506. Under a UTC zone the two would look alike and the test would prove
    // nothing.
    ASSERT_EQ(qEnvironmentVariable("TZ"), QStringLiteral("Europe/Berlin"));
    const FileTime64 when = ftptest::FileTimeOf(2020, 7, 3, 4, 5, 6);
    const std::int64_t epoch = QDateTime(QDate(2020, 7, 3), QTime(4, 5, 6), Qt::UTC).toSecsSinceEpoch();
    struct {
        const char* Server;
        // The commands one call sends, in order: for siteutime the short form goes first and the
        // long form, with the time given three times, follows.
        QStringList Sent; // "%1" stands for the name
    } rows[] = {
        {"mdtm2", {QStringLiteral("MDTM 20200703040506 %1")}},
        {"siteutime",
         {QStringLiteral("SITE UTIME 20200703040506 %1"),
          QStringLiteral("SITE UTIME %1 20200703040506 20200703040506 20200703040506 UTC")}},
    };
    for (const auto& r : rows) {
        for (const int code : {0, 1, 2}) {
            SCOPED_TRACE(std::to_string(code) + " " + r.Server);
            // A file for each method and server, such as "m0 mdtm2.txt", so a time set in an
            // earlier round cannot pass for this one; the blank also checks that such names
            // survive the command.
            const QString name = QStringLiteral("m%1 %2.txt").arg(code).arg(QLatin1String(r.Server));
            serverFile(name, "mdtm");
            auto b = at(code, r.Server);
            const auto mark = log(r.Server).Mark();
            EXPECT_TRUE(b->FTPSetFileTime(name, &when));
            EXPECT_EQ(ftptest::MTimeOf(servers->Root + u'/' + name), epoch);
            b->FTPCurrentDirectory();
            QStringList expected;
            for (const QString& line : r.Sent)
                expected << line.arg(name);
            // MFMT is let through the filter so that an unexpected one makes the comparison fail.
            EXPECT_EQ(log(r.Server)
                          .Since(mark, QStringLiteral("PWD"))
                          .filter(QRegularExpression(QStringLiteral("^(MDTM|MFMT|SITE UTIME) "))),
                      expected);
        }
    }
}

TEST_F(FakeFtp, DosAndVmsListingsArrive) {
    auto dos = at(0, "dos");
    dos->CurrentFolder = QStringLiteral("/");
    dos->FTPListDirectory(QString(), true, true);
    ASSERT_TRUE(dos->FTPDirectoryListing());
    const TRemoteListing& d = *dos->FTPDirectoryListing();
    // An assertion, since indexing a shorter listing below would be out of range.
    ASSERT_EQ(d.Count(), 2);
    EXPECT_EQ(d[0].FileName, QStringLiteral("Folder One"));
    EXPECT_EQ(d[0].ItemType, ItemFolder);
    EXPECT_EQ(d[1].FileName, QStringLiteral("file one.txt"));
    EXPECT_EQ(d[1].Size, 1234);

    auto vms = at(2, "vms");
    vms->CurrentFolder = QStringLiteral("/");
    vms->FTPListDirectory(QString(), true, true);
    ASSERT_TRUE(vms->FTPDirectoryListing());
    const TRemoteListing& v = *vms->FTPDirectoryListing();
    ASSERT_EQ(v.Count(), 2);
    // The version after the semicolon stays part of the name.
    EXPECT_EQ(v[0].FileName, QStringLiteral("A.B.TXT;3"));
    EXPECT_EQ(v[1].FileName, QStringLiteral("SUB"));
    EXPECT_EQ(v[1].ItemType, ItemFolder);
    EXPECT_EQ(vms->ListParserClass, TListFormat::Vms);
}

TEST_F(FakeFtp, Reply426IsAReadTimeOutOnlyForMethodTwo) {
    serverFile(QStringLiteral("abort.bin"), "never sent");
    auto ics = at(1, "abort426");
    EXPECT_THROW(ftptest::Get(*ics, QStringLiteral("abort.bin")), EKrFTPReadTimeout);
    // The counter-check on the same connection: a plain refusal must keep its own error class and
    // carry the reply code at the start of its message. It also needs the connection to have
    // survived the 426.
    try {
        ftptest::Get(*ics, QStringLiteral("missing.bin"));
        ADD_FAILURE() << "a missing file was read";
    } catch (const EKrFTPReadTimeout&) {
        ADD_FAILURE() << "550 became a read time-out";
    } catch (const EKrFTPError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("550 "))) << e.message().toStdString();
    }
    auto indy = at(2, "abort426");
    EXPECT_THROW(ftptest::Get(*indy, QStringLiteral("abort.bin")), EKrFTPProtocolReplyError);
    auto cis = at(0, "abort426");
    EXPECT_THROW(ftptest::Get(*cis, QStringLiteral("abort.bin")), EKrFTPProtocolReplyError);
}

TEST_F(FakeFtp, MethodThreeAsksForResumeOncePerConnection) {
    const QByteArray data = ftptest::Content(5000, 1);
    serverFile(QStringLiteral("r.bin"), data);
    auto b = at(2, "norest");
    const auto mark = log("norest").Mark();
    // The first call asks the server; the second must answer from what the connection remembers.
    EXPECT_FALSE(b->CanResume());
    EXPECT_FALSE(b->CanResume());
    // Resume asked for, but the server cannot: the whole file comes.
    QByteArray got = data.left(1000);
    QBuffer sink(&got);
    sink.open(QIODevice::ReadWrite);
    // The sink already holds the first 1000 bytes. Without resume the transfer has to overwrite
    // them from the start: got must end with 5000 bytes, not 6000.
    b->FTPGet(QStringLiteral("r.bin"), sink, true);
    EXPECT_TRUE(got == data);
    b->FTPCurrentDirectory();
    const QStringList sent = log("norest").Since(mark, QStringLiteral("PWD"));
    // One pair serves three uses: two CanResume calls and a download. REST 0 puts the restart
    // point back to the beginning.
    EXPECT_EQ(sent.filter(QStringLiteral("REST")), (QStringList{"REST 1", "REST 0"}));
    // A new connection asks again.
    b->FTPDisconnect();
    b->FTPConnect(20000, true);
    const auto again = log("norest").Mark();
    EXPECT_FALSE(b->CanResume());
    b->FTPCurrentDirectory();
    EXPECT_EQ(log("norest").Since(again, QStringLiteral("PWD")).filter(QStringLiteral("REST")),
              (QStringList{"REST 1", "REST 0"}));
}

TEST_F(FakeFtp, DataGoesToTheControlPeerWhateverPasvNames) {
    const QByteArray data = ftptest::Content(100000, 2);
    serverFile(QStringLiteral("p.bin"), data);
    for (const int code : {0, 1, 2}) {
        SCOPED_TRACE(code);
        auto b = at(code, "pasvother");
        // The address in the PASV reply has to be ignored in favour of the control connection's
        // host. EXPECT_TRUE on the comparison keeps a failure from printing 100000 bytes.
        EXPECT_TRUE(ftptest::Get(*b, QStringLiteral("p.bin")) == data);
    }
}

TEST_F(FakeFtp, ActiveModeTakesDataOnlyFromTheControlPeer) {
    for (const int code : {0, 1, 2}) {
        SCOPED_TRACE(code);
        auto b = at(code, "activeforeign", false);
        // The test writes no x.bin, as the script supplies the data itself. The foreign connection
        // must be dropped without ending the wait for the genuine one.
        EXPECT_EQ(ftptest::Get(*b, QStringLiteral("x.bin")), QByteArray("GENUINE DATA"));
    }
}

TEST_F(FakeFtp, ADroppedConnectionIsWorthAnotherAttempt) {
    serverFile(QStringLiteral("drop.bin"), "dropped");
    for (const int code : {0, 1, 2}) {
        SCOPED_TRACE(code);
        auto b = at(code, "drop");
        QString message;
        const auto c = ftptest::ClassOf([&] { ftptest::Get(*b, QStringLiteral("drop.bin")); }, &message);
        ASSERT_TRUE(c.has_value());
        EXPECT_EQ(*c, Class::Retry) << message.toStdString();
        // The back-end has to notice the loss itself; the same object then connects again without
        // FTPDisconnect, and the PWD proves the new session usable.
        EXPECT_FALSE(b->FTPConnected());
        b->FTPConnect(20000, true);
        EXPECT_EQ(b->FTPCurrentDirectory(), QStringLiteral("/"));
    }
}

TEST_F(FakeFtp, TheProtocolLogShowsTheDialogueWithoutThePassword) {
    ASSERT_TRUE(ProtocolLog::Open());
    for (const int code : {0, 1, 2})
        at(code, "plain")->FTPCurrentDirectory();
    ProtocolLog::Close();
    const QByteArray log = ftptest::ReadFile(ProtocolLog::FileName());
    // All three methods write to one log, so these lines may come from any of them, whereas the
    // check for the password covers all three log-ins.
    EXPECT_TRUE(log.contains("> USER tuser\r\n")) << log.toStdString();
    EXPECT_TRUE(log.contains("< 230 ")) << log.toStdString();
    EXPECT_TRUE(log.contains("> PWD\r\n")) << log.toStdString();
    EXPECT_FALSE(log.contains("tpass")) << log.toStdString();
}

TEST_F(FakeFtp, ARefusedDownloadLeavesTheLocalFileAlone) {
    const QString file = servers->Dir + QStringLiteral("/precious.txt");
    for (const int code : {0, 1, 2})
        for (const bool resume : {false, true}) {
            SCOPED_TRACE(std::to_string(code) + (resume ? " resume" : ""));
            ftptest::WriteFile(file, "precious");
            auto b = at(code, "plain");
            // Covers both ways to spoil the file: emptying it before the server has accepted the
            // download, and adding to it when resuming. The type of the exception does not matter
            // here, only that one comes.
            EXPECT_THROW(b->FTPGetFile(QStringLiteral("missing.bin"), file, true, resume), std::exception);
            EXPECT_EQ(ftptest::ReadFile(file), QByteArray("precious"));
        }
}

TEST_F(FakeFtp, LineBreaksInNamesNeverReachTheServer) {
    for (const int code : {0, 1, 2}) {
        SCOPED_TRACE(code);
        auto b = at(code, "plain");
        const auto mark = log("plain").Mark();
        // If the first name went out unchecked, DELE would become two command lines, the second
        // being "DELE victim". A lone line feed and a null character must be refused as well.
        const QString bad[] = {QStringLiteral("a\r\nDELE victim"), QStringLiteral("a\nRMD victim"),
                               QStringLiteral("a") + QChar(0) + QStringLiteral("b")};
        for (const QString& name : bad) {
            EXPECT_THROW(b->FTPDeleteFile(name), EKrFTPError);
            EXPECT_THROW(b->FTPMakeDirectory(name), EKrFTPError);
            EXPECT_THROW(b->FTPRemoveDirectory(name), EKrFTPError);
            // The old name is valid, so the new one must be checked before RNFR is sent: an "RNFR
            // a" in the log would fail the loop below.
            EXPECT_THROW(b->FTPRename(QStringLiteral("a"), name), EKrFTPError);
            EXPECT_THROW(b->FTPChangeDirectory(name), EKrFTPError);
            EXPECT_THROW(ftptest::Get(*b, name), EKrFTPError);
            EXPECT_THROW(ftptest::Put(*b, name, "x"), EKrFTPError);
        }
        b->FTPCurrentDirectory();
        const QStringList sent = log("plain").Since(mark, QStringLiteral("PWD"));
        // TYPE is allowed because a transfer may choose its type before it looks at the name; no
        // command that takes a name is.
        for (const QString& l : sent)
            EXPECT_TRUE(l == QLatin1String("PWD") || l.startsWith(QLatin1String("TYPE")) ||
                        (code == 1 && l.startsWith(QLatin1String("PWD"))))
                << l.toStdString();
    }
}

TEST_F(FakeFtp, ProxyLogInsSendWhatTheirKindSays) {
    // Where ProxyUser is empty, the proxy's own USER and PASS are left out, as the first row shows
    // against the second. Type 1 joins the user and the server into one name; type 4 puts the
    // proxy's user between them.
    struct {
        int Code, ProxyType;
        const char* ProxyUser;
        QStringList Expected;
    } rows[] = {
        {0, 1, "", {"USER tuser@target.example:2121", "PASS (hidden)"}},
        {0, 1, "puser", {"USER puser", "PASS (hidden)", "USER tuser@target.example:2121", "PASS (hidden)"}},
        {0,
         2,
         "puser",
         {"USER puser", "PASS (hidden)", "SITE target.example:2121", "USER tuser", "PASS (hidden)"}},
        {0,
         3,
         "puser",
         {"USER puser", "PASS (hidden)", "OPEN target.example:2121", "USER tuser", "PASS (hidden)"}},
        {0, 4, "puser", {"USER tuser@puser@target.example:2121", "PASS (hidden)"}},
        {2, 2, "", {"SITE target.example:2121", "USER tuser", "PASS (hidden)"}},
        {2, 4, "puser", {"USER tuser@puser@target.example:2121", "PASS (hidden)"}},
        // Method 2 knows one kind and no proxy log-in.
        {1, 3, "puser", {"USER tuser@target.example:2121", "PASS (hidden)"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.Code) + "/" + std::to_string(r.ProxyType));
        // 2121 is the port of the final server and appears only as text in the commands. The
        // connection itself goes to ProxyHost and ProxyPort, so target.example need not exist.
        TInternetProtocolSettings s = ftptest::Side(r.Code, 0, 2121);
        s.ProxyType = r.ProxyType;
        s.ProxyHost = "127.0.0.1";
        s.ProxyPort = servers->PortOf(QStringLiteral("proxy"));
        s.ProxyUser = r.ProxyUser;
        s.ProxyPassword = "ppass";
        const auto mark = log("proxy").Mark();
        auto b = ftptest::Connect(s, QStringLiteral("tuser"), QStringLiteral("tpass"),
                                  QStringLiteral("target.example"));
        b->FTPDisconnect();
        QStringList sent = log("proxy").Since(mark, QStringLiteral("QUIT"));
        // Drops what follows the log-in. Should fewer commands than expected be sent, mid returns
        // the shorter list and the comparison still fails.
        sent = sent.mid(0, r.Expected.size());
        EXPECT_EQ(sent, r.Expected);
    }
    // Transparent: straight to the server, the proxy's log-in first.
    TInternetProtocolSettings s = ftptest::Side(0, 0, servers->PortOf(QStringLiteral("proxy")));
    // With type 5 the connection goes to the server's own address, so the scripted proxy is
    // entered as the server above and Connect keeps its default host.
    s.ProxyType = 5;
    s.ProxyHost = "192.0.2.1"; // never contacted
    s.ProxyUser = "puser";
    const auto mark = log("proxy").Mark();
    auto b = ftptest::Connect(s);
    b->FTPDisconnect();
    EXPECT_EQ(log("proxy").Since(mark, QStringLiteral("QUIT")).mid(0, 4),
              (QStringList{"USER puser", "PASS (hidden)", "USER tuser", "PASS (hidden)"}));
}

TEST_F(FakeFtp, MethodTwoKeepsItsListingCommandPerConnection) {
    TInternetProtocolSettings a = ftptest::Side(1, 0, servers->PortOf(QStringLiteral("plain")));
    TInternetProtocolSettings b = a;
    b.ListCommand = 1; // "LIST -al"
    auto first = ftptest::Connect(a);
    auto second = ftptest::Connect(b);
    const auto mark = log("plain").Mark();
    // The first back-end lists again after the second: if the command were shared between objects,
    // the third listing would go out as "LIST -al".
    for (TdmSyncFTP_Base* x : {first.get(), second.get(), first.get()}) {
        x->CurrentFolder = QStringLiteral("/");
        x->FTPListDirectory(QString(), true, true);
    }
    first->FTPCurrentDirectory();
    EXPECT_EQ(log("plain").Since(mark, QStringLiteral("PWD")).filter(QStringLiteral("LIST")),
              (QStringList{"LIST", "LIST -al", "LIST"}));
    EXPECT_EQ(static_cast<TdmSyncFTP_ICS*>(first.get())->ListingCommand(), QByteArray("LIST"));
    EXPECT_EQ(static_cast<TdmSyncFTP_ICS*>(second.get())->ListingCommand(), QByteArray("LIST -al"));
}

TEST_F(FakeFtp, MethodThreeCompressesEveryTransfer) {
    auto b = at(2, "modez");
    // 26 bytes 20000 times make 520000 bytes that shrink well, against 5 MiB of noise that hardly
    // shrinks: method 3 has to compress both, whatever their size or content.
    const QByteArray text = QByteArray("compressible line of text\n").repeated(20000);
    const QByteArray noise = ftptest::Content(5 * 1024 * 1024, 3);
    const auto mark = log("modez").Mark();
    ftptest::Put(*b, QStringLiteral("z1.txt"), text);
    ftptest::Put(*b, QStringLiteral("z2.bin"), noise);
    EXPECT_TRUE(ftptest::Get(*b, QStringLiteral("z2.bin")) == noise);
    b->CurrentFolder = QStringLiteral("/");
    b->FTPListDirectory(QString(), true, true); // still compressed
    EXPECT_TRUE(b->ListingContains(QStringLiteral("z1.txt"), false));
    b->FTPCurrentDirectory();
    // MODE Z is repeated before each STOR and RETR, but not before LIST, which runs in the mode
    // left by the download.
    EXPECT_EQ(
        log("modez")
            .Since(mark, QStringLiteral("PWD"))
            .filter(QRegularExpression(QStringLiteral("^(MODE|STOR|RETR|LIST)"))),
        (QStringList{"MODE Z", "STOR z1.txt", "MODE Z", "STOR z2.bin", "MODE Z", "RETR z2.bin", "LIST"}));
    EXPECT_TRUE(ftptest::ReadFile(servers->Root + QStringLiteral("/z1.txt")) == text);
    EXPECT_TRUE(ftptest::ReadFile(servers->Root + QStringLiteral("/z2.bin")) == noise);
}

TEST_F(FakeFtp, MethodTwoCompressesOnlyUploadsFromTheStartBelow25MiB) {
    auto b = at(1, "modez");
    // 10485760 bytes, below the limit of 26214399 checked at the end; the next block, 31457280
    // bytes, is above it.
    const QByteArray ten = ftptest::Content(10 * 1024 * 1024, 4);
    const QByteArray thirty = ftptest::Content(30 * 1024 * 1024, 5);
    const auto mark = log("modez").Mark();
    ftptest::Put(*b, QStringLiteral("m10.bin"), ten);
    EXPECT_TRUE(ftptest::Get(*b, QStringLiteral("m10.bin")) == ten); // the mode stays for downloads
    ftptest::Put(*b, QStringLiteral("m30a.bin"), thirty);
    ftptest::Put(*b, QStringLiteral("m30b.bin"), thirty);
    // A small upload that continues goes uncompressed too.
    ftptest::Put(*b, QStringLiteral("small.bin"), "abc");
    QByteArray copy = "abcdef";
    QBuffer source(&copy);
    source.open(QIODevice::ReadOnly);
    // 6 is the full size and 3 the offset: the server already holds "abc", so only "def" travels,
    // through APPE.
    b->FTPPut(source, nullptr, QStringLiteral("small.bin"), 6, 3);
    b->FTPCurrentDirectory();
    // A MODE goes out only when the mode changes: Z for m10.bin and kept for its download, S for
    // m30a.bin and kept for m30b.bin, Z for the new small file, S for its continuation.
    EXPECT_EQ(log("modez")
                  .Since(mark, QStringLiteral("PWD"))
                  .filter(QRegularExpression(QStringLiteral("^(MODE|STOR|RETR|APPE)"))),
              (QStringList{"MODE Z", "STOR m10.bin", "RETR m10.bin", "MODE S", "STOR m30a.bin",
                           "STOR m30b.bin", "MODE Z", "STOR small.bin", "MODE S", "APPE small.bin"}));
    EXPECT_EQ(ftptest::Md5OfFile(servers->Root + QStringLiteral("/m10.bin")), ftptest::Md5(ten));
    EXPECT_EQ(ftptest::Md5OfFile(servers->Root + QStringLiteral("/m30b.bin")), ftptest::Md5(thirty));
    EXPECT_EQ(ftptest::ReadFile(servers->Root + QStringLiteral("/small.bin")), QByteArray("abcdef"));
    // 25 * 1048576 - 1, the largest size still below 25 MiB.
    EXPECT_EQ(TdmSyncFTP_ICS::MaxCompressedUpload, 26214399);
}

// Describes one method for the conformance table. The table gets a way to connect rather than a
// connection, because servers is still null when the suite is instantiated; the lambda reads it
// when a test runs.
conformance::TTarget cutTarget(const char* Name, int Code) {
    conformance::TTarget t{Name,
                           [Code] {
                               // The folder must exist before the table works in it; mkpath also
                               // succeeds when an earlier test has made it.
                               QDir().mkpath(servers->Root + QStringLiteral("/conformance"));
                               return ftptest::Connect(ftptest::Side(Code, 0, servers->PortOf("cutstor")));
                           },
                           QStringLiteral("/conformance")};
    t.CutsUploads = true;
    // It lists times in UTC; the table's time row reads listings as local.
    t.ServerSetsTimes = false;
    return t;
}

// The names count the methods from 1, the codes from 0.
INSTANTIATE_TEST_SUITE_P(Pyftpdlib, BackEndConformance,
                         ::testing::Values(cutTarget("method1", 0), cutTarget("method2", 1),
                                           cutTarget("method3", 2)),
                         conformance::TargetName);

} // namespace
