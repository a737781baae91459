/*
 * Builds the progress window of a running profile, lets the run fill it by control name, and turns
 * the user's clicks into values the run can read. Setters and getters look a control up by name
 * and act on it, while Bar and Label hand out adapters that the window owns. Cancel and pause
 * travel back through CancelValue and Paused, where zero means go on and -1 means stop or wait. A
 * question or a message pump can free the window, so code that goes on afterwards tests a QPointer
 * first. Release and the destructor clear RunWindows::CopyingStatus when it points here.
 */
#include "ui/main/CopyingStatus.h"

#include "app/SyncMainFormBase.h"
#include "app/TmxProfile.h"
#include "base/KrutilsMessages.h"
#include "base/SysUtilsW.h"
#include "ui/main/DialogControls.h"
#include "ui/main/NamedControls.h"
#include "ui/widgets/KrLabel.h"
#include "ui/widgets/MultiEditTool.h"
#include "ui/widgets/ScreenMetrics.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHideEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>

#include <climits>
#include <stdexcept>

namespace {

// btCancelClick compares the button's current text with this caption; when the run has put exactly
// this text on the button, a click cancels without a question.
const QString SkipCaption = QStringLiteral("Überspringen");
// The sleep between two pumps of the pause loop (the message pump itself
// skips calls closer than 20 ms).
constexpr int PauseSliceMs = 20;

// The bar adapter the engine writes into (its values are 32-bit).
class TBarAdapter : public ProgressDisplay::tProgressBar {
public:
    explicit TBarAdapter(TCopyingStatusBar* Bar) : FBar(Bar) {}
    void SetVisible(bool Visible) override {
        if (FBar) FBar->setVisible(Visible);
    }
    void SetMax(int Max) override {
        // The minimum stays as it was, so a Max below it ends up equal to it in SetRange64.
        if (FBar) FBar->SetRange64(FBar->Minimum64(), Max);
    }
    void SetPosition(int Position) override {
        if (FBar) FBar->SetPosition64(Position);
    }

private:
    // Turns null when the bar is deleted, which makes the calls above do nothing. The adapter
    // itself lives in the form's FBarAdapters and goes with the form.
    QPointer<TCopyingStatusBar> FBar;
};

class TLabelAdapter : public TRunLabel {
public:
    explicit TLabelAdapter(QLabel* Label) : FLabel(Label) {}
    void SetCaption(const QString& Caption) override {
        if (FLabel) FLabel->setText(Caption);
    }

private:
    QPointer<QLabel> FLabel;
};

// Returns the control so that creating and naming it fit in one expression. An empty Caption
// leaves the accessible name unset.
template <class T> T* named(T* Control, const char* Name, const QString& Caption = QString()) {
    Control->setObjectName(QString::fromLatin1(Name));
    if (!Caption.isEmpty()) Control->setAccessibleName(DialogControls::SpokenCaption(Caption));
    return Control;
}

TKrLabel* label(QWidget* Parent, const char* Name, const QString& Text, const QRect& Where) {
    auto* l = named(new TKrLabel(Parent), Name);
    // Set before the text, because a QLabel otherwise guesses the format and would render a file
    // name that looks like markup as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setText(Text);
    l->setGeometry(Where);
    return l;
}

TCopyingStatusBar* progressBar(QWidget* Parent, const char* Name, const QString& Spoken, const QRect& Where) {
    auto* b = named(new TCopyingStatusBar(Parent), Name, Spoken);
    b->setGeometry(Where);
    return b;
}

QPushButton* button(QWidget* Parent, const char* Name, const QString& Caption, const QRect& Where) {
    auto* b = named(new QPushButton(Caption, Parent), Name, Caption);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then pause
    // or cancel the run.
    b->setAutoDefault(false);
    b->setGeometry(Where);
    return b;
}

// The width of Text in Font as the label draws it.
int textWidth(const QFont& Font, const QString& Text) {
    return QFontMetrics(Font).horizontalAdvance(Text);
}

} // namespace

// ---- TCopyingStatusBar ----

TCopyingStatusBar::TCopyingStatusBar(QWidget* Parent) : QProgressBar(Parent) {
    setTextVisible(false);
    apply();
}

