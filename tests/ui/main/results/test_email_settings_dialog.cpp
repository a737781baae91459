// The e-mail settings dialog: what it shows of the settings, OK storing
// them and Cancel undoing every edit (a test e-mail's too), the login
// fields following the check box, the test e-mail's outcome in a box while
// the buttons wait, Enter in the recipients, and the names of its controls.
#include "app/SyncEmail.h"
#include "app/TmxMainFormCommon.h"
#include "base/KrIniFiles.h"
#include "base/KrutilsSettings.h"
#include "tests/app/email/SmtpServerSupport.h"
#include "tests/ui/widgets/ModalAnswers.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "tests/ui/main/results/ResultsWindowSupport.h"
#include "ui/main/EmailOptionsBox.h"
#include "ui/main/EmailSettingsDialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace resultstest;

namespace {

// Gives each test its own settings file in a temporary folder, so that the values one test stores
// are not there for the next.
class EmailSettingsDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test runs without a folder
        // for its settings file.
        ASSERT_TRUE(dir_.isValid());
        Krutils::IniWritable = true;
        Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(dir_.path() + QStringLiteral("/s.ini"));
        // Drops a form left from before, so that SyncEmail::Form() does not hand this test values
        // that belong to another settings file.
        SyncEmail::FreeForm();
    }
    void TearDown() override {
        // The form goes first, while the settings file still exists.
        SyncEmail::FreeForm();
        Krutils::SettingsIniFile.reset();
    }
    // Reads a value past the dialog and the form, straight from the settings, so a test sees what
    // was really stored. The tests count on an empty result for a key that was not written.
    static QByteArray Stored(const char* Key) {
        QByteArray value;
        Krutils::ReadSetting(Key, "Main", value);
        return value;
    }

private:
    QTemporaryDir dir_;
};

