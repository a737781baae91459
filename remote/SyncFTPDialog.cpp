/*
 * Models the dialog for the connection settings of one remote side: fields hold the entered
 * values, and a map of named controls holds captions, visibility and enabled state. EditSettings
 * drives it in a fixed order: Fill loads the record and URL, FormShow ends the filling phase, and
 * rbSSHClick derives the protocol flags and what depends on them. After a confirmed ShowModal,
 * btOKClick stores the global timeouts and WriteBack turns the fields into a record and a URL. The
 * certificate page edits certs_ directly, and hllCheckServerClick opens a trial connection.
 */
#include "remote/SyncFTPDialog.h"

#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "kit/Progress.h"
#include "platform/FileNames.h"
#include "profile/SyncFileStuff.h"
#include "remote/BackEndFactory.h"
#include "remote/ConnectionSettings.h"
#include "remote/RemoteErrors.h"
#include "remote/SyncFTP.h"

namespace {

using P = TInternetProtocolSettings;

// Row 0 of the certificate choices. WriteBack stores this word when no certificate is chosen and
// Fill looks it up again, so changing it alters what lands in ClientCertificate.
const QString Keine = QStringLiteral("keine");

int numberOr(const QString& Text, int Default) {
    bool ok = false;
    const int v = Text.trimmed().toInt(&ok);
    return ok ? v : Default;
}

// The text becomes UTF-8 before the cut, so the limit of 50 is applied to bytes: a text with
// umlauts reaches it with fewer characters.
QByteArray cut50(const QString& Text) {
    return ConnectionSettings::CutTo(Text.toUtf8(), 50);
}

} // namespace

TFSyncFTPModel::TFSyncFTPModel(TCertificates& Certificates, const QString& AutoResumeCaption)
    : certs_(Certificates) {
    ProtocolItems = {QStringLiteral("FTP"), QStringLiteral("SSH (SFTP)"), QStringLiteral("WebDAV"),
                     QStringLiteral("Amazon S3"), QStringLiteral("HTTP")};
    MethodItems = {QStringLiteral("1 (Standard)"), QStringLiteral("2"), QStringLiteral("3")};
    // The order matters, since the row number itself is stored as Settings.ListCommand. The empty
    // last row, index 5, is where Fill puts the custom command.
    ListCommandItems = {QStringLiteral("LIST (basic listing)"),
                        QStringLiteral("LIST -al (includes hidden files)"),
                        QStringLiteral("LIST -alR (recursive listing)"),
                        QStringLiteral("LS -al  (rare)"),
                        QStringLiteral("LS -alR  (rare)"),
                        QString()};
    ProxyTypeItems = {QStringLiteral("No Proxy (default)"),   QStringLiteral("USER user@hostname"),
                      QStringLiteral("SITE (with logon)"),    QStringLiteral("OPEN"),
                      QStringLiteral("USER / PASS combined"), QStringLiteral("Transparent")};
    TimeStampItems = {QStringLiteral("Auto-Erkennung ob setzbar"),
                      QStringLiteral("Zeitstempelsetzung erzwingen")};

    // FormCreate
    ActivePage = QStringLiteral("tsMainSettings");
    SyncFTP::ReadInternetTimeouts();
    FTPTimeout = QString::number(SyncFTP::FTPTimeout.load());
    FTPRetries = QString::number(SyncFTP::FTPRetries.load());
    static const struct {
        const char* control;
        const char* caption;
    } captions[] = {
        {"lbTimeStamps", "Zeitstempel bei Uploads:"},
        {"lbProtocol", "Protokoll:"},
        {"lbFolder", "Ordner:"},
        {"lbPassword", "Passwort:"},
        {"lbProxyPassword", "Passwort:"},
        {"cbStoreUserID", "User-ID speichern"},
        {"cbStorePassword", "Passwort speichern"},
        {"cbStoreTimeStampsInNameR", "Dateinamenkodierung: Auf der rechten Seite das Dateidatum\r\nin den "
                                     "Dateinamen integrieren, um es zu erhalten"},
        {"lbProxyNote", "Wenn ein Passwort nötig ist, muss es hier angegeben werden. Es wird permanent "
                        "(verschlüsselt) gespeichert."},
        {"lbProxyUserNote", "Für \"User with no logon\" lassen Sie bitte User ID und Passwort leer!"},
        {"tsMainSettings", "Server"},
        {"tsProxy", "Proxy"},
        {"tsAdvanced", "Erweitert"},
        {"tsSecurity", "Sicherheit"},
        {"tsCertificates", "Zertifikate"},
        {"hllCheckServer", "Testen ob möglich..."},
        {"lbTimeoutUnit", "Sekunden."},
        {"lbGlobalNote", "(globale Einstellung)"},
        {"gbSecurity", "Gesicherte Übertragung"},
        {"lbSecMode", "Modus:"},
        {"cbPassive", "Passiv-Modus"},
        {"lbAbsolutePath", "absolute Pfade mit / beginnen (sonst relativ zum Homeordner)"},
        {"lbTimezoneOffset", "Auf Zeitangaben addieren:"},
        {"lbTimezoneHours", "Stunden"},
        {"cbUTF8", "UTF-8 - Zeichensatz für Dateinamen verwenden"},
        {"cbASCII", "ASCII-Modus (Profil darf nur Textdateien enthalten)"},
        {"lbFTPListCommand", "FTP-Listing-Befehl:"},
        {"cbVerifyUploads", "Dateigröße auf Server nach Upload überprüfen"},
        {"btCancel", "Abbrechen"},
        {"lbSSHMethods", "SSH-Authentifizierungsmethoden"},
        {"cbSSHUsername", "Benutzername/Passwort"},
        {"cbSSHKeyboard", "Tastatur"},
        {"cbSSHKey", "Zertifikat/Public Key"},
        {"lbCertOnlyRight",
         "Anmelde-Zertifikate werden nur auf der rechten Seite der Synchronisation unterstützt."},
        {"lbCertificate", "Anmelde-Zertifikat für SSL/SSH:"},
        {"lbCertificatePassword", "Zertifikatpasswort:"},
        {"HotLinkLabel1", "Zertifikatmanagement..."},
        {"cbNoCertPass", "Kein Passwort notwendig"},
        {"lbCertificatesText", "Auf dieser Seite können Sie die Zertifikate konfigurieren, die von der "
                               "Software zur Authentifizierung "
                               "als Client verwendet werden sollen. Sie können dann in jedem Profil das "
                               "gewünschte Zertifikat auf dem "
                               "Registerblatt \"Sicherheit\" auswählen."},
        {"lbCertName", "Wie soll das Zertifikat genannt werden?"},
        {"lbCertPrivateKey", "Zertifikat / Private Key - Datei:"},
        {"lbCertPublicKey", "Public Key - Datei:"},
        {"lbCertFilesNote", "Die Key-Dateien müssen dauerhaft existieren."},
        {"btNewCert", "Neu"},
        {"btAddCert", "Hinzu"},
        {"btRemoveCert", "Entf."},
        {"btUpdateCert", "Update"},
        {"btOK", "OK"},
        {"cbHTMLParseAll", "Alle HTML-Dateien herunterladen und analysieren"},
        {"lbHTMLParseLimit", "Begrenzung pro Lauf:"},
        {"lbHTMLParseLimitUnit", "Seiten (0=kein Limit)"},
        {"cbHTMLHEAD", "Datei-Zeitstempel und -Größe abfragen"},
        {"cbHTMLPreciseData", "Präzise Angaben anfordern, falls die Index-Seite ungenau ist"},
        {"cbHTMLDownloadIndexPages", "Default (Index)-Dateien für jeden Ordner anfordern"},
        {"cbHTMLPreferLocalCopy", "Lokal existierende Dateien als aktuell betrachten"},
        {"cbHTMLAssumeLocalFilesExist", "Annehmen, dass lokale Dateien auch auf dem Server existieren"},
        {"cbHTMLAvoidDynamic", "Es vermeiden, dynamische Webseiten erneut herunterzuladen"},
        {"lbHTMLAboveBaseFolder", "Links oberhalb Sync-Pfad:"},
        {"lbHTMLOtherDomains", "Links zu anderen Domains:"},
        {"lbHTMLNote",
         "Hinweis: das Programm geht nur so weit oberhalb des Sync-Pfades, wie das Hauptverzeichnis "
         "der lokalen Seite nicht erreicht wird."},
        {"lbPortHint", "(standard: 21)"},
        {"lbURL", "URL: "},
        {"lbUser", "User ID (login):"},
        {"rbSecImplicit", "Implicit TSL"},
        {"rbSecExplicit", "Explicit TSL"},
    };
    // Control names are plain ASCII, while captions contain umlauts and have to be decoded as
    // UTF-8. A name must match the later Ui calls exactly, because a misspelt one simply creates
    // another entry.
    for (const auto& c : captions)
        Ui(QString::fromLatin1(c.control)).Caption = QString::fromUtf8(c.caption);
    if (!AutoResumeCaption.isEmpty()) Ui(QStringLiteral("cbAutoResume")).Caption = AutoResumeCaption;
    HTMLLinkItems = {QStringLiteral("Ignorieren"), QStringLiteral("Herunterladen"),
                     QStringLiteral("Herunterladen & Analysieren")};
}