// A Maximum below Minimum is raised to it, and the position is pulled into the new range: position
// 80 becomes 50 when the range shrinks to 0..50, and stays 50 if the range grows again.
void TCopyingStatusBar::SetRange64(std::int64_t Minimum, std::int64_t Maximum) {
    FMin = Minimum;
    FMax = qMax(Minimum, Maximum);
    FPos = qBound(FMin, FPos, FMax);
    apply();
}

void TCopyingStatusBar::SetPosition64(std::int64_t Position) {
    FPos = qBound(FMin, Position, FMax);
    apply();
}

void TCopyingStatusBar::apply() {
    // The span is counted unsigned: a range from a negative minimum to a
    // large maximum does not fit a signed 64-bit difference.
    const std::uint64_t span = static_cast<std::uint64_t>(FMax) - static_cast<std::uint64_t>(FMin);
    FShift = 0;
    // Halves the span until it fits an int. For a range of 0..4294967296 the shift ends at 2 and
    // the bar gets a maximum of 1073741824; position 2147483648 is shifted to 536870912, still one
    // half.
    while ((span >> FShift) > static_cast<std::uint64_t>(INT_MAX))
        ++FShift;
    const auto at = static_cast<std::uint64_t>(FPos) - static_cast<std::uint64_t>(FMin);
    // The range goes first because QProgressBar ignores a value outside its current range. An
    // empty span gives setRange(0, 0), which Qt shows as a busy indicator.
    setRange(0, static_cast<int>(span >> FShift));
    setValue(static_cast<int>(at >> FShift));
}

// ---- TFCopyingStatus ----

