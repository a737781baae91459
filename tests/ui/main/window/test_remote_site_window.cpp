// The remote-site window over the settings dialog's model: the sides it is
// opened for, what the user changes in it, the reduced credentials question,
// the server check against vsftpd, and where it is installed.
#include "base/KrutilsMessages.h"
#include "remote/SyncFTPDialog.h"
#include "remote/SyncFTPTraverser.h"
#include "tests/remote/FreshStore.h"
#include "tests/remote/ftp/FtpServers.h"
#include "tests/support/Privileges.h"
#include "tests/ui/widgets/ModalAnswers.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/main/ProfilePages.h"
#include "ui/main/SyncFTPWindow.h"
#include "ui/widgets/HLLabel.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QThread>
#include <QtTest/QTest>

#include <atomic>
#include <memory>
#include <set>

namespace {

using P = TInternetProtocolSettings;

// One message box as the hook saw it. The title is dropped, so the tests compare only text and
// kind.
struct TBox {
    QString Text;
    Krutils::TBoxKind Kind;
};
// Lives outside the fixture because recordBox is installed by address as a plain function and has
// no fixture to write to. SetUp empties it once per test; a test that opens the window several
// times clears it itself.
std::vector<TBox> boxes;
int answer = 1; // every question: Yes
// Returns the prepared answer for boxes of every kind, also for a warning, so a test has to check
// Kind if it matters that the box was a question.
int recordBox(const QString& Text, const QString&, Krutils::TBoxKind Kind) {
    boxes.push_back({Text, Kind});
    return answer;
}

// Hidden tabs still count in count() and keep their index, so visibility is asked for each one.
// The result is in tab order, which lets a test compare order and content in one go.
QStringList tabs(const TFSyncFTP& W) {
    QStringList shown;
    for (int i = 0; i < W.PageControl->count(); ++i)
        if (W.PageControl->isTabVisible(i)) shown << W.PageControl->tabText(i);
    return shown;
}

// The input controls a user can change on the page shown.
std::set<QString> editable(TFSyncFTP& W) {
    std::set<QString> names;
    for (QWidget* c : W.findChildren<QWidget*>()) {
        // QAbstractButton takes in check boxes, radio buttons and push buttons alike; the push
        // buttons are sorted out again by their name below.
        const bool input = qobject_cast<QLineEdit*>(c) || qobject_cast<QComboBox*>(c) ||
                           qobject_cast<QAbstractButton*>(c) || qobject_cast<QListWidget*>(c);
        // isVisibleTo asks relative to the window, so a control on a tab page that is not the
        // current one counts as hidden. Names starting with "bt" are left out as command buttons,
        // and nameless widgets are left out because the set could not tell them apart.
        if (input && c->isVisibleTo(&W) && c->isEnabled() &&
            !c->objectName().startsWith(QLatin1String("bt")) && !c->objectName().isEmpty())
            names.insert(c->objectName());
    }
    return names;
}

// Runs the window through SyncFTP::EditSettings, as the program does, and not by building it
// directly. The model lives as long as the test, so several open calls in one test work on the
// same model.
class RemoteSiteWindow : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::UseFreshKeyStore();
        boxes.clear();
        answer = 1;
        // exchange installs the recorder and hands back the former hook in one step; TearDown puts
        // that one back, so tests outside this fixture see no recorder.
        previousHook = Krutils::MessageBoxHook.exchange(&recordBox);
    }
    void TearDown() override { Krutils::MessageBoxHook = previousHook; }
    // Opens the window for a side in full mode; Act runs on it, then OK or
    // Cancel is clicked.
    bool open(const QString& Url, P& S, const std::function<void(TFSyncFTP&)>& Act, bool Ok = true,
              bool Full = true) {
        // Has to be set up before EditSettings, because that call returns only after the modal
        // window was closed, and the closing click comes from this callback.
        modalanswers::WhenModalShows([&](QWidget& W) {
            auto* window = qobject_cast<TFSyncFTP*>(&W);
            ASSERT_TRUE(window);
            // Act sees the live window. A failed ASSERT inside Act leaves only Act, so the click
            // below still closes the window and the test does not hang in it.
            if (Act) Act(*window);
            (Ok ? window->btOK : window->btCancel)->click();
        });
        bool temp = false, resume = false;
        // Full mode passes the window function directly. Reduced mode passes whatever the
        // traverser's hook holds at that moment, so a test with Full = false must call
        // SyncFTPWindow::Install first.
        return SyncFTP::EditSettings(model, Url, Full, S, temp, true, resume, false, true, &html, newUrl,
                                     Full ? &SyncFTPWindow::ShowModal
                                          : SyncFTPTraverser::ShowCredentialsDialog.load());
    }
    // setCurrentIndex does not emit activated, which Qt sends only for a choice made by the user.
    // The signal is therefore emitted by hand, after the index is set, so that slots connected to
    // it read the new entry.
    static void choose(QComboBox* Box, int Index) {
        Box->setCurrentIndex(Index);
        emit Box->activated(Index);
    }
    Krutils::TMessageBoxHook previousHook = nullptr;
    // Declared before the model, which is constructed from it: members are built in this order and
    // destroyed in reverse, so the certificates outlive the model.
    TCertificates certs;
    TFSyncFTPModel model{certs};
    THtmlOptions html;
    // Filled by EditSettings through the reference passed in open; it holds the result of the
    // latest call only.
    QString newUrl;
};

