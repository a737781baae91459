// The logic of the Internet protocol settings dialog, driven without a
// window.
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "remote/BackEndFactory.h"
#include "remote/ConnectionSettings.h"
#include "remote/SyncFTP.h"
#include "remote/SyncFTPDialog.h"
#include "tests/support/MemoryBackEnd.h"

#include "tests/remote/FreshStore.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

using P = TInternetProtocolSettings;
const QChar Sep(0xFF);

// Texts of the message boxes in the order they came up. The list is at file scope because
// recordBox is a free function and has no fixture to write to.
QStringList boxes;
// Answers each box with 1, so a test that leads to a question goes on as if that answer had been
// clicked.
int recordBox(const QString& Text, const QString&, Krutils::TBoxKind) {
    boxes << Text;
    return 1;
}

class SettingsDialog : public ::testing::Test {
protected:
    // The list of boxes outlives the fixture object, so it is emptied here; otherwise the counts
    // of one test would include the boxes of the one before.
    void SetUp() override {
        testsupport::UseFreshKeyStore();
        boxes.clear();
        Krutils::MessageBoxHook = &recordBox;
    }
    // Hook and factory override are program-wide. The override set in CheckServer refers to local
    // variables of that test, so it must not survive it.
    void TearDown() override {
        Krutils::MessageBoxHook = nullptr;
        BackEndFactory::SetOverride({});
    }
    // Opens the dialog for a side, lets Edit change it, confirms with OK.
    bool edit(const QString& Url, P& S, const std::function<void(TFSyncFTPModel&)>& Edit, QString& NewUrl,
              bool Full = true, bool Ok = true) {
        // EditSettings needs variables for these two results, but they end with this call: no test
        // here can look at them.
        bool temp = false, resume = false;
        // The last argument takes the place of the window: it gets the filled model, applies Edit
        // and returns Ok as the button pressed. An empty Edit, passed as {}, confirms the dialog
        // just as it opened.
        return SyncFTP::EditSettings(dialog, Url, Full, S, temp, false, resume, false, true, &html, NewUrl,
                                     [&](TFSyncFTPModel& D) {
                                         if (Edit) Edit(D);
                                         return Ok;
                                     });
    }
    // Assigning an index only sets a field of the model, so the click handler is called by hand,
    // after both indexes are in place. Method -1 leaves the method as the dialog had it. In these
    // tests protocol 0 is FTP, 2 is WebDAV and 3 is S3.
    static void choose(TFSyncFTPModel& D, int Protocol, int Method = -1) {
        D.ProtocolIndex = Protocol;
        if (Method >= 0) D.MethodIndex = Method;
        D.rbSSHClick();
    }
    // Must stay above the dialog: members are built in the order of their declaration, and the
    // dialog takes this list in its initializer. The tests read the list afterwards to see what
    // the dialog did to it.
    TCertificates certs;
    TFSyncFTPModel dialog{certs};
    THtmlOptions html;
    QString newUrl;
};

TEST_F(SettingsDialog, HttpSchemeMakesAnFtpSideTheHttpSource) {
    P s; // protocol 0
    // The model is only handed out while the dialog is open, so what it showed is noted here and
    // checked after OK.
    bool shownAsHttp = false;
    ASSERT_TRUE(edit(
        QStringLiteral("http://web.example/dir"), s, [&](TFSyncFTPModel& D) { shownAsHttp = D.IsHTTP; },
        newUrl));
    EXPECT_TRUE(shownAsHttp);
    EXPECT_EQ(s.Protocol, P::Http);
    EXPECT_EQ(newUrl, QStringLiteral("http://web.example/dir"));
    // https is not affected; WebDAV stays WebDAV.
    P t;
    // Confirmed without a change, a fresh record keeps FTP library 1 although the URL has a web
    // scheme.
    ASSERT_TRUE(edit(QStringLiteral("https://web.example/dir"), t, {}, newUrl));
    EXPECT_EQ(t.Protocol, P::FtpLibrary1);
    P w;
    w.Protocol = P::WebDav1;
    // The scheme is the same as in the first case; the WebDAV protocol already in the record is
    // what keeps it from becoming an HTTP source.
    ASSERT_TRUE(edit(QStringLiteral("http://dav.example/"), w, {}, newUrl));
    EXPECT_EQ(w.Protocol, P::WebDav1);
}