// Indexing creates the entry on first use, so this accessor suits writing. Visible, Enabled and
// Caption use find and add nothing; for them a control without an entry is visible, enabled and
// has no caption.
TFSyncFTPModel::TControl& TFSyncFTPModel::Ui(const QString& Name) {
    return controls_[Name];
}

bool TFSyncFTPModel::Visible(const QString& Name) const {
    const auto it = controls_.find(Name);
    return it == controls_.end() || it->second.Visible;
}

bool TFSyncFTPModel::Enabled(const QString& Name) const {
    const auto it = controls_.find(Name);
    return it == controls_.end() || it->second.Enabled;
}

QString TFSyncFTPModel::Caption(const QString& Name) const {
    const auto it = controls_.find(Name);
    return it == controls_.end() ? QString() : it->second.Caption;
}

// Rebuilds both lists from certs_ and keeps the selection by name, because adding or removing an
// entry can shift the rows. CertificateChoices has the extra row 0, so Names[2] is row 3 there but
// row 2 in CertificateNames. A chosen name that is gone falls back to row 0.
void TFSyncFTPModel::fillCertificateLists() {
    const QString chosen = CertificateIndex > 0 && CertificateIndex < CertificateChoices.size()
                               ? CertificateChoices.at(CertificateIndex)
                               : QString();
    CertificateChoices = QStringList{Keine};
    CertificateNames.clear();
    for (const QByteArray& n : certs_.Names) {
        CertificateChoices << QString::fromUtf8(n);
        CertificateNames << QString::fromUtf8(n);
    }
    CertificateIndex = chosen.isEmpty() ? 0 : std::max<int>(0, int(CertificateChoices.indexOf(chosen)));
    CertificateListIndex = -1;
}

