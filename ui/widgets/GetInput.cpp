/*
 * Asks the user for one line of text, optionally with a note and up to two check boxes or radio
 * buttons. InputDialog builds a new form for each prompt; Execute fills it, moves and grows the
 * design layout to fit the texts, runs it modally and copies the results out. The password flag
 * and the caption override are global state set before the call and meant for a single prompt.
 * InstallInputHook routes the prompts of Krutils through the same window.
 */
#include "ui/widgets/GetInput.h"

#include "base/KrGenericTextConsts.h"
#include "base/KrutilsMessages.h"
#include "ui/widgets/KrButton.h"
#include "ui/widgets/ScreenMetrics.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QRadioButton>

#include <memory>

namespace GetInput {
// Title for the next prompt only; Execute clears it once used.
QString CaptionOverride;
// May stay null; FormShow then does not look for a progress window.
TProgressWindowLookup ProgressWindow = nullptr;
namespace {
// A QPointer turns null by itself if the form is destroyed, so CurrentPrompt() never returns a
// dangling form.
QPointer<TfGetInput> current;
} // namespace
TfGetInput* CurrentPrompt() {
    return current.data();
}
} // namespace GetInput

namespace {

// Designed client size.
constexpr int DesignWidth = 431;
constexpr int DesignHeight = 66;

// A password shows one "*" per character, whatever the style would use.
class StarPasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint Hint, const QStyleOption* Option, const QWidget* Widget,
                  QStyleHintReturn* Return) const override {
        if (Hint == SH_LineEdit_PasswordCharacter) return u'*';
        return QProxyStyle::styleHint(Hint, Option, Widget, Return);
    }
};

int bottomOf(const QWidget* W) {
    return W->y() + W->height();
}

// Sizes a label to its text, wrapping it at the width the window can give.
void fitLabel(QLabel* Label, int MaxWidth) {
    // Wrapping is off for the first measurement, so the width of the unbroken text decides whether
    // it is needed at all.
    Label->setWordWrap(false);
    Label->adjustSize();
    if (Label->width() > MaxWidth) {
        Label->setWordWrap(true);
        Label->resize(MaxWidth, Label->heightForWidth(MaxWidth));
    }
}

} // namespace