TFCopyingStatus::TFCopyingStatus(QWidget* Owner) : tKrForm(QStringLiteral("FCopyingStatus"), Owner) {
    // Only where the user left it: the window keeps its designed size.
    RestoreSize = false;
    SetDialogBorder(true);
    setModal(false);
    // Replaces the whole set of flags. The minimise button is what leads to the tray through
    // FormDeactivate; a maximise button is left out, as the size is fixed.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Synchronisations-Fortschritt"));
    setProperty("HelpContext", 8000);
    DialogControls::SetDialogFont(*this);
    setFixedSize(484, 293);

    Panel1 = named(new QFrame(this), "Panel1");
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setGeometry(7, 6, 470, 280);
    QWidget* p = Panel1;

    lbCopying = label(p, "lbCopying", QStringLiteral("Kopiere"), QRect(8, 4, 454, 17));
    QFont bold = lbCopying->font();
    bold.setBold(true);
    lbCopying->setFont(bold);
    lbFileNumber = label(p, "lbFileNumber", QStringLiteral("File #"), QRect(8, 23, 180, 15));
    lbTime = label(p, "lbTime", QStringLiteral("Time Elapsed: 00:00:00"), QRect(192, 23, 270, 15));
    lbTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pbFileNumber = progressBar(p, "pbFileNumber", QStringLiteral("Datei Nr."), QRect(8, 39, 454, 13));
    lbTotalBytes = label(p, "lbTotalBytes", QStringLiteral("(0%)"), QRect(8, 55, 454, 15));
    pbTotalBytes = progressBar(p, "pbTotalBytes", QStringLiteral("Gesamt"), QRect(8, 71, 454, 13));
    Label2 = label(p, "Label2", QStringLiteral("von"), QRect(8, 90, 36, 15));
    lbFromDir = label(p, "lbFromDir", QString(), QRect(46, 90, 416, 15));
    Label3 = label(p, "Label3", QStringLiteral("nach"), QRect(8, 107, 36, 15));
    lbToDir = label(p, "lbToDir", QString(), QRect(46, 107, 416, 15));
    lbCopyingZIPPackage =
        label(p, "lbCopyingZIPPackage", QStringLiteral("Copying ZIP package"), QRect(8, 126, 454, 13));
    MultiEditTool::ApplySmallFont(*lbCopyingZIPPackage);
    pbCopyingZIPPackage =
        progressBar(p, "pbCopyingZIPPackage", QStringLiteral("Copying ZIP package"), QRect(8, 140, 454, 10));

    // Over the folder lines, which it replaces while it shows.
    const QString lockedCaption =
        QStringLiteral(" Kein Zugriff möglich - bitte schließen Sie diese Dateien: ");
    GroupBox1 = named(new QGroupBox(lockedCaption, p), "GroupBox1", lockedCaption.trimmed());
    GroupBox1->setGeometry(8, 86, 454, 66);
    // The box covers y 86 to 152, so it lies over the ZIP label and bar (126 to 150) as well as
    // the folder lines. Created after them, it is stacked above them, and the filled background
    // keeps them from showing through.
    GroupBox1->setAutoFillBackground(true);
    Memo1 = named(new QPlainTextEdit(GroupBox1), "Memo1", lockedCaption.trimmed());
    Memo1->setGeometry(6, 18, 442, 44);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    {
        QPalette palette = Memo1->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::ToolTipBase));
        palette.setColor(QPalette::Text, palette.color(QPalette::ToolTipText));
        Memo1->setPalette(palette);
        MultiEditTool::ApplySmallFont(*Memo1);
        // Starts from the font that ApplySmallFont has just set, so the 7 points must come after
        // that call to last.
        QFont small = Memo1->font();
        small.setPointSize(7);
        Memo1->setFont(small);
    }

    lbBytes = label(p, "lbBytes", QStringLiteral("0kB of ..."), QRect(8, 156, 454, 15));
    pbBytes = progressBar(p, "pbBytes", QStringLiteral("Aktuelle Datei"), QRect(8, 172, 454, 13));
    const QString speed = QStringLiteral("Obey Speed Limit (1 MB/sec)");
    cbSpeedLimit = named(new QCheckBox(speed, p), "cbSpeedLimit", speed);
    cbSpeedLimit->setGeometry(8, 190, 454, 18);
    // A plain QLabel, unlike the other labels: ShowErrorLine does its own fitting for it, and
    // FitText has a separate branch for labels that are no TKrLabel.
    lbErrors = named(new QLabel(QStringLiteral("Errors with X files. Last message="), p), "lbErrors");
    lbErrors->setTextFormat(Qt::PlainText);
    lbErrors->setGeometry(8, 212, 457, 16);
    {
        QFont font = lbErrors->font();
        font.setBold(true);
        lbErrors->setFont(font);
        QPalette palette = lbErrors->palette();
        palette.setColor(QPalette::WindowText, Qt::red);
        lbErrors->setPalette(palette);
    }

    btDatabaseModeOff =
        button(p, "btDatabaseModeOff", QStringLiteral("Turn Off Database-Safe Mode"), QRect(8, 244, 200, 25));
    btPause = button(p, "btPause", QStringLiteral("Pause"), QRect(282, 244, 86, 25));
    btCancel = button(p, "btCancel", QStringLiteral("Abbrechen"), QRect(376, 244, 86, 25));

    // Memo1 is hidden in its own right, not just through its box, so the run has to show both
    // before the list can be seen.
    GroupBox1->hide();
    Memo1->hide();
    lbErrors->hide();
    btDatabaseModeOff->hide();
    lbCopyingZIPPackage->hide();
    pbCopyingZIPPackage->hide();

    connect(btCancel, &QPushButton::clicked, this, &TFCopyingStatus::btCancelClick);
    connect(btPause, &QPushButton::clicked, this, &TFCopyingStatus::btPauseClick);
    connect(btDatabaseModeOff, &QPushButton::clicked, this, &TFCopyingStatus::btDatabaseModeOffClick);

    // The run adds names to the memo's list without telling the window; a
    // look at the list costs nothing while it is unchanged.
    FMemoTimer.setInterval(200);
    connect(&FMemoTimer, &QTimer::timeout, this, &TFCopyingStatus::RefreshMemo);

    PauseSleep = [](int Ms) { QThread::msleep(unsigned(Ms)); };
    DoCreate();
}

TFCopyingStatus::~TFCopyingStatus() {
    // Clears the shared pointer only while it still names this window, so that a newer window
    // registered after Release keeps its place.
    if (RunWindows::CopyingStatus == static_cast<TCopyingStatusAccess*>(this))
        RunWindows::CopyingStatus = nullptr;
}