// The sides the window opens for, as the user sees them and as OK stores
// them.
TEST_F(RemoteSiteWindow, SidesShownAndStored) {
    // Each row gives a URL and a protocol that need not agree. In the first one FtpLibrary1 comes
    // with an http URL: the window shows HTTP and OK stores P::Http, so the scheme wins. In the
    // second WebDav2 stays WebDAV despite its http URL, but is stored as WebDav1.
    const struct {
        const char* url;
        std::int32_t protocol;
        const char* shown;     // cbProtocol
        QStringList pages;     // tabs shown
        std::int32_t stored;   // Protocol after OK
        const char* storedUrl; // NewUrl
    } sides[] = {
        {"http://web.example/dir",
         P::FtpLibrary1,
         "HTTP",
         {"Server", "HTML", "Erweitert", "Proxy", "Sicherheit", "Zertifikate"},
         P::Http,
         "http://web.example/dir"},
        {"http://dav.example/x",
         P::WebDav2,
         "WebDAV",
         {"Server", "Erweitert", "Proxy", "Sicherheit", "Zertifikate"},
         P::WebDav1,
         "http://dav.example/x"},
        {"ftp://bob:pw@ftp.example/pub",
         P::FtpLibrary3,
         "FTP",
         {"Server", "Erweitert", "Proxy", "Sicherheit", "Zertifikate"},
         P::FtpLibrary3,
         "ftp://bob:pw\u00FFftp.example/pub"},
    };
    for (const auto& side : sides) {
        SCOPED_TRACE(side.url);
        // New settings for each side, so that the protocol stored by the former row cannot pass
        // for the result of this one.
        P s;
        s.Protocol = side.protocol;
        // Copied out while the window is open, since the comparisons run only after open has
        // returned and the window was closed.
        QString caption, shown;
        QStringList pages;
        ASSERT_TRUE(open(QString::fromUtf8(side.url), s, [&](TFSyncFTP& W) {
            caption = W.windowTitle();
            shown = W.cbProtocol->currentText();
            pages = tabs(W);
        }));
        EXPECT_EQ(caption, QStringLiteral("Internet-Protokolleinstellungen"));
        EXPECT_EQ(shown, QString::fromUtf8(side.shown));
        EXPECT_EQ(pages, side.pages);
        EXPECT_EQ(s.Protocol, side.stored);
        EXPECT_EQ(newUrl, QString::fromUtf8(side.storedUrl));
    }
}

// Assistive tools find every control by its name and what it is called.
TEST_F(RemoteSiteWindow, EveryControlIsNamedForAssistiveTools) {
    P s;
    QStringList unnamed;
    ASSERT_TRUE(open(QStringLiteral("ftp://ftp.example"), s, [&](TFSyncFTP& W) {
        for (QWidget* c : W.findChildren<QWidget*>()) {
            const bool input = qobject_cast<QLineEdit*>(c) || qobject_cast<QComboBox*>(c) ||
                               qobject_cast<QAbstractButton*>(c) || qobject_cast<QListWidget*>(c);
            // A child placed directly in a combo box, such as the line edit of an editable one, is
            // part of that combo and needs no name of its own.
            if (input && c->parentWidget() != nullptr && !qobject_cast<QComboBox*>(c->parentWidget()) &&
                (c->objectName().isEmpty() || c->accessibleName().isEmpty()))
                unnamed << c->objectName() + u'/' + QString::fromLatin1(c->metaObject()->className());
        }
    }));
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u' ').toStdString();
}