// Loads one side's URL and record into the fields and sets the controls that depend on the mode.
// Protocol-dependent state is left to rbSSHClick, which does nothing until FormShow has cleared
// Filling.
void TFSyncFTPModel::Fill(const QString& Url, bool Full, const TInternetProtocolSettings& Settings,
                          bool TempNamesValue, bool ShowTempNames, bool AutoResumeValue,
                          bool CertificatesAllowed, const THtmlOptions* MainForm) {
    // Raised before the first field changes, so that a change notice arriving in the middle cannot
    // run rbSSHClick on a half-filled model.
    Filling = true;
    FullMode = Full;
    HasMainForm = MainForm != nullptr;
    // Reset first, because fillCertificateLists would otherwise carry over an earlier selection;
    // the record's own certificate is looked up further down.
    CertificateIndex = 0;
    fillCertificateLists();

    // The side.
    const QString url = Krutils::IsRemoteURL(Url) ? Url : QString();
    QString scheme, host, folder, user, password;
    SyncFileStuff::SplitUrl(url, Settings.AbsolutePath, scheme, host, folder, user, password);
    URL = scheme + host;
    Folder = folder;
    User = user;
    Password = password;

    ProxyTypeIndex = Settings.ProxyType;
    ProxyHost = QString::fromUtf8(Settings.ProxyHost);
    ProxyUser = QString::fromUtf8(Settings.ProxyUser);
    ProxyPassword = QString::fromUtf8(Settings.ProxyPassword);
    ProxyPort = QString::number(Settings.ProxyPort);
    Port = QString::number(Settings.Port);
    TimezoneOffset = QString::number(Settings.TimeZoneHours);
    Passive = Settings.Passive;
    ASCII = Settings.ASCII;
    ListCommandItems[5] = QString::fromUtf8(SyncFTP::ReadFTPCommand());
    ListCommandIndex = Settings.ListCommand;
    // Placeholder rows only: rbSSHClick replaces them with the list of the protocol and sets
    // TimeStampIndex to 0 if it lies outside that list.
    TimeStampItems.clear();
    for (int i = 1; i <= 10; ++i)
        TimeStampItems << QString::number(i);
    TimeStampIndex = Settings.TimeStampMode;

    // An http:// side of an FTP code is the HTTP source (https:// is not
    // affected). Only the dialog's copy changes; OK stores it.
    std::int32_t protocol = ConnectionSettings::ProtocolForUrl(url, Settings.Protocol);
    if (scheme.toUpper() == QLatin1String("HTTP://") && protocol != P::WebDav1 && protocol != P::WebDav2 &&
        protocol != P::Http)
        protocol = P::Http;
    switch (protocol) {
    case P::Sftp:
        ProtocolIndex = 1;
        break;
    case P::WebDav1:
    case P::WebDav2:
        ProtocolIndex = 2;
        MethodIndex = protocol - P::WebDav1;
        break;
    case P::AmazonS3:
        ProtocolIndex = 3;
        break;
    case P::Http:
        ProtocolIndex = 4;
        break;
    case P::FtpLibrary1:
    case P::FtpLibrary2:
    case P::FtpLibrary3:
        ProtocolIndex = 0;
        // The library code doubles as the row of the method list, so the three codes have to match
        // rows 0 to 2, from which rbSSHClick derives Library1 to Library3.
        MethodIndex = protocol;
        break;
    default:
        break; // the lists stay as they are
    }
    if (ProtocolIndex >= 0) ProtocolText = ProtocolItems.at(ProtocolIndex);
    if (MethodIndex >= 0 && MethodIndex < MethodItems.size()) MethodText = MethodItems.at(MethodIndex);

    SecurityMode = Settings.Security >= 0 && Settings.Security <= 2 ? Settings.Security : 0;
    AuthCmd = Settings.AuthCommand >= 0 && Settings.AuthCommand <= 4 ? Settings.AuthCommand : 0;
    UTF8 = (Settings.Options & P::OptionUtf8Names) != 0;
    VerifyUploads = (Settings.Options & P::OptionNoSizeCheck) == 0;
    CertificatePassword = QString::fromUtf8(Settings.CertificatePassword);
    NoCertPass = (Settings.Options & P::OptionCertNoPassword) != 0;
    int cert = -1;
    // Stops at the first match, ignoring case. Row 0 or no match means no certificate, so SSHKey
    // is ticked only for a row above 0.
    for (int i = 0; i < CertificateChoices.size() && cert < 0; ++i)
        if (CertificateChoices.at(i).compare(QString::fromUtf8(Settings.ClientCertificate),
                                             Qt::CaseInsensitive) == 0)
            cert = i;
    SSHKey = cert > 0;
    CertificateIndex = cert > 0 ? cert : 0;

    // Both WebDAV codes keep their authentication fields in the same place.
    if (ConnectionSettings::IsWebDav(protocol)) {
        BasicAuthentication = Settings.AuthOptions > 0;
        // For WebDAV, SslVersion carries the retry count plus 10: 13 gives "3", while a value
        // below 10 holds no count and gives "2".
        AuthRetries =
            Settings.SslVersion < 10 ? QStringLiteral("2") : QString::number(Settings.SslVersion - 10);
        SSHUsername = true;
        SSHKeyboard = false;
        SslVersionButton = 1;
    } else {
        BasicAuthentication = false;
        AuthRetries = QStringLiteral("2");
        // With no method recorded, password logon is assumed unless a certificate is chosen;
        // otherwise the bit decides. SSHKey must therefore be set before this line.
        SSHUsername = Settings.AuthOptions == 0 ? !SSHKey : (Settings.AuthOptions & P::AuthPassword) != 0;
        SSHKeyboard = (Settings.AuthOptions & P::AuthKeyboard) != 0;
        SslVersionButton = Settings.SslVersion >= 0 && Settings.SslVersion <= 3 ? Settings.SslVersion : -1;
    }

    for (const char* c : {"cbClientCertificate", "edCertificatePassword", "lbCertificate", "cbSSHKey"})
        Ui(QString::fromLatin1(c)).Visible = CertificatesAllowed;
    Ui(QStringLiteral("lbCertOnlyRight")).Visible = !CertificatesAllowed;
    TempNames = TempNamesValue;
    AutoResume = AutoResumeValue;
    if (MainForm) {
        HTMLParseAll = MainForm->ParseAll;
        HTMLParseLimit = QString::number(MainForm->ParseLimit);
        HTMLHEAD = MainForm->HeadRequests;
        HTMLPreciseData = MainForm->PreciseData;
        HTMLDownloadIndexPages = MainForm->DownloadIndexPages;
        HTMLPreferLocalCopy = MainForm->PreferLocalCopy;
        HTMLAssumeLocalFilesExist = MainForm->AssumeLocalFilesExist;
        HTMLAvoidDynamic = MainForm->AvoidDynamic;
        HTMLAboveBaseFolder = MainForm->AboveBaseFolder;
        HTMLOtherDomains = MainForm->OtherDomains;
    }

    const auto show = [this](std::initializer_list<const char*> Names, bool Visible) {
        for (const char* n : Names)
            Ui(QString::fromLatin1(n)).Visible = Visible;
    };
    const auto enable = [this](std::initializer_list<const char*> Names, bool Enabled) {
        for (const char* n : Names)
            Ui(QString::fromLatin1(n)).Enabled = Enabled;
    };
    // Full mode opens the whole dialog; the other mode only asks for user and password, so address
    // and protocol are locked and the other pages hidden. rbSSHClick sets visibility again later,
    // which is why its conditions for cbAutoResume, cbSyncTimestamps, hllCheckServer, lbPortHint
    // and lbAbsolutePath include FullMode. A further control hidden here and shown there needs the
    // same condition.
    if (Full) {
        enable({"edURL", "edFolder"}, true);
        FormCaption = QStringLiteral("Internet-Protokolleinstellungen");
        show({"cbStoreUserID", "cbStorePassword"}, true);
        const bool noUrl = url.isEmpty();
        // Without a URL both boxes start ticked. Otherwise they mirror what the URL holds: with a
        // user but no password in it, only StoreUserID is ticked.
        StoreUserID = noUrl || !user.isEmpty();
        StorePassword = noUrl || !password.isEmpty();
        Ui(QStringLiteral("cbStorePassword")).Enabled = StoreUserID;
        show({"cbStoreTimeStampsInNameR"}, ShowTempNames);
        show({"tsAdvanced", "tsProxy", "tsSecurity", "tsCertificates"}, true);
        show({"cbSyncTimestamps", "hllCheckServer", "lbAbsolutePath", "lbPortHint"}, true);
        enable({"edFTPPort", "cbPassive", "cbProtocol", "cbMethod", "cbAutoResume"}, true);
    } else {
        show({"lbPortHint", "lbAbsolutePath"}, false);
        enable({"cbPassive", "edFTPPort"}, false);
        show({"tsAdvanced", "tsProxy", "tsSecurity", "tsCertificates"}, false);
        show({"cbStoreUserID", "cbStorePassword", "cbStoreTimeStampsInNameR", "cbAutoResume",
              "cbSyncTimestamps", "hllCheckServer"},
             false);
        enable({"edURL", "edFolder", "cbProtocol", "cbMethod", "cbAutoResume"}, false);
        FormCaption = QStringLiteral("Bitte Benutzernamen und Passwort angeben");
    }
}

