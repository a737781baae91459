/*
 * Builds the dialog for the destination cache settings, whose widgets hold the values themselves.
 * The constructor creates them mostly without captions, and SetGermanTexts fills in texts and
 * accessible names. The two click handlers form a chain that enables fields: the cache box governs
 * the refresh box, which governs the number fields and their labels. Showing the dialog takes a
 * copy of all values, and reject writes that copy back.
 */
#include "ui/main/CacheDestination.h"

#include "ui/main/DialogControls.h"
#include "ui/widgets/KrButton.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>

using namespace DialogControls;

namespace {
constexpr int DesignWidth = 330;
} // namespace

TFCacheDestination::TFCacheDestination(TFSyncMainCommon* /*Main*/, QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("TFCacheDestination"));
    SetDialogFont(*this);
    setWindowTitle(QStringLiteral("Destination Caching Settings"));

    cbCacheDestination = CheckBox(this, "cbCacheDestination", QString(), true);
    cbDoubleCheckCacheHoles = CheckBox(this, "cbDoubleCheckCacheHoles", QString(), true);
    cbRefreshCache = CheckBox(this, "cbRefreshCache", QString(), true);
    edRefreshCacheEvery = Edit(this, "edRefreshCacheEvery", QString());
    edRefreshCacheEvery->setText(QStringLiteral("10"));
    edRefreshCacheEvery->setFixedWidth(40);
    // Set by hand, as the handlers that control this are connected at the end of the constructor
    // and have not run yet.
    edRefreshCacheEvery->setEnabled(false);
    lbEvery = Label(this, "lbEvery", QString());
    lbEvery3 = Label(this, "lbEvery3", QString());
    edRefreshCountdown = Edit(this, "edRefreshCountdown", QString());
    edRefreshCountdown->setText(QStringLiteral("10"));
    edRefreshCountdown->setFixedWidth(40);
    edRefreshCountdown->setEnabled(false);
    lbEvery2 = Label(this, "lbEvery2", QString());
    Label1 = Label(this, "Label1", QString());
    Label1->setWordWrap(true);
    btOK = Button(this, "btOK", QStringLiteral("OK"));
    btOK->setDefault(true);
    KrButton1 = Button(this, "KrButton1", QStringLiteral("Abbrechen"));
    // Has to follow the creation of the widgets, since it uses the boxes, labels and edits through
    // their pointers.
    SetGermanTexts();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cbCacheDestination);
    auto* inner = new QGridLayout;
    inner->setContentsMargins(20, 0, 0, 0);
    inner->addWidget(cbDoubleCheckCacheHoles, 0, 0, 1, 3);
    inner->addWidget(cbRefreshCache, 1, 0);
    inner->addWidget(edRefreshCacheEvery, 1, 1);
    inner->addWidget(lbEvery, 1, 2);
    auto* countdown = new QHBoxLayout;
    countdown->setContentsMargins(20, 0, 0, 0);
    countdown->addWidget(lbEvery3);
    countdown->addWidget(edRefreshCountdown);
    countdown->addWidget(lbEvery2);
    countdown->addStretch();
    inner->addLayout(countdown, 2, 0, 1, 3);
    // The last column takes the spare width, so the number field stays next to its caption.
    inner->setColumnStretch(2, 1);
    layout->addLayout(inner);
    layout->addSpacing(6);
    layout->addWidget(Label1);
    layout->addLayout(ButtonRow(btOK, KrButton1));
    setMinimumWidth(DesignWidth);

    // toggled also fires when code changes the box, which clicked does not, so loading settings
    // keeps the fields in step.
    connect(cbCacheDestination, &QCheckBox::toggled, this, [this] { cbCacheDestinationClick(); });
    connect(cbRefreshCache, &QCheckBox::toggled, this, [this] { cbRefreshCacheClick(); });
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(KrButton1, &QPushButton::clicked, this, &QDialog::reject);
}

