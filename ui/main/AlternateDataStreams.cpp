/*
 * Builds a dialog with one check box, which itself holds the setting. Showing the dialog records
 * the box's state, and reject puts that state back before closing, while accept leaves the box as
 * the user set it.
 */
#include "ui/main/AlternateDataStreams.h"

#include "ui/main/DialogControls.h"
#include "ui/widgets/KrButton.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

using namespace DialogControls;

TFAlternateDataStreams::TFAlternateDataStreams(TFSyncMainCommon* /*Main*/, QWidget* Parent)
    : QDialog(Parent) {
    setObjectName(QStringLiteral("TFAlternateDataStreams"));
    SetDialogFont(*this);
    setWindowTitle(QStringLiteral("Alternate Data Streams"));

    Label2 = Label(this, "Label2",
                   QStringLiteral("  In diesem Dialogfenster bestimmen Sie, wie Alternate Data Streams\n"
                                  "  behandelt werden. Die Originaldateien mit Alternate Data Streams\n"
                                  "  müssen sich immer auf der linken Seite der Synchronisation befinden.\n"
                                  "  Auf der rechten Seite werden dann entsprechend aufgeteilte Dateien\n"
                                  "  ohne Alternate Data Streams erzeugt."));
    cbSplitResourceForks =
        CheckBox(this, "cbSplitResourceForks",
                 QStringLiteral("Macintosh Resource-Fork-Streams rechts in AppleDouble-Dateien ablegen"));
    btOK = Button(this, "btOK", QStringLiteral("&OK"));
    btOK->setDefault(true);
    btCancel = Button(this, "btCancel", QStringLiteral("&Cancel"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label2);
    layout->addSpacing(6);
    layout->addWidget(cbSplitResourceForks);
    layout->addSpacing(6);
    layout->addLayout(ButtonRow(btOK, btCancel));

    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    // reject is virtual, so the button reaches the override below, as do Escape and closing the
    // window.
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFAlternateDataStreams::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // Spontaneous show events come from the window system, for example after minimizing. Recording
    // then would take a half-made change for the state to go back to.
    if (!Event->spontaneous()) FShownSplitResourceForks = cbSplitResourceForks->isChecked();
}

void TFAlternateDataStreams::btCancelClick() {
    cbSplitResourceForks->setChecked(FShownSplitResourceForks);
}

void TFAlternateDataStreams::reject() {
    // The box is restored first, so code that runs once the dialog has ended already sees the old
    // state.
    btCancelClick();
    QDialog::reject();
}
