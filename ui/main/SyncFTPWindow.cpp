/*
 * Shows a TFSyncFTPModel as a tabbed dialog and carries the user's input back into it. The
 * constructor builds the pages and files each control under a name; by that name ShowModel() asks
 * the model for its caption and whether it is enabled and visible. A user action with a handler
 * goes through edit(): ReadControls() copies all input into the model, one model method runs, and
 * ShowModel() copies the result back. The flag showing_ stops signals caused by that copying from
 * starting another round. ShowModal() is the way in from outside and moves the dialog to the main
 * thread when called from another.
 */
#include "ui/main/SyncFTPWindow.h"

#include "remote/SyncFTPDialog.h"
#include "remote/SyncFTPTraverser.h"
#include "ui/main/DialogControls.h"
#include "ui/main/ProfilePages.h"
#include "ui/widgets/HLLabel.h"
#include "ui/widgets/MultiEditTool.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

using namespace DialogControls;

namespace {

// The key-file dialog's filter, in the form the file dialog reads.
const QString KeyFileFilter = QStringLiteral("Key Files (*.key *.crt);;All Files (*)");

// Turns a pointer to some control into a plain QWidget*, so that a braced list of labels, edits
// and boxes has one element type and can be looped over.
QWidget* w(QWidget* W) {
    return W;
}

// Fills the box only if its entries differ from Items, so that repeated ShowModel() calls do not
// rebuild unchanged lists. The index is set every time, since the model may have changed the
// choice alone.
void setItems(QComboBox* Box, const QStringList& Items, int Index) {
    QStringList now;
    for (int i = 0; i < Box->count(); ++i)
        now << Box->itemText(i);
    if (now != Items) {
        Box->clear();
        Box->addItems(Items);
    }
    // An index outside the list shows no choice: with three entries, 2 selects the last, while 3
    // and -1 both give -1.
    Box->setCurrentIndex(Index >= 0 && Index < Box->count() ? Index : -1);
}

// Setting the text of a QLineEdit moves the cursor to the end and drops the selection and undo
// history. Leaving equal text alone keeps typing undisturbed, because ShowModel() runs after each
// keystroke in the certificate fields.
void setText(QLineEdit* Edit, const QString& Text) {
    if (Edit->text() != Text) Edit->setText(Text);
}

// The main window's own auto-resume box names the same option.
QString mainAutoResumeCaption() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // Windows of this class have a "cbAutoResume" of their own, possibly the very one whose
        // caption is being sought, so they are passed over.
        if (qobject_cast<TFSyncFTP*>(top)) continue;
        if (auto* box = top->findChild<QCheckBox*>(QStringLiteral("cbAutoResume"))) return box->text();
    }
    // Used when no other window has such a box.
    return QStringLiteral("Abgebrochene Übertragungen fortsetzen");
}

} // namespace

// Gives the control its object name and files it under the same name in controls_. ShowModel()
// uses the key to ask the model about the control, and findChild() uses the object name for the
// active page and the focus, so the name must be the one the model knows. A control that is not
// filed here gets no caption or state from the loop in ShowModel().
template <class T> T* TFSyncFTP::reg(T* Control, const char* Name) {
    Control->setObjectName(QString::fromLatin1(Name));
    controls_[QString::fromLatin1(Name)] = Control;
    return Control;
}

TFSyncFTP::TFSyncFTP(TFSyncFTPModel& Model, QWidget* Parent)
    : tKrForm(QStringLiteral("TFSyncFTP"), Parent), model_(Model) {
    RestoreSize = false;
    SetDialogBorder(true);
    SetDialogFont(*this);
    setWindowTitle(model_.FormCaption);
    setAccessibleName(windowTitle());

    auto* top = new QVBoxLayout(this);
    PageControl = reg(new QTabWidget(this), "PageControl");
    PageControl->setAccessibleName(QStringLiteral("Seiten"));
    top->addWidget(PageControl);
    // The pages must be built before connectHandlers() and ShowModel(), which use their controls
    // without testing the pointers.
    buildServer();
    buildHtml();
    buildAdvanced();
    buildProxy();
    buildSecurity();
    buildCertificates();
    // The order of this list is the order of the tabs. A page for which the model has no caption
    // gets the title "HTML", and ShowModel() leaves that title alone as long as the caption stays
    // empty.
    for (QWidget* page : {tsMainSettings, tsHTML, tsAdvanced, tsProxy, tsSecurity, tsCertificates})
        PageControl->addTab(page, model_.Caption(page->objectName()).isEmpty()
                                      ? QStringLiteral("HTML")
                                      : model_.Caption(page->objectName()));

    btOK = Button<QPushButton>(this, "btOK", model_.Caption(QStringLiteral("btOK")));
    btOK->setDefault(true);
    btCancel = Button<QPushButton>(this, "btCancel", model_.Caption(QStringLiteral("btCancel")));
    // The two buttons are entered directly instead of through reg(), so that the model rules over
    // their caption and state as it does for the controls on the pages.
    controls_[QStringLiteral("btOK")] = btOK;
    controls_[QStringLiteral("btCancel")] = btCancel;
    top->addLayout(ButtonRow(btOK, btCancel));

    // The signals are connected before the first filling. That does no harm, because ShowModel()
    // sets showing_ and edit() returns at once while it is set.
    connectHandlers();
    ShowModel();
    DoCreate();
}

