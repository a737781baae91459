// The three FTP personalities against a real proftpd: plain, explicit and
// implicit TLS (data connections resuming the control connection's TLS
// session, which this server insists on), MODE Z, resumed transfers past
// 2 GiB, times, a full destination, a refused certificate, the proxy kind
// mod_proxy speaks, and the conformance table of the back-end interface.
// What each personality sent is read from the server's command log.
#include "base/KrutilsSettings.h"
#include "remote/ftp/SyncFTP_ICSDM.h"
#include "tests/remote/ftp/FtpServers.h"
#include "tests/remote/ftp/FtpTestSupport.h"
#include "tests/support/RemoteConformance.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <tuple>
#include <unistd.h>

namespace {

using Class = RemoteErrors::TRemoteErrorClass;

// Lives for the whole run: ProftpdEnvironment sets it before the first test and deletes it after
// the last. The tests share one file tree and one command log, so they use file names of their own
// and take a mark before the commands they want to inspect.
ftptest::TProftpd* server = nullptr;

class ProftpdEnvironment : public ::testing::Environment {
public:
    // The pointer is stored before Start is tried, so TearDown frees the server even when the
    // start fails. googletest runs no test after a fatal failure in here, so the tests don't meet
    // a half-started server.
    void SetUp() override {
        server = new ftptest::TProftpd;
        QString error;
        ASSERT_TRUE(server->Start(error)) << error.toStdString();
        // These folders are created by the test process, so they are handed to FileOwner;
        // otherwise the logged-in FTP user could not write into them.
        for (const char* d : {"conformance", "rt", "sub"}) {
            QDir().mkpath(server->Path(QLatin1String(d)));
            ::chown(QFile::encodeName(server->Path(QLatin1String(d))).constData(), server->FileOwner,
                    server->FileOwner);
        }
    }
    void TearDown() override {
        delete server;
        server = nullptr;
    }
};

// The initializer registers the environment before RUN_ALL_TESTS runs. googletest owns the object
// from then on and deletes it, so nothing here may do so.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ProftpdEnvironment);

// Code 0, 1 or 2 picks method 1, 2 or 3. Security 0 is plain, 1 implicit TLS and 2 explicit TLS.
// Implicit TLS has a port of its own because the handshake comes before any FTP command, so
// side(1, 1) goes to ImplicitPort while side(1, 0) and side(1, 2) share Port.
TInternetProtocolSettings side(int Code, int Security, bool Passive = true) {
    return ftptest::Side(Code, Security, Security == 1 ? server->ImplicitPort : server->Port, Passive);
}

QString local(const QString& Name) {
    return testsupport::testHome() + u'/' + Name;
}

// Records what a back-end reports to its traverser.
class TRecordingOwner : public TBackEndOwner {
public:
    void ShowStatus(const QString&, bool) override {}
    // Runs inside the transfer, on the back-end's own call. The count is stored before OnWork is
    // called, so a callback that aborts still leaves its report in Works. One call with Pump false
    // turns Pumps false for good.
    void Work(bool Pump, std::int64_t Bytes) override {
        Works.push_back(Bytes);
        Pumps = Pumps && Pump;
        if (OnWork) OnWork(Bytes);
    }
    void WorkBegin(bool, std::int64_t StartPosition) override { Begins.push_back(StartPosition); }
    std::vector<std::int64_t> Works, Begins;
    // Also true when Work was never called, so a test must check that Works is not empty before it
    // relies on this.
    bool Pumps = true;
    std::function<void(std::int64_t)> OnWork;
};

class Proftpd : public ::testing::Test {
protected:
    // The CA is set again for each test because AnUntrustedCertificateIsRefusedBeforeUser ends
    // with an empty key store.
    void SetUp() override {
        ASSERT_TRUE(server);
        ftptest::UseKeyStore(ftptest::CaFile());
    }
    // Returns the commands logged after Mark. B has to be connected, as it sends the closing PWD,
    // but it need not be the connection under test: the log is the server's, so a second
    // connection can end the stretch for one that was refused.
    static QStringList sentSince(std::int64_t Mark, TdmSyncFTP_Base& B) {
        // The server logs after replying: a last command marks the end.
        B.FTPCurrentDirectory();
        return server->Commands.Since(Mark, QStringLiteral("PWD"));
    }
};

// Runs the nine pairs of personality and security. The upload is checked on the server's disk and
// the download on the local one, so an error made the same way in both directions cannot cancel
// itself out.
TEST_F(Proftpd, RoundTripsKeepEveryByte) {
    // An empty file, then one byte below, exactly at and one byte above 32768, where an error at a
    // block edge would show, and 5 MiB, which is 160 such blocks.
    const std::int64_t sizes[] = {0, 32767, 32768, 32769, 5 * 1024 * 1024};
    for (const int code : {0, 1, 2})
        for (const int security : {0, 1, 2}) {
            // Alternates the data connection mode without doubling the runs. Code 0 gets passive,
            // active, passive for security 0, 1, 2 and code 1 the reverse, so each personality and
            // each security level meets both modes.
            const bool passive = (code + security) % 2 == 0;
            SCOPED_TRACE(QStringLiteral("code %1, security %2, %3")
                             .arg(code)
                             .arg(security)
                             .arg(passive ? "passive" : "active")
                             .toStdString());
            auto b = ftptest::Connect(side(code, security, passive));
            b->FTPChangeDirectory(QStringLiteral("/rt"));
            for (const std::int64_t size : sizes) {
                SCOPED_TRACE(size);
                // The seed depends on the combination as well as the size: code 2 with security 1
                // and size 32768 gives 32789. Contents of the same size thus come from different
                // seeds, and a file of another round does not pass for this one.
                const QByteArray data = ftptest::Content(size, unsigned(size + code * 10 + security));
                const QString name = QStringLiteral("c%1s%2-%3.bin").arg(code).arg(security).arg(size);
                const QString up = local(QStringLiteral("up.bin")), down = local(QStringLiteral("down.bin"));
                ftptest::WriteFile(up, data);
                b->FTPPutFile(up, nullptr, name, size, 0);
                EXPECT_EQ(ftptest::Md5OfFile(server->Path(QStringLiteral("rt/") + name)), ftptest::Md5(data));
                // The download has to replace what is there. With size 0 this shows most clearly:
                // five old bytes left behind would change the MD5.
                ftptest::WriteFile(down, "stale");
                b->FTPGetFile(name, down, true, false);
                EXPECT_EQ(ftptest::Md5OfFile(down), ftptest::Md5(data));
            }
        }
}

// Library 1 asks for the data port with "PASV" alone; the other two use
// "EPSV" when the server's features name it, which this server does.
TEST_F(Proftpd, PassiveDataPortCommandPerPersonality) {
    const QByteArray data = ftptest::Content(1000, 21);
    ftptest::WriteFile(server->Path(QStringLiteral("epsv.bin")), data);
    // Each row holds the code, the command that must be in the log and the one that must not.
    // Checking the second as well catches a personality that tries one command and falls back to
    // the other.
    for (const auto& [code, want, other] : {std::tuple{0, "PASV", "EPSV"}, std::tuple{1, "EPSV", "PASV"},
                                             std::tuple{2, "EPSV", "PASV"}}) {
        SCOPED_TRACE(code);
        auto b = ftptest::Connect(side(code, 0));
        const QString file = local(QStringLiteral("epsv.bin"));
        // Taken after the login, so that only the commands of the transfer are examined.
        const auto mark = server->Commands.Mark();
        b->FTPGetFile(QStringLiteral("epsv.bin"), file, true, false);
        EXPECT_TRUE(ftptest::ReadFile(file) == data);
        const QStringList sent = sentSince(mark, *b);
        EXPECT_TRUE(sent.contains(QLatin1String(want))) << sent.join(u' ').toStdString();
        EXPECT_FALSE(sent.contains(QLatin1String(other))) << sent.join(u' ').toStdString();
    }
}

TEST_F(Proftpd, ResumesADownloadWithRest) {
    const QByteArray data = ftptest::Content(5000, 11);
    ftptest::WriteFile(server->Path(QStringLiteral("resume.bin")), data);
    for (const int code : {0, 1, 2}) {
        SCOPED_TRACE(code);
        auto b = ftptest::Connect(side(code, 0));
        const QString file = local(QStringLiteral("resume.bin"));
        // The first 1000 of 5000 bytes are already here. With the last argument of FTPGetFile
        // true, the length of this file becomes the restart position, and comparing the whole file
        // afterwards shows that the old part was kept and the rest joined on at the right place.
        ftptest::WriteFile(file, data.left(1000));
        const auto mark = server->Commands.Mark();
        b->FTPGetFile(QStringLiteral("resume.bin"), file, true, true);
        EXPECT_TRUE(ftptest::ReadFile(file) == data);
        EXPECT_TRUE(sentSince(mark, *b).contains(QStringLiteral("REST 1000")));
    }
}

TEST_F(Proftpd, ContinuesAnUploadWithAppeFromTheStartPosition) {
    const QByteArray data = ftptest::Content(250000, 12);
    for (const int code : {0, 1, 2}) {
        SCOPED_TRACE(code);
        auto b = ftptest::Connect(side(code, 2));
        const QString name = QStringLiteral("appe%1.bin").arg(code);
        // Leaves 100000 of the 250000 bytes on the server, so the continued upload has 150000 to
        // add.
        ftptest::Put(*b, name, data.left(100000));
        // QBuffer needs an array it may modify, and data is const.
        QByteArray copy = data;
        QBuffer source(&copy);
        source.open(QIODevice::ReadOnly);
        source.seek(data.size()); // read before: the back-end positions it
        const auto mark = server->Commands.Mark();
        // The size passed is that of the whole source, not of the remainder; the last argument
        // says where to start. Sending from the buffer's present position, its end, would add
        // nothing, and sending from 0 would repeat the first 100000 bytes.
        b->FTPPut(source, nullptr, name, data.size(), 100000);
        EXPECT_TRUE(ftptest::ReadFile(server->Path(name)) == data);
        EXPECT_TRUE(sentSince(mark, *b).contains(QStringLiteral("APPE ") + name));
    }
}

TEST_F(Proftpd, ResumesBeyondTwoGigabytes) {
    // 2147487744, which is 4097 more than a signed 32-bit number can hold. A position squeezed
    // into 32 bits anywhere on the way would give a wrong REST or a wrong seek.
    const std::int64_t head = std::int64_t(2) * 1024 * 1024 * 1024 + 4096;
    const QByteArray tail = ftptest::Content(70000, 13);
    // Growing the file with resize leaves a hole where the file system supports it, so the 2 GiB
    // need hardly any disk space or writing. Truncating first removes a tail from an earlier use
    // of the same path.
    const auto sparseWithTail = [&](const QString& Path, bool WithTail) {
        QFile f(Path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Truncate));
        ASSERT_TRUE(f.resize(head));
        if (WithTail) {
            f.seek(head);
            f.write(tail);
        }
    };
    // Checks the full length, 2147557744 bytes, but reads back just the last 70000. The text
    // returned for a wrong size cannot equal the tail, so the comparison fails and no separate
    // check is needed.
    const auto tailOf = [&](const QString& Path) {
        QFile f(Path);
        if (!f.open(QIODevice::ReadOnly) || f.size() != head + tail.size()) return QByteArray("<wrong size>");
        f.seek(head);
        return f.readAll();
    };
    for (const int code : {0, 1, 2}) {
        SCOPED_TRACE(code);
        auto b = ftptest::Connect(side(code, 0));
        // Download: the server has it all, the local copy stops at the head.
        const QString remote = QStringLiteral("big%1.bin").arg(code);
        // The file is created by the test process and must then be given to FileOwner. Making it
        // again for the upload truncates it in place, which keeps that owner, and so the FTP user
        // may append to it.
        sparseWithTail(server->Path(remote), true);
        ::chown(QFile::encodeName(server->Path(remote)).constData(), server->FileOwner, server->FileOwner);
        const QString file = local(QStringLiteral("big.bin"));
        sparseWithTail(file, false);
        auto mark = server->Commands.Mark();
        b->FTPGetFile(remote, file, true, true);
        EXPECT_TRUE(tailOf(file) == tail);
        EXPECT_TRUE(sentSince(mark, *b).contains(QStringLiteral("REST %1").arg(head)));
        // Upload: the server stops at the head, the local file has it all.
        sparseWithTail(server->Path(remote), false);
        sparseWithTail(file, true);
        mark = server->Commands.Mark();
        // Size and start position are both absolute: with head as the start, 70000 bytes are left
        // to send.
        b->FTPPutFile(file, nullptr, remote, head + tail.size(), head);
        EXPECT_TRUE(tailOf(server->Path(remote)) == tail);
        EXPECT_TRUE(sentSince(mark, *b).contains(QStringLiteral("APPE ") + remote));
        QFile::remove(server->Path(remote));
        QFile::remove(file);
    }
}