TEST_F(SettingsDialog, MethodTwoOfWebDavIsStoredAsOneWithItsAuthentication) {
    P s;
    // The record goes in with method 2 and comes out with method 1. The two values below must
    // survive that, or the side would log in differently after a mere OK.
    s.Protocol = P::WebDav2;
    s.AuthOptions = P::AuthBasic;
    s.SslVersion = 13; // three authentication retries
    bool shownAsWebDav = false;
    ASSERT_TRUE(edit(
        QStringLiteral("http://dav.example/x"), s,
        [&](TFSyncFTPModel& D) { shownAsWebDav = D.IsWebDAV && D.BasicAuthentication; }, newUrl));
    EXPECT_TRUE(shownAsWebDav);
    EXPECT_EQ(s.Protocol, P::WebDav1);
    EXPECT_EQ(s.AuthOptions, P::AuthBasic);
    EXPECT_EQ(s.SslVersion, 13);
}

TEST_F(SettingsDialog, SwitchingFromFtpToS3) {
    P s = {};
    // Set on purpose: S3 uses the same check box for something else, so the test needs a stored
    // tick that could wrongly carry over.
    s.ASCII = true;
    ASSERT_TRUE(edit(
        QString(), s,
        [&](TFSyncFTPModel& D) {
            // Opening the dialog keeps the stored ASCII choice.
            EXPECT_TRUE(D.ASCII);
            EXPECT_EQ(D.URL, QStringLiteral("ftp://"));
            // From here on the model is checked right after the switch, before anything is typed,
            // so these are the values the handler itself put there.
            choose(D, 3);
            EXPECT_TRUE(D.URL.isEmpty());
            // On the S3 page this box means that uploaded files become public. The tick kept from
            // FTP has to go, or switching the protocol would publish the files without the user
            // asking for it.
            EXPECT_FALSE(D.ASCII);
            EXPECT_EQ(D.Caption("cbASCII"),
                      QStringLiteral("Hochgeladene Dateien öffentlich zugänglich machen"));
            // Ticked and locked: the user cannot turn it off, and the option bit is therefore
            // expected in the record after OK.
            EXPECT_TRUE(D.UTF8);
            EXPECT_FALSE(D.Enabled("cbUTF8"));
            EXPECT_FALSE(D.Visible("rbSecExplicit"));
            EXPECT_EQ(D.Caption("rbSecImplicit"), QStringLiteral("SSL"));
            EXPECT_EQ(D.Caption("lbURL"), QStringLiteral("Bucket: "));
            EXPECT_EQ(D.Caption("lbPassword"), QStringLiteral("Secret Key:"));
            D.URL = QStringLiteral("mybucket");
            D.User = QStringLiteral("AKID");
            D.Password = QStringLiteral("secret");
        },
        newUrl));
    EXPECT_EQ(s.Protocol, P::AmazonS3);
    EXPECT_FALSE(s.ASCII);
    EXPECT_EQ(s.Options & P::OptionUtf8Names, P::OptionUtf8Names);
    // The dialog puts the scheme in front itself: access key and secret take the places of user
    // and password, and the bucket that of the host.
    EXPECT_EQ(newUrl, QStringLiteral("S3://AKID:secret") + Sep + QStringLiteral("mybucket"));
}

TEST_F(SettingsDialog, SwitchingToWebDavChangesFtpPorts) {
    P s = {};
    // Both ports start at 21, the FTP default, so the test can tell that the switch replaces them,
    // and with different values: 80 for the server, 8080 for the proxy.
    s.Port = 21;
    s.ProxyPort = 21;
    ASSERT_TRUE(edit(
        QStringLiteral("ftp://h/"), s,
        [&](TFSyncFTPModel& D) {
            choose(D, 2);
            EXPECT_EQ(D.Port, QStringLiteral("80"));
            EXPECT_EQ(D.ProxyPort, QStringLiteral("8080"));
            EXPECT_FALSE(D.Visible("edFTPPort"));
            EXPECT_TRUE(D.Visible("cbBasicAuthentication"));
            EXPECT_EQ(D.TimeStampItems.size(), 5);
            EXPECT_EQ(D.ProxyTypeItems.size(), 3);
        },
        newUrl));
    EXPECT_EQ(s.Protocol, P::WebDav1);
    // The model holds ports as text; after OK the record has them as numbers.
    EXPECT_EQ(s.Port, 80);
    EXPECT_EQ(s.ProxyPort, 8080);
    EXPECT_EQ(s.SslVersion, 12);
}