// Ends the filling phase and brings the dependent state up to date. The port defaults must be in
// place before rbSSHClick, and Filling must be false or that call would return at once. With
// WebDAV and a stored port 0, the field becomes "21" here and rbSSHClick then makes it "80".
void TFSyncFTPModel::FormShow() {
    SyncFTP::ReadInternetTimeouts();
    FTPTimeout = QString::number(SyncFTP::FTPTimeout.load());
    FTPRetries = QString::number(SyncFTP::FTPRetries.load());
    if (Port.trimmed().isEmpty() || Port.trimmed() == QLatin1String("0")) Port = QStringLiteral("21");
    if (ProxyPort.trimmed().isEmpty() || ProxyPort.trimmed() == QLatin1String("0"))
        ProxyPort = QStringLiteral("21");
    Filling = false;
    rbSSHClick();
    clearCertEditor(false);
}

// Only the logon mode moves the focus: to the user field if it is empty, otherwise to the
// password.
void TFSyncFTPModel::FormActivate() {
    if (!FullMode) FocusedControl = User.isEmpty() ? QStringLiteral("edUser") : QStringLiteral("edPassword");
}

// Meaning is 1 for FTP and 2 for S3; 0 marks a box not yet used. Other protocols do not call this,
// so going from FTP to SFTP and back keeps the tick, while going from FTP to S3, even by way of
// HTTP, clears it.
void TFSyncFTPModel::setAsciiMeaning(int Meaning) {
    // The box means another thing for FTP than for S3: whenever its meaning
    // changes it starts unchecked. Replacing the caption the form was
    // created with is no change of meaning, so a stored choice survives
    // opening the dialog.
    if (asciiMeaning_ != 0 && asciiMeaning_ != Meaning) ASCII = false;
    asciiMeaning_ = Meaning;
    Ui(QStringLiteral("cbASCII")).Caption =
        Meaning == 2 ? QStringLiteral("Hochgeladene Dateien öffentlich zugänglich machen")
                     : QStringLiteral("ASCII-Modus (kann nur Textdateien übertragen!)");
}