// This server takes no time in "MDTM" (it reads it as part of the name) but
// announces "MFMT", which every method then uses, in UTC digits.
TEST_F(Proftpd, EveryMethodSetsTimesWithMfmtInUtcDigits) {
    // In a UTC environment a missing conversion would go unnoticed. Berlin is two hours ahead in
    // July, so sending local digits would give 06:05:06 instead of 04:05:06.
    ASSERT_EQ(qEnvironmentVariable("TZ"), QStringLiteral("Europe/Berlin"));
    const FileTime64 when = ftptest::FileTimeOf(2020, 7, 3, 4, 5, 6);
    // Worked out by Qt from the calendar date, apart from the FileTime64 value, so the two check
    // each other. The result is 1593749106.
    const std::int64_t epoch = QDateTime(QDate(2020, 7, 3), QTime(4, 5, 6), Qt::UTC).toSecsSinceEpoch();
    for (const int code : {0, 1, 2}) {
        SCOPED_TRACE(code);
        // The space in the name shows that the server takes everything after the digits as the
        // name.
        const QString name = QStringLiteral("t%1 x.txt").arg(code);
        auto b = ftptest::Connect(side(code, 0));
        ftptest::Put(*b, name, "time");
        // proftpd announces plain "MDTM" only.
        EXPECT_EQ(b->TimeSetMode(), 2);
        const auto mark = server->Commands.Mark();
        EXPECT_TRUE(b->FTPSetFileTime(name, &when));
        EXPECT_EQ(ftptest::MTimeOf(server->Path(name)), epoch);
        EXPECT_EQ(b->TimeSetMode(), 2);
        // The filter also lets MDTM and SITE through, so the single expected line proves that no
        // other way of setting the time was tried first.
        EXPECT_EQ(sentSince(mark, *b).filter(QRegularExpression(QStringLiteral("^(MDTM|MFMT|SITE) "))),
                  QStringList(QStringLiteral("MFMT 20200703040506 ") + name));
    }
}

