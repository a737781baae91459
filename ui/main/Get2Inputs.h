#pragma once
// A prompt for two lines of text, with a note and an optional check box
// (the path replacement over all profiles asks through it).
#include "ui/widgets/KrForm.h"

#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class TKrButton;

class TfGet2Inputs : public tKrForm {
    Q_OBJECT

public:
    explicit TfGet2Inputs(QWidget* Parent = nullptr);

    QLabel* lbLabel;
    QLineEdit* edEdit;
    QLabel* lbLabel2;
    QLineEdit* edEdit2;
    QLabel* Label1;
    // Shown only when it has a caption.
    QCheckBox* cbCheckBox;
    TKrButton* OK;
    TKrButton* Abbrechen;

    // Fills the window and runs it modally. After OK: Value1 and Value2 are
    // the two inputs and *CheckResult (when given) the box's state; answers
    // true. Otherwise Value1 is emptied, Value2 and *CheckResult stay.
    bool Execute(const QString& Caption, const QString& Prompt1, const QString& Prompt2, int MaxLength1,
                 int MaxLength2, QString& Value2, const QString& Default1, const QString& Default2,
                 const QString& Note, const QString& CheckCaption, bool* CheckResult, QString& Value1);

protected:
    void FormShow() override;
};

namespace Get2Inputs {

// The two-line prompt while InputDialog2 runs it, or none. (The one-line
// prompt's own reference, GetInput::CurrentPrompt, holds only that kind.)
TfGet2Inputs* CurrentPrompt();

// Asks for two texts in a window made for this question only. Cancel
// empties Value1 and leaves Value2 as it was.
void InputDialog2(const QString& Caption, const QString& Prompt1, const QString& Prompt2, int MaxLength1,
                  int MaxLength2, QString& Value2, const QString& Default1, const QString& Default2,
                  const QString& Note, const QString& CheckCaption, bool* CheckResult, QString& Value1);

} // namespace Get2Inputs