// Recomputes what follows from the protocol, method and security mode, and has to run again
// whenever one of them changes: the flags assigned here are read by cbProxyTypeChange, btOKClick,
// WriteBack and hllCheckServerClick. The steps build on each other, with flags first, then lists
// and their indices, then the controls that look at them.
void TFSyncFTPModel::rbSSHClick() {
    // The second flag stops re-entry: this method changes indices and lists itself, and a view
    // that answers such a change with another call would start over in the middle.
    if (Filling || inProtocolHandler_) return;
    inProtocolHandler_ = true;

    // 1. The choices and the flags.
    if (ProtocolIndex < 0) ProtocolIndex = int(ProtocolItems.indexOf(ProtocolText));
    const QString protocol = ProtocolIndex >= 0 ? ProtocolItems.at(ProtocolIndex) : QString();
    IsFTP = protocol == QLatin1String("FTP");
    IsSFTP = protocol == QLatin1String("SSH (SFTP)");
    IsWebDAV = protocol == QLatin1String("WebDAV");
    IsS3 = protocol == QLatin1String("Amazon S3");
    IsHTTP = protocol == QLatin1String("HTTP");
    Ui(QStringLiteral("cbMethod")).Visible = IsFTP;
    if (IsFTP) {
        MethodItems = {QStringLiteral("1 (Standard)"), QStringLiteral("2"), QStringLiteral("3")};
        // An index outside the list is recovered from the first digit of the text: "3" gives row
        // 2, "9" is clamped to row 2, and text without a leading digit gives row 0.
        if (MethodIndex < 0 || MethodIndex >= MethodItems.size()) {
            const QString t = MethodText.trimmed();
            const int digit = !t.isEmpty() && t.at(0).isDigit() ? t.at(0).digitValue() : 1;
            MethodIndex = std::clamp(digit - 1, 0, 2);
        }
        MethodText = MethodItems.at(MethodIndex);
    }
    // MethodIndex keeps its value while another protocol is selected, so IsFTP has to be part of
    // each test.
    Library1 = IsFTP && MethodIndex < 1;
    Library2 = IsFTP && MethodIndex == 1;
    Library3 = IsFTP && MethodIndex == 2;
    Ui(QStringLiteral("tsHTML")).Visible = IsHTTP && HasMainForm;

    // 2. The port hint.
    Ui(QStringLiteral("lbPortHint")).Caption = IsSFTP  ? QStringLiteral("(Standard: 22)")
                                               : IsFTP ? QStringLiteral("(Standard: 21)")
                                                       : QString();

    // 3. The security page.
    const bool secure = IsFTP || IsS3;
    for (const char* c :
         {"gbSecurity", "lbSecMode", "pnSecMode", "rbSecNone", "rbSecImplicit", "rbSecExplicit"})
        Ui(QString::fromLatin1(c)).Enabled = secure;
    Ui(QStringLiteral("pnAuthCmd")).Enabled = IsFTP;
    Ui(QStringLiteral("pnSslVersion")).Enabled = IsFTP;
    // The AUTH and SSL version buttons need FTP with a security mode chosen; rbCmdTLSC and
    // rbCmdTLSP additionally need method 3.
    const bool authButtons = IsFTP && SecurityMode != 0;
    for (const char* c : {"rbCmdAuto", "rbCmdTLS", "rbCmdSSL", "rbSSLv2", "rbSSLv23", "rbSSLv3", "rbTLSv1"})
        Ui(QString::fromLatin1(c)).Enabled = authButtons;
    Ui(QStringLiteral("rbCmdTLSC")).Enabled = authButtons && Library3;
    Ui(QStringLiteral("rbCmdTLSP")).Enabled = authButtons && Library3;
    for (const char* c : {"cbSSHUsername", "cbSSHKeyboard", "lbSSHMethods"})
        Ui(QString::fromLatin1(c)).Enabled = IsSFTP;
    const bool certList = authButtons || IsSFTP;
    for (const char* c : {"cbClientCertificate", "lbCertificate", "edCertificatePassword"})
        Ui(QString::fromLatin1(c)).Enabled = certList;
    Ui(QStringLiteral("cbSSHKey")).Enabled = IsSFTP && certList;
    Ui(QStringLiteral("rbSecExplicit")).Visible = !IsS3;
    Ui(QStringLiteral("rbSecImplicit")).Caption =
        IsS3 ? QStringLiteral("SSL") : QStringLiteral("Implicit TSL");

    // 4. Server check and time stamps.
    Ui(QStringLiteral("hllCheckServer")).Visible = IsFTP && FullMode;
    Ui(QStringLiteral("hllCheckServer")).Caption =
        IsSFTP ? QStringLiteral("(bei SSH immer)") : QStringLiteral("Testen ob möglich...");
    Ui(QStringLiteral("cbSyncTimestamps")).Visible = (IsFTP || IsWebDAV) && FullMode;
    // The two lists differ in length, so the index is checked after the swap: row 3 of the WebDAV
    // list does not exist for FTP and becomes 0.
    if (IsWebDAV)
        TimeStampItems = {QStringLiteral("(bitte angeben)"), QStringLiteral("WebDrive/GroupDrive"),
                          QStringLiteral("CrushFTP"), QStringLiteral("OnlineDrive by CM4all"),
                          QStringLiteral("WebSafe")};
    else
        TimeStampItems = {QStringLiteral("Auto-Erkennung ob setzbar"),
                          QStringLiteral("Zeitstempelsetzung erzwingen")};
    if (TimeStampIndex < 0 || TimeStampIndex >= TimeStampItems.size()) TimeStampIndex = 0;

    // 5. Resume and authentication retries.
    const bool resumable = IsFTP || IsSFTP;
    Ui(QStringLiteral("cbAutoResume")).Visible = resumable && FullMode;
    // Cleared, not just hidden, because WriteBack copies AutoResume whatever the protocol.
    if (!resumable) AutoResume = false;
    Ui(QStringLiteral("edAuthRetries")).Enabled = IsWebDAV || IsHTTP;
    Ui(QStringLiteral("lbAuthRetries")).Enabled = IsWebDAV || IsHTTP;

    // 6. The proxy choices.
    Ui(QStringLiteral("cbProxyType")).Enabled = !IsSFTP;
    if (IsWebDAV || IsHTTP)
        ProxyTypeItems = {QStringLiteral("No Proxy (default)"), QStringLiteral("Auto Detect"),
                          QStringLiteral("Basic Authentication")};
    else if (IsS3)
        ProxyTypeItems = {QStringLiteral("No Proxy (default)"), QStringLiteral("Use Proxy")};
    else if (Library2)
        ProxyTypeItems = {QStringLiteral("No Proxy (default)"), QStringLiteral("USER user@hostname")};
    else
        ProxyTypeItems = {QStringLiteral("No Proxy (default)"),   QStringLiteral("USER user@hostname"),
                          QStringLiteral("SITE (with logon)"),    QStringLiteral("OPEN"),
                          QStringLiteral("USER / PASS combined"), QStringLiteral("Transparent")};
    // The row must exist in the new list: row 4 chosen for method 1 becomes 0 on a switch to
    // method 2, so the warning in cbProxyTypeChange cannot come from this call.
    if (ProxyTypeIndex < 0 || ProxyTypeIndex >= ProxyTypeItems.size()) ProxyTypeIndex = 0;
    cbProxyTypeChange();

    // 7. Port, boxes and notes.
    Ui(QStringLiteral("edFTPPort")).Visible = !IsS3 && !IsWebDAV;
    Ui(QStringLiteral("cbBasicAuthentication")).Visible = IsWebDAV;
    Ui(QStringLiteral("lbPortHint")).Visible = Ui(QStringLiteral("edFTPPort")).Enabled && !IsS3 && FullMode;
    Ui(QStringLiteral("cbPassive")).Visible = IsFTP;
    Ui(QStringLiteral("lbAbsolutePath")).Visible = !IsS3 && FullMode;
    Ui(QStringLiteral("cbASCII")).Visible = IsFTP || IsS3;
    if (IsFTP || IsS3) setAsciiMeaning(IsS3 ? 2 : 1);

    // 8. An empty URL gets the protocol's scheme; the labels.
    if (URL.trimmed().isEmpty() || URL.trimmed().endsWith(QLatin1String("://")))
        URL = IsS3 ? QString() : (IsWebDAV || IsHTTP) ? QStringLiteral("http://") : QStringLiteral("ftp://");
    Ui(QStringLiteral("lbURL")).Caption = IsS3 ? QStringLiteral("Bucket: ") : QStringLiteral("URL: ");
    Ui(QStringLiteral("lbUser")).Caption =
        IsS3 ? QStringLiteral("Access ID:") : QStringLiteral("User ID (login):");
    Ui(QStringLiteral("lbPassword")).Caption =
        IsS3 ? QStringLiteral("Secret Key:") : QStringLiteral("Passwort:");
    Ui(QStringLiteral("cbStoreUserID")).Caption =
        IsS3 ? QStringLiteral("Save Access ID") : QStringLiteral("User-ID speichern");
    Ui(QStringLiteral("cbStorePassword")).Caption =
        IsS3 ? QStringLiteral("Save Secret Key") : QStringLiteral("Passwort speichern");

    // 9. FTP-only options; S3 names are always UTF-8.
    Ui(QStringLiteral("cbFTPListCommand")).Enabled = IsFTP;
    Ui(QStringLiteral("cbVerifyUploads")).Enabled = IsFTP;
    if (IsS3) {
        UTF8 = true;
        Ui(QStringLiteral("cbUTF8")).Enabled = false;
    } else {
        Ui(QStringLiteral("cbUTF8")).Enabled = !IsHTTP;
    }

    // 10. Web protocols: port 80 and proxy port 8080 instead of FTP's 21.
    Ui(QStringLiteral("lbFolder")).Caption = QStringLiteral("Ordner");
    // Only the FTP default is replaced; another number, such as 8443, stays as entered.
    if (IsWebDAV || IsHTTP || IsS3) {
        if (Port.trimmed() == QLatin1String("21")) Port = QStringLiteral("80");
        if (ProxyPort.trimmed() == QLatin1String("21")) ProxyPort = QStringLiteral("8080");
    }
    inProtocolHandler_ = false;
}