QWidget* TFCopyingStatus::control(const char* Name) const {
    return NamedControls::Find(*this, Name);
}

TCopyingStatusBar* TFCopyingStatus::bar(const char* Name) const {
    // The cast gives null for a control of another class, so a wrong name from the run ends in the
    // exception below instead of a call on the wrong type.
    if (auto* b = qobject_cast<TCopyingStatusBar*>(control(Name))) return b;
    throw std::logic_error(std::string("no progress bar named ") + Name);
}

void TFCopyingStatus::setCaption(QWidget* Control, const QString& Text) {
    NamedControls::SetText(*Control, Text);
    // Buttons, check boxes and the group box are found by their caption.
    if (qobject_cast<QAbstractButton*>(Control) || qobject_cast<QGroupBox*>(Control))
        Control->setAccessibleName(DialogControls::SpokenCaption(Text.trimmed()));
}

// ---- Controls ----

void TFCopyingStatus::SetText(const char* Control, const QString& Text) {
    setCaption(control(Control), Text);
}

void TFCopyingStatus::FitText(const char* Control, const QString& Text) {
    auto* l = qobject_cast<QLabel*>(control(Control));
    if (!l) throw std::logic_error(std::string("no label named ") + Control);
    // Noted before fitting, which may change the font. lbCopying counts as bold whatever its font
    // is now, because an earlier long text may have left it plain; any other label is put back to
    // bold only if it was bold on entry.
    const bool bold = l == lbCopying || l->font().bold();
    if (auto* k = qobject_cast<TKrLabel*>(l))
        k->SetFittedCaption(Text);
    else
        KrLabel::FitCaption(*l, Text);
    // Fitting measures in a plain font; a bold label (lbCopying) stays bold
    // where the fitted text still has room.
    if (bold && !l->font().bold()) {
        QFont font = l->font();
        font.setBold(true);
        // Measures the text as fitted, not the Text passed in, and leaves the plain font in place
        // when bold would overflow the label.
        if (textWidth(font, l->text()) <= l->width()) l->setFont(font);
    }
}

QString TFCopyingStatus::Text(const char* Control) const {
    QWidget* c = control(Control);
    // Lines added since the last timer tick would otherwise be missing from the answer. The cast
    // is needed because refreshing alters the memo and FShownLines.
    if (c == Memo1) const_cast<TFCopyingStatus*>(this)->RefreshMemo();
    return NamedControls::Text(*c);
}

void TFCopyingStatus::SetVisible(const char* Control, bool On) {
    QWidget* c = control(Control);
    // Brings the memo up to date before it appears, instead of up to one timer interval later.
    if (On && (c == Memo1 || c == GroupBox1)) RefreshMemo();
    c->setVisible(On);
}

bool TFCopyingStatus::Visible(const char* Control) const {
    QWidget* c = control(Control);
    // Asks for the control's state relative to its parent, so the answer holds while the whole
    // window is hidden. Memo1 therefore counts as visible once it was shown itself, even if
    // GroupBox1 is still hidden.
    return c->parentWidget() ? c->isVisibleTo(c->parentWidget()) : !c->isHidden();
}

void TFCopyingStatus::SetEnabled(const char* Control, bool On) {
    control(Control)->setEnabled(On);
}

bool TFCopyingStatus::Enabled(const char* Control) const {
    QWidget* c = control(Control);
    // As in Visible, relative to the parent: a disabled window does not make its controls answer
    // false.
    return c->parentWidget() ? c->isEnabledTo(c->parentWidget()) : c->isEnabled();
}

void TFCopyingStatus::SetChecked(const char* Control, bool On) {
    NamedControls::SetChecked(*control(Control), On);
}

bool TFCopyingStatus::Checked(const char* Control) const {
    return NamedControls::Checked(*control(Control));
}

void TFCopyingStatus::SetBarRange(const char* Bar, std::int64_t Minimum, std::int64_t Maximum) {
    bar(Bar)->SetRange64(Minimum, Maximum);
}

