/*
 * Lets the user edit a shared TFSyncEmail object through a two-page dialog. ShowSettings copies
 * the object into the controls and TakeSettings copies them back in memory; the store is written
 * only by SaveSettings on OK. A test e-mail also takes the edits into the object, so cancelling
 * reloads it from the store. While a test is running, events are still processed, and the disabled
 * buttons keep the dialog from being closed under it.
 */
#include "ui/main/EmailSettingsDialog.h"

#include "app/SyncEmail.h"
#include "base/KrutilsMessages.h"
#include "ui/main/DialogControls.h"
#include "ui/widgets/WidgetsBackend.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The test e-mail moves the dialog's bar.
class TBarRef : public SyncEmail::TProgressBarRef {
public:
    // Holds a reference only: the bar belongs to the dialog and must outlive this object.
    explicit TBarRef(QProgressBar& Bar) : bar_(Bar) {}
    void SetPosition(std::int32_t Position) override {
        bar_.setValue(Position);
        // The send runs inside the click handler, so without this call the bar would not repaint
        // until it ends. It also lets other input through, which is why btTestEmailClick locks the
        // buttons first.
        QApplication::processEvents();
    }
    std::int32_t Position() const override { return bar_.value(); }

private:
    QProgressBar& bar_;
};

} // namespace