// Enables the proxy fields by type and protocol. Host and port need a type above row 0; user and
// password also need one of the protocols tested below, which leaves out method 2. For SFTP,
// rbSSHClick has disabled the type list, and that disables all the proxy fields.
void TFSyncFTPModel::cbProxyTypeChange() {
    if (Library2 && ProxyTypeIndex > 1) {
        Krutils::ShowWarningW(QStringLiteral("FTP Method 2 supports only the first Proxy setting."));
        ProxyTypeIndex = 1;
        return;
    }
    const bool list = Enabled(QStringLiteral("cbProxyType"));
    for (const char* c : {"lbProxyType", "lbProxyHost", "lbProxyPort", "lbProxyUser", "lbProxyPassword"})
        Ui(QString::fromLatin1(c)).Enabled = list;
    const bool proxy = list && ProxyTypeIndex > 0;
    Ui(QStringLiteral("edProxy")).Enabled = proxy;
    Ui(QStringLiteral("edProxyPort")).Enabled = proxy;
    const bool credentials = proxy && (Library1 || Library3 || IsWebDAV || IsHTTP || IsS3);
    Ui(QStringLiteral("edProxyUser")).Enabled = credentials;
    Ui(QStringLiteral("edProxyPassword")).Enabled = credentials;
}

// WriteBack ignores StorePassword when StoreUserID is off, so the password box is locked then.
void TFSyncFTPModel::cbStoreUserIDClick() {
    Ui(QStringLiteral("cbStorePassword")).Enabled = StoreUserID;
}

// Unticking the box also drops the chosen certificate; ticking it selects none.
// cbClientCertificateClick is the reverse link and ticks the box for a row above 0.
void TFSyncFTPModel::cbSSHKeyClick() {
    if (!SSHKey) CertificateIndex = 0;
}

void TFSyncFTPModel::cbClientCertificateClick() {
    SSHKey = CertificateIndex > 0;
}

void TFSyncFTPModel::cbHTMLHEADClick() {
    Ui(QStringLiteral("cbHTMLPreciseData")).Enabled = HTMLHEAD;
}

// Brings the editor into the state without a name, in which none of the three buttons has an entry
// to act on. Focus is false when the dialog opens, so that the editor does not claim the focus
// then.
void TFSyncFTPModel::clearCertEditor(bool Focus) {
    CertName.clear();
    CertPrivateKey.clear();
    CertPublicKey.clear();
    CertificateListIndex = -1;
    for (const char* c : {"btAddCert", "btUpdateCert", "btRemoveCert"})
        Ui(QString::fromLatin1(c)).Enabled = false;
    if (Focus) FocusedControl = QStringLiteral("edCertName");
}

// This list has no extra row 0, so its row is also the index into certs_. A row outside the range
// clears the editor for a new entry. The call at the end is needed because the buttons follow the
// fields just set.
void TFSyncFTPModel::lbCertificatesClick() {
    if (CertificateListIndex < 0 || CertificateListIndex >= certs_.Count) {
        clearCertEditor(true);
        return;
    }
    const auto i = size_t(CertificateListIndex);
    CertName = QString::fromUtf8(certs_.Names[i]);
    CertPrivateKey = platform::decodeFileName(certs_.CertFiles[i]);
    CertPublicKey = platform::decodeFileName(certs_.KeyFiles[i]);
    edCertNameChange();
}

// Sets the buttons from the name and the two paths: a new name allows adding, a known one
// removing, and a known one with a changed path updating. FindCertificate answers a position
// counted from 1, hence the n - 1, and 0 means not found. The paths are compared in encoded form
// because that is how certs_ keeps them.
void TFSyncFTPModel::edCertNameChange() {
    const QByteArray name = CertName.trimmed().toUtf8();
    const std::int32_t n = name.isEmpty() ? 0 : Certificates::FindCertificate(certs_, name);
    Ui(QStringLiteral("btAddCert")).Enabled = !name.isEmpty() && n == 0;
    Ui(QStringLiteral("btRemoveCert")).Enabled = n > 0;
    const bool differs =
        n > 0 && (certs_.CertFiles[size_t(n - 1)] != platform::encodeFileName(CertPrivateKey) ||
                  certs_.KeyFiles[size_t(n - 1)] != platform::encodeFileName(CertPublicKey));
    Ui(QStringLiteral("btUpdateCert")).Enabled = differs;
}

void TFSyncFTPModel::btNewCertClick() {
    clearCertEditor(true);
}

// The name is cut before the duplicate check, because a long name may equal an existing one only
// after the cut. An empty or known name is ignored without a message.
void TFSyncFTPModel::btAddCertClick() {
    const QByteArray name =
        ConnectionSettings::CutTo(CertName.trimmed().toUtf8(), Certificates::MaxNameLength);
    if (name.isEmpty() || Certificates::FindCertificate(certs_, name) > 0) return;
    Certificates::AddCertificate(certs_, name, platform::encodeFileName(CertPrivateKey),
                                 platform::encodeFileName(CertPublicKey));
    fillCertificateLists();
    clearCertEditor(true);
}

// The name identifies the entry and does not change, so the lists need no rebuild.
// SaveCertificates runs at the click, not at OK, so Cancel does not take the change back.
void TFSyncFTPModel::btUpdateCertClick() {
    const std::int32_t n = Certificates::FindCertificate(certs_, CertName.trimmed().toUtf8());
    if (n < 1) return;
    certs_.CertFiles[size_t(n - 1)] = platform::encodeFileName(CertPrivateKey);
    certs_.KeyFiles[size_t(n - 1)] = platform::encodeFileName(CertPublicKey);
    Certificates::SaveCertificates(certs_);
    Ui(QStringLiteral("btUpdateCert")).Enabled = false;
}

// If the removed certificate was the chosen one, fillCertificateLists no longer finds its name and
// selects row 0.
void TFSyncFTPModel::btRemoveCertClick() {
    const std::int32_t n = Certificates::FindCertificate(certs_, CertName.trimmed().toUtf8());
    if (n < 1) return;
    Certificates::RemoveCertificate(certs_, n);
    fillCertificateLists();
    clearCertEditor(true);
}