// Creates the controls of the server page first and arranges them afterwards. Texts left empty
// here come from the model in ShowModel(). A text given here, such as "Library:", stays unless the
// model has a caption for that name, because empty captions are not applied.
void TFSyncFTP::buildServer() {
    tsMainSettings = reg(new QWidget, "tsMainSettings");
    auto* g = new QGridLayout(tsMainSettings);
    auto label = [&](const char* Name, const QString& Text) {
        return reg(Label(tsMainSettings, nullptr, Text), Name);
    };
    // The label has to exist before its edit: its text is passed on to Edit(), and it becomes the
    // label whose accelerator leads to the edit. labelOf_ remembers the pair, so that ShowModel()
    // can renew the edit's accessible name when the label's text has changed.
    auto field = [&](const char* Name, QLabel* L) {
        auto* e = reg(Edit(tsMainSettings, Name, L->text()), Name);
        L->setBuddy(e);
        labelOf_[e] = L;
        return e;
    };
    auto check = [&](const char* Name, const QString& Text) {
        return reg(CheckBox(tsMainSettings, Name, Text), Name);
    };
    lbProtocol = label("lbProtocol", QString());
    cbProtocol = reg(new QComboBox(tsMainSettings), "cbProtocol");
    lbProtocol->setBuddy(cbProtocol);
    labelOf_[cbProtocol] = lbProtocol;
    lbMethod = label("lbMethod", QStringLiteral("Library:"));
    cbMethod = reg(new QComboBox(tsMainSettings), "cbMethod");
    lbMethod->setBuddy(cbMethod);
    labelOf_[cbMethod] = lbMethod;
    lbURL = label("lbURL", QString());
    edURL = field("edURL", lbURL);
    lbPort = label("lbPort", QStringLiteral("Port Number:"));
    edFTPPort = field("edFTPPort", lbPort);
    edFTPPort->setMaximumWidth(70);
    lbPortHint = label("lbPortHint", QString());
    cbPassive = check("cbPassive", QString());
    cbBasicAuthentication = check("cbBasicAuthentication", QStringLiteral("Basic Authentication"));
    lbFolder = label("lbFolder", QString());
    edFolder = field("edFolder", lbFolder);
    lbAbsolutePath = label("lbAbsolutePath", QString());
    lbUser = label("lbUser", QString());
    edUser = field("edUser", lbUser);
    lbPassword = label("lbPassword", QString());
    edPassword = field("edPassword", lbPassword);
    // Only the display is masked; text() still returns what was typed, and that is what
    // ReadControls() stores in the model.
    edPassword->setEchoMode(QLineEdit::Password);
    cbStoreUserID = check("cbStoreUserID", QString());
    cbStorePassword = check("cbStorePassword", QString());
    cbAutoResume = check("cbAutoResume", QString());
    cbStoreTimeStampsInNameR = check("cbStoreTimeStampsInNameR", QString());

    // r is the current grid row. Items that share a row use r, and the last one of the row uses
    // r++, so a new row can be inserted without renumbering the rest.
    int r = 0;
    auto* protocolRow = new QHBoxLayout;
    protocolRow->addWidget(cbProtocol);
    protocolRow->addSpacing(12);
    protocolRow->addWidget(lbMethod);
    protocolRow->addWidget(cbMethod);
    protocolRow->addStretch();
    g->addWidget(lbProtocol, r, 0);
    g->addLayout(protocolRow, r++, 1, 1, 2);
    g->addWidget(lbURL, r, 0);
    g->addWidget(edURL, r++, 1, 1, 2);
    auto* portRow = new QHBoxLayout;
    // These controls share one cell through a row layout of their own, so hiding some of them lets
    // the others close up.
    for (QWidget* c : {w(edFTPPort), w(lbPortHint), w(cbPassive), w(cbBasicAuthentication)})
        portRow->addWidget(c);
    portRow->addStretch();
    g->addWidget(lbPort, r, 0);
    g->addLayout(portRow, r++, 1, 1, 2);
    g->addWidget(lbFolder, r, 0);
    g->addWidget(edFolder, r++, 1, 1, 2);
    g->addWidget(lbAbsolutePath, r++, 1, 1, 2);
    g->addWidget(lbUser, r, 0);
    g->addWidget(edUser, r, 1);
    g->addWidget(cbStoreUserID, r++, 2);
    g->addWidget(lbPassword, r, 0);
    g->addWidget(edPassword, r, 1);
    g->addWidget(cbStorePassword, r++, 2);
    g->addWidget(cbAutoResume, r++, 0, 1, 3);
    g->addWidget(cbStoreTimeStampsInNameR, r++, 0, 1, 3);
    // Nine rows, 0 to 8, are filled by now, so r is 9. Giving this empty row the stretch makes it
    // take the spare height and keeps the controls together at the top.
    g->setRowStretch(r, 1);
    g->setColumnStretch(1, 1);
}

// Builds the page for HTML options. Apart from the name of the page itself, its captions are left
// empty for the model to supply. The pairs of label and control are entered in labelOf_ by hand,
// without making the label a buddy.
void TFSyncFTP::buildHtml() {
    tsHTML = reg(new QWidget, "tsHTML");
    auto* v = new QVBoxLayout(tsHTML);
    auto check = [&](const char* Name) { return reg(CheckBox(tsHTML, Name, QString()), Name); };
    auto label = [&](const char* Name) { return reg(Label(tsHTML, nullptr, QString()), Name); };
    cbHTMLParseAll = check("cbHTMLParseAll");
    lbHTMLParseLimit = label("lbHTMLParseLimit");
    edHTMLParseLimit = reg(Edit(tsHTML, "edHTMLParseLimit", QString()), "edHTMLParseLimit");
    edHTMLParseLimit->setMaximumWidth(70);
    labelOf_[edHTMLParseLimit] = lbHTMLParseLimit;
    lbHTMLParseLimitUnit = label("lbHTMLParseLimitUnit");
    cbHTMLHEAD = check("cbHTMLHEAD");
    cbHTMLPreciseData = check("cbHTMLPreciseData");
    cbHTMLDownloadIndexPages = check("cbHTMLDownloadIndexPages");
    cbHTMLPreferLocalCopy = check("cbHTMLPreferLocalCopy");
    cbHTMLAssumeLocalFilesExist = check("cbHTMLAssumeLocalFilesExist");
    cbHTMLAvoidDynamic = check("cbHTMLAvoidDynamic");
    lbHTMLAboveBaseFolder = label("lbHTMLAboveBaseFolder");
    cbHTMLAboveBaseFolder = reg(new QComboBox(tsHTML), "cbHTMLAboveBaseFolder");
    labelOf_[cbHTMLAboveBaseFolder] = lbHTMLAboveBaseFolder;
    lbHTMLOtherDomains = label("lbHTMLOtherDomains");
    cbHTMLOtherDomains = reg(new QComboBox(tsHTML), "cbHTMLOtherDomains");
    labelOf_[cbHTMLOtherDomains] = lbHTMLOtherDomains;
    lbHTMLNote = label("lbHTMLNote");
    lbHTMLNote->setWordWrap(true);

    v->addWidget(cbHTMLParseAll);
    auto* limit = new QHBoxLayout;
    // The indent shows that the limit belongs to the box above it; the precise-data box further
    // down is set in the same way.
    limit->addSpacing(20);
    for (QWidget* c : {w(lbHTMLParseLimit), w(edHTMLParseLimit), w(lbHTMLParseLimitUnit)})
        limit->addWidget(c);
    limit->addStretch();
    v->addLayout(limit);
    v->addWidget(cbHTMLHEAD);
    auto* precise = new QHBoxLayout;
    precise->addSpacing(20);
    precise->addWidget(cbHTMLPreciseData);
    v->addLayout(precise);
    for (QWidget* c : {w(cbHTMLDownloadIndexPages), w(cbHTMLPreferLocalCopy), w(cbHTMLAssumeLocalFilesExist),
                       w(cbHTMLAvoidDynamic)})
        v->addWidget(c);
    auto* links = new QGridLayout;
    links->addWidget(lbHTMLAboveBaseFolder, 0, 0);
    links->addWidget(cbHTMLAboveBaseFolder, 0, 1);
    links->addWidget(lbHTMLOtherDomains, 1, 0);
    links->addWidget(cbHTMLOtherDomains, 1, 1);
    // Column 2 holds nothing and takes the spare width, so the two boxes stay next to their
    // labels.
    links->setColumnStretch(2, 1);
    v->addLayout(links);
    v->addWidget(lbHTMLNote);
    v->addStretch();
}