void TFCopyingStatus::SetBarPosition(const char* Bar, std::int64_t Position) {
    bar(Bar)->SetPosition64(Position);
}

std::int64_t TFCopyingStatus::BarMaximum(const char* Bar) const {
    return bar(Bar)->Maximum64();
}

std::int64_t TFCopyingStatus::BarPosition(const char* Bar) const {
    return bar(Bar)->Position64();
}

ProgressDisplay::tProgressBar* TFCopyingStatus::Bar(const char* Bar) {
    // Looked up first, so that an unknown name throws before the map gets an entry for it.
    TCopyingStatusBar* b = bar(Bar);
    auto& adapter = FBarAdapters[Bar];
    // Made on the first request and kept under its name: later calls return the same pointer,
    // which stays valid as long as the window lives.
    if (!adapter) adapter = std::make_unique<TBarAdapter>(b);
    return adapter.get();
}

TRunLabel* TFCopyingStatus::Label(const char* Control) {
    // Accepts any QLabel, lbErrors included, and keeps one adapter for each name as Bar does.
    auto* l = qobject_cast<QLabel*>(control(Control));
    if (!l) throw std::logic_error(std::string("no label named ") + Control);
    auto& adapter = FLabelAdapters[Control];
    if (!adapter) adapter = std::make_unique<TLabelAdapter>(l);
    return adapter.get();
}

// ---- The memo of files without access ----

QStringList* TFCopyingStatus::MemoLines() {
    // The run edits the list through this pointer with no signal to the window; RefreshMemo finds
    // the change later. The pointer must not be used after the window is gone.
    return &FMemoLines;
}

void TFCopyingStatus::SetMemoLines(const QStringList& List) {
    // The run may hand back the very list it got from MemoLines, in which case there is nothing to
    // copy.
    if (&List != &FMemoLines) FMemoLines = List;
    FShownLines = QStringList();
    RefreshMemo();
}

void TFCopyingStatus::RefreshMemo() {
    // Relies on Qt's implicit sharing. After a refresh both lists share one block of data; when
    // the run appends a fourth line to three, FMemoLines detaches into its own copy and this test
    // fails at the next tick. No lines are compared, which keeps the idle case cheap.
    if (FMemoLines.isSharedWith(FShownLines) && FMemoLines.size() == FShownLines.size()) return;
    QScrollBar* vertical = Memo1->verticalScrollBar();
    QScrollBar* horizontal = Memo1->horizontalScrollBar();
    // setPlainText scrolls back to the start, so both positions are kept and restored; otherwise
    // the user would lose the place with each new file.
    const int top = vertical->value(), left = horizontal->value();
    Memo1->setPlainText(FMemoLines.join(u'\n'));
    vertical->setValue(top);
    horizontal->setValue(left);
    // Shares the data again, which is what lets the next call return early.
    FShownLines = FMemoLines;
}

// ---- The error line ----

void TFCopyingStatus::ShowErrorLine(const QString& Text) {
    QString text = Text;
    // Pairs are removed before the single characters are looked at: a CR LF between two words
    // vanishes, while a lone CR or LF becomes a space.
    text.remove(QStringLiteral("\r\n"));
    // The line has room for one line only.
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    const int limit = pbBytes->width();
    QFont font(QStringLiteral("Tahoma"), 8);
    font.setBold(true);
    // Captures font and text by reference, so each call measures them as the steps before have
    // left them.
    auto wider = [&](int Slack = 0) { return textWidth(font, text) > limit + Slack; };

    if (wider()) font.setBold(false);
    if (wider()) {
        font.setPointSize(7);
        if (ScreenMetrics::LogicalDpi() < 110) font.setFamily(MultiEditTool::SmallFontName);
    }
    // Leaves out the first letter of the word so that its case survives: "Message" becomes "Msg"
    // and "message" becomes "msg".
    if (wider())
        SysUtilsW::ReplaceKeepCaseW(text, QStringLiteral("essage"), QStringLiteral("sg"), false, false);
    if (wider()) {
        const qsizetype at = text.indexOf(QLatin1String("Fehler bei "));
        if (at >= 0) {
            // 11 is the length of "Fehler bei " with its trailing space. "Dateien" is replaced
            // only when that phrase was found.
            text.remove(at, 11);
            text.replace(QLatin1String("Dateien"), QLatin1String(" Errors"));
        }
    }
    if (wider()) {
        // The dots are added first and then the character before them is removed until the line
        // fits: "abcdef..." has 9 characters, so index 5, the "f", goes. The loop stops at the
        // bare dots. The slack of 3 matches the extra width the label gets below.
        text += QLatin1String("...");
        while (wider(3) && text.size() > 3)
            text.remove(text.size() - 4, 1);
    }
    lbErrors->setFont(font);
    lbErrors->setText(text);
    // Up to 3 pixels beyond the bar are part of the line.
    lbErrors->setGeometry(pbBytes->x(), lbErrors->y(), limit + 3, lbErrors->height());
}