// The server's own deflate, read by method 3, which asks for MODE Z before
// every transfer. (Uploads in MODE Z are shown against the scripted server:
// this server's inflating of uploads loses data.)
TEST_F(Proftpd, MethodThreeReadsTheServersCompressedData) {
    const QByteArray text = QByteArray("compressible line of text\n").repeated(20000);
    const QByteArray noise = ftptest::Content(5 * 1024 * 1024, 14);
    ftptest::WriteFile(server->Path(QStringLiteral("z1.txt")), text);
    ftptest::WriteFile(server->Path(QStringLiteral("z2.bin")), noise);
    for (const int security : {0, 2}) {
        SCOPED_TRACE(security);
        // Calls ftptest::Side directly, because side() would choose one of the ordinary ports and
        // not DeflatePort.
        auto b = ftptest::Connect(ftptest::Side(2, security, server->DeflatePort));
        const auto mark = server->Commands.Mark();
        EXPECT_TRUE(ftptest::Get(*b, QStringLiteral("z1.txt")) == text);
        EXPECT_TRUE(ftptest::Get(*b, QStringLiteral("z2.bin")) == noise);
        b->CurrentFolder = QStringLiteral("/");
        b->FTPListDirectory(QString(), true, true); // still compressed
        EXPECT_TRUE(b->ListingContains(QStringLiteral("z2.bin"), false));
        const QStringList sent =
            sentSince(mark, *b).filter(QRegularExpression(QStringLiteral("^(MODE|STOR|RETR|LIST)")));
        // LIST has no MODE Z of its own. The transfer mode belongs to the control connection and
        // lasts until it is changed, so the listing comes compressed after the request made for
        // z2.bin.
        EXPECT_EQ(sent, (QStringList{"MODE Z", "RETR z1.txt", "MODE Z", "RETR z2.bin", "LIST"}));
    }
}