void TFCacheDestination::SetGermanTexts() {
    const std::pair<QCheckBox*, QString> boxes[] = {
        {cbCacheDestination, QStringLiteral("Lokale Datenbank als Cache für Ziel-Dateiliste verwenden")},
        {cbDoubleCheckCacheHoles,
         QStringLiteral("Solche Zielordner erneut einlesen, in die Dateien kopiert werden müssen")},
        {cbRefreshCache, QStringLiteral("Zielordner neu einlesen alle")},
    };
    for (const auto& [box, caption] : boxes) {
        box->setText(caption);
        box->setAccessibleName(SpokenCaption(caption));
    }
    const std::pair<QLabel*, QString> labels[] = {
        {lbEvery, QStringLiteral("mal")},
        {lbEvery3, QStringLiteral("Das nächste Einlesen findet statt nach dem")},
        {lbEvery2, QStringLiteral(". Mal  (0=nächstes Mal)")},
        {Label1, QStringLiteral("Das Neueinlesen der Zielordner ist notwendig, wenn Sie die Option "
                                "\"Mehrere Versionen erhalten\" verwenden und die Anzahl der älteren "
                                "Versionen eingeschränkt sein soll. Ältere Versionen werden nicht im "
                                "Cache gespeichert.")},
    };
    for (const auto& [label, text] : labels) {
        label->setText(text);
        label->setAccessibleName(SpokenCaption(text));
    }
    // The edits have no caption of their own and borrow one from a neighbour. This must come after
    // the loops above, which set the texts read here.
    edRefreshCacheEvery->setAccessibleName(SpokenCaption(cbRefreshCache->text()));
    edRefreshCountdown->setAccessibleName(SpokenCaption(lbEvery3->text()));
}

void TFCacheDestination::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // Being restored from minimized must not replace the copy with values the user is still
    // editing.
    if (Event->spontaneous()) return;
    FShownCache = cbCacheDestination->isChecked();
    FShownDoubleCheck = cbDoubleCheckCacheHoles->isChecked();
    FShownRefresh = cbRefreshCache->isChecked();
    FShownEvery = edRefreshCacheEvery->text();
    FShownCountdown = edRefreshCountdown->text();
    // setChecked emits nothing when the state stays the same, so the enabled states are worked out
    // here in any case.
    cbCacheDestinationClick();
    SetGermanTexts();
}

void TFCacheDestination::cbCacheDestinationClick() {
    const bool on = cbCacheDestination->isChecked();
    cbDoubleCheckCacheHoles->setEnabled(on);
    cbRefreshCache->setEnabled(on);
    // Must come last, because it reads whether cbRefreshCache is enabled. With the cache box off
    // and the refresh box ticked, the refresh box turns grey but keeps its tick, and the number
    // fields are disabled until the cache box is ticked again.
    cbRefreshCacheClick();
}

void TFCacheDestination::cbRefreshCacheClick() {
    // With the cache box ticked but the refresh box not, this is false and both number fields are
    // greyed out.
    const bool on =
        cbRefreshCache->isEnabled() && cbRefreshCache->isChecked() && cbCacheDestination->isChecked();
    edRefreshCacheEvery->setEnabled(on);
    // The list type is spelled out because labels and an edit have no common type the compiler
    // could deduce.
    for (QWidget* w : std::initializer_list<QWidget*>{lbEvery, lbEvery2, lbEvery3, edRefreshCountdown})
        w->setEnabled(on);
}

// Reached from the cancel button, Escape and closing the window. If the field showed 10 and the
// user typed 25, it holds 10 again before the dialog ends.
void TFCacheDestination::reject() {
    cbCacheDestination->setChecked(FShownCache);
    cbDoubleCheckCacheHoles->setChecked(FShownDoubleCheck);
    cbRefreshCache->setChecked(FShownRefresh);
    // The numbers are kept as text, so they come back exactly as shown, even if empty.
    edRefreshCacheEvery->setText(FShownEvery);
    edRefreshCountdown->setText(FShownCountdown);
    // The boxes' own signals cover only those that changed; this call settles the enabled states
    // for the rest.
    cbCacheDestinationClick();
    QDialog::reject();
}