void TFSyncFTP::buildAdvanced() {
    tsAdvanced = reg(new QWidget, "tsAdvanced");
    auto* g = new QGridLayout(tsAdvanced);
    auto check = [&](const char* Name) { return reg(CheckBox(tsAdvanced, Name, QString()), Name); };
    auto label = [&](const char* Name, const QString& Text = QString()) {
        return reg(Label(tsAdvanced, nullptr, Text), Name);
    };
    // Works like the helper of the server page, but keeps the edits narrow, as they take short
    // values such as hours, seconds or counts.
    auto field = [&](const char* Name, QLabel* L) {
        auto* e = reg(Edit(tsAdvanced, Name, L->text()), Name);
        e->setMaximumWidth(70);
        L->setBuddy(e);
        labelOf_[e] = L;
        return e;
    };
    cbUTF8 = check("cbUTF8");
    cbASCII = check("cbASCII");
    lbFTPListCommand = label("lbFTPListCommand");
    cbFTPListCommand = reg(new QComboBox(tsAdvanced), "cbFTPListCommand");
    labelOf_[cbFTPListCommand] = lbFTPListCommand;
    cbVerifyUploads = check("cbVerifyUploads");
    lbTimeStamps = label("lbTimeStamps");
    cbSyncTimestamps = reg(new QComboBox(tsAdvanced), "cbSyncTimestamps");
    labelOf_[cbSyncTimestamps] = lbTimeStamps;
    hllCheckServer = reg(new THotLinkLabel(tsAdvanced), "hllCheckServer");
    lbTimezoneOffset = label("lbTimezoneOffset");
    edTimezoneOffset = field("edTimezoneOffset", lbTimezoneOffset);
    lbTimezoneHours = label("lbTimezoneHours");
    lbTimeout = label("lbTimeout", QStringLiteral("Timeout:"));
    edFTPTimeout = field("edFTPTimeout", lbTimeout);
    lbTimeoutUnit = label("lbTimeoutUnit");
    lbRetries = label("lbRetries", QStringLiteral("Retries:"));
    edFTPRetries = field("edFTPRetries", lbRetries);
    lbGlobalNote = label("lbGlobalNote");
    lbAuthRetries = label("lbAuthRetries", QStringLiteral("HTTP Authentication Retries:"));
    edAuthRetries = field("edAuthRetries", lbAuthRetries);

    int r = 0;
    // The grid has four columns, and the check boxes span them all. Column 3 takes the spare
    // width, so that the narrow edits and their units stay together on the left.
    g->addWidget(cbUTF8, r++, 0, 1, 4);
    g->addWidget(cbASCII, r++, 0, 1, 4);
    g->addWidget(lbFTPListCommand, r, 0);
    g->addWidget(cbFTPListCommand, r++, 1, 1, 3);
    g->addWidget(cbVerifyUploads, r++, 0, 1, 4);
    g->addWidget(lbTimeStamps, r, 0);
    g->addWidget(cbSyncTimestamps, r, 1, 1, 2);
    g->addWidget(hllCheckServer, r++, 3);
    g->addWidget(lbTimezoneOffset, r, 0);
    g->addWidget(edTimezoneOffset, r, 1);
    g->addWidget(lbTimezoneHours, r++, 2);
    g->addWidget(lbTimeout, r, 0);
    g->addWidget(edFTPTimeout, r, 1);
    g->addWidget(lbTimeoutUnit, r++, 2);
    g->addWidget(lbRetries, r, 0);
    g->addWidget(edFTPRetries, r, 1);
    g->addWidget(lbGlobalNote, r++, 2);
    g->addWidget(lbAuthRetries, r, 0);
    g->addWidget(edAuthRetries, r++, 1);
    g->setRowStretch(r, 1);
    g->setColumnStretch(3, 1);
}