TEST_F(SettingsDialog, LibraryTwoOffersOneProxyKind) {
    P s = {};
    // Index 3 is valid for library 1 but lies beyond the list of library 2, which has two entries,
    // 0 and 1.
    s.ProxyType = 3;
    ASSERT_TRUE(edit(
        QStringLiteral("ftp://h/"), s,
        [&](TFSyncFTPModel& D) {
            EXPECT_EQ(D.ProxyTypeIndex, 3); // library 1 offers six kinds
            choose(D, 0, 1);
            EXPECT_EQ(D.ProxyTypeItems.size(), 2);
            // An index of a list filled for another protocol:
            D.ProxyTypeIndex = 3;
            // With index 3 in a list of two entries, the handler shows its message and goes back
            // to 1, the last index that exists.
            D.cbProxyTypeChange();
            EXPECT_EQ(D.ProxyTypeIndex, 1);
        },
        newUrl));
    // Compares the whole list, so a second message, for example one already shown while switching
    // the method, would fail the test.
    EXPECT_EQ(boxes, QStringList{"FTP Method 2 supports only the first Proxy setting."});
    EXPECT_EQ(s.Protocol, P::FtpLibrary2);
    EXPECT_EQ(s.ProxyType, 1);
}

// Checks both directions: the first part builds a URL from the fields for different store options,
// the second takes one apart again.
TEST_F(SettingsDialog, NewUrlAndFolder) {
    struct Case {
        bool saveUser, savePassword;
        const char* folder;
        QString url;
        bool absolute;
    } cases[] = {
        {true, false, "", QStringLiteral("ftp://bob") + Sep + QStringLiteral("host"), false},
        {true, true, "", QStringLiteral("ftp://bob:pw") + Sep + QStringLiteral("host"), false},
        {false, true, "", QStringLiteral("ftp://host"), false},
        {true, false, "/a\\b", QStringLiteral("ftp://bob") + Sep + QStringLiteral("host/a/b"), true},
        {false, false, "rel/x", QStringLiteral("ftp://host/rel/x"), false},
    };
    // The third row saves a password but no user, and the URL then carries neither. In the fourth,
    // "/a\b" becomes "/a/b" and its leading slash makes the path absolute; in the fifth, "rel/x"
    // is joined with a slash but stays relative.
    for (const Case& c : cases) {
        P s = {};
        ASSERT_TRUE(edit(
            QString(), s,
            [&](TFSyncFTPModel& D) {
                D.URL = QStringLiteral("ftp://host");
                // The blanks are there to be cut: the expected URLs contain "bob" without them.
                D.User = QStringLiteral(" bob ");
                D.Password = QStringLiteral("pw");
                D.StoreUserID = c.saveUser;
                D.StorePassword = c.savePassword;
                D.Folder = QString::fromLatin1(c.folder);
            },
            newUrl));
        EXPECT_EQ(newUrl, c.url) << c.folder;
        EXPECT_EQ(s.AbsolutePath, c.absolute) << c.folder;
    }
    // The URL of a side is split into its fields when the dialog opens.
    P other = {};
    ASSERT_TRUE(edit(
        QStringLiteral("ftp://ann:x") + Sep + QStringLiteral("srv/docs/sub"), other,
        [&](TFSyncFTPModel& D) {
            EXPECT_EQ(D.URL, QStringLiteral("ftp://srv"));
            EXPECT_EQ(D.Folder, QStringLiteral("docs/sub"));
            EXPECT_EQ(D.User, QStringLiteral("ann"));
            // Both store options come up ticked because the URL already holds a user and a
            // password; confirming the dialog then does not lose them.
            EXPECT_TRUE(D.StoreUserID && D.StorePassword);
        },
        newUrl));
}