// Handles the global timeouts and the question about the SSH port. It must run before WriteBack,
// which reads Port, or the answer would miss the record. IsSFTP comes from the last rbSSHClick.
void TFSyncFTPModel::btOKClick() {
    const int timeout = numberOr(FTPTimeout, SyncFTP::DefaultTimeoutSeconds);
    const int retries = numberOr(FTPRetries, SyncFTP::DefaultRetries);
    bool changed = false;
    // Compares with the value in force, so the settings are written only after a change. Raw input
    // goes into the atomics first and WriteInternetTimeouts clamps it: a timeout of "3" ends up as
    // 5, while text that is no number already counts as 20.
    if (timeout != SyncFTP::FTPTimeout) {
        SyncFTP::FTPTimeout = timeout;
        changed = true;
    }
    if (retries != SyncFTP::FTPRetries) {
        SyncFTP::FTPRetries = retries;
        changed = true;
    }
    if (changed) SyncFTP::WriteInternetTimeouts();
    if (IsSFTP && Port.trimmed() != QLatin1String("22") &&
        Krutils::AskQuestionW(
            QStringLiteral("The SSH port is not set to 22. Would you like to change it to 22?"), true, false))
        Port = QStringLiteral("22");
}

// Turns the fields into the record, the caller's flags and NewUrl. FormShow must have run before,
// because the rbSSHClick call in the middle does nothing while Filling is set, and the protocol
// code is read from the flags it assigns.
void TFSyncFTPModel::WriteBack(TInternetProtocolSettings& Settings, bool& TempNamesValue,
                               bool& AutoResumeValue, THtmlOptions* MainForm, QString& NewUrl) {
    URL = URL.trimmed();
    User = User.trimmed();
    Password = Password.trimmed();
    Folder = Folder.trimmed();
    TempNamesValue = TempNames;
    AutoResumeValue = AutoResume;

    Settings.ProxyType = ProxyTypeIndex;
    Settings.ProxyHost = cut50(ProxyHost);
    Settings.ProxyUser = cut50(ProxyUser);
    Settings.ProxyPassword = cut50(ProxyPassword);
    // Empty text, letters, 0 and negative numbers all give 21.
    const auto port = [](const QString& Text) {
        const int v = numberOr(Text, 21);
        return v < 1 ? 21 : v;
    };
    Settings.ProxyPort = port(ProxyPort);
    Settings.Port = port(Port);
    // Options is built anew from the boxes, so a further option bit needs its own term here or it
    // is lost at OK. OptionNoSizeCheck is the negation of its box.
    Settings.Options = (UTF8 ? P::OptionUtf8Names : 0) + (VerifyUploads ? 0 : P::OptionNoSizeCheck);
    const int hours = numberOr(TimezoneOffset, 0);
    // An offset of more than 24 hours either way becomes 0: "-24" is kept, "25" is not.
    Settings.TimeZoneHours = std::abs(hours) > 24 ? 0 : hours;
    Settings.Passive = Passive;
    Settings.ASCII = ASCII;
    Settings.ListCommand = std::max(ListCommandIndex, 0);
    Settings.TimeStampMode = std::max(TimeStampIndex, 0);

    rbSSHClick();
    // WebDAV is written as WebDav1 whichever of its two codes was loaded. FtpLibrary1 is the
    // answer for method 1 and also when no protocol flag is set.
    Settings.Protocol = Library2   ? P::FtpLibrary2
                        : Library3 ? P::FtpLibrary3
                        : IsSFTP   ? P::Sftp
                        : IsWebDAV ? P::WebDav1
                        : IsS3     ? P::AmazonS3
                        : IsHTTP   ? P::Http
                                   : P::FtpLibrary1;
    // An "sftp://" side is SFTP whatever the record says: one that the user
    // switches to an FTP library becomes an "ftp://" side.
    if (ConnectionSettings::IsFtp(Settings.Protocol) &&
        ConnectionSettings::ProtocolForUrl(URL, Settings.Protocol) != Settings.Protocol)
        URL = QStringLiteral("ftp://") + URL.mid(7);
    Settings.Security = SecurityMode == 1 || SecurityMode == 2 ? SecurityMode : 0;
    Settings.AuthCommand = AuthCmd >= 1 && AuthCmd <= 4 ? AuthCmd : 0;

    Settings.AuthOptions = 0;
    // AuthOptions has two readings: for WebDAV it is the basic-authentication switch, otherwise a
    // sum of logon methods. SslVersion is shared in the same way: three WebDAV retries are stored
    // as 13, the form that Fill expects.
    if (IsWebDAV) {
        Settings.AuthOptions = BasicAuthentication ? P::AuthBasic : 0;
        Settings.SslVersion = numberOr(AuthRetries, 2) + 10;
    } else {
        Settings.SslVersion = SslVersionButton >= 1 && SslVersionButton <= 3 ? SslVersionButton : 0;
        if (SSHUsername) Settings.AuthOptions += P::AuthPassword;
        if (SSHKeyboard) Settings.AuthOptions += P::AuthKeyboard;
    }

    Settings.CertificatePassword = cut50(CertificatePassword);
    Settings.ClientCertificate = cut50(CertificateIndex >= 0 && CertificateIndex < CertificateChoices.size()
                                           ? CertificateChoices.at(CertificateIndex)
                                           : Keine);
    if (NoCertPass) Settings.Options |= P::OptionCertNoPassword;
    if (MainForm) {
        MainForm->ParseAll = HTMLParseAll;
        int limit = numberOr(HTMLParseLimit, 1000);
        // 0 is kept, as it stands for no limit. Negative numbers and text that is no number give
        // 1000, and 70000 is cut to 50000.
        if (limit < 0) limit = 1000;
        MainForm->ParseLimit = std::min(limit, 50000);
        MainForm->HeadRequests = HTMLHEAD;
        MainForm->PreciseData = HTMLPreciseData;
        MainForm->DownloadIndexPages = HTMLDownloadIndexPages;
        MainForm->PreferLocalCopy = HTMLPreferLocalCopy;
        MainForm->AssumeLocalFilesExist = HTMLAssumeLocalFilesExist;
        MainForm->AvoidDynamic = HTMLAvoidDynamic;
        MainForm->AboveBaseFolder = HTMLAboveBaseFolder;
        MainForm->OtherDomains = HTMLOtherDomains;
    }

    // Credentials enter the URL only with a user and a ticked StoreUserID, and the password only
    // if its own box is ticked too. A password without a user is not stored.
    if (!User.isEmpty() && StoreUserID) {
        QString scheme, rest;
        SyncFileStuff::SplitUrlScheme(URL, IsWebDAV || IsHTTP, IsS3, scheme, rest);
        NewUrl =
            ConnectionSettings::JoinCredentials(scheme, User, StorePassword ? Password : QString(), rest);
    } else {
        NewUrl = URL;
    }

    // With "\pub\docs" the slashes are turned, the leading one sets AbsolutePath and is removed,
    // and "pub/docs" is appended after a slash. Typing "pub/docs" gives the same URL with
    // AbsolutePath false, so only the flag tells the two apart. "/" by itself sets the flag and
    // adds nothing.
    QString folder = Folder;
    folder.replace(u'\\', u'/');
    Settings.AbsolutePath = folder.startsWith(u'/');
    if (Settings.AbsolutePath) folder.remove(0, 1);
    if (!folder.isEmpty()) {
        if (!NewUrl.endsWith(u'/')) NewUrl += u'/';
        NewUrl += folder;
    }
}