TEST_F(Proftpd, MethodThreeAsksForResumeOnceAndTakesCommandsFromSettings) {
    auto b = ftptest::Connect(side(2, 0));
    auto mark = server->Commands.Mark();
    EXPECT_TRUE(b->CanResume());
    EXPECT_TRUE(b->CanResume());
    // Two calls, one probe: the second answer comes from what the first one learned. REST 0 takes
    // back the restart position that REST 1 left on the server, which would otherwise apply to the
    // next transfer.
    EXPECT_EQ(sentSince(mark, *b).filter(QStringLiteral("REST")), (QStringList{"REST 1", "REST 0"}));

    // Written after the connection was made, so the back-end has to look the commands up later
    // than its login. The blank value for FTPDelete counts as not set, and DELE is still sent.
    Krutils::WriteSetting("FTPRemoveDir", "SITE RMDIR", "Main");
    Krutils::WriteSetting("FTPDelete", "   ", "Main");
    b->FTPMakeDirectory(QStringLiteral("gone"));
    ftptest::Put(*b, QStringLiteral("gone.txt"), "x");
    mark = server->Commands.Mark();
    b->FTPRemoveDirectory(QStringLiteral("gone"));
    b->FTPDeleteFile(QStringLiteral("gone.txt"));
    // (The server logs the folder removal it does for SITE RMDIR as "RMD /gone".)
    EXPECT_EQ(sentSince(mark, *b).filter(QRegularExpression(QStringLiteral("^(SITE|DELE|RMD gone)"))),
              (QStringList{"SITE RMDIR gone", "DELE gone.txt"}));
    EXPECT_FALSE(QFileInfo::exists(server->Path(QStringLiteral("gone"))));
    EXPECT_FALSE(QFileInfo::exists(server->Path(QStringLiteral("gone.txt"))));
}