TEST_F(RemoteSiteWindow, CancelReturnsTheGivenUrlAndChangesNothing) {
    P s;
    s.Port = 2121;
    const P before = s;
    // In the form the program stores, U+00FF stands between the login and the host where the typed
    // URL has "@". A given URL in this form must come back from Cancel character by character.
    const QString url = QStringLiteral("ftp://bob:pw\u00FFftp.example/pub");
    EXPECT_FALSE(open(
        url, s,
        [](TFSyncFTP& W) {
            // Port and protocol are both really changed before Cancel, so equal values afterwards
            // show that the edits were thrown away and not that there were none.
            W.edFTPPort->setText(QStringLiteral("99"));
            choose(W.cbProtocol, 3);
        },
        false));
    EXPECT_EQ(newUrl, url);
    EXPECT_EQ(s.Port, before.Port);
    EXPECT_EQ(s.Protocol, before.Protocol);
}

// What the user changes in the window reaches the model's rules.
TEST_F(RemoteSiteWindow, EditsRunTheDialogsRules) {
    P s;
    s.ASCII = true;
    ASSERT_TRUE(open(QString(), s, [](TFSyncFTP& W) {
        // An empty URL is opened with the scheme of the default protocol already filled in.
        EXPECT_EQ(W.edURL->text(), QStringLiteral("ftp://"));
        EXPECT_TRUE(W.cbASCII->isChecked());
        // FTP -> S3: the URL loses its scheme, the ASCII box its meaning.
        choose(W.cbProtocol, 3);
        EXPECT_TRUE(W.edURL->text().isEmpty());
        // One check box serves two settings. Its tick has to go with the switch, or a profile with
        // ASCII transfer would come out with publicly readable uploads.
        EXPECT_FALSE(W.cbASCII->isChecked());
        EXPECT_EQ(W.cbASCII->text(), QStringLiteral("Hochgeladene Dateien öffentlich zugänglich machen"));
        EXPECT_EQ(W.lbURL->text(), QStringLiteral("Bucket: "));
        // The accessible name follows the changed label, without the blank that ends the visible
        // caption.
        EXPECT_EQ(W.edURL->accessibleName(), QStringLiteral("Bucket:"));
        EXPECT_FALSE(W.rbSecExplicit->isVisibleTo(&W));
        EXPECT_FALSE(W.edFTPPort->isVisibleTo(&W));
        // Then WebDAV: port 21 becomes 80.
        W.edFTPPort->setText(QStringLiteral("21"));
        choose(W.cbProtocol, 2);
        // Only a port that was 21 is shown to change here, which is why 21 is typed first,
        // although the field is hidden while S3 is chosen.
        EXPECT_EQ(W.edFTPPort->text(), QStringLiteral("80"));
        EXPECT_TRUE(W.cbBasicAuthentication->isVisibleTo(&W));
        // FTP library 2 offers two proxy types.
        choose(W.cbProtocol, 0);
        choose(W.cbMethod, 1);
        EXPECT_EQ(W.cbProxyType->count(), 2);
        EXPECT_FALSE(W.rbCmdTLSC->isEnabled());
        W.edURL->setText(QStringLiteral("ftp.example"));
        W.edUser->setText(QStringLiteral("bob"));
        W.edPassword->setText(QStringLiteral("pw"));
        // click() toggles the box and emits clicked, as a user's click does.
        W.cbStorePassword->click(); // off: the password stays out of the URL
        W.edFolder->setText(QStringLiteral("\\abs\\dir"));
    }));
    EXPECT_EQ(s.Protocol, P::FtpLibrary2);
    // Traced from the fields: host "ftp.example" gets its scheme, user "bob" goes before U+00FF,
    // the password is missing because storing is off, and "\abs\dir" becomes "/abs/dir". The
    // leading backslash also sets AbsolutePath.
    EXPECT_EQ(newUrl, QStringLiteral("ftp://bob\u00FFftp.example/abs/dir"));
    EXPECT_TRUE(s.AbsolutePath);
}