void TFSyncFTP::buildProxy() {
    tsProxy = reg(new QWidget, "tsProxy");
    auto* g = new QGridLayout(tsProxy);
    auto label = [&](const char* Name, const QString& Text = QString()) {
        return reg(Label(tsProxy, nullptr, Text), Name);
    };
    auto field = [&](const char* Name, QLabel* L) {
        // Every edit made by this helper holds at most 50 characters. QLineEdit applies the limit
        // to text set by code as well, so a longer value from the model would be shown shortened
        // and read back that way.
        auto* e = reg(Edit(tsProxy, Name, L->text(), 50), Name);
        L->setBuddy(e);
        labelOf_[e] = L;
        return e;
    };
    lbProxyType = label("lbProxyType", QStringLiteral("Proxy Type:"));
    cbProxyType = reg(new QComboBox(tsProxy), "cbProxyType");
    labelOf_[cbProxyType] = lbProxyType;
    lbProxyHost = label("lbProxyHost", QStringLiteral("Proxy Host:"));
    edProxy = field("edProxy", lbProxyHost);
    lbProxyPort = label("lbProxyPort", QStringLiteral("Port:"));
    edProxyPort = field("edProxyPort", lbProxyPort);
    edProxyPort->setMaximumWidth(70);
    lbProxyUser = label("lbProxyUser", QStringLiteral("User ID:"));
    edProxyUser = field("edProxyUser", lbProxyUser);
    lbProxyPassword = label("lbProxyPassword");
    edProxyPassword = field("edProxyPassword", lbProxyPassword);
    edProxyPassword->setEchoMode(QLineEdit::Password);
    lbProxyNote = label("lbProxyNote");
    lbProxyNote->setWordWrap(true);
    lbProxyUserNote = label("lbProxyUserNote");
    lbProxyUserNote->setWordWrap(true);

    int r = 0;
    g->addWidget(lbProxyType, r, 0);
    g->addWidget(cbProxyType, r++, 1);
    g->addWidget(lbProxyHost, r, 0);
    g->addWidget(edProxy, r++, 1);
    g->addWidget(lbProxyPort, r, 0);
    g->addWidget(edProxyPort, r++, 1);
    g->addWidget(lbProxyUser, r, 0);
    g->addWidget(edProxyUser, r++, 1);
    g->addWidget(lbProxyPassword, r, 0);
    g->addWidget(edProxyPassword, r++, 1);
    g->addWidget(lbProxyNote, r++, 0, 1, 2);
    g->addWidget(lbProxyUserNote, r++, 0, 1, 2);
    g->setRowStretch(r, 1);
    g->setColumnStretch(1, 1);
}

void TFSyncFTP::buildSecurity() {
    tsSecurity = reg(new QWidget, "tsSecurity");
    auto* v = new QVBoxLayout(tsSecurity);
    auto* box = reg(new QGroupBox(tsSecurity), "gbSecurity");
    gbSecurity = box;
    auto* g = new QGridLayout(box);
    auto label = [&](QWidget* Parent, const char* Name, const QString& Text = QString()) {
        return reg(Label(Parent, nullptr, Text), Name);
    };
    // Builds one row of radio buttons and stores the panel, the group and each button in the
    // members passed in. Buttons and Captions run in parallel, and the caption iterator moves on
    // without a check of its end, so both lists must have the same length.
    auto radios = [&](QWidget*& Panel, const char* PanelName, QButtonGroup*& Group,
                      std::initializer_list<std::pair<QRadioButton**, const char*>> Buttons,
                      std::initializer_list<const char*> Captions) {
        Panel = reg(new QWidget(box), PanelName);
        auto* row = new QHBoxLayout(Panel);
        row->setContentsMargins(0, 0, 0, 0);
        // The group belongs to the window and not to the panel; it holds the ids and lets only one
        // of its buttons be checked at a time.
        Group = new QButtonGroup(this);
        auto caption = Captions.begin();
        int id = 0;
        for (const auto& [button, name] : Buttons) {
            const QString text = QString::fromLatin1(*caption++);
            *button = reg(Named(new QRadioButton(text, Panel), name, text), name);
            // The ids count from 0 in list order and are the numbers that the model stores.
            Group->addButton(*button, id++);
            row->addWidget(*button);
        }
        row->addStretch();
    };
    lbSecMode = label(box, "lbSecMode");
    // With these lists "None" is 0, "Implicit TSL" 1 and "Explicit TSL" 2, so a SecurityMode of 2
    // checks rbSecExplicit. Changing the order would change the meaning of the numbers in the
    // model.
    radios(pnSecMode, "pnSecMode", secGroup_,
           {{&rbSecNone, "rbSecNone"}, {&rbSecImplicit, "rbSecImplicit"}, {&rbSecExplicit, "rbSecExplicit"}},
           {"None", "Implicit TSL", "Explicit TSL"});
    lbAuthCmd = label(box, "lbAuthCmd", QStringLiteral("Auth Cmd:"));
    radios(pnAuthCmd, "pnAuthCmd", cmdGroup_,
           {{&rbCmdAuto, "rbCmdAuto"},
            {&rbCmdTLS, "rbCmdTLS"},
            {&rbCmdSSL, "rbCmdSSL"},
            {&rbCmdTLSC, "rbCmdTLSC"},
            {&rbCmdTLSP, "rbCmdTLSP"}},
           {"Auto", "TLS", "SSL", "TLSC", "TLSP"});
    lbSslVersion = label(box, "lbSslVersion", QStringLiteral("Version:"));
    // The ids run from 0 for "SSL v2" to 3 for "TLS v1"; SslVersionButton holds this id.
    radios(pnSslVersion, "pnSslVersion", sslGroup_,
           {{&rbSSLv2, "rbSSLv2"}, {&rbSSLv23, "rbSSLv23"}, {&rbSSLv3, "rbSSLv3"}, {&rbTLSv1, "rbTLSv1"}},
           {"SSL v2", "SSL v2/3", "SSL v3", "TLS v1"});
    g->addWidget(lbSecMode, 0, 0);
    g->addWidget(pnSecMode, 0, 1);
    g->addWidget(lbAuthCmd, 1, 0);
    g->addWidget(pnAuthCmd, 1, 1);
    g->addWidget(lbSslVersion, 2, 0);
    g->addWidget(pnSslVersion, 2, 1);
    v->addWidget(box);

    lbSSHMethods = label(tsSecurity, "lbSSHMethods");
    cbSSHUsername = reg(CheckBox(tsSecurity, "cbSSHUsername", QString()), "cbSSHUsername");
    cbSSHKeyboard = reg(CheckBox(tsSecurity, "cbSSHKeyboard", QString()), "cbSSHKeyboard");
    cbSSHKey = reg(CheckBox(tsSecurity, "cbSSHKey", QString()), "cbSSHKey");
    auto* ssh = new QHBoxLayout;
    for (QWidget* c : {w(lbSSHMethods), w(cbSSHUsername), w(cbSSHKeyboard), w(cbSSHKey)})
        ssh->addWidget(c);
    ssh->addStretch();
    v->addLayout(ssh);

    auto* cert = new QGridLayout;
    lbCertificate = label(tsSecurity, "lbCertificate");
    cbClientCertificate = reg(new QComboBox(tsSecurity), "cbClientCertificate");
    cbClientCertificate->setMinimumWidth(160);
    labelOf_[cbClientCertificate] = lbCertificate;
    HotLinkLabel1 = reg(new THotLinkLabel(tsSecurity), "HotLinkLabel1");
    lbCertificatePassword = label(tsSecurity, "lbCertificatePassword");
    edCertificatePassword =
        reg(Edit(tsSecurity, "edCertificatePassword", QString(), 50), "edCertificatePassword");
    edCertificatePassword->setEchoMode(QLineEdit::Password);
    labelOf_[edCertificatePassword] = lbCertificatePassword;
    lbCertificatePassword->setBuddy(edCertificatePassword);
    cbNoCertPass = reg(CheckBox(tsSecurity, "cbNoCertPass", QString()), "cbNoCertPass");
    lbCertOnlyRight = label(tsSecurity, "lbCertOnlyRight");
    lbCertOnlyRight->setWordWrap(true);
    cert->addWidget(lbCertificate, 0, 0);
    cert->addWidget(cbClientCertificate, 0, 1);
    cert->addWidget(HotLinkLabel1, 0, 2);
    cert->addWidget(lbCertificatePassword, 1, 0);
    cert->addWidget(edCertificatePassword, 1, 1);
    cert->addWidget(cbNoCertPass, 1, 2);
    cert->setColumnStretch(3, 1);
    v->addLayout(cert);
    v->addWidget(lbCertOnlyRight);
    v->addStretch();
}