TEST_F(Proftpd, MethodTwoNamesTheFolderOfAFailedRename) {
    auto b = ftptest::Connect(side(1, 0));
    b->FTPChangeDirectory(QStringLiteral("/sub"));
    try {
        // The names are relative, so the server's reply alone would not tell which folder was
        // meant. The personality adds its current folder after the reply text, hence the checks on
        // both ends of the message.
        b->FTPRename(QStringLiteral("missing.txt"), QStringLiteral("other.txt"));
        ADD_FAILURE() << "renamed a missing file";
    } catch (const EKrFTPError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("550 "))) << e.message().toStdString();
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("\r\nCurrent FTP path=/sub")))
            << e.message().toStdString();
    }
}

TEST_F(Proftpd, AuthCommandsOfTheSettings) {
    struct {
        int Code, AuthCommand;
        const char* Sent;
    } rows[] = {{1, 4, "AUTH TLS"},
                {1, 2, "AUTH SSL"},
                {2, 4, "AUTH TLS-P"},
                {2, 3, "AUTH TLS-C"},
                {0, 4, "AUTH TLS"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.Code) + "/" + std::to_string(r.AuthCommand));
        TInternetProtocolSettings s = side(r.Code, 2);
        s.AuthCommand = r.AuthCommand;
        // Taken before Connect, since AUTH is part of logging in. The list must hold exactly one
        // entry, so a second attempt with another mechanism would fail the test.
        const auto mark = server->Commands.Mark();
        auto b = ftptest::Connect(s);
        EXPECT_EQ(sentSince(mark, *b).filter(QStringLiteral("AUTH")), QStringList{QLatin1String(r.Sent)});
    }
}