TEST_F(RemoteSiteWindow, SftpOnAnotherPortIsAskedToUse22) {
    // 1 is Yes and 0 is No. The second pass makes sure that a refused change leaves the user's
    // port alone and that OK still goes through.
    for (const int reply : {1, 0}) {
        SCOPED_TRACE(reply);
        // SetUp ran only once for both passes, so the box of the first one is removed here;
        // otherwise the count below would be 2.
        boxes.clear();
        answer = reply;
        P s;
        s.Protocol = P::Sftp;
        s.Port = 2222;
        ASSERT_TRUE(open(QStringLiteral("sftp://ssh.example"), s, [](TFSyncFTP& W) {
            EXPECT_EQ(W.cbProtocol->currentText(), QStringLiteral("SSH (SFTP)"));
            EXPECT_EQ(W.lbPortHint->text(), QStringLiteral("(Standard: 22)"));
            EXPECT_FALSE(W.cbProxyType->isEnabled());
        }));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Text,
                  QStringLiteral("The SSH port is not set to 22. Would you like to change it to 22?"));
        EXPECT_EQ(boxes[0].Kind, Krutils::TBoxKind::YesNo);
        // From 2222 the port becomes 22 after Yes and stays 2222 after No.
        EXPECT_EQ(s.Port, reply ? 22 : 2222);
        EXPECT_EQ(s.Protocol, P::Sftp);
    }
}

TEST_F(RemoteSiteWindow, ClientCertificatesAreManagedOnTheirPage) {
    P s;
    s.Protocol = P::Sftp;
    ASSERT_TRUE(open(QStringLiteral("sftp://ssh.example"), s, [](TFSyncFTP& W) {
        // Emits the link's signal without a mouse click; it must lead from the current page to the
        // certificates page.
        W.HotLinkLabel1->Clicked();
        EXPECT_EQ(W.PageControl->currentWidget(), W.tsCertificates);
        EXPECT_FALSE(W.btAddCert->isEnabled());
        W.edCertName->setFocus();
        // Real key events make the line edit emit textEdited, which setText does not do. The focus
        // is set first, as it would be for a typing user.
        QTest::keyClicks(W.edCertName, QStringLiteral("mykey"));
        W.edCertPrivateKey->setText(QStringLiteral("/keys/id"));
        EXPECT_TRUE(W.btAddCert->isEnabled());
        W.btAddCert->click();
        EXPECT_EQ(W.lbCertificates->count(), 1);
        // An emptied name field shows that the entry was taken over and the next one can be typed.
        EXPECT_TRUE(W.edCertName->text().isEmpty());
        // Chosen on the security page, it checks the public-key box.
        choose(W.cbClientCertificate, 1);
        EXPECT_TRUE(W.cbSSHKey->isChecked());
    }));
    // The settings keep only the certificate's name; the path of the key file is in the
    // certificate list, which the model was given by the fixture.
    EXPECT_EQ(s.ClientCertificate, QByteArray("mykey"));
    ASSERT_EQ(certs.Count, 1);
    EXPECT_EQ(certs.CertFiles[0], QByteArray("/keys/id"));
}

// A connection without credentials asks only for user and password.
TEST_F(RemoteSiteWindow, ReducedModeAsksOnlyUserAndPassword) {
    // open reads the traverser's hook in reduced mode, so the window has to be installed before.
    SyncFTPWindow::Install();
    P s;
    s.Protocol = P::FtpLibrary1;
    model.User = QStringLiteral("bob");
    ASSERT_TRUE(open(
        QStringLiteral("ftp://bob\u00FFftp.example/pub"), s,
        [](TFSyncFTP& W) {
            EXPECT_EQ(W.windowTitle(), QStringLiteral("Bitte Benutzernamen und Passwort angeben"));
            EXPECT_EQ(tabs(W), QStringList{QStringLiteral("Server")});
            EXPECT_EQ(editable(W),
                      (std::set<QString>{QStringLiteral("edUser"), QStringLiteral("edPassword")}));
            // The user name is known already, so the cursor waits where input is missing.
            EXPECT_EQ(W.focusWidget(), W.edPassword);
            windowstest::Screenshot(W, QStringLiteral("RemoteSiteReduced"));
            W.edPassword->setText(QStringLiteral("secret"));
        },
        true, false));
    EXPECT_EQ(model.User, QStringLiteral("bob"));
    EXPECT_EQ(model.Password, QStringLiteral("secret"));
}