// Ports that are no number, zero or negative become 21. Offsets may run from -24 to 24, so "25"
// and "abc" give 0. A parse limit of "x" or "-5" becomes 1000, "90000" is cut to 50000, and "0" is
// kept as a value of its own.
TEST_F(SettingsDialog, NumbersFallBackToTheirDefaults) {
    struct Case {
        const char *port, *offset, *limit;
        int wantPort, wantOffset, wantLimit;
    } cases[] = {{"x", "abc", "x", 21, 0, 1000},
                 {"0", "25", "-5", 21, 0, 1000},
                 {"2121", "-24", "90000", 2121, -24, 50000},
                 {"-3", "24", "0", 21, 24, 0}};
    for (const Case& c : cases) {
        P s = {};
        s.Protocol = P::FtpLibrary3;
        ASSERT_TRUE(edit(
            QStringLiteral("ftp://h"), s,
            [&](TFSyncFTPModel& D) {
                D.Port = QString::fromLatin1(c.port);
                D.TimezoneOffset = QString::fromLatin1(c.offset);
                D.HTMLParseLimit = QString::fromLatin1(c.limit);
            },
            newUrl));
        EXPECT_EQ(s.Port, c.wantPort) << c.port;
        EXPECT_EQ(s.TimeZoneHours, c.wantOffset) << c.offset;
        // The parse limit goes to the shared HTML options of the fixture, not to the record of the
        // side, so it carries over from row to row.
        EXPECT_EQ(html.ParseLimit, c.wantLimit) << c.limit;
    }
    P d = {};
    d.Protocol = P::WebDav1;
    ASSERT_TRUE(edit(
        QStringLiteral("http://h"), d, [](TFSyncFTPModel& D) { D.AuthRetries = QStringLiteral("x"); },
        newUrl));
    // Unreadable retries give 12, the same value a side gets when it is newly switched to WebDAV.
    EXPECT_EQ(d.SslVersion, 12);
}

TEST_F(SettingsDialog, ReducedModeAndCancel) {
    P s = ConnectionSettings::NewSettings();
    // A full copy, so that the comparison after the cancel covers the whole record and not just
    // chosen fields.
    const P before = s;
    const QString url = QStringLiteral("ftp://bob") + Sep + QStringLiteral("host/dir");
    ASSERT_FALSE(edit(
        url, s,
        [&](TFSyncFTPModel& D) {
            EXPECT_EQ(D.FormCaption, QStringLiteral("Bitte Benutzernamen und Passwort angeben"));
            // The URL brings the user bob but no password, and the cursor waits in the field that
            // is still empty.
            EXPECT_EQ(D.FocusedControl, QStringLiteral("edPassword"));
            for (const char* hidden : {"tsAdvanced", "tsProxy", "tsSecurity", "tsCertificates",
                                       "cbStoreUserID", "cbAutoResume", "cbSyncTimestamps", "hllCheckServer"})
                EXPECT_FALSE(D.Visible(hidden)) << hidden;
            // These stay in view, unlike the controls above, but cannot be changed: in this mode
            // only the login is asked for.
            for (const char* disabled : {"edURL", "edFolder", "cbProtocol", "edFTPPort"})
                EXPECT_FALSE(D.Enabled(disabled)) << disabled;
            D.Password = QStringLiteral("typed");
        },
        newUrl, false, false));
    // After a cancel the caller gets its own URL back, not an empty string, and can go on using
    // it.
    EXPECT_EQ(newUrl, url);
    EXPECT_EQ(s, before);
    EXPECT_EQ(dialog.Password, QStringLiteral("typed")); // the caller reads it
}

