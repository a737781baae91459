#pragma once
// The program's one-line text prompt, with up to two optional check boxes
// or radio buttons: passwords, names, masks and paths are asked through it.
#include "ui/widgets/KrForm.h"

#include <QPointer>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class TKrButton;

class TfGetInput : public tKrForm {
    Q_OBJECT

public:
    explicit TfGetInput(QWidget* Owner = nullptr);

    QLabel* lbLabel;
    QLineEdit* edStdEdit;
    // Kept hidden; its place is where the input line is laid out.
    QComboBox* edEdit;
    TKrButton* OK;
    TKrButton* Abbrechen;
    QLabel* Label1;
    QCheckBox* cbOne;
    QCheckBox* cbTwo;
    QRadioButton* rbOne;
    QRadioButton* rbTwo;

    // Lays the window out for the prompt and runs it modally. True after
    // OK: Value holds the entered text and the options their states; after
    // Cancel Value is empty and the options are untouched.
    bool Execute(const QString& Prompt, int MaxLength, const QString& Initial, const QString& Note,
                 const QString& Option1Caption, const QString& Option2Caption, bool* Option1, bool* Option2,
                 bool RadioMode, QString& Value);

protected:
    void FormShow() override;
    void hideEvent(QHideEvent* Event) override;

private:
    // The window's size; the input line and the buttons keep their
    // distance to the right edge.
    void setClientSize(int Width, int Height);
};

namespace GetInput {

// A caption for the next prompt only; cleared when used.
extern QString CaptionOverride;

// The prompt on screen, or none.
TfGetInput* CurrentPrompt();

// The visible progress window a prompt must not cover, or none; the
// progress window installs it.
using TProgressWindowLookup = QWidget* (*)();
extern TProgressWindowLookup ProgressWindow;

// Asks for one line of text. Cancelled tells whether the window closed with
// Cancel; Value is the entered text, empty after Cancel. Option1 and Option2
// (none when not wanted) are written back only after OK.
void InputDialog(const QString& Prompt, int MaxLength, bool& Cancelled, const QString& Initial,
                 const QString& Note, const QString& Option1Caption, const QString& Option2Caption,
                 bool* Option1, bool* Option2, bool RadioMode, QString& Value);

// Makes Krutils::AskForText ask through InputDialog.
void InstallInputHook();

} // namespace GetInput