// ---- The window ----

void TFCopyingStatus::ShowWindow() {
    show();
}

bool TFCopyingStatus::WindowShowing() const {
    return isVisible();
}

void TFCopyingStatus::HideWindow() {
    hide();
}

void TFCopyingStatus::Release() {
    // The pointer is cleared at once, although the window lives on until the event loop deletes
    // it. Deletion has to wait because the call may come from inside one of the window's own
    // handlers, such as the pause loop.
    if (RunWindows::CopyingStatus == static_cast<TCopyingStatusAccess*>(this))
        RunWindows::CopyingStatus = nullptr;
    hide();
    deleteLater();
}

// ---- Handlers ----

void TFCopyingStatus::FormShow() {
    MultiEditTool::ApplySmallFont(*btDatabaseModeOff);
    // Counterpart of FormHide: the timer and the host's cancel action are switched on here and off
    // there. Host may be null.
    btCancel->setEnabled(true);
    if (RunWindows::Host) RunWindows::Host->SetCancelActionEnabled(true);
    FMemoTimer.start();
    RefreshMemo();
}

void TFCopyingStatus::FormHide() {
    FMemoTimer.stop();
    if (RunWindows::Host) RunWindows::Host->SetCancelActionEnabled(false);
}

void TFCopyingStatus::FormClose() {
    // Closing the window counts as a cancel; it also ends a pause, since the loop in btPauseClick
    // watches this value.
    CancelValue = -1;
    if (RunWindows::Host) RunWindows::Host->SetCancelActionEnabled(false);
}

bool TFCopyingStatus::FormCloseQuery() {
    // A hidden window closes without a question. A visible one refuses while shutdown runs are
    // going on and otherwise closes only if the user agrees to cancel.
    if (!isVisible()) return true;
    if (RunWindows::Host && RunWindows::Host->ShutdownRunsRunning()) return false;
    return CopyingStatus::ConfirmCancel();
}

void TFCopyingStatus::FormDeactivate() {
    // changeEvent calls this for every change of window state, so restoring the window gets here
    // too and must not send the program to the tray.
    if (IsMinimized() && RunWindows::Host) RunWindows::Host->HideToTray();
}

void TFCopyingStatus::btCancelClick() {
    bool cancel;
    // Three cases: a click while the window is shown modally counts as No, the skip caption counts
    // as Yes, and otherwise the user is asked.
    if (isModal() && isVisible()) {
        cancel = false;
    } else if (btCancel->text() == SkipCaption) {
        cancel = true;
    } else {
        // The question runs its own event loop, in which the run can end and free this window;
        // nothing of it may be touched before the check.
        QPointer<TFCopyingStatus> self(this);
        cancel = CopyingStatus::ConfirmCancel();
        if (!self) return;
    }
    // A No leaves the cancel value alone: a cancel that came meanwhile (the
    // close box while the question was open, or the run itself) stands.
    if (!cancel) return;
    // Set before the transfers are aborted, so that the cancel is already on record when they come
    // back with an error.
    CancelValue = -1;
    if (Profile) {
        // A hanging transfer ends promptly instead of at its time-out.
        if (Profile->LeftTraverser) Profile->LeftTraverser->Abort();
        if (Profile->RightTraverser) Profile->RightTraverser->Abort();
    }
}

