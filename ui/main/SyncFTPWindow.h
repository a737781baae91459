#pragma once
// The window of the Internet protocol settings dialog. Every rule, text and
// state lives in TFSyncFTPModel: the window shows the model (values, and the
// visible, enabled and caption state of each control by its name), copies
// what the user edits back into it and calls the model's handlers.
#include "ui/widgets/KrForm.h"

#include <QString>

#include <map>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;
class TFSyncFTPModel;
class THotLinkLabel;

class TFSyncFTP : public tKrForm {
    Q_OBJECT

public:
    // Model must outlive the window; it is already filled (EditSettings).
    explicit TFSyncFTP(TFSyncFTPModel& Model, QWidget* Parent = nullptr);

    TFSyncFTPModel& Model() { return model_; }

    QTabWidget* PageControl;
    QWidget *tsMainSettings, *tsHTML, *tsAdvanced, *tsProxy, *tsSecurity, *tsCertificates;

    // Server
    QLabel *lbProtocol, *lbMethod, *lbURL, *lbPort, *lbPortHint, *lbFolder, *lbAbsolutePath, *lbUser,
        *lbPassword;
    QComboBox *cbProtocol, *cbMethod;
    QLineEdit *edURL, *edFTPPort, *edFolder, *edUser, *edPassword;
    QCheckBox *cbPassive, *cbBasicAuthentication, *cbStoreUserID, *cbStorePassword, *cbAutoResume,
        *cbStoreTimeStampsInNameR;
    // HTML
    QCheckBox *cbHTMLParseAll, *cbHTMLHEAD, *cbHTMLPreciseData, *cbHTMLDownloadIndexPages,
        *cbHTMLPreferLocalCopy, *cbHTMLAssumeLocalFilesExist, *cbHTMLAvoidDynamic;
    QLabel *lbHTMLParseLimit, *lbHTMLParseLimitUnit, *lbHTMLAboveBaseFolder, *lbHTMLOtherDomains, *lbHTMLNote;
    QLineEdit* edHTMLParseLimit;
    QComboBox *cbHTMLAboveBaseFolder, *cbHTMLOtherDomains;
    // Erweitert
    QCheckBox *cbUTF8, *cbASCII, *cbVerifyUploads;
    QLabel *lbFTPListCommand, *lbTimeStamps, *lbTimezoneOffset, *lbTimezoneHours, *lbTimeout, *lbTimeoutUnit,
        *lbRetries, *lbGlobalNote, *lbAuthRetries;
    QComboBox *cbFTPListCommand, *cbSyncTimestamps;
    THotLinkLabel* hllCheckServer;
    QLineEdit *edTimezoneOffset, *edFTPTimeout, *edFTPRetries, *edAuthRetries;
    // Proxy
    QLabel *lbProxyType, *lbProxyHost, *lbProxyPort, *lbProxyUser, *lbProxyPassword, *lbProxyNote,
        *lbProxyUserNote;
    QComboBox* cbProxyType;
    QLineEdit *edProxy, *edProxyPort, *edProxyUser, *edProxyPassword;
    // Sicherheit
    QWidget* gbSecurity;
    QLabel *lbSecMode, *lbAuthCmd, *lbSslVersion, *lbSSHMethods, *lbCertificate, *lbCertificatePassword,
        *lbCertOnlyRight;
    QWidget *pnSecMode, *pnAuthCmd, *pnSslVersion;
    QRadioButton *rbSecNone, *rbSecImplicit, *rbSecExplicit;
    QRadioButton *rbCmdAuto, *rbCmdTLS, *rbCmdSSL, *rbCmdTLSC, *rbCmdTLSP;
    QRadioButton *rbSSLv2, *rbSSLv23, *rbSSLv3, *rbTLSv1;
    QCheckBox *cbSSHUsername, *cbSSHKeyboard, *cbSSHKey, *cbNoCertPass;
    QComboBox* cbClientCertificate;
    QLineEdit* edCertificatePassword;
    THotLinkLabel* HotLinkLabel1;
    // Zertifikate
    QLabel *lbCertificatesText, *lbCertName, *lbCertPrivateKey, *lbCertPublicKey, *lbCertFilesNote;
    QListWidget* lbCertificates;
    QLineEdit *edCertName, *edCertPrivateKey, *edCertPublicKey;
    QPushButton *btLeftPath, *ElGraphicButton1, *btNewCert, *btAddCert, *btUpdateCert, *btRemoveCert;
    // Bottom
    QPushButton *btOK, *btCancel;

    // Shows the model's state in the controls.
    void ShowModel();
    // Copies the controls' values into the model.
    void ReadControls();

protected:
    void FormShow() override;

private:
    void buildServer();
    void buildHtml();
    void buildAdvanced();
    void buildProxy();
    void buildSecurity();
    void buildCertificates();
    void connectHandlers();
    // Copies the controls into the model, runs Handler, shows the result.
    template <class F> void edit(F Handler);
    void browseKeyFile(QLineEdit* Field);
    // Focuses the control the model asks for.
    void applyFocus();
    template <class T> T* reg(T* Control, const char* Name);

    TFSyncFTPModel& model_;
    // Every control the model may address, by its name.
    std::map<QString, QWidget*> controls_;
    // Edits named by a label: their accessible name follows its caption.
    std::map<QWidget*, QLabel*> labelOf_;
    QButtonGroup *secGroup_, *cmdGroup_, *sslGroup_;
    bool showing_ = false;
};

namespace SyncFTPWindow {

// Shows the window modally for the filled Model; true for OK (the model then
// holds what the user entered). From another thread than the window
// thread, the window opens there and the caller waits. Without a widget
// application, false (Cancel).
bool ShowModal(TFSyncFTPModel& Model);
// Installs the window where it is asked for: the remote-site buttons of the
// profile page and the credentials question of the remote traverser.
void Install();

} // namespace SyncFTPWindow
