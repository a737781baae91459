/*
 * Builds a checkable group of e-mail options and keeps three things in step: the boxes on screen,
 * the window's EmailOnFlags and EmailOptions, and the stored setting. ShowEmailOptions carries the
 * flags to the boxes; a click goes the other way through cb_EmailClick, which collects the boxes,
 * writes the number and refreshes the enabled states. Filling the boxes by code raises the same
 * signals as a click, so the showing_ and updating_ flags hold the handler back meanwhile.
 */
#include "ui/main/EmailOptionsBox.h"

#include "app/TmxMainFormCommon.h"
#include "base/KrutilsSettings.h"
#include "ui/main/EmailSettingsDialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The caption passes through fromUtf8 because one of the texts holds an umlaut; the object name is
// plain ASCII, for which Latin-1 is enough.
QCheckBox* check(const char* Name, const char* Caption, QWidget* Parent) {
    const QString caption = QString::fromUtf8(Caption);
    auto* c = new QCheckBox(caption, Parent);
    c->setObjectName(QString::fromLatin1(Name));
    c->setAccessibleName(caption);
    return c;
}

} // namespace

// Main and Updating are kept as references, so both must outlive this widget. Updating is read
// anew at each click and not copied here.
TEmailOptionsBox::TEmailOptionsBox(TFSyncMainCommon& Main, const bool& Updating, QWidget* Parent)
    : QWidget(Parent), main_(Main), updating_(Updating) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const QString title = QStringLiteral("Email versenden nach Abschluss eines Vorgangs");
    cbEmail = new QGroupBox(title, this);
    cbEmail->setObjectName(QStringLiteral("cbEmail"));
    cbEmail->setAccessibleName(title);
    cbEmail->setCheckable(true);
    outer->addWidget(cbEmail);

    cbScheduledEmail = check("cbScheduledEmail", "wenn timergestartet", cbEmail);
    cbManualEmail = check("cbManualEmail", "wenn manuell gestartet", cbEmail);
    cbEmailLogfile = check("cbEmailLogfile", "Logdatei als Anlage beifügen", cbEmail);
    cbEmailEmpty = check("cbEmailEmpty", "Email auch senden, wenn nichts getan wurde", cbEmail);
    cbEmailOnlyWhenError = check("cbEmailOnlyWhenError", "Email nur bei Fehlern senden", cbEmail);
    cbEmailWhenFileReplaced =
        check("cbEmailWhenFileReplaced", "Email senden, wenn Datei ersetzt wurde", cbEmail);
    cbEmailConflict = check("cbEmailConflict", "Email senden bei Konflikten", cbEmail);
    btEmailSettings = new QPushButton(QStringLiteral("Email-Einstellungen..."), cbEmail);
    btEmailSettings->setObjectName(QStringLiteral("btEmailSettings"));
    btEmailSettings->setAccessibleName(QStringLiteral("Email-Einstellungen..."));

    auto* layout = new QVBoxLayout(cbEmail);
    auto* first = new QHBoxLayout;
    first->addWidget(cbScheduledEmail);
    first->addWidget(cbManualEmail);
    first->addStretch(1);
    first->addWidget(btEmailSettings);
    layout->addLayout(first);
    layout->addWidget(cbEmailLogfile);
    layout->addWidget(cbEmailEmpty);
    layout->addWidget(cbEmailOnlyWhenError);
    auto* indented = new QVBoxLayout;
    // The left margin of 20 pixels sets these two boxes below "Email nur bei Fehlern senden", the
    // box that enables them.
    indented->setContentsMargins(20, 0, 0, 0);
    indented->addWidget(cbEmailWhenFileReplaced);
    indented->addWidget(cbEmailConflict);
    layout->addLayout(indented);

    // The boxes are filled before the signals are connected, so building the page stores nothing.
    ShowEmailOptions();
    connect(cbEmail, &QGroupBox::toggled, this, [this] { cb_EmailClick(); });
    // Starts at 1 because bit 0 is the group's own box, a QGroupBox that box() does not return.
    for (int bit = 1; bit < 8; ++bit)
        connect(box(bit), &QCheckBox::toggled, this, [this] { cb_EmailClick(); });
    connect(btEmailSettings, &QPushButton::clicked, this, [this] { btEmailSettingsClick(); });
}

// This numbering fixes the index in EmailOnFlags and the bit in the stored number alike; changing
// a case would give settings already stored another meaning. Bit 0 and numbers above 7 give null,
// which the loops from 1 to 7 never reach.
QCheckBox* TEmailOptionsBox::box(int Bit) const {
    switch (Bit) {
    case 1:
        return cbScheduledEmail;
    case 2:
        return cbManualEmail;
    case 3:
        return cbEmailLogfile;
    case 4:
        return cbEmailEmpty;
    case 5:
        return cbEmailOnlyWhenError;
    case 6:
        return cbEmailWhenFileReplaced;
    case 7:
        return cbEmailConflict;
    default:
        return nullptr;
    }
}

// Reads the check states whether or not a box is enabled, so a greyed box that is still checked
// keeps its bit. With the group, "wenn timergestartet" and "Email nur bei Fehlern senden" checked,
// bits 0, 1 and 5 give 1 + 2 + 32 = 35.
std::int32_t TEmailOptionsBox::CollectEmailOptions() {
    main_.EmailOnFlags[0] = cbEmail->isChecked();
    for (int bit = 1; bit < 8; ++bit)
        main_.EmailOnFlags[bit] = box(bit)->isChecked();
    std::int32_t bits = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (main_.EmailOnFlags[bit]) bits |= 1 << bit;
    // The report e-mail of a run reads the number.
    main_.EmailOptions = bits;
    return bits;
}

void TEmailOptionsBox::ShowEmailOptions() {
    const bool was = showing_;
    // Without this guard the first box that changes would run cb_EmailClick, and its collecting
    // would overwrite the flags not yet shown with the old states of their boxes. The former value
    // is put back rather than false, so a nested call does not lift an outer guard.
    showing_ = true;
    cbEmail->setChecked(main_.EmailOnFlags[0]);
    for (int bit = 1; bit < 8; ++bit)
        box(bit)->setChecked(main_.EmailOnFlags[bit]);
    showing_ = was;
    // Needed here because the click handler, which otherwise refreshes the enabled states, returns
    // early while showing_ is set.
    UpdateEmailOptionControls();
}

void TEmailOptionsBox::UpdateEmailOptionControls() {
    const bool on = cbEmail->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(cbScheduledEmail), static_cast<QWidget*>(cbManualEmail),
                       static_cast<QWidget*>(cbEmailLogfile), static_cast<QWidget*>(btEmailSettings),
                       static_cast<QWidget*>(cbEmailEmpty), static_cast<QWidget*>(cbEmailOnlyWhenError)})
        w->setEnabled(on);
    // The two indented boxes need both the group and the error box; their check marks stay as they
    // are when they are disabled.
    const bool onlyErrors = on && cbEmailOnlyWhenError->isChecked();
    cbEmailWhenFileReplaced->setEnabled(onlyErrors);
    cbEmailConflict->setEnabled(onlyErrors);
}

void TEmailOptionsBox::cb_EmailClick() {
    if (updating_ || showing_) return;
    const std::int32_t bits = CollectEmailOptions();
    Krutils::WriteSetting("EmailOptions", QByteArray::number(bits), "Main");
    UpdateEmailOptionControls();
}

void TEmailOptionsBox::btEmailSettingsClick() {
    if (ShowEmailSettings)
        ShowEmailSettings();
    else
        EmailSettingsDialog::Execute(window());
}
