/*
 * Asks for an intermediate folder for copying from left to right, and whether to go on when not
 * all files fit into it at once. The constructor builds the whole dialog; the answers stay in the
 * edit and the check box, and the dialog result tells OK from Abbrechen.
 */
#include "ui/main/MorePaths.h"

#include "ui/main/DialogControls.h"
#include "ui/widgets/KrButton.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace DialogControls;

TFMorePaths::TFMorePaths(TFSyncMainCommon* /*Main*/, QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("TFMorePaths"));
    SetDialogFont(*this);
    setWindowTitle(QStringLiteral("Weitere Pfade"));

    Label2 = Label(this, "Label2",
                   QStringLiteral("Beim Kopieren von links nach rechts können Sie\n"
                                  "einen Zwischenordner angeben. Die Dateien werden\n"
                                  "zuerst von links in den Zwischenordner kopiert.\n"
                                  "Sobald dies erfolgreich abgeschlossen wurde, werden\n"
                                  "die Dateien vom Zwischenordner nach rechts kopiert."));
    Label3 = Label(this, "Label3", QStringLiteral("Zwischenordner:"));
    // Reuses the text of Label3, so the label must be created before the edit.
    edRightPath = Edit(this, "edRightPath", Label3->text(), 255);
    edRightPath->setMinimumWidth(400);
    // Ties the label to the edit, so that a shortcut in its text would move the focus there.
    Label3->setBuddy(edRightPath);
    cbContinueAfterInterimIncomplete =
        CheckBox(this, "cbContinueAfterInterimIncomplete",
                 QStringLiteral("Auch dann fortfahren, wenn nicht alle Dateien auf einmal zum\n"
                                "Zwischenordner kopiert werden können"));
    btOK = Button(this, "btOK", QStringLiteral("OK"));
    btOK->setDefault(true);
    btCancel = Button(this, "btCancel", QStringLiteral("Abbrechen"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label2);
    layout->addSpacing(6);
    layout->addWidget(Label3);
    layout->addWidget(edRightPath);
    layout->addWidget(cbContinueAfterInterimIncomplete);
    layout->addSpacing(6);
    layout->addLayout(ButtonRow(btOK, btCancel));

    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    // reject() only closes the dialog with its result; it does not put earlier inputs back into
    // the widgets.
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}
