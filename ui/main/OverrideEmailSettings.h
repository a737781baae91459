#pragma once
// The profile's own e-mail settings, overriding the program's: no e-mails,
// no log files attached, only on errors, none for a missing volume label,
// and other recipients. Cancel puts back what the dialog showed when it
// opened.
#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class TFSyncMainCommon;
class TKrButton;

class TFOverrideEmailSettings : public QDialog {
    Q_OBJECT

public:
    explicit TFOverrideEmailSettings(TFSyncMainCommon* Main, QWidget* Parent = nullptr);

    // Recipients hold at most this many characters, line breaks included.
    static constexpr int MaxRecipientsLength = 100;

    QLabel* Label1;
    QCheckBox* cbNoEmail;
    QCheckBox* cbNoLogFiles;
    QCheckBox* cbOnlyWhenError;
    QCheckBox* cbNoDriveMissingEmail;
    QLabel* Label2;
    // One recipient per line; Enter makes a new line.
    QPlainTextEdit* edRecipients;
    TKrButton* btOK;
    TKrButton* btCancel;

    // Puts back the states remembered when the dialog was shown.
    void btCancelClick();
    // Cancel by button, Escape or the window's close box.
    void reject() override;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void FormShow();
    void SetGermanTexts();

    bool FShownNoEmail = false, FShownNoLogFiles = false, FShownOnlyWhenError = false,
         FShownNoDriveMissingEmail = false;
    QString FShownRecipients;
};