TEST_F(SettingsDialog, OkWritesChangedProgramWideSettings) {
    P s = {};
    // Confirms an unchanged dialog first, so that the empty entry proves OK alone writes nothing;
    // the key store was fresh at the start.
    ASSERT_TRUE(edit(QStringLiteral("ftp://h"), s, {}, newUrl));
    QByteArray v;
    Krutils::ReadSetting("FTPTimeout", "Main", v);
    EXPECT_TRUE(v.isEmpty()); // nothing changed, nothing written
    ASSERT_TRUE(edit(
        QStringLiteral("ftp://h"), s,
        [](TFSyncFTPModel& D) {
            // Both entries are too low on purpose. The time-out of 3 is stored as 5 and the 0
            // retries as 2, so the raised values are written, not the typed ones.
            D.FTPTimeout = QStringLiteral("3");
            D.FTPRetries = QStringLiteral("0");
        },
        newUrl));
    Krutils::ReadSetting("FTPTimeout", "Main", v);
    EXPECT_EQ(v, QByteArray("5"));
    Krutils::ReadSetting("FTPRetries", "Main", v);
    EXPECT_EQ(v, QByteArray("2"));
}

TEST_F(SettingsDialog, SftpPortQuestion) {
    P s = {};
    s.Protocol = P::Sftp;
    s.Port = 2222;
    // Port 2222 in the record makes the dialog ask one question on OK. recordBox answers 1, and
    // the port becomes 22.
    ASSERT_TRUE(edit(QStringLiteral("ftp://h"), s, {}, newUrl));
    EXPECT_EQ(s.Port, 22);
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_EQ(s.AuthOptions, P::AuthPassword); // no bits stored: password unless a key is chosen
}

// An "sftp://" side opens as SFTP whatever its record says; switched to an
// FTP library it becomes an "ftp://" side, so the choice holds.
TEST_F(SettingsDialog, SftpSchemeOpensAsSftp) {
    // The record says nothing about SFTP, so the scheme of the URL alone has to decide.
    P s = {};
    bool shownAsSftp = false;
    ASSERT_TRUE(edit(
        QStringLiteral("sftp://anna@h:2222/x"), s, [&](TFSyncFTPModel& D) { shownAsSftp = D.IsSFTP; }, newUrl));
    EXPECT_TRUE(shownAsSftp);
    EXPECT_EQ(s.Protocol, P::Sftp);
    // The "@" of the typed form is replaced by the separator, while port 2222 stays in the URL
    // behind the host.
    EXPECT_EQ(newUrl, QStringLiteral("sftp://anna") + Sep + QStringLiteral("h:2222/x"));

    P t = {};
    t.Protocol = P::Sftp;
    ASSERT_TRUE(edit(QStringLiteral("sftp://h/x"), t, [](TFSyncFTPModel& D) { choose(D, 0); }, newUrl));
    // choose leaves the method alone, so the test accepts whichever FTP library results.
    EXPECT_TRUE(ConnectionSettings::IsFtp(t.Protocol));
    EXPECT_EQ(newUrl, QStringLiteral("ftp://h/x"));
}

