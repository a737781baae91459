// The program-wide timeout and retry settings and the connection record
// as a connection uses it.
#include "base/KrutilsPaths.h"
#include "base/KrutilsSettings.h"
#include "platform/Locations.h"
#include "remote/ConnectionSettings.h"
#include "profile/SyncDatabase.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncProfileBaseClass.h"
#include "remote/SyncFTP.h"

#include "tests/remote/FreshStore.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

using P = TInternetProtocolSettings;

// Each test gets a fresh store, so a setting written by one does not reach the next. The helper
// reads the saved text back, which lets a test tell what was written from what the static fields
// hold.
class RemoteSettings : public ::testing::Test {
protected:
    void SetUp() override { testsupport::UseFreshKeyStore(); }
    static QByteArray stored(const char* Key) {
        QByteArray v;
        Krutils::ReadSetting(Key, "Main", v);
        return v;
    }
};

TEST_F(RemoteSettings, TimeoutAndRetriesAreClamped) {
    // The timeout is held within 5 to 6000 and becomes 20 where the text is missing or no number;
    // the retries have a floor of 2, which is also their fallback. So "3" gives 5, "10000" gives
    // 6000, "junk" gives 20, and " 45 " is read as 45 despite its blanks.
    struct Case {
        const char* timeout;
        const char* retries;
        int wantTimeout, wantRetries;
    } cases[] = {{"3", "0", 5, 2},          {"10000", "7", 6000, 7}, {"junk", "x", 20, 2},
                 {nullptr, nullptr, 20, 2}, {" 45 ", "-3", 45, 2},   {"5", "2", 5, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeout ? c.timeout : "(missing)");
        // Both keys go first, since a case with a null pointer writes nothing and must find the
        // key missing, not the value of the case before.
        Krutils::DeleteSetting("FTPTimeout", "Main");
        Krutils::DeleteSetting("FTPRetries", "Main");
        if (c.timeout) Krutils::WriteSetting("FTPTimeout", c.timeout, "Main");
        if (c.retries) Krutils::WriteSetting("FTPRetries", c.retries, "Main");
        SyncFTP::ReadInternetTimeouts();
        EXPECT_EQ(SyncFTP::FTPTimeout, c.wantTimeout);
        EXPECT_EQ(SyncFTP::FTPRetries, c.wantRetries);
    }
    // Writing clamps too.
    SyncFTP::FTPTimeout = 1;
    SyncFTP::FTPRetries = 1;
    SyncFTP::WriteInternetTimeouts();
    EXPECT_EQ(stored("FTPTimeout"), QByteArray("5"));
    EXPECT_EQ(stored("FTPRetries"), QByteArray("2"));
    SyncFTP::FTPTimeout = 99999;
    SyncFTP::WriteInternetTimeouts();
    EXPECT_EQ(stored("FTPTimeout"), QByteArray("6000"));
}

TEST(ConnectionRecord, NewSidesGetTheStoredProfileDefaults) {
    const P s = ConnectionSettings::NewSettings();
    EXPECT_EQ(s.Port, 21);
    EXPECT_EQ(s.ProxyPort, 21);
    EXPECT_EQ(s.AuthOptions, P::AuthPassword);
    // A default record with these three fields set must equal the record of a new side, so a
    // difference in another compared field shows up here too. The 4 is the value of AuthPassword,
    // as the check above confirms.
    P expected;
    expected.Port = expected.ProxyPort = 21;
    expected.AuthOptions = 4;
    EXPECT_EQ(s, expected);
}