// Settings is kept by reference and must outlive the dialog. The controls are children of the
// dialog or its pages and are deleted with it.
TFEmailSettings::TFEmailSettings(TFSyncEmail& Settings, QWidget* Owner)
    : tKrForm(QStringLiteral("FSyncEmail"), Owner), settings_(Settings) {
    RestoreSize = false;
    SetDialogBorder(true);
    setWindowTitle(QStringLiteral("Email Settings"));
    DialogControls::SetDialogFont(*this);

    ElPageControl1 =
        DialogControls::Named(new QTabWidget(this), "ElPageControl1", QStringLiteral("Email Settings"));
    // Made without a parent because addTab hands the page to the tab widget, which then owns it.
    ElTabSheet1 = new QWidget();
    ElTabSheet1->setObjectName(QStringLiteral("ElTabSheet1"));
    ElTabSheet2 = new QWidget();
    ElTabSheet2->setObjectName(QStringLiteral("ElTabSheet2"));
    ElPageControl1->addTab(ElTabSheet1, QStringLiteral("Empfänger"));
    ElPageControl1->addTab(ElTabSheet2, QStringLiteral("SMTP-Konfiguration"));

    // Recipients.
    const QString recipientsCaption =
        QStringLiteral("Bitte geben Sie die Email-Adressen der Empfänger an (eine pro Zeile):");
    auto* page1 = new QVBoxLayout(ElTabSheet1);
    QLabel* recipientsLabel = DialogControls::Label(ElTabSheet1, "Label1", recipientsCaption);
    recipientsLabel->setWordWrap(true);
    edRecipients = DialogControls::Named(new QPlainTextEdit(ElTabSheet1), "edRecipients", recipientsCaption);
    // Tab moves on to the next control instead of putting a tab character among the addresses.
    edRecipients->setTabChangesFocus(true);
    // Without wrapping, one line on screen is one line of text, as the caption's "eine pro Zeile"
    // asks.
    edRecipients->setLineWrapMode(QPlainTextEdit::NoWrap);
    recipientsLabel->setBuddy(edRecipients);
    page1->addWidget(recipientsLabel);
    page1->addWidget(edRecipients, 1);

    // Sender and server.
    auto* page2 = new QFormLayout(ElTabSheet2);
    // Makes an edit and its label under the same caption and appends them as a row, so the order
    // of the calls is the order on the page.
    auto edit = [&](const char* Name, const QString& Caption) {
        QLineEdit* e = DialogControls::Edit(ElTabSheet2, Name, Caption);
        auto* l = new QLabel(Caption, ElTabSheet2);
        l->setBuddy(e);
        page2->addRow(l, e);
        return e;
    };
    edSenderName = edit("edSenderName", QStringLiteral("Absendername:"));
    edSenderEmail = edit("edSenderEmail", QStringLiteral("Absenderemail:"));
    edSMTPServer = edit("edSMTPServer", QStringLiteral("SMTP Server:"));
    edSMTPPort = edit("edSMTPPort", QStringLiteral("SMTP Port:"));
    cbSMTPAuth = DialogControls::CheckBox(ElTabSheet2, "cbSMTPAuth",
                                          QStringLiteral("SMTP-Authentifizierung verwenden"));
    page2->addRow(cbSMTPAuth);
    edSMTPUser = edit("edSMTPUser", QStringLiteral("User ID (login):"));
    edSMTPPassword = edit("edSMTPPassword", QStringLiteral("Passwort:"));
    edSMTPPassword->setEchoMode(QLineEdit::Password);

    btOK = DialogControls::Button<QPushButton>(this, "btOK", QStringLiteral("OK"));
    btCancel = DialogControls::Button<QPushButton>(this, "btCancel", QStringLiteral("Abbrechen"));
    btTestEmail = DialogControls::Button<QPushButton>(this, "btTestEmail", QStringLiteral("Test-Email"));
    ProgressBar1 =
        DialogControls::Named(new QProgressBar(this), "ProgressBar1", QStringLiteral("Test-Email"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();
    btOK->setDefault(true);
    // With autoDefault off, no other button takes over the Enter key when btOK gives up being the
    // default in edRecipientsEnter.
    btOK->setAutoDefault(false);
    btCancel->setAutoDefault(false);
    btTestEmail->setAutoDefault(false);

    auto* buttons = new QHBoxLayout();
    buttons->addWidget(btTestEmail);
    buttons->addWidget(ProgressBar1, 1);
    buttons->addStretch();
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    auto* all = new QVBoxLayout(this);
    all->addWidget(ElPageControl1, 1);
    all->addLayout(buttons);
    resize(420, 300);

    connect(btOK, &QPushButton::clicked, this, &TFEmailSettings::btOKClick);
    connect(btCancel, &QPushButton::clicked, this, &TFEmailSettings::btCancelClick);
    connect(btTestEmail, &QPushButton::clicked, this, &TFEmailSettings::btTestEmailClick);
    connect(cbSMTPAuth, &QCheckBox::toggled, this, &TFEmailSettings::cbSMTPAuthClick);
    // Focus events go to the edit itself, not to the dialog, so a filter is needed to see them.
    edRecipients->installEventFilter(this);

    ElPageControl1->setCurrentIndex(0);
    ShowSettings();
    DoCreate();
}

void TFEmailSettings::ShowSettings() {
    edRecipients->setPlainText(settings_.Recipients);
    edSenderName->setText(settings_.SenderName);
    edSenderEmail->setText(settings_.SenderEmail);
    edSMTPServer->setText(settings_.SMTPServer);
    edSMTPPort->setText(settings_.SMTPPort);
    cbSMTPAuth->setChecked(settings_.SMTPAuth);
    edSMTPUser->setText(settings_.SMTPUser);
    edSMTPPassword->setText(settings_.SMTPPassword);
    // setChecked signals only a change: when the stored value equals the box's state, toggled is
    // not raised, so the two login edits are set here explicitly.
    cbSMTPAuthClick();
}

void TFEmailSettings::TakeSettings() {
    settings_.Recipients = edRecipients->toPlainText();
    settings_.SenderName = edSenderName->text();
    settings_.SenderEmail = edSenderEmail->text();
    settings_.SMTPServer = edSMTPServer->text();
    settings_.SMTPPort = edSMTPPort->text();
    settings_.SMTPAuth = cbSMTPAuth->isChecked();
    settings_.SMTPUser = edSMTPUser->text();
    settings_.SMTPPassword = edSMTPPassword->text();
}

// Checks the sender first, then the recipients line by line, and stops at the first address
// refused. A recipients text of "one", a blank line and " two " is checked as "one" and "two"; the
// blank line is skipped, whereas an empty sender does go to AddressUsable.
bool TFEmailSettings::addressesUsable() {
    const auto refuse = [this](QWidget* Page, QWidget* Field, const QString& What, const QString& Address) {
        QString shown = Address;
        // The pair "\r\n" is replaced first so that it becomes one space; replaced singly, its two
        // characters would give two.
        shown.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ').replace(u'\r', u' ');
        Krutils::ShowWarningW(What +
                              QStringLiteral(" ist ungültig (keine Leerzeichen, Zeilenumbrüche, "
                                             "\"<\" oder \">\"): ") +
                              shown);
        // The page comes to the front first, so that the field is visible when it gets the focus.
        ElPageControl1->setCurrentWidget(Page);
        Field->setFocus();
        return false;
    };
    const QString sender = edSenderEmail->text().trimmed();
    // The trimmed sender is written back because TakeSettings reads the edit, not this local copy.
    if (sender != edSenderEmail->text()) edSenderEmail->setText(sender);
    if (!SyncEmail::AddressUsable(sender))
        return refuse(ElTabSheet2, edSenderEmail, QStringLiteral("Die Absenderemail"), sender);
    for (const QString& line : edRecipients->toPlainText().split(u'\n')) {
        const QString address = line.trimmed();
        if (!address.isEmpty() && !SyncEmail::AddressUsable(address))
            return refuse(ElTabSheet1, edRecipients, QStringLiteral("Die Empfängeradresse"), address);
    }
    return true;
}

// The check comes before TakeSettings, so a refused address leaves the settings object as it was
// and the dialog open.
void TFEmailSettings::btOKClick() {
    if (!addressesUsable()) return;
    TakeSettings();
    settings_.SaveSettings();
    accept();
}

void TFEmailSettings::btCancelClick() {
    // A test e-mail took the edits into the settings; the store has the
    // values that hold.
    settings_.LoadSettings();
    // Calls the QDialog version by name: this class's own reject() leads back here and would
    // recurse without end.
    QDialog::reject();
}

// Qt calls reject() for Escape too, so that way out also reloads the settings. While a test is
// running btCancel is disabled and the call does nothing, which keeps the dialog and its bar alive
// until the send returns.
void TFEmailSettings::reject() {
    if (btCancel->isEnabled()) btCancelClick();
}

// Sends with the values on screen, saved or not. The buttons are locked before the send because
// the bar's updates process events, and a click on OK or a second test could otherwise arrive in
// the middle of it.
void TFEmailSettings::btTestEmailClick() {
    btOK->setEnabled(false);
    btCancel->setEnabled(false);
    btTestEmail->hide();
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    TakeSettings();
    TBarRef bar(*ProgressBar1);
    SyncEmail::TProgressBarRef* before = settings_.CurrentProgressBar;
    // The settings object outlives this function but bar does not, so the former pointer must be
    // put back on every path; the catch below makes sure that line is reached.
    settings_.CurrentProgressBar = &bar;
    try {
        settings_.SendTestEmail();
    } catch (...) {
        // The send says its outcome in a box; nothing else may end the
        // dialog.
    }
    settings_.CurrentProgressBar = before;
    ProgressBar1->hide();
    btTestEmail->show();
    btOK->setEnabled(true);
    btCancel->setEnabled(true);
}

void TFEmailSettings::cbSMTPAuthClick() {
    edSMTPUser->setEnabled(cbSMTPAuth->isChecked());
    edSMTPPassword->setEnabled(cbSMTPAuth->isChecked());
}

void TFEmailSettings::edRecipientsEnter() {
    btOK->setDefault(false);
}

void TFEmailSettings::edRecipientsExit() {
    btOK->setDefault(true);
}

// Only watches the focus changes: the event is passed on to the base class and not swallowed here,
// so the edit still gets its own focus handling.
bool TFEmailSettings::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == edRecipients) {
        if (Event->type() == QEvent::FocusIn)
            edRecipientsEnter();
        else if (Event->type() == QEvent::FocusOut)
            edRecipientsExit();
    }
    return tKrForm::eventFilter(Watched, Event);
}

namespace EmailSettingsDialog {

// The dialog lives on the stack for the length of the modal run and works directly on the object
// from SyncEmail::Form(), so after OK the new values are already in it.
bool Execute(QWidget* Owner) {
    TFEmailSettings dialog(SyncEmail::Form(), Owner);
    return tWidgetsBackend::RunModal(dialog) == QDialog::Accepted;
}

} // namespace EmailSettingsDialog