TEST_F(RemoteSiteWindow, InstalledForTheProfilePageAndTheTraverser) {
    // Both hooks are emptied first, so that finding them set proves this Install call and not one
    // made by an earlier test.
    TProfilePages::ShowRemoteSiteDialog = nullptr;
    SyncFTPTraverser::ShowCredentialsDialog = nullptr;
    SyncFTPWindow::Install();
    ASSERT_TRUE(TProfilePages::ShowRemoteSiteDialog);
    EXPECT_EQ(SyncFTPTraverser::ShowCredentialsDialog.load(), &SyncFTPWindow::ShowModal);
    model.FormCaption = QStringLiteral("x");
    QString shown;
    modalanswers::WhenModalShows([&](QWidget& W) {
        shown = W.objectName();
        qobject_cast<TFSyncFTP*>(&W)->btCancel->click();
    });
    EXPECT_FALSE(TProfilePages::ShowRemoteSiteDialog(model));
    EXPECT_EQ(shown, QStringLiteral("TFSyncFTP"));

    // A run on another thread gets the window on the window thread.
    shown.clear();
    std::atomic<bool> done{false};
    // A plain bool is enough: it is written on the other thread and read only after run->wait(),
    // which puts the write before the read.
    bool accepted = false;
    std::unique_ptr<QThread> run(QThread::create([&] {
        // Blocks the worker until the window, shown on the main thread, was closed; only then is
        // done set.
        accepted = SyncFTPTraverser::ShowCredentialsDialog.load()(model);
        done = true;
    }));
    modalanswers::WhenModalShows([&](QWidget& W) {
        shown = W.thread() == qApp->thread() ? W.objectName() : QStringLiteral("wrong thread");
        qobject_cast<TFSyncFTP*>(&W)->btOK->click();
    });
    run->start();
    // Waits while processing events, which the window needs in order to open on this thread.
    // Calling wait() straight away would stop the event loop and both threads would wait for each
    // other.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    run->wait();
    EXPECT_TRUE(accepted);
    EXPECT_EQ(shown, QStringLiteral("TFSyncFTP"));
}

TEST_F(RemoteSiteWindow, Pictures) {
    if (windowstest::ScreenshotFolder().isEmpty()) GTEST_SKIP() << "no --screenshot";
    P s;
    ASSERT_TRUE(open(QStringLiteral("http://bob:pw@web.example/dir"), s, [](TFSyncFTP& W) {
        for (int i = 0; i < W.PageControl->count(); ++i) {
            W.PageControl->setCurrentIndex(i);
            // Named after the page's object and not its index, so a picture keeps its name when
            // pages are moved.
            windowstest::Screenshot(W,
                                    QStringLiteral("RemoteSite_") + W.PageControl->widget(i)->objectName());
        }
    }));
    P f;
    ASSERT_TRUE(open(QStringLiteral("ftp://ftp.example"), f, [](TFSyncFTP& W) {
        for (QWidget* page : {W.tsMainSettings, W.tsAdvanced, W.tsSecurity}) {
            W.PageControl->setCurrentWidget(page);
            windowstest::Screenshot(W, QStringLiteral("RemoteSiteFtp_") + page->objectName());
        }
    }));
}