TEST(ConnectionRecord, OutOfRangeValuesActAsTheFallback) {
    P s;
    s.Port = 0;
    s.ProxyPort = -5;
    EXPECT_EQ(ConnectionSettings::EffectivePort(s), 21);
    EXPECT_EQ(ConnectionSettings::EffectiveProxyPort(s), 21);
    // The limits of 24 hours either way are included. A value beyond them is not cut to the limit
    // but replaced: 25 gives 0, not 24.
    for (const auto& [hours, want] : {std::pair{24, 24}, {-24, -24}, {25, 0}, {-25, 0}, {131, 0}}) {
        s.TimeZoneHours = hours;
        EXPECT_EQ(ConnectionSettings::EffectiveTimeZoneHours(s), want) << hours;
    }
    s.ListCommand = -1;
    EXPECT_EQ(ConnectionSettings::EffectiveListCommand(s), 0);
    s.ListCommand = 5;
    EXPECT_EQ(ConnectionSettings::EffectiveListCommand(s), 5);

    // Which values count depends on the protocol, and a value outside its range becomes 0. Time
    // stamp mode 1 stays 1 for FtpLibrary1 but gives 0 for AmazonS3; proxy type 2 stays 2 for
    // WebDav1 but gives 0 for FtpLibrary2.
    struct Case {
        int protocol, stampMode, wantStamp, proxyType, wantProxy;
    } cases[] = {{P::FtpLibrary1, 1, 1, 5, 5}, {P::FtpLibrary1, 2, 0, 6, 0}, {P::FtpLibrary2, 1, 1, 2, 0},
                 {P::WebDav1, 4, 4, 2, 2},     {P::WebDav2, 9, 0, 3, 0},     {P::AmazonS3, 1, 0, 1, 1},
                 {P::Sftp, 0, 0, 1, 0},        {P::Http, 3, 0, 2, 2},        {42, 1, 1, 1, 1}};
    for (const Case& c : cases) {
        s.Protocol = c.protocol;
        s.TimeStampMode = c.stampMode;
        s.ProxyType = c.proxyType;
        EXPECT_EQ(ConnectionSettings::EffectiveTimeStampMode(s), c.wantStamp) << c.protocol;
        EXPECT_EQ(ConnectionSettings::EffectiveProxyType(s), c.wantProxy) << c.protocol;
    }
    // The record itself keeps what was stored.
    EXPECT_EQ(s.TimeStampMode, 1);
}

TEST(ConnectionRecord, CredentialsAndShortStrings) {
    // An empty password takes its colon with it: the user name is followed directly by the
    // separator.
    EXPECT_EQ(ConnectionSettings::JoinCredentials("ftp://", "bob", "", "host/dir"),
              QStringLiteral("ftp://bob") + QChar(0xFF) + QStringLiteral("host/dir"));
    // The character 0xFF ends the credentials, so a password may itself contain ':' and '@'
    // without moving the border to the host.
    EXPECT_EQ(ConnectionSettings::JoinCredentials("S3://", "id", "se:cr@t", "bucket"),
              QStringLiteral("S3://id:se:cr@t") + QChar(0xFF) + QStringLiteral("bucket"));
    EXPECT_EQ(ConnectionSettings::CutTo("abc", 50), QByteArray("abc"));
    EXPECT_EQ(ConnectionSettings::CutTo(QByteArray(60, 'x'), 50).size(), 50);
    // Never inside a character: "ä" is two bytes.
    EXPECT_EQ(ConnectionSettings::CutTo(QByteArray(19, 'x') + "\xC3\xA4", 20), QByteArray(19, 'x'));
}

