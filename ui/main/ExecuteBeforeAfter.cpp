/*
 * Lays out a form with two command line edits, one for before and one for after a run, above a
 * help text on the prefixes a line may start with. The work is done in the constructor: the class
 * neither fills the edits nor interprets their text, and offers them as public members. OK and
 * Cancel go straight to accept and reject, without a check of the prefixes.
 */
#include "ui/main/ExecuteBeforeAfter.h"

#include "ui/main/DialogControls.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace DialogControls;

// The controls become children of the form, which deletes them, so the public pointers hold as
// long as the form does.
TFExecuteBeforeAfter::TFExecuteBeforeAfter(TFSyncMainCommon* Main, QWidget* Parent)
    : tKrForm(QStringLiteral("TFExecuteBeforeAfter"), Parent) {
    (void)Main;
    RestorePlacement = false;
    SavePlacementOnHide = false;
    SetDialogFont(*this);
    setWindowTitle(QStringLiteral("Ausführen vorher/nachher"));
    setAccessibleName(windowTitle());

    auto* top = new QVBoxLayout(this);
    Label1 = Label(this, "Label1", QStringLiteral("Auszuführende Kommandozeilen oder Skripte:"));
    top->addWidget(Label1);
    // Made without a parent; top takes it over in addLayout below, which also puts it between the
    // heading and the help text.
    auto* grid = new QGridLayout;
    auto* before = Label(this, nullptr, QStringLiteral("Vorher:"));
    auto* after = Label(this, nullptr, QStringLiteral("Nachher:"));
    // The label's own text is passed on, so the caption on screen and the edit's accessible name
    // cannot drift apart. The edit takes at most 255 characters, prefixes included.
    edBeforeScript = Edit(this, "edBeforeScript", before->text(), 255, 320);
    edAfterScript = Edit(this, "edAfterScript", after->text(), 255, 320);
    // Raises the 320 given above to 480. Both edits share column 1 of the grid, so the second one
    // grows to the same width.
    edBeforeScript->setMinimumWidth(480);
    before->setBuddy(edBeforeScript);
    after->setBuddy(edAfterScript);
    grid->addWidget(before, 0, 0);
    grid->addWidget(edBeforeScript, 0, 1);
    grid->addWidget(after, 1, 0);
    grid->addWidget(edAfterScript, 1, 1);
    top->addLayout(grid);
    // Plain text, so that the ampersand of the help shows as typed.
    Label2 = Label(
        this, "Label2",
        QStringLiteral("The software will wait for two minutes for the external command to complete. \n"
                       "To change this, you can start the command line with ! to enable an unlimited wait\n"
                       "or # which disables the waiting entirely.\n"
                       "\n"
                       "You can specify an additional delay after completion of the external command \n"
                       "by starting the command line like this: *060* for a 60 second delay.\n"
                       "\n"
                       "Add & before the command line to disable launching of the After command line\n"
                       "if the profile's time window is over.\n"
                       "\n"
                       "Add - before the After command line to have it run only when an error occurred \n"
                       "in the profile execution. Use + for only upon complete success.\n"
                       "\n"
                       "Add [135] or similar before the command lines to specify the weekdays to run \n"
                       "on, where 1=Monday (the example means Mon, Wed, Fri)."));
    top->addWidget(Label2);

    btOK = Button<QPushButton>(this, "btOK", QStringLiteral("OK"));
    // Enter in either edit presses OK. The buttons keep Qt's autoDefault, so Enter presses Cancel
    // once that button has the focus.
    btOK->setDefault(true);
    btCancel = Button<QPushButton>(this, "btCancel", QStringLiteral("Abbrechen"));
    top->addLayout(ButtonRow(btOK, btCancel));
    connect(btOK, &QPushButton::clicked, this, &TFExecuteBeforeAfter::accept);
    connect(btCancel, &QPushButton::clicked, this, &TFExecuteBeforeAfter::reject);
}