// "Testen ob möglich..." against a real server shows what it announced.
TEST_F(RemoteSiteWindow, CheckServerReportsTheFeaturesOfVsftpd) {
    REQUIRE_ROOT();
    ftptest::TVsftpd server;
    QString error;
    ASSERT_TRUE(server.Start(false, error)) << error.toStdString();
    P s;
    s.Port = server.Port;
    s.Passive = true;
    const QString url = QStringLiteral("ftp://") + server.Account + u':' + server.AccountPassword +
                        QStringLiteral("\u00FF127.0.0.1");
    ASSERT_TRUE(open(url, s, [](TFSyncFTP& W) {
        // The page has to be the current one, or the link would not be visible for the ASSERT and
        // the real mouse click below.
        W.PageControl->setCurrentWidget(W.tsAdvanced);
        EXPECT_EQ(W.hllCheckServer->text(), QStringLiteral("Testen ob möglich..."));
        ASSERT_TRUE(W.hllCheckServer->isVisible());
        QTest::mouseClick(W.hllCheckServer, Qt::LeftButton);
    }));
    // vsftpd sets times by "MDTM" and lists without MLSD.
    std::string texts;
    for (const TBox& b : boxes) {
        EXPECT_EQ(b.Kind, Krutils::TBoxKind::Warning);
        // The separator after each text makes the one comparison below also catch a second box or
        // a missing one.
        texts += b.Text.toStdString() + "\n--\n";
    }
    EXPECT_EQ(texts,
              "This FTP server announces time stamps through \"MDTM\" only. Full time-stamp synchronization "
              "is not available for such servers.\r\n\r\nPlease contact support if you need it for this "
              "server.\n--\n");
}

// A run without a profile that is neither cancelled, unattended nor scheduled, as if a user sat in
// front of it. Progress and retries are ignored.
struct TQuietRun : SyncFTPTraverser::tRemoteRun {
    tSyncProfileBase* Profile() override { return nullptr; }
    bool IsCancelled() override { return false; }
    bool IsUnattended() override { return false; }
    bool IsScheduledRun() override { return false; }
    void BeginFileTransfer(bool, bool, std::int64_t, std::int64_t) override {}
    void ShowFileBytesProgress(std::int64_t, std::int64_t) override {}
    void CountTransferRetry() override {}
};

int loginQuestions = 0;
// Says yes to trying again after a refused login and counts how often that was asked.
bool answerYes(const QByteArray&, bool, bool, int) {
    ++loginQuestions;
    return true;
}

// A run that lacks the password, or whose password the server refuses,
// asks for the credentials in the window and logs in with what was typed.
TEST_F(RemoteSiteWindow, ALoginAsksForCredentialsInTheWindow) {
    REQUIRE_ROOT();
    ftptest::TVsftpd server;
    QString error;
    ASSERT_TRUE(server.Start(false, error)) << error.toStdString();
    SyncFTPWindow::Install();
    loginQuestions = 0;
    const auto previousAsk = Krutils::OnAskQuestion.exchange(&answerYes);
    TQuietRun run;
    // Without a password the window comes at once. With "wrong" the server refuses first, the
    // question is answered with yes, and then the window comes.
    for (const QString& given : {QString(), QStringLiteral("wrong")}) {
        SCOPED_TRACE(given.toStdString());
        tKrFTPFolderTraverse traverser(P::FtpLibrary1, &run);
        P s;
        s.Port = server.Port;
        s.Passive = true;
        s.AbsolutePath = true;
        // For the first pass the URL has the account alone before U+00FF, for the second
        // "account:wrong".
        const QString url = QStringLiteral("ftp://") + server.Account +
                            (given.isEmpty() ? QString() : u':' + given) + QStringLiteral("\u00FF127.0.0.1/");
        QString title, passwordShown;
        std::set<QString> fields;
        modalanswers::WhenModalShows([&](QWidget& W) {
            auto& window = *qobject_cast<TFSyncFTP*>(&W);
            title = window.windowTitle();
            fields = editable(window);
            passwordShown = window.edPassword->text();
            // Typed keys are added to what the field holds, so this gives the right password only
            // because the refused one is not shown again.
            QTest::keyClicks(window.edPassword, server.AccountPassword);
            window.btOK->click();
        });
        QString user, password;
        EXPECT_TRUE(traverser.Connect(url, false, s, &user, &password, false, true, true));
        EXPECT_EQ(title, QStringLiteral("Bitte Benutzernamen und Passwort angeben"));
        EXPECT_EQ(fields, (std::set<QString>{QStringLiteral("edUser"), QStringLiteral("edPassword")}));
        EXPECT_TRUE(passwordShown.isEmpty());
        traverser.DisconnectQuietly();
        if (!given.isEmpty()) { EXPECT_EQ(password, server.AccountPassword); }
    }
    // Counted over both passes: none for the missing password and one for the refused one.
    EXPECT_EQ(loginQuestions, 1); // "Die Anmeldung ist fehlgeschlagen." before the second window
    Krutils::OnAskQuestion = previousAsk;
}

} // namespace
