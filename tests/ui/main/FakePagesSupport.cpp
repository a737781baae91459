/*
 * Serves the profile pages interface from real Qt widgets that are found by object name. Most
 * accessors look up the control with NamedControls::Find and pass it to the NamedControls function
 * of the same purpose, so a test can change a control through the interface or directly and see
 * the same state. Connections have no widgets and are kept in a two-element array.
 */
#include "tests/ui/main/FakePagesSupport.h"

#include "ui/main/NamedControls.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include <stdexcept>
#include <string>

TFakePages::TFakePages() {
    setObjectName(QStringLiteral("FakePages"));
    // The layout installs itself on its parent. It has to come before the first AddEdit or
    // AddCheckBox, since both add their control through layout().
    new QVBoxLayout(this);
    AddEdit("edLeftPath");
    AddEdit("edRightPath");
    for (const char* name : {"cbMoveDeletedInto", "cbUseZIPPackages", "cbNeedArchiveFlags",
                             "cbClearArchiveFlags", "cbCompressIndividually"})
        AddCheckBox(name);
}

QCheckBox* TFakePages::AddCheckBox(const char* Name) {
    auto* b = new QCheckBox(QString::fromLatin1(Name), this);
    b->setObjectName(QString::fromLatin1(Name));
    layout()->addWidget(b);
    // toggled fires only when the checked state really changes, so setting a box to the value it
    // has adds no entry. Grey counts as checked here: going from grey to checked adds none, going
    // from unchecked to grey adds one.
    connect(b, &QCheckBox::toggled, this, [this, b] { Toggles.append({b->objectName(), held_.Updating}); });
    return b;
}

QLineEdit* TFakePages::AddEdit(const char* Name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(Name));
    layout()->addWidget(e);
    return e;
}

bool TFakePages::Checked(const char* Control) const {
    return NamedControls::Checked(*NamedControls::Find(*this, Control));
}
void TFakePages::SetChecked(const char* Control, bool On) {
    NamedControls::SetChecked(*NamedControls::Find(*this, Control), On);
}
int TFakePages::CheckState(const char* Control) const {
    return NamedControls::CheckState(*NamedControls::Find(*this, Control));
}
void TFakePages::SetCheckState(const char* Control, int State) {
    NamedControls::SetCheckState(*NamedControls::Find(*this, Control), State);
}
QString TFakePages::Text(const char* Control) const {
    return NamedControls::Text(*NamedControls::Find(*this, Control));
}
void TFakePages::SetText(const char* Control, const QString& Text) {
    NamedControls::SetText(*NamedControls::Find(*this, Control), Text);
}
int TFakePages::ItemIndex(const char* Control) const {
    return NamedControls::ItemIndex(*NamedControls::Find(*this, Control));
}
void TFakePages::SetItemIndex(const char* Control, int Index) {
    NamedControls::SetItemIndex(*NamedControls::Find(*this, Control), Index);
}
int TFakePages::Position(const char* Control) const {
    return NamedControls::Position(*NamedControls::Find(*this, Control));
}
void TFakePages::SetPosition(const char* Control, int Position) {
    NamedControls::SetPosition(*NamedControls::Find(*this, Control), Position);
}
TDateTime TFakePages::DateTime(const char* Control) const {
    return NamedControls::DateTime(*NamedControls::Find(*this, Control));
}
bool TFakePages::SetDateTime(const char* Control, TDateTime Value) {
    return NamedControls::SetDateTime(*NamedControls::Find(*this, Control), Value);
}
bool TFakePages::Enabled(const char* Control) const {
    // A control also reads as disabled while one of its parents is disabled.
    return NamedControls::Find(*this, Control)->isEnabled();
}
bool TFakePages::Visible(const char* Control) const {
    const QWidget* w = NamedControls::Find(*this, Control);
    // isVisibleTo tells whether the control would show if the pages did, so the answer holds in
    // tests that never show them; isVisible would be false there.
    return w->isVisibleTo(this);
}

// Returns the object name of the current tab's widget, not its caption, and an empty string when
// there are no tabs. A control that is not a QTabWidget raises a logic_error.
QString TFakePages::ActivePage(const char* PageControl) const {
    auto* tabs = qobject_cast<QTabWidget*>(NamedControls::Find(*this, PageControl));
    if (!tabs) throw std::logic_error(std::string("no page control named ") + PageControl);
    return tabs->currentWidget() ? tabs->currentWidget()->objectName() : QString();
}

void TFakePages::SetActivePage(const char* PageControl, const char* Page) {
    auto* tabs = qobject_cast<QTabWidget*>(NamedControls::Find(*this, PageControl));
    if (!tabs) throw std::logic_error(std::string("no page control named ") + PageControl);
    // The page is looked up below the tab widget only, so a control of that name elsewhere is not
    // taken.
    tabs->setCurrentWidget(NamedControls::Find(*tabs, Page));
}

void TFakePages::GetConnections(TNetworkConnection& Left, TNetworkConnection& Right) const {
    // Index 0 is the left side, index 1 the right.
    Left = Connection[0];
    Right = Connection[1];
}

void TFakePages::SetConnections(const TNetworkConnection& Left, const TNetworkConnection& Right) {
    Connection[0] = Left;
    Connection[1] = Right;
}