void TFCopyingStatus::btPauseClick() {
    if (Paused != 0) {
        Paused = 0;
        setCaption(btPause, QStringLiteral("Pause"));
        return;
    }
    setCaption(btPause, QStringLiteral("Weiter"));
    Paused = -1;
    // The run stands still meanwhile: this loop runs inside one of its
    // message pumps. "Weiter" runs this handler again, nested, and clears
    // the flag; the window may be freed while the loop pumps.
    QPointer<TFCopyingStatus> self(this);
    // Short slices: a screen reader asks one question after the other, and
    // pumped every 100 ms the questions of one look at the window took
    // seconds.
    do {
        // The body runs at least once, so messages are pumped even if a cancel is already set.
        // Each round ends with the test below, and "Weiter" or a cancel takes effect within about
        // one slice after the pump returns.
        SyncMainFormBase::ProcessMessagesUnlessThreadMode();
        // PauseSleep is a member, so the check has to stand between the pump and the sleep.
        if (!self) return;
        PauseSleep(PauseSliceMs);
    } while (self && Paused != 0 && CancelValue == 0);
}

void TFCopyingStatus::btDatabaseModeOffClick() {
    if (!Profile) return;
    Profile->DatabaseSafe = false;
    // The host shows one profile at a time; it is redrawn only when that one has the name of the
    // running profile.
    if (RunWindows::Host && Profile->ProfileName.toUtf8() == RunWindows::Host->CurrentProfileName())
        RunWindows::Host->ReshowProfile(*Profile);
    // The switch works one way from this window: once off, the mode cannot be turned on again
    // here.
    btDatabaseModeOff->setEnabled(false);
}

void TFCopyingStatus::reject() {
    // QDialog's handling of a close event calls reject() itself. With FClosing set that call hides
    // the window; without the flag it would click Cancel and ask a second time.
    if (FClosing) return QDialog::reject();
    if (btCancel->isVisible() && btCancel->isEnabled()) btCancel->click();
}

void TFCopyingStatus::closeEvent(QCloseEvent* Event) {
    // Both the question and the base handler can end with the window deleted, hence the checks
    // after each.
    QPointer<TFCopyingStatus> self(this);
    const bool allowed = FormCloseQuery();
    if (!self) return;
    if (!allowed) {
        Event->ignore();
        return;
    }
    FormClose();
    // Holds only during the base call, so that a later Esc goes to the Cancel button again.
    FClosing = true;
    tKrForm::closeEvent(Event);
    if (self) FClosing = false;
}

void TFCopyingStatus::hideEvent(QHideEvent* Event) {
    // Minimising hides the window without it being hidden by the program.
    if (!Event->spontaneous()) FormHide();
    tKrForm::hideEvent(Event);
}

void TFCopyingStatus::changeEvent(QEvent* Event) {
    tKrForm::changeEvent(Event);
    if (Event->type() == QEvent::WindowStateChange) FormDeactivate();
}

namespace CopyingStatus {

namespace {
// Main thread only, like the window.
bool questionOpen = false;
} // namespace

TCopyingStatusAccess* Create(QWidget* Parent) {
    // The window belongs to the application, not to the main window: it
    // stays up while the main window hides in the tray. It goes with the
    // main window all the same.
    auto* window = new TFCopyingStatus(nullptr);
    // The window is also the context of the connection, so Qt drops the connection if the window
    // is freed first and the lambda cannot delete it twice.
    if (Parent) QObject::connect(Parent, &QObject::destroyed, window, [window] { delete window; });
    return window;
}

bool ConfirmCancel() {
    // A second request while the question is on screen is taken as agreement: the caller sets its
    // cancel value, and a No given to the first question does not take it back.
    if (questionOpen) return true;
    questionOpen = true;
    bool yes = false;
    // An exception counts as No. Were it let through, questionOpen would stay true and each later
    // call would answer yes unasked.
    try {
        // AskQuestion brings the program back from the tray first.
        yes = Krutils::AskQuestion("Soll der Vorgang abgebrochen werden?", false, false);
    } catch (...) {
        yes = false;
    }
    questionOpen = false;
    return yes;
}

} // namespace CopyingStatus