// An "sftp://" side is a remote side served by SFTP whatever its record's
// code; an "ftp://" side keeps its code, and both read, split and hash the
// same way apart from the scheme.
TEST(ConnectionRecord, SftpUrlsAreSftpSides) {
    struct Case {
        QString url;
        std::int32_t stored;
        bool remote;
        std::int32_t protocol;
    };
    const QString sep(QChar(0xFF));
    const Case cases[] = {
        {QStringLiteral("sftp://u@127.0.0.1:2222/srv/x"), P::FtpLibrary1, true, P::Sftp},
        {QStringLiteral("SFTP://h"), P::FtpLibrary2, true, P::Sftp},
        {QStringLiteral("sftp://u:pw") + sep + QStringLiteral("h/x"), P::WebDav1, true, P::Sftp},
        {QStringLiteral("ftp://h/x"), P::Sftp, true, P::Sftp},
        {QStringLiteral("ftp://h/x"), P::FtpLibrary3, true, P::FtpLibrary3},
        {QStringLiteral("http://h/x"), P::WebDav2, true, P::WebDav2},
        {QStringLiteral("sftp:/h/x"), P::FtpLibrary1, false, P::FtpLibrary1},
        {QStringLiteral("xsftp://h"), P::FtpLibrary1, false, P::FtpLibrary1},
        {QStringLiteral("/data/sftp://h"), P::FtpLibrary1, false, P::FtpLibrary1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(Krutils::IsRemoteURL(c.url), c.remote);
        EXPECT_EQ(Krutils::IsRemoteURL(c.url.toUtf8()), c.remote);
        EXPECT_EQ(ConnectionSettings::ProtocolForUrl(c.url, c.stored), c.protocol);
    }

    // The port: an sftp:// side over a record kept for FTP does not dial
    // FTP's port; a record already kept for SFTP keeps its own.
    struct PortCase {
        std::int32_t stored, port, expected;
    };
    // Under an FTP code both 21 and 0 turn into 22, while 2121 is not FTP's usual port and stays.
    // Under the Sftp code even 21 stays.
    for (const PortCase& c : {PortCase{P::FtpLibrary1, 21, 22}, PortCase{P::FtpLibrary2, 0, 22},
                              PortCase{P::FtpLibrary1, 2121, 2121}, PortCase{P::Sftp, 21, 21},
                              PortCase{P::Sftp, 2222, 2222}}) {
        TInternetProtocolSettings s;
        s.Protocol = c.stored;
        s.Port = c.port;
        const auto forUrl = ConnectionSettings::SettingsForUrl(QStringLiteral("sftp://h/x"), s);
        EXPECT_EQ(forUrl.Protocol, P::Sftp);
        EXPECT_EQ(forUrl.Port, c.expected) << c.stored << " " << c.port;
    }
    EXPECT_EQ(ConnectionSettings::SettingsForUrl(QStringLiteral("ftp://h/x"), TInternetProtocolSettings{}).Port,
              TInternetProtocolSettings{}.Port);

    // Split, credentials, hash and path texts: the scheme is the only
    // difference between the two spellings of a side.
    for (const char* scheme : {"ftp://", "sftp://"}) {
        const QString s = QString::fromLatin1(scheme);
        SCOPED_TRACE(scheme);
        QString sch, host, path, user, password;
        // The host keeps its port and the path its leading slash, while the user name is taken out
        // of both.
        SyncFileStuff::SplitUrl(s + QStringLiteral("anna@127.0.0.1:2222/srv/x"), true, sch, host, path, user,
                                password);
        EXPECT_EQ(sch, s);
        EXPECT_EQ(host, QStringLiteral("127.0.0.1:2222"));
        EXPECT_EQ(path, QStringLiteral("/srv/x"));
        EXPECT_EQ(user, QStringLiteral("anna"));
        EXPECT_EQ(SyncProfileBaseClass::StripUrlCredentials(s + QStringLiteral("anna:pw") + sep +
                                                            QStringLiteral("h/x")),
                  s + QStringLiteral("h/x"));
        // Wrapping and unwrapping must cancel out; the wrapped text in between is not compared.
        EXPECT_EQ(SyncProfileBaseClass::UnwrapUrlCredentials(SyncProfileBaseClass::WrapUrlCredentials(
                      s + QStringLiteral("anna:pw") + sep + QStringLiteral("h/x"), true)),
                  s + QStringLiteral("anna:pw") + sep + QStringLiteral("h/x"));
        // Only the path is left: scheme and host drop away, and "/a/../b" folds to "/b".
        EXPECT_EQ(SyncFileStuff::NormalizeAnyPath(s + QStringLiteral("h/a/../b")), QStringLiteral("/b"));
        std::int32_t id = 0;
        QString text;
        SyncDatabase::HashUrl(s + QStringLiteral("u:p") + sep + QStringLiteral("example.com/backup"), id, text);
        // The same number is expected for both schemes, and the text it comes with holds neither
        // scheme nor credentials. The literal value pins the hash, so a change of its method or of
        // its input fails here.
        EXPECT_EQ(id, 405147701);
        EXPECT_EQ(text, QStringLiteral("example.com/backup"));
        // Not a "label:path" of a local volume.
        QString side = s + QStringLiteral("h/x");
        // Both checks are needed: the call must neither throw at the colon of the scheme nor alter
        // the text passed to it.
        EXPECT_NO_THROW(SyncFileStuff::ResolveVolumeLabelPath(side));
        EXPECT_EQ(side, s + QStringLiteral("h/x"));
    }
}

} // namespace