TEST_F(Proftpd, AFullDestinationIsNoRetry) {
    const QByteArray data = ftptest::Content(5000, 17);
    for (const int code : {0, 1, 2}) {
        SCOPED_TRACE(code);
        auto b = ftptest::Connect(side(code, 2));
        QString message;
        const auto c =
            ftptest::ClassOf([&] { ftptest::Put(*b, QStringLiteral("small/full.bin"), data); }, &message);
        // Must be fatal: the next line reads the value, and there is none when the upload
        // succeeded.
        ASSERT_TRUE(c.has_value());
        EXPECT_EQ(*c, Class::Full) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("552"))) << message.toStdString();
        // The side goes on (over a new connection where the old one had to go).
        b->EnsureConnected();
        EXPECT_EQ(b->FTPCurrentDirectory(), QStringLiteral("/"));
        // These 900 bytes fit where 5000 did not, which shows that the refusal concerned that file
        // and left the side usable for uploads too.
        ftptest::Put(*b, QStringLiteral("small/fits.bin"), data.left(900));
    }
}

TEST_F(Proftpd, AnUntrustedCertificateIsRefusedBeforeUser) {
    ftptest::UseKeyStore(QString()); // the system CAs only
    for (const int code : {0, 1, 2})
        for (const int security : {1, 2}) {
            SCOPED_TRACE(std::to_string(code) + "/" + std::to_string(security));
            const auto mark = server->Commands.Mark();
            // Prepare builds the back-end without connecting, so the failure caught below can come
            // only from FTPConnect.
            auto b = ftptest::Prepare(side(code, security));
            QString message;
            EXPECT_TRUE(ftptest::ClassOf([&] { b->FTPConnect(20000, true); }, &message).has_value());
            EXPECT_TRUE(message.contains(QStringLiteral("certificate"))) << message.toStdString();
            EXPECT_FALSE(b->FTPConnected());
            // A trusted connection marks the end of the log.
            ftptest::UseKeyStore(ftptest::CaFile());
            auto probe = ftptest::Connect(side(0, 0));
            const QStringList sent = sentSince(mark, *probe);
            // The next round needs the empty store again, as the probe's setting would make the
            // certificate acceptable.
            ftptest::UseKeyStore(QString());
            // Only the probe logged in.
            EXPECT_EQ(sent.filter(QStringLiteral("USER")), QStringList{QStringLiteral("USER tuser")});
        }
}

TEST_F(Proftpd, AbortStopsATransferAndTheSideGoesOn) {
    const QByteArray data = ftptest::Content(20 * 1024 * 1024, 18);
    ftptest::WriteFile(server->Path(QStringLiteral("abort.bin")), data);
    for (const int code : {0, 1, 2}) {
        SCOPED_TRACE(code);
        auto b = ftptest::Connect(side(code, 2));
        TRecordingOwner owner;
        b->Owner = &owner;
        // Aborts from within the transfer, at the first progress report, which is where a user's
        // cancel would arrive. The 20 MiB make it likely that much of the file is still to come at
        // that point.
        owner.OnWork = [&](std::int64_t) { b->FTPAbort(); };
        QString message;
        const auto c = ftptest::ClassOf([&] { ftptest::Get(*b, QStringLiteral("abort.bin")); }, &message);
        ASSERT_TRUE(c.has_value());
        EXPECT_EQ(*c, Class::Cancelled) << message.toStdString();
        // Has to happen before the second download; with the owner still attached, its first
        // report would abort that one as well.
        b->Owner = nullptr;
        b->EnsureConnected();
        EXPECT_EQ(b->FTPCurrentDirectory(), QStringLiteral("/"));
        EXPECT_TRUE(ftptest::Get(*b, QStringLiteral("abort.bin")) == data);
    }
}

