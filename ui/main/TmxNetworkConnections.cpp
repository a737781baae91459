/*
 * Builds a dialog for two network connections, the first for the left path and the second for the
 * right, and moves their values between widgets and TNetworkConnection records. One helper builds
 * both groups and the constructor copies the resulting pointers into the dialog's members, which
 * the other methods work on. SetConnections fills the widgets and GetConnections reads them back;
 * OK and Cancel only close the dialog, so entries reach a record only through GetConnections. When
 * the user checks a group whose path is blank, the path is taken from the profile pages reached
 * through main_.
 */
#include "ui/main/TmxNetworkConnections.h"

#include "app/ProfilePagesAccess.h"
#include "base/KrutilsPaths.h"
#include "profile/SyncProfileBaseClass.h"
#include "ui/main/DeletedFilesFolders.h"
#include "ui/main/DialogControls.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace DialogControls;

namespace {

// Carries the widgets of one group from makeGroup to the constructor. It owns none of them: they
// belong to their Qt parents, so a copy or the end of a Group leaves them alive.
struct Group {
    QGroupBox* Box;
    QLabel* Side;
    QLineEdit* Path;
    QLineEdit* User;
    QLineEdit* Password;
    QCheckBox* Reconnect;
    QCheckBox* Disconnect;
};

// No becomes the suffix of the object names, so 2 gives cbConnection2 and edNetworkPath2. It also
// picks the side: 1 is the left path, any other number the right.
Group makeGroup(QWidget* Parent, int No) {
    const QString n = QString::number(No);
    const QByteArray suffix = n.toLatin1();
    const QString caption = QStringLiteral("Netzwerkverbindung ") + n;
    Group g{};
    g.Box = Named(new QGroupBox(caption, Parent), ("cbConnection" + suffix).constData(), caption);
    g.Box->setCheckable(true);
    // An unchecked group box disables its contents, so the fields open for input only once the box
    // is checked.
    g.Box->setChecked(false);
    auto* grid = new QGridLayout(g.Box);
    g.Side =
        Label(g.Box, No == 1 ? "Label4" : "Label6",
              No == 1 ? QStringLiteral("Entspicht linkem Pfad") : QStringLiteral("Entspicht rechtem Pfad"));
    grid->addWidget(g.Side, 0, 1);
    // Row 0 holds the side label. The lambda advances row by reference, so the three edits take
    // rows 1 to 3 and the check boxes below take 4 and 5.
    int row = 1;
    const auto edit = [&](const char* Base, const QString& LabelText) {
        auto* label = Label(g.Box, nullptr, LabelText);
        QLineEdit* e = Edit(g.Box, (Base + suffix).constData(), LabelText, 255, 320);
        label->setBuddy(e);
        grid->addWidget(label, row, 0);
        grid->addWidget(e, row, 1);
        ++row;
        return e;
    };
    g.Path = edit("edNetworkPath", QStringLiteral("Netzwerkpfad:"));
    g.User = edit("edUserName", QStringLiteral("Benutzername:"));
    g.Password = edit("edPassword", QStringLiteral("Passwort:"));
    g.Password->setEchoMode(QLineEdit::Password);
    g.Reconnect = CheckBox(g.Box, ("cbReconnect" + suffix).constData(),
                           QStringLiteral("Bestehende andersartige Verbindung ablösen"), false);
    g.Disconnect = CheckBox(g.Box, ("cbDisconnect" + suffix).constData(),
                            QStringLiteral("Nach Profilende trennen"), false);
    grid->addWidget(g.Reconnect, row++, 1);
    grid->addWidget(g.Disconnect, row++, 1);
    return g;
}

// All six fields of C are overwritten, also when the box is unchecked, so typed values survive in
// an inactive connection.
void take(const QGroupBox* Box, const QLineEdit* Path, const QLineEdit* User, const QLineEdit* Password,
          const QCheckBox* Reconnect, const QCheckBox* Disconnect, TNetworkConnection& C) {
    C.NetworkPath = Path->text().trimmed();
    C.UserName = User->text().trimmed();
    C.Password = Password->text().trimmed();
    C.Reconnect = Reconnect->isChecked();
    C.Disconnect = Disconnect->isChecked();
    // A checked box with one field blank gives Active false; shown again through showConnection,
    // the group comes up unchecked with its texts still filled in.
    C.Active = Box->isChecked() && !C.NetworkPath.isEmpty() && !C.UserName.isEmpty() && !C.Password.isEmpty();
}

void showConnection(const TNetworkConnection& C, QGroupBox* Box, QLineEdit* Path, QLineEdit* User,
                    QLineEdit* Password, QCheckBox* Reconnect, QCheckBox* Disconnect) {
    Box->setChecked(C.Active);
    Path->setText(C.NetworkPath);
    User->setText(C.UserName);
    Password->setText(C.Password);
    Reconnect->setChecked(C.Reconnect);
    Disconnect->setChecked(C.Disconnect);
}

} // namespace