void TFSyncFTP::buildCertificates() {
    tsCertificates = reg(new QWidget, "tsCertificates");
    auto* g = new QGridLayout(tsCertificates);
    auto label = [&](const char* Name) { return reg(Label(tsCertificates, nullptr, QString()), Name); };
    // Here the edit starts without an accessible name, because its label is still empty;
    // ShowModel() sets it from labelOf_ once the model has supplied the label's text.
    auto field = [&](const char* Name, QLabel* L, int MaxLength = 0) {
        auto* e = reg(Edit(tsCertificates, Name, QString(), MaxLength), Name);
        L->setBuddy(e);
        labelOf_[e] = L;
        return e;
    };
    lbCertificatesText = label("lbCertificatesText");
    lbCertificatesText->setWordWrap(true);
    // In spite of its prefix this is a list and not a label. It has no entry in labelOf_, so it is
    // given the page's caption as its accessible name.
    lbCertificates = reg(new QListWidget(tsCertificates), "lbCertificates");
    lbCertificates->setAccessibleName(model_.Caption(QStringLiteral("tsCertificates")));
    lbCertName = label("lbCertName");
    edCertName = field("edCertName", lbCertName, 20);
    lbCertPrivateKey = label("lbCertPrivateKey");
    edCertPrivateKey = field("edCertPrivateKey", lbCertPrivateKey);
    lbCertPublicKey = label("lbCertPublicKey");
    edCertPublicKey = field("edCertPublicKey", lbCertPublicKey);
    lbCertFilesNote = label("lbCertFilesNote");
    btLeftPath =
        reg(FolderButton(tsCertificates, "btLeftPath", model_.Caption(QStringLiteral("lbCertPrivateKey"))),
            "btLeftPath");
    ElGraphicButton1 = reg(
        FolderButton(tsCertificates, "ElGraphicButton1", model_.Caption(QStringLiteral("lbCertPublicKey"))),
        "ElGraphicButton1");
    // One name serves three times: as the object name, as the key in controls_ and as the key of
    // the model's caption. B refers to the member, which is set here.
    auto button = [&](QPushButton*& B, const char* Name) {
        B = reg(Button<QPushButton>(tsCertificates, Name, model_.Caption(QString::fromLatin1(Name))), Name);
    };
    button(btNewCert, "btNewCert");
    button(btAddCert, "btAddCert");
    button(btUpdateCert, "btUpdateCert");
    button(btRemoveCert, "btRemoveCert");

    g->addWidget(lbCertificatesText, 0, 0, 1, 3);
    // The list covers rows 1 to 8 in column 0, beside the fields and the buttons, which end in row
    // 8. A row added on the right needs a larger span here.
    g->addWidget(lbCertificates, 1, 0, 8, 1);
    g->addWidget(lbCertName, 1, 1, 1, 2);
    g->addWidget(edCertName, 2, 1, 1, 2);
    g->addWidget(lbCertPrivateKey, 3, 1, 1, 2);
    g->addWidget(edCertPrivateKey, 4, 1);
    g->addWidget(btLeftPath, 4, 2);
    g->addWidget(lbCertPublicKey, 5, 1, 1, 2);
    g->addWidget(edCertPublicKey, 6, 1);
    g->addWidget(ElGraphicButton1, 6, 2);
    g->addWidget(lbCertFilesNote, 7, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    for (QWidget* b : {w(btNewCert), w(btAddCert), w(btUpdateCert), w(btRemoveCert)})
        buttons->addWidget(b);
    buttons->addStretch();
    g->addLayout(buttons, 8, 1, 1, 2);
    g->setColumnStretch(1, 1);
    g->setRowStretch(9, 1);
}

// The round that a user action takes. Reading everything first lets the handler see input from
// controls that have no handler of their own, such as the URL, and keeps ShowModel() from
// overwriting it with old values. While ShowModel() fills the controls, showing_ is set and the
// call is dropped; otherwise a half-filled window would be read back into the model.
template <class F> void TFSyncFTP::edit(F Handler) {
    if (showing_) return;
    ReadControls();
    Handler();
    ShowModel();
}

void TFSyncFTP::connectHandlers() {
    using THandler = void (TFSyncFTPModel::*)();
    TFSyncFTP* self = this;
    // Connects a signal to a model method that takes no arguments, by way of edit(). The inner
    // function takes no parameters either, so Qt drops those of the signal, and one helper serves
    // for clicks, row changes and edited text.
    auto on = [self](auto* Sender, auto Signal, THandler Handler) {
        // self and Handler are captured by value, because the helper and its parameters are gone
        // when the signal arrives.
        connect(Sender, Signal, self, [self, Handler] {
            TFSyncFTPModel& model = self->model_;
            self->edit([&model, Handler] { (model.*Handler)(); });
        });
    };
    using M = TFSyncFTPModel;
    // Protocol, library and security mode all lead to the same model method, which finds the new
    // choices already stored by ReadControls().
    on(cbProtocol, &QComboBox::activated, &M::rbSSHClick);
    on(cbMethod, &QComboBox::activated, &M::rbSSHClick);
    for (QAbstractButton* b : secGroup_->buttons())
        on(b, &QAbstractButton::clicked, &M::rbSSHClick);
    // These boxes share one model method too. The activated signal comes only from the user's
    // choice, not from setCurrentIndex(), so filling them causes no round.
    for (QComboBox* b :
         {cbProxyType, cbFTPListCommand, cbSyncTimestamps, cbHTMLAboveBaseFolder, cbHTMLOtherDomains})
        on(b, &QComboBox::activated, &M::cbProxyTypeChange);
    on(cbStoreUserID, &QCheckBox::clicked, &M::cbStoreUserIDClick);
    on(cbSSHKey, &QCheckBox::clicked, &M::cbSSHKeyClick);
    on(cbClientCertificate, &QComboBox::activated, &M::cbClientCertificateClick);
    on(cbHTMLHEAD, &QCheckBox::clicked, &M::cbHTMLHEADClick);
    // Unlike activated and clicked, currentRowChanged is also sent when code changes the row, as
    // ShowModel() does; this is a connection that relies on showing_.
    on(lbCertificates, &QListWidget::currentRowChanged, &M::lbCertificatesClick);
    // textEdited is sent for typing but not for setText(). browseKeyFile() therefore has to start
    // the round itself after it has put in a file name.
    for (QLineEdit* e : {edCertName, edCertPrivateKey, edCertPublicKey})
        on(e, &QLineEdit::textEdited, &M::edCertNameChange);
    on(btNewCert, &QPushButton::clicked, &M::btNewCertClick);
    on(btAddCert, &QPushButton::clicked, &M::btAddCertClick);
    on(btUpdateCert, &QPushButton::clicked, &M::btUpdateCertClick);
    on(btRemoveCert, &QPushButton::clicked, &M::btRemoveCertClick);
    on(hllCheckServer, &THotLinkLabel::Clicked, &M::hllCheckServerClick);
    // The page is set inside the round on purpose: ReadControls() has just written the present
    // page to ActivePage, and the assignment replaces it before ShowModel() changes to the
    // certificates.
    connect(HotLinkLabel1, &THotLinkLabel::Clicked, this,
            [this] { edit([this] { model_.ActivePage = QStringLiteral("tsCertificates"); }); });
    connect(btLeftPath, &QPushButton::clicked, this, [this] { browseKeyFile(edCertPrivateKey); });
    connect(ElGraphicButton1, &QPushButton::clicked, this, [this] { browseKeyFile(edCertPublicKey); });
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int Index) {
        // Only the page is noted, with no full round. While ShowModel() runs, hiding a tab can
        // make another one current; without the test on showing_, that would overwrite the page
        // that the model has asked for. The index is -1 when there is no current tab.
        if (!showing_ && Index >= 0) model_.ActivePage = PageControl->widget(Index)->objectName();
    });
    // The model's btOKClick runs once the window has closed (EditSettings).
    connect(btOK, &QPushButton::clicked, this, [this] {
        // Fields without a handler, such as user and password, may have changed since the last
        // round, so all input is read once more before the window closes.
        ReadControls();
        accept();
    });
    // Cancel does not read the controls, but earlier rounds have already changed the model. The
    // caller learns of the cancel from the false that ShowModal() returns.
    connect(btCancel, &QPushButton::clicked, this, &TFSyncFTP::reject);
}

