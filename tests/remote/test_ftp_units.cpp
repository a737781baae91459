// What the FTP personalities decide without a server: reply parsing, the
// "MDTM" time stamp, time-outs and block sizes, and the refusals that come
// before any connection. The servers' side is in tests/remote/ftp.
#include "platform/Fs.h"
#include "remote/Certificates.h"
#include "remote/ftp/FtpClient.h"
#include "remote/ftp/SyncFTP_CISDM.h"
#include "remote/ftp/SyncFTP_ICSDM.h"
#include "remote/ftp/SyncFTP_Indy10DM.h"
#include "tests/remote/FreshStore.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>

namespace {

using P = TInternetProtocolSettings;

TEST(FtpReplies, PassiveAndFolderReplies) {
    QString host;
    // The last two numbers are the high and low byte of the port: 195 * 256 + 80 = 50000. The
    // first four make up the address.
    EXPECT_EQ(ftp::ParsePasvReply("227 Entering Passive Mode (10,1,2,3,195,80).", host), 195 * 256 + 80);
    EXPECT_EQ(host, QStringLiteral("10.1.2.3"));
    // 300 does not fit in a byte, so the reply counts as unreadable, which the parsers report as
    // port 0.
    EXPECT_EQ(ftp::ParsePasvReply("227 Entering Passive Mode (10,1,2,3,300,80)", host), 0);
    EXPECT_EQ(ftp::ParsePasvReply("227 nothing here", host), 0);
    EXPECT_EQ(ftp::ParseEpsvReply("229 Entering Extended Passive Mode (|||6446|)"), 6446);
    // The separator need not be a bar; whatever character the server uses has to come three times
    // before the port, so the two bars in "(||6446|)" below are not enough.
    EXPECT_EQ(ftp::ParseEpsvReply("229 Entering Extended Passive Mode (!!!21!)"), 21);
    // 99999 lies above 65535, the highest port there is.
    EXPECT_EQ(ftp::ParseEpsvReply("229 Entering Extended Passive Mode (|||99999|)"), 0);
    EXPECT_EQ(ftp::ParseEpsvReply("229 (||6446|)"), 0);
    EXPECT_EQ(ftp::ParsePwdReply("257 \"/a b\" is the current directory"), QByteArray("/a b"));
    // A doubled quote inside the quoted path stands for one quote and does not end the path.
    EXPECT_EQ(ftp::ParsePwdReply("257 \"/say \"\"hi\"\"\" is current"), QByteArray("/say \"hi\""));
    EXPECT_EQ(ftp::ParsePwdReply("257 no quotes"), QByteArray());
}

TEST(FtpReplies, MdtmStampHasUtcDigitsInAnyZone) {
    // The test proves nothing if the local zone is UTC. In Berlin 05:06:07 UTC is 07:06:07 in
    // July, so a stamp made from local time would show.
    ASSERT_EQ(qEnvironmentVariable("TZ"), QStringLiteral("Europe/Berlin"));
    const auto at = [](int Y, int M, int D, int h, int m, int s) {
        // File times count steps of 100 nanoseconds, so the Unix seconds are multiplied by
        // 10,000,000 and moved to the other epoch.
        return platform::kUnixEpochAsFileTime +
               FileTime64(QDateTime(QDate(Y, M, D), QTime(h, m, s), Qt::UTC).toSecsSinceEpoch()) * 10000000;
    };
    EXPECT_EQ(TFtpBackEnd::TimeStamp(at(2024, 7, 1, 5, 6, 7)), QByteArray("20240701050607"));
    // In Berlin this moment is already 1 February, so here a mistake would change the day and the
    // month too.
    EXPECT_EQ(TFtpBackEnd::TimeStamp(at(2024, 1, 31, 23, 59, 59)), QByteArray("20240131235959"));
}

TEST(FtpPersonalities, TimeOutsAndBlockSizes) {
    TdmSyncFTP_CIS one;
    TdmSyncFTP_ICS two;
    TdmSyncFTP_Indy10 three;
    struct {
        TFtpBackEnd* B;
        std::int32_t Asked, Used;
    } rows[] = {
        {&one, 500, 1000},    {&one, 30000, 30000}, {&two, 999, 1000},  {&two, 1500, 1000},
        {&two, 60000, 60000}, {&two, 60999, 60000}, {&three, 500, 500}, {&three, 30000, 30000},
    };
    for (const auto& r : rows) {
        r.B->SetTimeout(r.Asked);
        EXPECT_EQ(r.B->ClientTimeoutMs(), r.Used) << r.Asked;
    }
    EXPECT_EQ(one.BlockSize(), 32768);
    EXPECT_EQ(two.BlockSize(), 1460);
    // Method 3: the receive buffer of its connection, 1024 without one.
    EXPECT_EQ(three.BlockSize(), 1024);
    P tls;
    tls.Protocol = P::FtpLibrary3;
    tls.Security = P::SecurityExplicit;
    // Only sets the connection up, without connecting; choosing TLS is enough to bring the block
    // size from 1024 to 32768.
    three.FTPSetConnection(QStringLiteral("ftp://"), QStringLiteral("h"), QString(), QString(), QString(),
                           20000, tls, false);
    EXPECT_EQ(three.BlockSize(), 32768);
    EXPECT_TRUE(one.CanResume());
    EXPECT_TRUE(two.CanResume());
    EXPECT_FALSE(three.CanResume()); // asked of the server; none here
}

TEST(FtpPersonalities, OperationsWithoutAConnection) {
    TdmSyncFTP_CIS one;
    TdmSyncFTP_ICS two;
    TdmSyncFTP_Indy10 three;
    for (TdmSyncFTP_Base* b : std::initializer_list<TdmSyncFTP_Base*>{&one, &two, &three}) {
        EXPECT_FALSE(b->FTPConnected());
        try {
            b->FTPDeleteFile(QStringLiteral("x"));
            // Reached only if nothing was thrown; without it a delete that silently did nothing
            // would pass.
            ADD_FAILURE() << "deleted without a connection";
        } catch (const EKrFTPNotConnected& e) {
            // Method 3 has to throw the same type, but its text is not fixed here.
            if (b != &three) {
                EXPECT_EQ(e.message(), QStringLiteral("Nicht verbunden"));
            }
        }
    }
    // Method 3 only notes an abort between operations; the next change of
    // folder clears the note.
    three.FTPAbort();
    EXPECT_TRUE(three.AbortedFlag());
    // The call still fails for want of a connection, yet the note is gone afterwards, so it is
    // cleared before the failure and not only on success.
    EXPECT_THROW(three.FTPChangeDirectory(QStringLiteral("/")), EKrFTPError);
    EXPECT_FALSE(three.AbortedFlag());
}

TEST(FtpPersonalities, MethodOneRefusesAClientCertificateForTls) {
    testsupport::UseFreshKeyStore();
    // The list is global. It starts empty here and is emptied again at the end, so no certificate
    // reaches other tests.
    ClientCertificates = TCertificates{};
    // The files do not exist and need not: being in the list is enough for the refusal.
    Certificates::AddCertificate(ClientCertificates, "mine", "/nonexistent/c.pem", "/nonexistent/k.pem");
    P s;
    s.Protocol = P::FtpLibrary1;
    s.ClientCertificate = "MINE"; // names compare ignoring case
    TdmSyncFTP_CIS b;
    // Without TLS the name does not matter.
    EXPECT_NO_THROW(b.FTPSetConnection(QStringLiteral("ftp://"), QStringLiteral("h"), QString(), QString(),
                                       QString(), 20000, s, false));
    // The record still names the certificate; turning on TLS is the only difference from the call
    // that went through.
    s.Security = P::SecurityImplicit;
    try {
        b.FTPSetConnection(QStringLiteral("ftp://"), QStringLiteral("h"), QString(), QString(), QString(),
                           20000, s, false);
        ADD_FAILURE() << "a client certificate was taken";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Client Certificates Not Supported By FTP Method 1"));
    }
    // A name that is not in the list is ignored.
    s.ClientCertificate = "other";
    // TLS is still on, so the unknown name is the only reason this call passes.
    EXPECT_NO_THROW(b.FTPSetConnection(QStringLiteral("ftp://"), QStringLiteral("h"), QString(), QString(),
                                       QString(), 20000, s, false));
    ClientCertificates = TCertificates{};
}

} // namespace