TFTmxNetworkConnections::TFTmxNetworkConnections(TFSyncMainCommon* Main, QWidget* Parent)
    : QDialog(Parent), main_(Main) {
    setObjectName(QStringLiteral("TFTmxNetworkConnections"));
    SetDialogFont(*this);
    setWindowTitle(QStringLiteral("Netzwerkverbindungen"));
    setAccessibleName(windowTitle());

    auto* top = new QVBoxLayout(this);
    Label2 =
        Label(this, "Label2",
              QStringLiteral("Sie können hier bis zu zwei Netzwerkverbindungen angeben.\n"
                             "Diese Angaben sind nur erforderlich, wenn das Benutzerkonto, unter dem die\n"
                             "Software läuft, nicht von selbst Zugriff auf das Netzwerklaufwerk hat."));
    top->addWidget(Label2);
    const Group one = makeGroup(this, 1);
    cbConnection1 = one.Box;
    Label4 = one.Side;
    edNetworkPath1 = one.Path;
    edUserName1 = one.User;
    edPassword1 = one.Password;
    cbReconnect1 = one.Reconnect;
    cbDisconnect1 = one.Disconnect;
    const Group two = makeGroup(this, 2);
    cbConnection2 = two.Box;
    Label6 = two.Side;
    edNetworkPath2 = two.Path;
    edUserName2 = two.User;
    edPassword2 = two.Password;
    cbReconnect2 = two.Reconnect;
    cbDisconnect2 = two.Disconnect;
    top->addWidget(cbConnection1);
    top->addWidget(cbConnection2);

    btOK = Button<QPushButton>(this, "btOK", QStringLiteral("OK"));
    btOK->setDefault(true);
    btCancel = Button<QPushButton>(this, "btCancel", QStringLiteral("Abbrechen"));
    top->addLayout(ButtonRow(btOK, btCancel));
    connect(btOK, &QPushButton::clicked, this, &TFTmxNetworkConnections::accept);
    connect(btCancel, &QPushButton::clicked, this, &TFTmxNetworkConnections::reject);
    // clicked comes only from the user's action, whereas toggled would also fire on setChecked.
    // SetConnections can therefore fill a group without setting off the path suggestion.
    connect(cbConnection1, &QGroupBox::clicked, this, [this] { cbConnection1Click(); });
    connect(cbConnection2, &QGroupBox::clicked, this, [this] { cbConnection2Click(); });
}

void TFTmxNetworkConnections::GetConnections(TNetworkConnection& Left, TNetworkConnection& Right) const {
    take(cbConnection1, edNetworkPath1, edUserName1, edPassword1, cbReconnect1, cbDisconnect1, Left);
    take(cbConnection2, edNetworkPath2, edUserName2, edPassword2, cbReconnect2, cbDisconnect2, Right);
}

void TFTmxNetworkConnections::SetConnections(const TNetworkConnection& Left,
                                             const TNetworkConnection& Right) {
    showConnection(Left, cbConnection1, edNetworkPath1, edUserName1, edPassword1, cbReconnect1,
                   cbDisconnect1);
    showConnection(Right, cbConnection2, edNetworkPath2, edUserName2, edPassword2, cbReconnect2,
                   cbDisconnect2);
}

void TFTmxNetworkConnections::cbConnection1Click() {
    connectionClick(true);
}

void TFTmxNetworkConnections::cbConnection2Click() {
    connectionClick(false);
}

// The box has already changed state when clicked arrives, so isChecked means it was just switched
// on. A path already typed is kept; one of spaces only counts as blank and is replaced.
void TFTmxNetworkConnections::connectionClick(bool Left) {
    QGroupBox* box = Left ? cbConnection1 : cbConnection2;
    QLineEdit* path = Left ? edNetworkPath1 : edNetworkPath2;
    if (!isVisible() || !box->isChecked() || !path->text().trimmed().isEmpty()) return;
    TProfilePagesAccess* pages = DeletedFilesFolders::PagesOf(main_);
    // Without profile pages there is nothing to suggest, and the path stays as it is.
    if (!pages) return;
    // A share can be connected; a remote site has its own log-in.
    const QString base = pages->Text(Left ? "edLeftPath" : "edRightPath");
    if (!Krutils::IsRemoteURL(base)) path->setText(base);
}