void TFSyncFTP::browseKeyFile(QLineEdit* Field) {
    // The dialog starts in the folder of the file named now.
    const QString now = Field->text();
    const qsizetype slash = now.lastIndexOf(u'/');
    // "/home/keys/a.key" has its last slash at 10 and gives "/home/keys". "/a.key" has it at 0,
    // where left(0) would be empty, so the root is named explicitly. A name without a slash gives
    // an empty start and leaves the folder to the file dialog.
    const QString start = slash > 0 ? now.left(slash) : slash == 0 ? QStringLiteral("/") : QString();
    const QString file =
        QFileDialog::getOpenFileName(this, QStringLiteral("Select Key File"), start, KeyFileFilter);
    // An empty name means that the dialog was cancelled; the field keeps its text and no round is
    // run.
    if (file.isEmpty()) return;
    Field->setText(file);
    edit([this] { model_.edCertNameChange(); });
}

// Copies the model into the window in a fixed order: values first, then captions and states by
// name, then the labels that follow their controls, then accessible names, and the tabs last. The
// later steps rely on the earlier ones or override them, so the order must be kept.
void TFSyncFTP::ShowModel() {
    showing_ = true;
    const TFSyncFTPModel& m = model_;
    setWindowTitle(m.FormCaption);
    setAccessibleName(m.FormCaption);

    // Server
    setItems(cbProtocol, m.ProtocolItems, m.ProtocolIndex);
    setItems(cbMethod, m.MethodItems, m.MethodIndex);
    setText(edURL, m.URL);
    setText(edFTPPort, m.Port);
    setText(edFolder, m.Folder);
    setText(edUser, m.User);
    setText(edPassword, m.Password);
    cbPassive->setChecked(m.Passive);
    cbBasicAuthentication->setChecked(m.BasicAuthentication);
    cbStoreUserID->setChecked(m.StoreUserID);
    cbStorePassword->setChecked(m.StorePassword);
    cbAutoResume->setChecked(m.AutoResume);
    cbStoreTimeStampsInNameR->setChecked(m.TempNames);
    // HTML
    cbHTMLParseAll->setChecked(m.HTMLParseAll);
    setText(edHTMLParseLimit, m.HTMLParseLimit);
    cbHTMLHEAD->setChecked(m.HTMLHEAD);
    cbHTMLPreciseData->setChecked(m.HTMLPreciseData);
    cbHTMLDownloadIndexPages->setChecked(m.HTMLDownloadIndexPages);
    cbHTMLPreferLocalCopy->setChecked(m.HTMLPreferLocalCopy);
    cbHTMLAssumeLocalFilesExist->setChecked(m.HTMLAssumeLocalFilesExist);
    cbHTMLAvoidDynamic->setChecked(m.HTMLAvoidDynamic);
    setItems(cbHTMLAboveBaseFolder, m.HTMLLinkItems, m.HTMLAboveBaseFolder);
    setItems(cbHTMLOtherDomains, m.HTMLLinkItems, m.HTMLOtherDomains);
    // Erweitert
    cbUTF8->setChecked(m.UTF8);
    cbASCII->setChecked(m.ASCII);
    cbVerifyUploads->setChecked(m.VerifyUploads);
    setItems(cbFTPListCommand, m.ListCommandItems, m.ListCommandIndex);
    setItems(cbSyncTimestamps, m.TimeStampItems, m.TimeStampIndex);
    setText(edTimezoneOffset, m.TimezoneOffset);
    setText(edFTPTimeout, m.FTPTimeout);
    setText(edFTPRetries, m.FTPRetries);
    setText(edAuthRetries, m.AuthRetries);
    // Proxy
    setItems(cbProxyType, m.ProxyTypeItems, m.ProxyTypeIndex);
    setText(edProxy, m.ProxyHost);
    setText(edProxyPort, m.ProxyPort);
    setText(edProxyUser, m.ProxyUser);
    setText(edProxyPassword, m.ProxyPassword);
    // Sicherheit: a group without a chosen button shows none checked.
    const auto choose = [](QButtonGroup* Group, int Id) {
        // An exclusive group does not let its checked button be unchecked. With the rule lifted
        // for a moment, an id that no button has, such as -1, clears them all.
        Group->setExclusive(false);
        for (QAbstractButton* b : Group->buttons())
            b->setChecked(Group->id(b) == Id);
        Group->setExclusive(true);
    };
    choose(secGroup_, m.SecurityMode);
    choose(cmdGroup_, m.AuthCmd);
    choose(sslGroup_, m.SslVersionButton);
    cbSSHUsername->setChecked(m.SSHUsername);
    cbSSHKeyboard->setChecked(m.SSHKeyboard);
    cbSSHKey->setChecked(m.SSHKey);
    setItems(cbClientCertificate, m.CertificateChoices, m.CertificateIndex);
    setText(edCertificatePassword, m.CertificatePassword);
    cbNoCertPass->setChecked(m.NoCertPass);
    // Zertifikate
    QStringList listed;
    for (int i = 0; i < lbCertificates->count(); ++i)
        listed << lbCertificates->item(i)->text();
    if (listed != m.CertificateNames) {
        lbCertificates->clear();
        lbCertificates->addItems(m.CertificateNames);
    }
    // Refilling the list has changed its current row, so the row is set after it. An index of -1
    // leaves no entry current.
    lbCertificates->setCurrentRow(m.CertificateListIndex);
    setText(edCertName, m.CertName);
    setText(edCertPrivateKey, m.CertPrivateKey);
    setText(edCertPublicKey, m.CertPublicKey);

    // What the model says of each control beyond its value.
    for (const auto& [name, control] : controls_) {
        // Pages are passed over, because the tab widget itself shows and hides them to keep one in
        // view. Their titles and visibility are handled through the tabs below.
        if (control == PageControl || PageControl->indexOf(control) >= 0) continue;
        const QString caption = m.Caption(name);
        if (!caption.isEmpty()) {
            if (auto* l = qobject_cast<QLabel*>(control))
                l->setText(caption);
            else if (auto* b = qobject_cast<QAbstractButton*>(control))
                b->setText(caption);
            else if (auto* g = qobject_cast<QGroupBox*>(control))
                g->setTitle(caption);
            // Edits and combo boxes are left out, because a screen reader should name them by
            // their label; the loop over labelOf_ does that.
            if (!qobject_cast<QLineEdit*>(control) && !qobject_cast<QComboBox*>(control))
                control->setAccessibleName(SpokenCaption(caption));
        }
        control->setEnabled(m.Enabled(name));
        control->setVisible(m.Visible(name));
    }
    // Labels the model leaves alone go with their control.
    const std::pair<QLabel*, QWidget*> follow[] = {
        {lbMethod, cbMethod},
        {lbPort, edFTPPort},
        {lbTimeStamps, cbSyncTimestamps},
        {lbCertificatePassword, edCertificatePassword},
        {lbFTPListCommand, cbFTPListCommand},
        {lbProtocol, cbProtocol},
        {lbURL, edURL},
        {lbFolder, edFolder},
    };
    // Runs after the general loop, which has already set these labels by their own names, and
    // overrides it with the state of the control. If the model hides cbMethod, for example,
    // "Library:" disappears with it.
    for (const auto& [label, control] : follow) {
        label->setVisible(m.Visible(control->objectName()));
        label->setEnabled(m.Enabled(control->objectName()));
    }
    // Without a caption from the model the box would stay blank, so it borrows the text from
    // another window.
    if (m.Caption(QStringLiteral("cbAutoResume")).isEmpty()) {
        cbAutoResume->setText(mainAutoResumeCaption());
        cbAutoResume->setAccessibleName(SpokenCaption(cbAutoResume->text()));
    }
    // Has to come after all label texts are final, or a screen reader would speak the previous or
    // an empty text.
    for (const auto& [control, label] : labelOf_)
        control->setAccessibleName(SpokenCaption(label->text()));
    // The pages: hidden ones lose their tab.
    for (int i = 0; i < PageControl->count(); ++i) {
        const QString page = PageControl->widget(i)->objectName();
        // Visibility is settled before the active page is chosen, because the choice below tests
        // isTabVisible().
        PageControl->setTabVisible(i, m.Visible(page));
        if (!m.Caption(page).isEmpty()) PageControl->setTabText(i, m.Caption(page));
    }
    if (QWidget* page = findChild<QWidget*>(m.ActivePage)) {
        const int i = PageControl->indexOf(page);
        // A page that is hidden or not among the tabs is ignored, and the tab widget stays on the
        // page it has.
        if (i >= 0 && PageControl->isTabVisible(i)) PageControl->setCurrentIndex(i);
    }
    showing_ = false;
    // Before the window is on the screen the request for focus stays in the model; FormShow() sees
    // to it then.
    if (isVisible()) applyFocus();
}

