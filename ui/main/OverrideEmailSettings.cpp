/*
 * Edits a profile's differing e-mail options in a dialog whose public widgets themselves hold the
 * values. The widgets have to be filled before the dialog is shown, because showing it takes a
 * snapshot of their states. OK closes the dialog and leaves the widgets as edited, while reject()
 * puts the snapshot back before closing. The recipients edit is a local subclass that lets an
 * input happen and then cuts off what went over the limit.
 */
#include "ui/main/OverrideEmailSettings.h"

#include "ui/main/DialogControls.h"
#include "ui/widgets/KrButton.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QTextCursor>
#include <QVBoxLayout>

using namespace DialogControls;

namespace {

// A multi-line edit that takes no more typed or pasted text than MaxLength
// characters in all (a line break counts as one, as it becomes one comma in
// the stored list). Text put in by the program is left whole.
class TLimitedPlainTextEdit : public QPlainTextEdit {
public:
    TLimitedPlainTextEdit(int MaxLength, QWidget* Parent) : QPlainTextEdit(Parent), FMaxLength(MaxLength) {}

protected:
    // A paste by keyboard runs through here and through insertFromMimeData(). The inner call trims
    // first, so the outer one finds no excess left.
    void keyPressEvent(QKeyEvent* Event) override {
        const qsizetype before = length();
        QPlainTextEdit::keyPressEvent(Event);
        dropExcess(before);
    }
    void insertFromMimeData(const QMimeData* Source) override {
        const qsizetype before = length();
        QPlainTextEdit::insertFromMimeData(Source);
        dropExcess(before);
    }
    void inputMethodEvent(QInputMethodEvent* Event) override {
        const qsizetype before = length();
        QPlainTextEdit::inputMethodEvent(Event);
        dropExcess(before);
    }

private:
    qsizetype length() const { return toPlainText().size(); }

    // What was just inserted ends at the cursor: the characters beyond the
    // limit are taken back from there.
    void dropExcess(qsizetype Before) {
        // Text that is already over the limit may stay but not grow, hence the larger of the two
        // lengths. With 98 characters and a paste of 5, 103 - 100 = 3 are cut from the end of the
        // paste. With 120 set by the program and one typed, 121 - 120 = 1 is cut. Deletions give
        // zero or less.
        const qsizetype excess = length() - qMax<qsizetype>(FMaxLength, Before);
        if (excess <= 0) return;
        QTextCursor cursor = textCursor();
        cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, int(excess));
        cursor.removeSelectedText();
        // textCursor() gave a copy, so the widget's own cursor has to be set from it.
        setTextCursor(cursor);
    }

    int FMaxLength;
};

} // namespace

TFOverrideEmailSettings::TFOverrideEmailSettings(TFSyncMainCommon* /*Main*/, QWidget* Parent)
    : QDialog(Parent) {
    setObjectName(QStringLiteral("TFOverrideEmailSettings"));
    SetDialogFont(*this);
    setWindowTitle(QStringLiteral("Override Email Settings"));

    Label1 = Label(this, "Label1", QString());
    cbNoEmail = CheckBox(this, "cbNoEmail", QString());
    cbNoLogFiles = CheckBox(this, "cbNoLogFiles", QString());
    cbOnlyWhenError = CheckBox(this, "cbOnlyWhenError", QString());
    cbNoDriveMissingEmail = CheckBox(this, "cbNoDriveMissingEmail", QString());
    Label2 = Label(this, "Label2", QString());
    edRecipients = new TLimitedPlainTextEdit(MaxRecipientsLength, this);
    edRecipients->setObjectName(QStringLiteral("edRecipients"));
    // Without this, Tab would be typed into the list instead of moving on to the next widget.
    edRecipients->setTabChangesFocus(true);
    edRecipients->setLineWrapMode(QPlainTextEdit::NoWrap);
    edRecipients->setMinimumHeight(90);
    // The label's shortcut, the letter after its ampersand, moves the focus to the edit.
    Label2->setBuddy(edRecipients);
    btOK = Button(this, "btOK", QStringLiteral("&OK"));
    btOK->setDefault(true);
    btCancel = Button(this, "btCancel", QStringLiteral("A&bbrechen"));
    // Has to come after the widgets are made, as it writes to both labels, the four boxes and the
    // edit. It also replaces the window title set above.
    SetGermanTexts();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addSpacing(4);
    for (QWidget* w : std::initializer_list<QWidget*>{cbNoEmail, cbNoLogFiles, cbOnlyWhenError,
                                                      cbNoDriveMissingEmail, Label2, edRecipients})
        layout->addWidget(w);
    layout->addLayout(ButtonRow(btOK, btCancel));

    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    // reject() is virtual, so this pointer to the base method still runs the override below, which
    // restores the widgets.
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFOverrideEmailSettings::SetGermanTexts() {
    setWindowTitle(QStringLiteral("Abweichende Email-Einstellungen"));
    Label1->setText(QStringLiteral("In diesem Profil gelten folgende abweichende Email-Einstellungen:"));
    Label1->setAccessibleName(SpokenCaption(Label1->text()));
    const std::pair<QCheckBox*, QString> boxes[] = {
        {cbNoEmail, QStringLiteral("&Keine Emails versenden")},
        {cbNoLogFiles, QStringLiteral("Keine &Logdateien anhängen")},
        {cbOnlyWhenError, QStringLiteral("Nur bei &Fehlern eine Email senden")},
        {cbNoDriveMissingEmail,
         QStringLiteral("Keine Email, wenn angegebene Datenträgerbez. nicht gefunden")},
    };
    for (const auto& [box, caption] : boxes) {
        box->setText(caption);
        box->setAccessibleName(SpokenCaption(caption));
    }
    Label2->setText(QStringLiteral("Abweichende &Empfänger (einer pro Zeile, oder leer lassen):"));
    Label2->setAccessibleName(SpokenCaption(Label2->text()));
    edRecipients->setAccessibleName(SpokenCaption(Label2->text()));
}

void TFOverrideEmailSettings::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. Taking the snapshot again then would make half-finished edits the state that
    // Cancel returns to.
    if (!Event->spontaneous()) FormShow();
}

void TFOverrideEmailSettings::FormShow() {
    FShownNoEmail = cbNoEmail->isChecked();
    FShownNoLogFiles = cbNoLogFiles->isChecked();
    FShownOnlyWhenError = cbOnlyWhenError->isChecked();
    FShownNoDriveMissingEmail = cbNoDriveMissingEmail->isChecked();
    FShownRecipients = edRecipients->toPlainText();
    SetGermanTexts();
    cbNoEmail->setFocus();
}

void TFOverrideEmailSettings::btCancelClick() {
    cbNoEmail->setChecked(FShownNoEmail);
    cbNoLogFiles->setChecked(FShownNoLogFiles);
    cbOnlyWhenError->setChecked(FShownOnlyWhenError);
    cbNoDriveMissingEmail->setChecked(FShownNoDriveMissingEmail);
    // Blanks and empty lines around the remembered list are dropped, so "a", line break, line
    // break comes back as "a". Inner line breaks stay.
    edRecipients->setPlainText(FShownRecipients.trimmed());
}

void TFOverrideEmailSettings::reject() {
    // The widgets are restored before the base class closes the dialog and emits its signals, so
    // whoever reacts to those reads the old values.
    btCancelClick();
    QDialog::reject();
}
