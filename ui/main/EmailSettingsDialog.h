#pragma once
// The "Email Settings" dialog: recipients on one page, sender and SMTP
// server on the other. It edits the program's one e-mail settings object
// (SyncEmail::Form()); OK stores them, Cancel reloads them from the store,
// "Test-Email" sends a test with what the dialog shows.
#include "ui/widgets/KrForm.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class TFSyncEmail;

class TFEmailSettings : public tKrForm {
    Q_OBJECT
public:
    explicit TFEmailSettings(TFSyncEmail& Settings, QWidget* Owner = nullptr);

    QTabWidget* ElPageControl1;
    QWidget* ElTabSheet1;
    QWidget* ElTabSheet2;
    QPlainTextEdit* edRecipients;
    QLineEdit* edSenderName;
    QLineEdit* edSenderEmail;
    QLineEdit* edSMTPServer;
    QLineEdit* edSMTPPort;
    QCheckBox* cbSMTPAuth;
    QLineEdit* edSMTPUser;
    QLineEdit* edSMTPPassword;
    QPushButton* btOK;
    QPushButton* btCancel;
    QPushButton* btTestEmail;
    QProgressBar* ProgressBar1;

    void btOKClick();
    void btCancelClick();
    void btTestEmailClick();
    void cbSMTPAuthClick();
    // Enter makes a new line while the recipients have the focus.
    void edRecipientsEnter();
    void edRecipientsExit();

    // The controls from the settings object, and back.
    void ShowSettings();
    void TakeSettings();

public slots:
    void reject() override;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // False, after saying which address and why, while the sender or a
    // recipient could not be sent to; the dialog stays open on it.
    bool addressesUsable();
    TFSyncEmail& settings_;
};

namespace EmailSettingsDialog {

// Shows the dialog for the program's settings modally; true after OK.
bool Execute(QWidget* Owner);

} // namespace EmailSettingsDialog