TEST_F(SettingsDialog, CertificatePage) {
    P s = {};
    s.Protocol = P::FtpLibrary3;
    s.Security = P::SecurityExplicit;
    ASSERT_TRUE(edit(
        QStringLiteral("ftp://h"), s,
        [&](TFSyncFTPModel& D) {
            EXPECT_TRUE(D.Enabled("rbCmdTLSP"));
            // The name has 28 characters and is cut to 20 when it is added, which gives "A very
            // long certific". Later lookups and the record of the side use the short form.
            D.CertName = QStringLiteral("A very long certificate name");
            D.CertPrivateKey = QStringLiteral("/k/a.crt");
            D.CertPublicKey = QStringLiteral("/k/a.key");
            // The fields were set directly, so the change handler has to run to work out which
            // buttons are available. Add needs a name not yet in the list, Remove one that is.
            D.edCertNameChange();
            EXPECT_TRUE(D.Enabled("btAddCert"));
            EXPECT_FALSE(D.Enabled("btRemoveCert"));
            D.btAddCertClick();
            EXPECT_EQ(D.CertificateNames, QStringList{"A very long certific"});
            // The choices start with "keine" for no certificate, so their index is one higher than
            // in the list of names: list entry 0 is choice 1.
            EXPECT_EQ(D.CertificateChoices, (QStringList{"keine", "A very long certific"}));
            D.CertificateListIndex = 0;
            D.lbCertificatesClick();
            EXPECT_FALSE(D.Enabled("btAddCert"));
            EXPECT_TRUE(D.Enabled("btRemoveCert"));
            // Selecting an entry fills the fields with what is stored, so there is nothing to
            // update until one of them differs, as the new key file below does.
            EXPECT_FALSE(D.Enabled("btUpdateCert"));
            D.CertPublicKey = QStringLiteral("/k/b.key");
            D.edCertNameChange();
            EXPECT_TRUE(D.Enabled("btUpdateCert"));
            D.btUpdateCertClick();
            // Choice 1 is the new certificate. Picking it also turns on the use of a key.
            D.CertificateIndex = 1;
            D.cbClientCertificateClick();
            EXPECT_TRUE(D.SSHKey);
        },
        newUrl));
    EXPECT_EQ(certs.KeyFiles, std::vector<QByteArray>{"/k/b.key"});
    EXPECT_EQ(s.ClientCertificate, QByteArray("A very long certific"));
    QByteArray stored;
    // The entry holds the key file from the update, not the one given when the certificate was
    // added.
    Krutils::ReadSetting("key1", "Certificates", stored);
    EXPECT_EQ(stored, QByteArray("/k/b.key"));
    // Removing it from the page.
    ASSERT_TRUE(edit(
        QStringLiteral("ftp://h"), s,
        [&](TFSyncFTPModel& D) {
            EXPECT_EQ(D.CertificateIndex, 1); // the side's choice is shown
            // Written in lower case to show that the certificate is found whatever the case of its
            // name.
            D.CertName = QStringLiteral("a very long certific");
            D.edCertNameChange();
            D.btRemoveCertClick();
            EXPECT_EQ(D.CertificateChoices, QStringList{"keine"});
        },
        newUrl));
    EXPECT_EQ(certs.Count, 0);
    // The side had chosen the removed certificate; its record must go back to "keine" rather than
    // keep a name that is no longer in the list.
    EXPECT_EQ(s.ClientCertificate, QByteArray("keine"));
}

// Reports the features and the time mode it was given instead of asking a server, so each outcome
// of the server check can be forced. It has an empty store of its own.
class FeatureBackEnd : public testsupport::TMemoryBackEnd {
public:
    FeatureBackEnd(TServerFeatures F, int Mode)
        : TMemoryBackEnd(std::make_shared<testsupport::TMemoryStore>()), features(F), mode(Mode) {}
    TServerFeatures ServerFeatures() override { return features; }
    int TimeSetMode() override { return mode; }
    TServerFeatures features;
    int mode;
};

TEST_F(SettingsDialog, CheckServer) {
    // Works on the model directly, without opening the dialog; the URL is the only field set for
    // the check.
    dialog.URL = QStringLiteral("ftp://h");
    dialog.hllCheckServerClick(); // the stand-in of library 2 cannot connect
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QLatin1String("An error occurred.\r\n"))) << boxes[0].toStdString();

    struct Case {
        TServerFeatures f;
        int mode;
        QStringList starts;
    } cases[] = {
        {{true, false, false, false}, 2, {"This FTP server announces time stamps through \"MDTM\" only"}},
        {{false, true, true, true},
         4,
         {"Congratulations!", "This FTP server reports accurate", "This FTP server can report MD5",
          "This server supports Mode Z compression."}},
        {{false, false, false, false},
         1,
         {"The FTP server does not support synchronization of time stamps."}},
        {{false, true, false, false}, 1, {"This FTP server may or may not support"}},
    };
    for (const Case& c : cases) {
        // Captures the row by reference, so it is replaced in each round and must not be called
        // after the loop.
        BackEndFactory::SetOverride([&](std::int32_t Code) -> std::unique_ptr<TdmSyncFTP_Base> {
            EXPECT_EQ(Code, 1);
            return std::make_unique<FeatureBackEnd>(c.f, c.mode);
        });
        boxes.clear();
        dialog.hllCheckServerClick();
        // Has to stop the test on a mismatch: the loop below uses the same index for both lists
        // and would read past the end of the expected texts.
        ASSERT_EQ(boxes.size(), c.starts.size());
        for (int i = 0; i < boxes.size(); ++i)
            EXPECT_TRUE(boxes[i].startsWith(c.starts[i])) << boxes[i].toStdString();
    }
}

} // namespace