// A local port nothing listens on.
int closedPort() {
    // Listening on port 0 lets the system pick a free port. The server closes when it goes out of
    // scope, after its port number was read, so a connection to that port is then refused.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

TEST_F(EmailSettingsDialog, OkStoresAndCancelUndoesEveryEdit) {
    TFSyncEmail& settings = SyncEmail::Form();
    {
        // This dialog lives in a block of its own and is gone before the second one opens. What
        // the second one shows can therefore only come from the settings object, not from leftover
        // controls.
        TFEmailSettings d(settings);
        EXPECT_EQ(d.ElPageControl1->currentIndex(), 0);
        EXPECT_EQ(d.ElPageControl1->tabText(0), QStringLiteral("Empfänger"));
        EXPECT_EQ(d.ElPageControl1->tabText(1), QStringLiteral("SMTP-Konfiguration"));
        EXPECT_EQ(d.edSenderName->text(), QStringLiteral("TmxSynchronizer"));
        EXPECT_EQ(d.edSMTPPort->text(), QStringLiteral("25"));
        EXPECT_EQ(d.edSMTPPassword->echoMode(), QLineEdit::Password);
        d.edRecipients->setPlainText(QStringLiteral("a@x\nb@y"));
        d.edSenderEmail->setText(QStringLiteral("me@x"));
        d.edSMTPServer->setText(QStringLiteral("mail.example"));
        // The port is plain text to the dialog: OK takes "abc" and stores it unchanged, as the
        // checks below expect.
        d.edSMTPPort->setText(QStringLiteral("abc"));
        d.cbSMTPAuth->setChecked(true);
        d.edSMTPUser->setText(QStringLiteral("u"));
        d.edSMTPPassword->setText(QStringLiteral("geheim"));
        d.btOK->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    EXPECT_EQ(settings.Recipients, QStringLiteral("a@x\nb@y"));
    EXPECT_EQ(settings.SMTPPort, QStringLiteral("abc"));
    // Recipients are separated by line ends in the dialog and in the settings object, but by
    // commas in the file: "a@x\nb@y" is stored as "a@x,b@y".
    EXPECT_EQ(Stored("EmailRecipients"), "a@x,b@y");
    EXPECT_EQ(Stored("EmailSMTPServer"), "mail.example");
    EXPECT_EQ(Stored("EmailSMTPPort"), "abc");
    EXPECT_EQ(Stored("EmailSMTPAuth"), "J");
    // Checks only that the password is not found in the file as it was typed, not which form it
    // takes there.
    EXPECT_FALSE(Stored("EmailSMTPPassword").contains("geheim"));

    // Edits, a test e-mail that took them, then Cancel: the stored values
    // hold again.
    BoxRecorder boxes;
    TFEmailSettings d(settings);
    EXPECT_EQ(d.edRecipients->toPlainText(), QStringLiteral("a@x\nb@y"));
    EXPECT_TRUE(d.cbSMTPAuth->isChecked());
    d.edRecipients->setPlainText(QStringLiteral("z@z"));
    d.edSMTPServer->setText(QStringLiteral("127.0.0.1"));
    // With nothing listening on the port the connection fails, which brings a box starting with
    // "Error " without any mail server.
    d.edSMTPPort->setText(QString::number(closedPort()));
    d.cbSMTPAuth->setChecked(false);
    d.btTestEmail->click();
    // The send is over and its box answered when click() returns, so the box can be counted at
    // once. ASSERT, because front() needs at least one box.
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_TRUE(boxes.Boxes.front().Text.startsWith(QStringLiteral("Error ")))
        << boxes.Boxes.front().Text.toStdString();
    d.btCancel->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    // The object in memory is checked as well as the file: the test e-mail had already put the
    // edits into it, so Cancel has to bring the old values back there too.
    EXPECT_EQ(settings.Recipients, QStringLiteral("a@x\nb@y"));
    EXPECT_EQ(settings.SMTPServer, QStringLiteral("mail.example"));
    EXPECT_TRUE(settings.SMTPAuth);
    EXPECT_EQ(Stored("EmailRecipients"), "a@x,b@y");
}

// OK stores no address that a send would refuse: the dialog stays open on
// the field and says which address, while "Test-Email" would have refused
// it only later. Good addresses still pass.
TEST_F(EmailSettingsDialog, OkRefusesAnAddressThatCannotBeSentTo) {
    TFSyncEmail& settings = SyncEmail::Form();
    // In each case field is how the box text must begin, and page is the index of the tab that
    // holds the refused field: 0 for the recipients, 1 for the sender.
    struct Case {
        const char* name;
        QString sender, recipients, field;
        int page;
    } cases[] = {
        {"sender with a line break", QStringLiteral("me@x\nRCPT TO:<evil@y>"), QStringLiteral("a@x"),
         QStringLiteral("Die Absenderemail"), 1},
        {"sender with a blank inside", QStringLiteral("me @x"), QStringLiteral("a@x"),
         QStringLiteral("Die Absenderemail"), 1},
        {"recipient with a blank", QStringLiteral("me@x"), QStringLiteral("a@x\nb c@y"),
         QStringLiteral("Die Empfängeradresse"), 0},
        {"recipient with brackets", QStringLiteral("me@x"), QStringLiteral("<b@y>"),
         QStringLiteral("Die Empfängeradresse"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One recorder per case: it starts without boxes and is gone before the next one sets the
        // hook, which serves a single recorder at a time.
        BoxRecorder boxes;
        TFEmailSettings d(settings);
        // Starts on the other tab (page 1 gives 0, page 0 gives 1), so the check of the current
        // tab below proves that the refusal switched to the field's page.
        d.ElPageControl1->setCurrentIndex(1 - c.page);
        d.edSenderEmail->setText(c.sender);
        d.edRecipients->setPlainText(c.recipients);
        d.btOK->click();
        EXPECT_NE(d.result(), QDialog::Accepted);
        ASSERT_EQ(boxes.Boxes.size(), 1u);
        EXPECT_TRUE(boxes.Boxes.front().Text.startsWith(c.field)) << boxes.Boxes.front().Text.toStdString();
        // The box stays on one line even when the refused address has a line break in it, as in
        // the first case.
        EXPECT_FALSE(boxes.Boxes.front().Text.contains(u'\n')) << boxes.Boxes.front().Text.toStdString();
        EXPECT_EQ(d.ElPageControl1->currentIndex(), c.page);
        EXPECT_TRUE(Stored("EmailSenderEmail").isEmpty());
        // The cases share this object, so a refused sender left in it would also spoil the cases
        // that follow.
        EXPECT_TRUE(settings.SenderEmail.isEmpty());
    }
    // Blanks around the sender are no part of it; blank lines among the
    // recipients are none.
    BoxRecorder boxes;
    TFEmailSettings d(settings);
    d.edSenderEmail->setText(QStringLiteral(" me@x "));
    d.edRecipients->setPlainText(QStringLiteral("a@x\n\n  b@y  \n"));
    d.btOK->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(boxes.Boxes.empty());
    EXPECT_EQ(Stored("EmailSenderEmail"), "me@x");
}

// While the test e-mail is sent the buttons wait and the bar shows; its
// outcome comes in a box.
TEST_F(EmailSettingsDialog, TestEmailSaysItsOutcomeWhileTheButtonsWait) {
    BoxRecorder boxes;
    TFEmailSettings d(SyncEmail::Form());
    // A child counts as visible only when its window is shown; without this the bar would never be
    // seen.
    d.show();
    // Each flag starts as the opposite of what is expected while the box is up, so the checks fail
    // if no box comes.
    bool okEnabled = true, cancelEnabled = true, testShown = true, barShown = false;
    // Runs inside click(), while the box is up. That is the only moment to see the waiting state,
    // as the buttons are back once click() returns.
    boxes.OnBox = [&](const ShownBox&) {
        okEnabled = d.btOK->isEnabled();
        cancelEnabled = d.btCancel->isEnabled();
        testShown = d.btTestEmail->isVisible();
        barShown = d.ProgressBar1->isVisible();
    };
    // Without recipients the test e-mail is refused, so no server is needed, yet the buttons wait
    // during that box as well.
    d.edRecipients->setPlainText(QString());
    d.btTestEmail->click();
    EXPECT_EQ(boxes.Boxes, (std::vector<ShownBox>{{QStringLiteral("Bitte geben Sie die Email-Empfänger an!"),
                                                   QStringLiteral("Hinweis")}}));
    EXPECT_FALSE(okEnabled);
    EXPECT_FALSE(cancelEnabled);
    EXPECT_FALSE(testShown);
    EXPECT_TRUE(barShown);
    // The refusal also has to put everything back, or the dialog could no longer be closed with
    // its buttons.
    EXPECT_TRUE(d.btOK->isEnabled());
    EXPECT_TRUE(d.btCancel->isEnabled());
    EXPECT_TRUE(d.btTestEmail->isVisible());
    EXPECT_FALSE(d.ProgressBar1->isVisible());
}

TEST_F(EmailSettingsDialog, LoginFieldsFollowTheAuthenticationBox) {
    TFEmailSettings d(SyncEmail::Form());
    // A fresh settings file has the login switched off, so both fields start disabled. The second
    // click below shows that they follow the box in both directions.
    EXPECT_FALSE(d.cbSMTPAuth->isChecked());
    EXPECT_FALSE(d.edSMTPUser->isEnabled());
    EXPECT_FALSE(d.edSMTPPassword->isEnabled());
    d.cbSMTPAuth->click();
    EXPECT_TRUE(d.edSMTPUser->isEnabled());
    EXPECT_TRUE(d.edSMTPPassword->isEnabled());
    d.cbSMTPAuth->click();
    EXPECT_FALSE(d.edSMTPUser->isEnabled());
}

// Enter in the recipients starts a new line instead of closing the dialog.
TEST_F(EmailSettingsDialog, EnterInTheRecipientsMakesANewLine) {
    TFEmailSettings d(SyncEmail::Form());
    d.show();
    // setFocus() takes effect only in the active window, and whether the test's window becomes
    // active by itself depends on the platform.
    QApplication::setActiveWindow(&d);
    d.edRecipients->setFocus();
    QApplication::processEvents();
    // Enter presses the default button of a dialog, so OK is not the default while the recipients
    // have the focus. It becomes the default again as soon as another field gets it, which the end
    // of this test checks.
    EXPECT_FALSE(d.btOK->isDefault());
    QTest::keyClicks(d.edRecipients, QStringLiteral("a@x"));
    QTest::keyClick(d.edRecipients, Qt::Key_Return);
    QTest::keyClicks(d.edRecipients, QStringLiteral("b@y"));
    EXPECT_EQ(d.edRecipients->toPlainText(), QStringLiteral("a@x\nb@y"));
    EXPECT_TRUE(d.isVisible());
    d.edSenderName->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(d.btOK->isDefault());
}

TEST_F(EmailSettingsDialog, EveryControlCarriesANameAndThePagesArePictured) {
    TFEmailSettings d(SyncEmail::Form());
    d.edRecipients->setPlainText(QStringLiteral("ich@example.org\ndu@example.org"));
    d.edSenderEmail->setText(QStringLiteral("sync@example.org"));
    d.edSMTPServer->setText(QStringLiteral("mail.example.org"));
    // Ticked so that the login fields are enabled in the picture of the second page.
    d.cbSMTPAuth->setChecked(true);
    d.edSMTPUser->setText(QStringLiteral("sync"));
    d.edSMTPPassword->setText(QStringLiteral("geheim"));
    QStringList unnamed;
    for (QWidget* c : d.findChildren<QWidget*>()) {
        // Only what a user can operate needs a name here; findChildren also returns labels, group
        // boxes and plain containers.
        const bool operable = qobject_cast<QAbstractButton*>(c) || qobject_cast<QLineEdit*>(c) ||
                              qobject_cast<QPlainTextEdit*>(c) || qobject_cast<QProgressBar*>(c) ||
                              qobject_cast<QTabWidget*>(c);
        // Widgets that Qt creates inside its own controls have no object name or one starting with
        // "qt_", and are passed over. So a control is checked only if it has an object name, and
        // an accessible name of blanks counts as none.
        if (operable && !c->objectName().startsWith(u"qt_") && !c->objectName().isEmpty() &&
            c->accessibleName().trimmed().isEmpty())
            unnamed << c->objectName();
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u' ').toStdString();
    // displayText() is what the field draws, so it must differ from the password typed above.
    EXPECT_NE(d.edSMTPPassword->displayText(), QStringLiteral("geheim"));
    windowstest::Screenshot(d, QStringLiteral("EmailSettingsRecipients"));
    d.ElPageControl1->setCurrentIndex(1);
    windowstest::Screenshot(d, QStringLiteral("EmailSettingsSmtp"));
}

// The options page's button opens the dialog on the program's settings.
TEST_F(EmailSettingsDialog, TheOptionsButtonOpensIt) {
    TFSyncMainCommon main;
    bool updating = false;
    TEmailOptionsBox box(main, updating);
    box.cbEmail->setChecked(true);
    QString title;
    // Has to be set up before the click, which does not return until the modal dialog is closed.
    // The title is taken before the cast, so a wrong window shows up by its title in the check
    // below.
    modalanswers::WhenModalShows([&](QWidget& w) {
        title = w.windowTitle();
        if (auto* d = dynamic_cast<TFEmailSettings*>(&w)) d->btCancel->click();
    });
    box.btEmailSettings->click();
    EXPECT_EQ(title, QStringLiteral("Email Settings"));
}

// What the dialog shows goes out, to the server it names: "Email sent.".
TEST_F(EmailSettingsDialog, TestEmailReachesTheServerItShows) {
    smtptest::TSmtpServer server;
    QString error;
    // Started before the dialog is filled in, since the server's port goes into the port field.
    ASSERT_TRUE(server.Start(smtptest::TMode::Plain, error)) << error.toStdString();
    BoxRecorder boxes;
    TFEmailSettings d(SyncEmail::Form());
    // The empty line and the blanks around the second address must not reach the server: two
    // recipients are expected, in the order typed.
    d.edRecipients->setPlainText(QStringLiteral("ich@example.test\n\n  du@example.test  "));
    d.edSenderEmail->setText(QStringLiteral("sync@example.test"));
    d.edSMTPServer->setText(QStringLiteral("127.0.0.1"));
    d.edSMTPPort->setText(QString::number(server.Port));
    d.btTestEmail->click();
    EXPECT_EQ(boxes.Boxes,
              (std::vector<ShownBox>{{QStringLiteral("Email sent."), QStringLiteral("Hinweis")}}));
    const QList<smtptest::TReceived> messages = server.Messages(1);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.front().To,
              (QStringList{QStringLiteral("ich@example.test"), QStringLiteral("du@example.test")}));
    // Compared as a whole, with the program's name and version number in it, so a change of either
    // has to be made here too.
    EXPECT_EQ(messages.front().DecodedHeader("Subject"), QStringLiteral("Test Email from Tallowmere v3.77"));
}