// Connects once with method 2, whatever is selected, and reports in message boxes what the server
// offers. The record used is a local one with only port, passive mode and proxy taken from the
// fields, so the edited settings stay as they are. The timeout is a fixed 30 seconds, not the
// FTPTimeout field.
void TFSyncFTPModel::hllCheckServerClick() {
    std::unique_ptr<TdmSyncFTP_Base> backEnd = BackEndFactory::Create(P::FtpLibrary2);
    TInternetProtocolSettings s;
    s.Passive = Passive;
    s.Protocol = P::FtpLibrary2;
    s.Port = numberOr(Port, 21);
    // Each proxy row above 0 is mapped to type 1, the one proxy type in the list for method 2.
    if (ProxyTypeIndex > 0) {
        s.ProxyType = 1;
        s.ProxyPort = numberOr(ProxyPort, 21);
        s.ProxyHost = cut50(ProxyHost);
    }
    QString scheme, rest;
    SyncFileStuff::SplitUrlScheme(URL, IsWebDAV || IsHTTP, IsS3, scheme, rest);
    try {
        backEnd->FTPSetConnection(scheme, rest, User, Password, QString(), 30000, s, false);
        TFProgress::StartText(nullptr, QStringLiteral("Checking..."));
        // The progress display has to be closed on both paths, and on failure before the outer
        // handler shows its message; hence the stop and rethrow.
        try {
            backEnd->FTPConnect(30000, false);
        } catch (...) {
            TFProgress::StopProgress(Progress::FProgress);
            throw;
        }
        TFProgress::StopProgress(Progress::FProgress);

        const TServerFeatures f = backEnd->ServerFeatures();
        const int mode = backEnd->TimeSetMode();
        // A mode of 4 or more counts as full support, and MdtmSetsTime with a lower mode as the
        // limited MDTM way. With neither, machine listings leave the answer open, and their
        // absence means no support.
        if (f.MdtmSetsTime || mode >= 4) {
            if (mode < 4)
                Krutils::ShowWarningW(QStringLiteral("This FTP server announces time stamps through \"MDTM\" "
                                                     "only. Full time-stamp synchronization "
                                                     "is not available for such servers.\r\n\r\nPlease "
                                                     "contact support if you need it for this "
                                                     "server."));
            else
                Krutils::ShowWarningW(QStringLiteral(
                    "Congratulations!\r\n\r\nThis FTP server supports synchronization of time stamps.\r\n\r\n"
                    "Tallowmere will set the file date after uploading files.\r\n\r\nYou must choose FTP "
                    "Method 2 "
                    "or 3 in order to enable this feature."));
            if (f.MachineListings)
                Krutils::ShowWarningW(QStringLiteral(
                    "This FTP server reports accurate time stamps including seconds.\r\n\r\nPlease contact "
                    "support to have them used."));
        } else if (!f.MachineListings) {
            Krutils::ShowWarningW(
                QStringLiteral("The FTP server does not support synchronization of time stamps."));
        } else {
            Krutils::ShowWarningW(QStringLiteral("This FTP server may or may not support synchronization of "
                                                 "time stamps. Please try the option "
                                                 "\"Zeitstempelsetzung erzwingen\".\r\n\r\nIt reports "
                                                 "accurate time stamps including seconds."));
        }
        if (f.Md5)
            Krutils::ShowWarningW(QStringLiteral("This FTP server can report MD5 checksums of "
                                                 "files.\r\n\r\nPlease contact support to have them "
                                                 "used."));
        if (f.ModeZ) Krutils::ShowWarningW(QStringLiteral("This server supports Mode Z compression."));
    } catch (const std::exception& e) {
        Krutils::ShowWarningW(QStringLiteral("An error occurred.\r\n") + RemoteErrors::MessageOf(e));
    }
    // Runs after a failed connection too, so that closing is attempted in either case.
    TFProgress::StartText(nullptr, QStringLiteral("Disconnecting..."));
    try {
        backEnd->FTPDisconnect();
    } catch (...) {
        // The check is over; a failing close changes nothing.
    }
    TFProgress::StopProgress(Progress::FProgress);
}

namespace SyncFTP {

// Fixes the order of calls for the whole dialog. Fill only reads Settings, TempNames and
// AutoResume, so on Cancel they keep their values and NewUrl is the old URL. An empty ShowModal
// counts as Cancel. btOKClick comes before WriteBack because it may still change Port.
bool EditSettings(TFSyncFTPModel& Dialog, const QString& Url, bool FullMode,
                  TInternetProtocolSettings& Settings, bool& TempNames, bool ShowTempNames, bool& AutoResume,
                  bool AutoResumeFlag, bool CertificatesAllowed, THtmlOptions* MainForm, QString& NewUrl,
                  const std::function<bool(TFSyncFTPModel&)>& ShowModal) {
    Q_UNUSED(AutoResumeFlag); // the box is enabled in full mode whatever it says
    Dialog.Fill(Url, FullMode, Settings, TempNames, ShowTempNames, AutoResume, CertificatesAllowed, MainForm);
    Dialog.FormShow();
    Dialog.FormActivate();
    if (!ShowModal || !ShowModal(Dialog)) {
        NewUrl = Url;
        return false;
    }
    Dialog.btOKClick();
    Dialog.WriteBack(Settings, TempNames, AutoResume, MainForm, NewUrl);
    return true;
}

} // namespace SyncFTP
