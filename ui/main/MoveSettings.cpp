#include "ui/main/MoveSettings.h"

#include "ui/main/DialogControls.h"
#include "ui/widgets/KrButton.h"
#include "ui/widgets/RadioGroup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace DialogControls;

TFMoveSettings::TFMoveSettings(TFSyncMainCommon* /*Main*/, QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("TFMoveSettings"));
    SetDialogFont(*this);
    setWindowTitle(QStringLiteral("Einstellungen für das VERSCHIEBEN"));

    Label2 = Label(this, "Label2",
                   QStringLiteral("  Diese Einstellungen gelten nur für den Modus VERSCHIEBEN.\n"
                                  "\n"
                                  "  Das Überschreiben von Dateien am Ziel lässt sich mit den\n"
                                  "  Optionen \"Mehrere Versionen erhalten\" und \"Überschriebene\n"
                                  "  Dateien in den Papierkorb\" kombinieren, damit die älteren\n"
                                  "  Dateien erhalten bleiben."));
    rgConflict = new TRadioGroup(QStringLiteral("Wenn Dateien am Ziel bereits existieren"),
                                 {QStringLiteral("Nichts tun"),
                                  QStringLiteral("Ziel überschreiben falls identisch oder älter"),
                                  QStringLiteral("Quelle vor dem Verschieben umbenennen")},
                                 this);
    rgConflict->setObjectName(QStringLiteral("rgConflict"));
    rgConflict->SetItemIndex(0);
    btOK = Button(this, "btOK", QStringLiteral("OK"));
    btOK->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label2);
    layout->addWidget(rgConflict);
    layout->addLayout(ButtonRow(btOK));

    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
}
