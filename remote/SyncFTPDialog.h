#pragma once
// The logic of the Internet protocol settings dialog, as a model without
// widgets: the state of every control the rules touch (value, visible,
// enabled, caption), the handlers that change it, filling from a side's URL
// and settings, and writing back after OK. A window shows and edits this
// state and calls the handlers; the headless callers (the traverser's
// credentials question in a service, the tests) drive it directly.
//
// Two modes: full (opened from the main window for one side of a profile)
// and reduced (only user and password, when a connection lacks credentials
// or a login failed).
#include "profile/InternetProtocolSettings.h"
#include "remote/Certificates.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>

// The HTML options of the HTTP source, which the main window hands in and
// takes back.
struct THtmlOptions {
    bool ParseAll = true;
    std::int32_t ParseLimit = 1000; // 0 = none, 0 to 50000
    bool HeadRequests = true;       // enquire time and size
    bool PreciseData = true;
    bool DownloadIndexPages = true;
    bool PreferLocalCopy = false;
    bool AssumeLocalFilesExist = true;
    bool AvoidDynamic = true;
    std::int32_t AboveBaseFolder = 0; // 0 ignore, 1 download, 2 download and analyse
    std::int32_t OtherDomains = 0;
};

class TFSyncFTPModel {
public:
    // What a window shows of a control beyond its value.
    struct TControl {
        bool Visible = true;
        bool Enabled = true;
        QString Caption;
    };

    // Certificates: the list the certificate page edits (the program's list
    // by default). AutoResumeCaption: the caption of the main window's box
    // of the same name.
    explicit TFSyncFTPModel(TCertificates& Certificates = ClientCertificates,
                            const QString& AutoResumeCaption = QString());

    // The state of a control by its form name ("cbASCII", "edFTPPort",
    // "tsProxy", ...); created on first use with the defaults above.
    TControl& Ui(const QString& Name);
    bool Visible(const QString& Name) const;
    bool Enabled(const QString& Name) const;
    QString Caption(const QString& Name) const;

    QString FormCaption;
    QString ActivePage = QStringLiteral("tsMainSettings");
    QString FocusedControl;

    // ---- values of the controls ----
    // Server page
    QStringList ProtocolItems;
    int ProtocolIndex = -1;
    QString ProtocolText;
    QStringList MethodItems;
    int MethodIndex = -1;
    QString MethodText;
    QString URL, Port, Folder, User, Password;
    bool Passive = false, BasicAuthentication = false, StoreUserID = false, StorePassword = false;
    bool AutoResume = false, TempNames = false;
    // HTML page
    bool HTMLParseAll = false, HTMLHEAD = false, HTMLPreciseData = false, HTMLDownloadIndexPages = false;
    bool HTMLPreferLocalCopy = false, HTMLAssumeLocalFilesExist = false, HTMLAvoidDynamic = false;
    QString HTMLParseLimit;
    QStringList HTMLLinkItems;
    int HTMLAboveBaseFolder = 0, HTMLOtherDomains = 0;
    // Erweitert
    bool UTF8 = false, ASCII = false, VerifyUploads = false;
    QStringList ListCommandItems;
    int ListCommandIndex = 0;
    QStringList TimeStampItems;
    int TimeStampIndex = 0;
    QString TimezoneOffset, FTPTimeout, FTPRetries, AuthRetries;
    // Proxy
    QStringList ProxyTypeItems;
    int ProxyTypeIndex = 0;
    QString ProxyHost, ProxyPort, ProxyUser, ProxyPassword;
    // Sicherheit
    int SecurityMode = 0;      // 0 none, 1 implicit, 2 explicit
    int AuthCmd = 0;           // 0 Auto, 1 TLS, 2 SSL, 3 TLSC, 4 TLSP
    int SslVersionButton = -1; // 0 SSL v2 .. 3 TLS v1, -1 none chosen
    bool SSHUsername = false, SSHKeyboard = false, SSHKey = false;
    QStringList CertificateChoices; // "keine" and the reference names
    int CertificateIndex = 0;
    QString CertificatePassword;
    bool NoCertPass = false;
    // Zertifikate
    QStringList CertificateNames;
    int CertificateListIndex = -1;
    QString CertName, CertPrivateKey, CertPublicKey;

    // ---- derived state ----
    bool IsFTP = false, Library1 = false, Library2 = false, Library3 = false;
    bool IsSFTP = false, IsWebDAV = false, IsS3 = false, IsHTTP = false;
    bool FullMode = true;
    bool HasMainForm = false;
    bool Filling = false;

    // ---- the dialog's steps ----

    // Fills every control from the side (steps of opening the dialog).
    void Fill(const QString& Url, bool Full, const TInternetProtocolSettings& Settings, bool TempNamesValue,
              bool ShowTempNames, bool AutoResumeValue, bool CertificatesAllowed,
              const THtmlOptions* MainForm);
    void FormShow();
    void FormActivate();
    // Writes the controls back after OK (btOKClick has run).
    void WriteBack(TInternetProtocolSettings& Settings, bool& TempNamesValue, bool& AutoResumeValue,
                   THtmlOptions* MainForm, QString& NewUrl);

    // ---- handlers ----
    void rbSSHClick(); // protocol, library or security mode changed
    void cbProxyTypeChange();
    void cbStoreUserIDClick();
    void cbSSHKeyClick();
    void cbClientCertificateClick();
    void cbHTMLHEADClick();
    void lbCertificatesClick();
    void edCertNameChange();
    void btNewCertClick();
    void btAddCertClick();
    void btUpdateCertClick();
    void btRemoveCertClick();
    void hllCheckServerClick();
    // Before the dialog closes with OK: program-wide timeout and retries,
    // the SSH port question.
    void btOKClick();

private:
    void fillCertificateLists();
    void clearCertEditor(bool Focus);
    void setAsciiMeaning(int Meaning);

    std::map<QString, TControl> controls_;
    TCertificates& certs_;
    bool inProtocolHandler_ = false;
    int asciiMeaning_ = 0; // 0 as created, 1 FTP transfers, 2 S3 public uploads
};

namespace SyncFTP {

// Opens the dialog for one side: fills Dialog, lets ShowModal show it (true
// = OK; a null function means no window can be shown, which counts as
// Cancel), and after OK writes the results back. On Cancel NewUrl is Url
// and nothing else changes. The caller reads Dialog.User and
// Dialog.Password afterwards.
bool EditSettings(TFSyncFTPModel& Dialog, const QString& Url, bool FullMode,
                  TInternetProtocolSettings& Settings, bool& TempNames, bool ShowTempNames, bool& AutoResume,
                  bool AutoResumeFlag, bool CertificatesAllowed, THtmlOptions* MainForm, QString& NewUrl,
                  const std::function<bool(TFSyncFTPModel&)>& ShowModal);

} // namespace SyncFTP