// Builds each control at its design place. Check boxes and radio buttons lie in pairs on the same
// spots, and Execute shows at most one of each pair.
TfGetInput::TfGetInput(QWidget* Owner) : tKrForm(QStringLiteral("fGetInput"), Owner) {
    RestorePlacement = false;
    SetDialogBorder(true);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setWindowTitle(QString::fromUtf8(KrGenericTextConsts::InputPromptDefault));

    lbLabel = new QLabel(this);
    lbLabel->move(8, 10);
    edEdit = new QComboBox(this);
    edEdit->setGeometry(8, 32, 241, 21);
    edEdit->hide();
    edStdEdit = new QLineEdit(this);
    edStdEdit->setGeometry(8, 32, 239, 21);
    lbLabel->setBuddy(edStdEdit);
    OK = new TKrButton(QStringLiteral("OK"), this);
    OK->SetBounds(264, 30, 57, 25);
    OK->setDefault(true);
    Abbrechen = new TKrButton(QString::fromUtf8(KrGenericTextConsts::InputCancelButton), this);
    Abbrechen->SetBounds(344, 30, 72, 25);
    Label1 = new QLabel(this);
    Label1->move(8, 68);
    cbOne = new QCheckBox(this);
    cbOne->move(8, 88);
    cbTwo = new QCheckBox(this);
    cbTwo->move(8, 112);
    rbOne = new QRadioButton(this);
    rbOne->move(8, 88);
    rbTwo = new QRadioButton(this);
    rbTwo->move(8, 112);
    // Made after the input line so that it outlives it.
    auto* stars = new StarPasswordStyle;
    stars->setParent(this);
    edStdEdit->setStyle(stars);

    connect(OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(Abbrechen, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(DesignWidth, DesignHeight);
}

// Extra width goes to the edit, and the buttons move along with it. From 431 to 656 is 225 more:
// the edit grows from 239 to 464 and OK moves from 264 to 489. Height moves nothing.
void TfGetInput::setClientSize(int Width, int Height) {
    const int grow = Width - width();
    if (grow != 0) {
        edStdEdit->resize(edStdEdit->width() + grow, edStdEdit->height());
        for (TKrButton* b : {OK, Abbrechen})
            b->SetLeft(b->Left() + grow);
    }
    setFixedSize(Width, Height);
}

// Positions are shifted from where the controls stand, so this expects the fresh design layout.
// Option1 and Option2 may be null, which hides that option; if given, they supply the starting
// state and are written back only on OK.
bool TfGetInput::Execute(const QString& Prompt, int MaxLength, const QString& Initial, const QString& Note,
                         const QString& Option1Caption, const QString& Option2Caption, bool* Option1,
                         bool* Option2, bool RadioMode, QString& Value) {
    edStdEdit->setEchoMode(Krutils::PasswordInput ? QLineEdit::Password : QLineEdit::Normal);
    // Zero or less keeps the edit's own limit; otherwise a longer Initial is cut to MaxLength.
    if (MaxLength > 0) edStdEdit->setMaxLength(MaxLength);
    edStdEdit->setText(Initial);

    if (!GetInput::CaptionOverride.isEmpty()) {
        setWindowTitle(GetInput::CaptionOverride);
        GetInput::CaptionOverride.clear();
    } else {
        setWindowTitle(QString::fromUtf8(KrGenericTextConsts::InputPromptDefault));
    }
    Abbrechen->SetCaption(QString::fromUtf8(KrGenericTextConsts::InputCancelButton));

    const QRect screen = ScreenMetrics::AvailableArea();
    int clientWidth = width();
    int clientHeight = height();
    if (MaxLength >= 200 && screen.width() >= 1024) clientWidth = 656;
    setClientSize(clientWidth, clientHeight);

    lbLabel->setText(Prompt);
    fitLabel(lbLabel, clientWidth - 2 * lbLabel->x());
    edStdEdit->setAccessibleName(TKrButton::PlainCaption(Prompt).simplified());
    // Keeps 7 pixels between prompt and edit. A prompt 13 high ends at 23, and 23 + 7 - 32 is
    // negative, so nothing moves; one 26 high ends at 36, and everything below moves down by 11.
    const int below = bottomOf(lbLabel) + 7 - edStdEdit->y();
    if (below > 0) {
        for (QWidget* w : std::initializer_list<QWidget*>{edStdEdit, edEdit, OK, Abbrechen, Label1, cbOne,
                                                          cbTwo, rbOne, rbTwo})
            w->move(w->x(), w->y() + below);
        clientHeight += below;
    }

    // The note may widen the window up to the screen's width, whereas the prompt was wrapped to
    // the width already chosen.
    Label1->setVisible(!Note.isEmpty());
    if (!Note.isEmpty()) {
        Label1->setText(Note);
        fitLabel(Label1, screen.width() - Label1->x() - 5);
        clientWidth = qMax(clientWidth, Label1->x() + Label1->width() + 5);
        clientHeight = qMax(clientHeight, bottomOf(Label1) + 5);
    }

    QAbstractButton* first = nullptr;
    if (Option1) {
        first = RadioMode ? static_cast<QAbstractButton*>(rbOne) : cbOne;
        (RadioMode ? static_cast<QAbstractButton*>(cbOne) : rbOne)->hide();
        first->setText(Option1Caption);
        first->setAccessibleName(TKrButton::PlainCaption(Option1Caption));
        first->setChecked(*Option1);
        first->adjustSize();
        first->show();
        // With a first option the buttons are stacked in Cancel's column: Cancel level with the
        // option at 88, OK above it at 88 - 9 - 25 = 54. The edit then takes the room OK left, 344
        // - 12 - 8 = 324 wide.
        OK->SetBounds(Abbrechen->Left(), OK->Top(), Abbrechen->Width(), OK->Height());
        Abbrechen->SetTop(first->y());
        OK->SetTop(Abbrechen->Top() - 9 - OK->Height());
        edStdEdit->resize(OK->Left() - 12 - edStdEdit->x(), edStdEdit->height());
    } else {
        cbOne->hide();
        rbOne->hide();
    }
    QAbstractButton* second = nullptr;
    if (Option2) {
        second = RadioMode ? static_cast<QAbstractButton*>(rbTwo) : cbTwo;
        (RadioMode ? static_cast<QAbstractButton*>(cbTwo) : rbTwo)->hide();
        second->setText(Option2Caption);
        second->setAccessibleName(TKrButton::PlainCaption(Option2Caption));
        second->setChecked(*Option2);
        second->adjustSize();
        second->show();
        // The second option lies lowest, so when shown it sets the height; a box at 112 that is 17
        // high needs 134.
        clientHeight = qMax(clientHeight, bottomOf(second) + 5);
    } else {
        cbTwo->hide();
        rbTwo->hide();
        if (first) clientHeight = qMax(clientHeight, bottomOf(first) + 5);
    }
    // Whatever grew stops at the screen.
    setClientSize(qMin(clientWidth, screen.width()), qMin(clientHeight, screen.height()));

    // Cleared before the window runs, so a cancelled prompt returns an empty value.
    Value.clear();
    if (exec() != QDialog::Accepted) return false;
    Value = edStdEdit->text();
    if (Option1) *Option1 = first->isChecked();
    if (Option2) *Option2 = second->isChecked();
    return true;
}

// Centres the form over its owner's window, or the active one, or else the screen. The form itself
// is ruled out as owner, since it may already be the active window.
void TfGetInput::FormShow() {
    GetInput::current = this;
    edEdit->hide();
    edStdEdit->show();
    edStdEdit->setFocus();

    QRect main = ScreenMetrics::AvailableArea();
    QWidget* owner = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
    if (owner && owner != this && owner->isVisible()) main = owner->frameGeometry();
    const int left = main.left() + main.width() / 2 - width() / 2;
    int top = main.top() + main.height() / 2 - height() / 2;
    if (GetInput::ProgressWindow) {
        const QWidget* progress = GetInput::ProgressWindow();
        if (progress && progress->isVisible()) {
            const int progressBottom = progress->frameGeometry().top() + progress->frameGeometry().height();
            // A progress window that ends at 400 keeps the prompt at 410 or lower.
            if (top < progressBottom + 10) top = progressBottom + 10;
        }
    }
    move(left, top);
}

void TfGetInput::hideEvent(QHideEvent* Event) {
    // Only its own entry is cleared, so hiding one prompt does not drop another that was shown
    // after it.
    if (GetInput::current == this) GetInput::current = nullptr;
    tKrForm::hideEvent(Event);
}

namespace GetInput {

// The form lives just for this call. The close box and Esc count as cancelled, like the Cancel
// button.
void InputDialog(const QString& Prompt, int MaxLength, bool& Cancelled, const QString& Initial,
                 const QString& Note, const QString& Option1Caption, const QString& Option2Caption,
                 bool* Option1, bool* Option2, bool RadioMode, QString& Value) {
    std::unique_ptr<TfGetInput> form;
    KrForm::CreateForm(form);
    Cancelled = !form->Execute(Prompt, MaxLength, Initial, Note, Option1Caption, Option2Caption, Option1,
                               Option2, RadioMode, Value);
}

namespace {

// The password flag belongs to one prompt: it is cleared however the
// prompt ends, an exception included.
struct PasswordInputReset {
    ~PasswordInputReset() { Krutils::PasswordInput = false; }
};

// Adapts the window to the hook's signature: Width serves as the length limit, there are no
// options, and true means OK was chosen. The reset object is made first, so its destructor runs on
// each way out.
bool askThroughWindow(const QString& Prompt, int Width, QString& Value) {
    PasswordInputReset reset;
    bool cancelled = true;
    InputDialog(Prompt, Width, cancelled, QString(), QString(), QString(), QString(), nullptr, nullptr, false,
                Value);
    return !cancelled;
}

} // namespace

// Only stores the function pointer, so calling it again changes nothing.
void InstallInputHook() {
    Krutils::InputDialogHook = &askThroughWindow;
}

} // namespace GetInput
