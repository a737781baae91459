/*
 * Runs one modal question for two lines of text and hands the answers back through references.
 * InputDialog2 creates a form for a single question, publishes it through the shared pointer
 * behind CurrentPrompt, and calls Execute, which fills the widgets, blocks in exec() and copies
 * the inputs out after OK. The pointer has to be set before Execute and is reset before the form
 * is destroyed.
 */
#include "ui/main/Get2Inputs.h"

#include "ui/main/DialogControls.h"
#include "ui/widgets/KrButton.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

using namespace DialogControls;

namespace Get2Inputs {
namespace {
// A QPointer turns null by itself when the form is deleted, so CurrentPrompt cannot hand out a
// dangling pointer.
QPointer<TfGet2Inputs> current;
} // namespace
TfGet2Inputs* CurrentPrompt() {
    return current.data();
}
} // namespace Get2Inputs

TfGet2Inputs::TfGet2Inputs(QWidget* Parent) : tKrForm(QStringLiteral("TfGet2Inputs"), Parent) {
    // Always in the middle of the screen: no placement of its own.
    RestorePlacement = false;
    SavePlacementOnHide = false;
    SetDialogBorder(true);
    SetDialogFont(*this);
    setWindowTitle(QStringLiteral("Bitte angeben:"));

    lbLabel = Label(this, "lbLabel", QString());
    edEdit = Edit(this, "edEdit", QString());
    edEdit->setMinimumWidth(300);
    lbLabel->setBuddy(edEdit);
    lbLabel2 = Label(this, "lbLabel2", QString());
    edEdit2 = Edit(this, "edEdit2", QString());
    lbLabel2->setBuddy(edEdit2);
    Label1 = Label(this, "Label1", QString());
    cbCheckBox = CheckBox(this, "cbCheckBox", QString(), true);
    OK = Button(this, "OK", QStringLiteral("OK"));
    OK->setDefault(true);
    Abbrechen = Button(this, "Abbrechen", QString());
    Abbrechen->SetCaption(QStringLiteral("Abbrechen"));

    auto* inputs = new QVBoxLayout;
    // The element type is spelled out because labels and edits are different pointer types, from
    // which no common list type could be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{lbLabel, edEdit, lbLabel2, edEdit2})
        inputs->addWidget(w);
    inputs->addSpacing(4);
    inputs->addWidget(Label1);
    inputs->addWidget(cbCheckBox);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(OK);
    buttons->addWidget(Abbrechen);
    buttons->addStretch();
    auto* layout = new QGridLayout(this);
    layout->addLayout(inputs, 0, 0);
    layout->addLayout(buttons, 0, 1);
    layout->setHorizontalSpacing(14);
    // The window keeps to the layout's size hint, so it shrinks when Execute hides the note or the
    // check box.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(Abbrechen, &QPushButton::clicked, this, &QDialog::reject);
    DoCreate();
}

// The defaults are copied into the edits before exec() and the results written after it, so one
// string may serve as both Default1 and Value1.
bool TfGet2Inputs::Execute(const QString& Caption, const QString& Prompt1, const QString& Prompt2,
                           int MaxLength1, int MaxLength2, QString& Value2, const QString& Default1,
                           const QString& Default2, const QString& Note, const QString& CheckCaption,
                           bool* CheckResult, QString& Value1) {
    setWindowTitle(Caption);
    // The limit comes before the text so that it also cuts the default: with MaxLength1 = 3,
    // "abcd" appears as "abc". Zero or less leaves the edit's limit as it is.
    if (MaxLength1 > 0) edEdit->setMaxLength(MaxLength1);
    edEdit->setText(Default1);
    lbLabel->setText(Prompt1);
    edEdit->setAccessibleName(SpokenCaption(Prompt1));
    if (MaxLength2 > 0) edEdit2->setMaxLength(MaxLength2);
    edEdit2->setText(Default2);
    lbLabel2->setText(Prompt2);
    edEdit2->setAccessibleName(SpokenCaption(Prompt2));
    // Reads the labels' texts back, so both prompts must be set by now.
    for (QLabel* label : {lbLabel, lbLabel2})
        label->setAccessibleName(SpokenCaption(label->text()));
    Label1->setText(Note);
    Label1->setAccessibleName(SpokenCaption(Note));
    Label1->setVisible(!Note.isEmpty());
    cbCheckBox->setText(CheckCaption);
    cbCheckBox->setAccessibleName(SpokenCaption(CheckCaption));
    cbCheckBox->setVisible(!CheckCaption.isEmpty());

    if (exec() != QDialog::Accepted) {
        Value1.clear();
        return false;
    }
    Value1 = edEdit->text();
    Value2 = edEdit2->text();
    if (CheckResult) *CheckResult = cbCheckBox->isChecked();
    return true;
}

void TfGet2Inputs::FormShow() {
    edEdit->setFocus();
    // Fits the window to this question's texts first, so that the centring works with the final
    // size.
    adjustSize();
    CentreOnScreen();
}

namespace Get2Inputs {

void InputDialog2(const QString& Caption, const QString& Prompt1, const QString& Prompt2, int MaxLength1,
                  int MaxLength2, QString& Value2, const QString& Default1, const QString& Default2,
                  const QString& Note, const QString& CheckCaption, bool* CheckResult, QString& Value1) {
    std::unique_ptr<TfGet2Inputs> form;
    KrForm::CreateForm(form);
    // The reference ends with the question, however it ends.
    struct ClearCurrent {
        // Declared after form and therefore destroyed before it: the reference is gone before the
        // window is, also when an exception leaves the function.
        ~ClearCurrent() { current = nullptr; }
    } clear;
    current = form.get();
    form->Execute(Caption, Prompt1, Prompt2, MaxLength1, MaxLength2, Value2, Default1, Default2, Note,
                  CheckCaption, CheckResult, Value1);
}

} // namespace Get2Inputs