TEST_F(Proftpd, ProgressAsEachPersonalityReportsIt) {
    const QByteArray data = ftptest::Content(300000, 19);
    ftptest::WriteFile(server->Path(QStringLiteral("progress.bin")), data);
    struct {
        int Code;
        bool Pump;
    } rows[] = {{0, true}, {1, false}, {2, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Code);
        auto b = ftptest::Connect(side(r.Code, 0));
        TRecordingOwner owner;
        b->Owner = &owner;
        const QString file = local(QStringLiteral("progress.bin"));
        // Makes this a resumed transfer with 299000 of 300000 bytes to go, so counts that include
        // the restart position can be told from counts that do not.
        ftptest::WriteFile(file, data.left(1000));
        b->FTPGetFile(QStringLiteral("progress.bin"), file, true, true);
        // Fatal because back() and Begins[0] below need at least one entry.
        ASSERT_FALSE(owner.Works.empty());
        ASSERT_EQ(owner.Begins.size(), 1u);
        EXPECT_EQ(owner.Pumps, r.Pump);
        // Method 1 counts this transfer's bytes from 0; the others start at
        // the restart position (method 3 adds it to its counts).
        EXPECT_EQ(owner.Begins[0], r.Code == 0 ? 0 : 1000);
        // The last report is 299000 for codes 0 and 1 and 300000 for code 2. Code 1 therefore
        // begins at 1000 but still counts just the bytes it moved.
        EXPECT_EQ(owner.Works.back(), r.Code == 2 ? data.size() : data.size() - 1000);
        EXPECT_TRUE(std::is_sorted(owner.Works.begin(), owner.Works.end()));
    }
}

TEST_F(Proftpd, ThroughTheForwardProxy) {
    ftptest::TProftpdProxy proxy;
    QString error;
    ASSERT_TRUE(proxy.Start(error)) << error.toStdString();
    const QByteArray data = ftptest::Content(70000, 20);
    ftptest::WriteFile(server->Path(QStringLiteral("proxied.bin")), data);
    for (const int code : {0, 1, 2}) {
        SCOPED_TRACE(code);
        TInternetProtocolSettings s = side(code, 0);
        // The proxy fields name the first hop, while the host and port from side() stay those of
        // the real server, which the proxy has to reach for the client.
        s.ProxyType = 1;
        s.ProxyHost = "127.0.0.1";
        s.ProxyPort = proxy.Port;
        const auto mark = server->Commands.Mark();
        auto b = ftptest::Connect(s);
        EXPECT_TRUE(ftptest::Get(*b, QStringLiteral("proxied.bin")) == data);
        b->CurrentFolder = QStringLiteral("/");
        b->FTPListDirectory(QString(), true, true);
        EXPECT_TRUE(b->ListingContains(QStringLiteral("proxied.bin"), false));
        // The server saw the user itself, coming from the proxy.
        EXPECT_TRUE(sentSince(mark, *b).contains(QStringLiteral("USER tuser"))) << proxy.Log().toStdString();
    }
}

// The lambda runs when a table test asks for a back-end. It reads server only then, because the
// targets are built before the environment has started it. It sets the key store itself, since the
// table's tests do not pass through Proftpd::SetUp.
conformance::TTarget target(const char* Name, int Code, int Security) {
    return conformance::TTarget{Name,
                                [Code, Security] {
                                    ftptest::UseKeyStore(ftptest::CaFile());
                                    return ftptest::Connect(side(Code, Security));
                                },
                                QStringLiteral("/conformance")};
}

// Runs the table for the three methods, plain and with explicit TLS; implicit TLS is left to the
// round trips. The last argument supplies the names of the test instances.
INSTANTIATE_TEST_SUITE_P(Proftpd, BackEndConformance,
                         ::testing::Values(target("method1_plain", 0, 0), target("method1_tls", 0, 2),
                                           target("method2_plain", 1, 0), target("method2_tls", 1, 2),
                                           target("method3_plain", 2, 0), target("method3_tls", 2, 2)),
                         conformance::TargetName);

} // namespace