// Gives the focus to the control that the model names, once. The name is cleared even if no such
// control is found, so that later rounds do not pull the focus away from where the user is
// working.
void TFSyncFTP::applyFocus() {
    if (model_.FocusedControl.isEmpty()) return;
    if (auto* c = findChild<QWidget*>(model_.FocusedControl)) c->setFocus();
    model_.FocusedControl.clear();
}

// The reverse of the value part of ShowModel(). A new input control has to be added to both: if it
// is missing here, the next round puts the model's old value back over what the user entered.
void TFSyncFTP::ReadControls() {
    TFSyncFTPModel& m = model_;
    m.ProtocolIndex = cbProtocol->currentIndex();
    m.ProtocolText = cbProtocol->currentText();
    m.MethodIndex = cbMethod->currentIndex();
    m.MethodText = cbMethod->currentText();
    m.URL = edURL->text();
    m.Port = edFTPPort->text();
    m.Folder = edFolder->text();
    m.User = edUser->text();
    m.Password = edPassword->text();
    m.Passive = cbPassive->isChecked();
    m.BasicAuthentication = cbBasicAuthentication->isChecked();
    m.StoreUserID = cbStoreUserID->isChecked();
    m.StorePassword = cbStorePassword->isChecked();
    m.AutoResume = cbAutoResume->isChecked();
    m.TempNames = cbStoreTimeStampsInNameR->isChecked();
    m.HTMLParseAll = cbHTMLParseAll->isChecked();
    m.HTMLParseLimit = edHTMLParseLimit->text();
    m.HTMLHEAD = cbHTMLHEAD->isChecked();
    m.HTMLPreciseData = cbHTMLPreciseData->isChecked();
    m.HTMLDownloadIndexPages = cbHTMLDownloadIndexPages->isChecked();
    m.HTMLPreferLocalCopy = cbHTMLPreferLocalCopy->isChecked();
    m.HTMLAssumeLocalFilesExist = cbHTMLAssumeLocalFilesExist->isChecked();
    m.HTMLAvoidDynamic = cbHTMLAvoidDynamic->isChecked();
    m.HTMLAboveBaseFolder = cbHTMLAboveBaseFolder->currentIndex();
    m.HTMLOtherDomains = cbHTMLOtherDomains->currentIndex();
    m.UTF8 = cbUTF8->isChecked();
    m.ASCII = cbASCII->isChecked();
    m.VerifyUploads = cbVerifyUploads->isChecked();
    // Combo box indices are passed on as they are; -1 stands for no choice, and setItems() shows
    // it as such again.
    m.ListCommandIndex = cbFTPListCommand->currentIndex();
    m.TimeStampIndex = cbSyncTimestamps->currentIndex();
    m.TimezoneOffset = edTimezoneOffset->text();
    m.FTPTimeout = edFTPTimeout->text();
    m.FTPRetries = edFTPRetries->text();
    m.AuthRetries = edAuthRetries->text();
    m.ProxyTypeIndex = cbProxyType->currentIndex();
    m.ProxyHost = edProxy->text();
    m.ProxyPort = edProxyPort->text();
    m.ProxyUser = edProxyUser->text();
    m.ProxyPassword = edProxyPassword->text();
    // checkedId() is -1 when no button is checked. Here and for AuthCmd that becomes 0, the first
    // button, whereas the SSL version below keeps -1, so that "none chosen" survives a round.
    m.SecurityMode = std::max(secGroup_->checkedId(), 0);
    m.AuthCmd = std::max(cmdGroup_->checkedId(), 0);
    m.SslVersionButton = sslGroup_->checkedId();
    m.SSHUsername = cbSSHUsername->isChecked();
    m.SSHKeyboard = cbSSHKeyboard->isChecked();
    m.SSHKey = cbSSHKey->isChecked();
    m.CertificateIndex = cbClientCertificate->currentIndex();
    m.CertificatePassword = edCertificatePassword->text();
    m.NoCertPass = cbNoCertPass->isChecked();
    m.CertificateListIndex = lbCertificates->currentRow();
    m.CertName = edCertName->text();
    m.CertPrivateKey = edCertPrivateKey->text();
    m.CertPublicKey = edCertPublicKey->text();
    const int page = PageControl->currentIndex();
    if (page >= 0) m.ActivePage = PageControl->widget(page)->objectName();
}

// Fills the window again as it appears, so that changes made to the model since the constructor
// are shown.
void TFSyncFTP::FormShow() {
    ShowModel();
    MultiEditTool::ApplySmallFont(*hllCheckServer);
    // Focus is given once the window is on the screen.
    QTimer::singleShot(0, this, [this] { applyFocus(); });
}

namespace SyncFTPWindow {

namespace {

// Runs the dialog on the main thread and waits for it to close. A modal window that is already
// open becomes the owner, ahead of the active window, so the new dialog opens above it and not
// behind. The window is gone on return, while the input stays in Model, which the caller owns.
bool showHere(TFSyncFTPModel& Model) {
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner) owner = QApplication::activeWindow();
    TFSyncFTP window(Model, owner);
    return window.exec() == QDialog::Accepted;
}

} // namespace

// Shows the dialog from whichever thread calls and returns true only for OK. The answer is false
// after Cancel and also when the program has no QApplication, as widgets cannot be shown then.
bool ShowModal(TFSyncFTPModel& Model) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    // The direct call is necessary on the main thread: a blocking queued call to one's own thread
    // would wait for itself forever.
    if (QThread::currentThread() == qApp->thread()) return showHere(Model);
    bool ok = false;
    // The calling thread sleeps until the dialog has closed, which is why ok and Model can be
    // captured by reference. The main thread must be running its event loop and must not be
    // waiting for the caller, or neither would go on.
    QMetaObject::invokeMethod(
        qApp, [&] { ok = showHere(Model); }, Qt::BlockingQueuedConnection);
    return ok;
}

// Puts the same function into both hooks, so the profile pages and the traverser share its
// handling of threads and its false for a cancelled dialog.
void Install() {
    TProfilePages::ShowRemoteSiteDialog = &ShowModal;
    SyncFTPTraverser::ShowCredentialsDialog = &ShowModal;
}

} // namespace SyncFTPWindow
