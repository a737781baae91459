#include "ui/widgets/WidgetsBackend.h"

#include "base/KrGenericTextConsts.h"
#include "kit/Choice.h"
#include "kit/Decision.h"
#include "kit/InfoChoice.h"
#include "kit/Progress.h"
#include "ui/widgets/ChoiceWindows.h"
#include "ui/widgets/DecisionWindow.h"
#include "ui/widgets/GetInput.h"
#include "ui/widgets/KrButton.h"
#include "ui/widgets/ListProgressWindow.h"
#include "ui/widgets/ProgressWindow.h"
#include "ui/widgets/ScreenMetrics.h"
#include "ui/widgets/ZbmImageFormat.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

// A window of the program as the progress object sees it; a window that is
// gone reads as hidden and disabled.
class WidgetRef : public KitBackend::tFormRef {
public:
    explicit WidgetRef(QWidget* W) : widget_(W) {}
    bool Visible() const override { return widget_ && widget_->isVisible(); }
    bool Enabled() const override { return widget_ && widget_->isEnabled(); }
    void SetEnabled(bool Enabled) override {
        if (widget_) widget_->setEnabled(Enabled);
    }

private:
    QPointer<QWidget> widget_;
};

QString withoutAccelerators(QString Text) {
    Text.remove(u'&');
    return Text;
}

// Clicks the scripted captions in Window, one after the other.
void clickScripted(QDialog& Window, const QStringList& Captions) {
    for (const QString& caption : Captions) {
        for (QAbstractButton* b : Window.findChildren<QAbstractButton*>()) {
            if (b->isVisible() && b->isEnabled() && withoutAccelerators(b->text()) == caption) {
                b->click();
                break;
            }
        }
        if (!Window.isVisible()) return;
    }
}

} // namespace

bool tWidgetsBackend::ApplicationTerminating() const {
    return terminating_ || QCoreApplication::closingDown();
}

QRect tWidgetsBackend::MainWindowFrame() const {
    if (mainWindow_ && mainWindow_->isVisible()) return mainWindow_->frameGeometry();
    return ScreenMetrics::AvailableArea();
}

std::unique_ptr<KitBackend::tProgressView> tWidgetsBackend::CreateProgressView(TFProgress& Progress) {
    return std::make_unique<tProgressWindowView>(Progress);
}

std::unique_ptr<KitBackend::tProgressView> tWidgetsBackend::CreateListProgressView(TFListProgress& Progress) {
    return ListProgressWindow::Create(Progress);
}

KitBackend::FormRef tWidgetsBackend::ActiveForm() {
    QWidget* active = QApplication::activeModalWidget();
    if (!active) active = QApplication::activeWindow();
    if (!active) return nullptr;
    return std::make_shared<WidgetRef>(active);
}

namespace {

// The modal windows live on their caller's stack but belong to the window
// that was active when they opened. When that window is deleted later
// (a run's status window once the run is over) while the modal one still
// runs, Qt would delete the modal window with it, under its own exec().
// Its owners' deletion therefore waits until the modal window has ended.
class HoldOwnersDeletion : public QObject {
public:
    explicit HoldOwnersDeletion(QWidget& Window) {
        for (QWidget* owner = Window.parentWidget(); owner; owner = owner->parentWidget()) {
            owners_.append(owner);
            owner->installEventFilter(this);
        }
    }
    ~HoldOwnersDeletion() override {
        for (const QPointer<QWidget>& owner : owners_)
            if (owner) owner->removeEventFilter(this);
        for (const QPointer<QWidget>& owner : held_)
            if (owner) owner->deleteLater();
    }
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() != QEvent::DeferredDelete) return false;
        for (const QPointer<QWidget>& owner : owners_)
            if (owner == Watched) {
                held_.append(owner);
                return true;
            }
        return false;
    }

private:
    QList<QPointer<QWidget>> owners_, held_;
};

} // namespace

int tWidgetsBackend::RunModal(QDialog& Window) {
    const HoldOwnersDeletion hold(Window);
    const QStringList clicks = WidgetsBackend::ScriptedClicks();
    if (!clicks.isEmpty()) {
        QPointer<QDialog> w(&Window);
        QTimer::singleShot(0, &Window, [w, clicks] {
            if (w) clickScripted(*w, clicks);
        });
    }
    return Window.exec();
}

namespace {

constexpr QChar ZeroWidthSpace(0x200B);

// A box wraps its text only between words: a long path or address would
// make it wider than the screen. Such runs get invisible break
// opportunities after each "/" and backslash and every 40 characters without
// one; shorter texts stay exactly as given.
QString withBreakOpportunities(const QString& Text) {
    constexpr int LongRun = 40;
    QString out;
    out.reserve(Text.size() + Text.size() / 8);
    int run = 0, longest = 0;
    for (const QChar c : Text) {
        run = c.isSpace() ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    if (longest <= LongRun) return Text;
    run = 0;
    for (const QChar c : Text) {
        out += c;
        if (c.isSpace()) {
            run = 0;
            continue;
        }
        if (c == u'/' || c == u'\\' || ++run >= LongRun) {
            out += ZeroWidthSpace;
            run = 0;
        }
    }
    return out;
}

// The plain box: Yes/No(/Cancel) or OK, owned by the active window.
int showBox(const QString& Text, const QString& Caption, Krutils::TBoxKind Kind, bool DefaultYes,
            QMessageBox::Icon Icon) {
    const QString shown = withBreakOpportunities(Text);
    QMessageBox box(Icon, Caption, shown, QMessageBox::NoButton, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setAccessibleName(Caption);
    // A screen reader reads the text as given.
    if (shown != Text)
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            label->setAccessibleName(Text);
    if (Kind == Krutils::TBoxKind::Warning || Kind == Krutils::TBoxKind::Information) {
        QPushButton* ok = box.addButton(KrGenericTextConsts::txtOK(), QMessageBox::AcceptRole);
        ok->setAccessibleName(TKrButton::PlainCaption(ok->text()));
        box.setDefaultButton(ok);
        box.setEscapeButton(ok);
        tWidgetsBackend::RunModal(box);
        return 1;
    }
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    QPushButton* yes = box.addButton(KrGenericTextConsts::txtButtonYes(), QMessageBox::YesRole);
    QPushButton* no = box.addButton(KrGenericTextConsts::txtButtonNo(), QMessageBox::NoRole);
    QPushButton* cancel = nullptr;
    if (Kind == Krutils::TBoxKind::YesNoCancel)
        cancel = box.addButton(KrGenericTextConsts::txtButtonCancel(), QMessageBox::RejectRole);
    for (QPushButton* b : {yes, no, cancel})
        if (b) b->setAccessibleName(TKrButton::PlainCaption(b->text()));
    box.setDefaultButton(DefaultYes ? yes : no);
    // Esc: Cancel when offered, else No.
    box.setEscapeButton(cancel ? cancel : no);
    tWidgetsBackend::RunModal(box);
    QAbstractButton* clicked = box.clickedButton();
    if (clicked == yes) return 1;
    if (cancel && clicked == cancel) return -1;
    return 0;
}

} // namespace

int tWidgetsBackend::QuestionBox(const QString& Text, const QString& Caption, bool WithCancel,
                                 bool DefaultYes, bool QuestionIcon) {
    return showBox(Text, Caption, WithCancel ? Krutils::TBoxKind::YesNoCancel : Krutils::TBoxKind::YesNo,
                   DefaultYes, QuestionIcon ? QMessageBox::Question : QMessageBox::NoIcon);
}

void tWidgetsBackend::RunDecision(TFDecision& Dialog) {
    tDecisionWindow window(Dialog);
    RunModal(window);
}

bool tWidgetsBackend::RunChoice(TFChoice& Dialog) {
    tChoiceWindow window(Dialog);
    return RunModal(window) == QDialog::Accepted;
}

bool tWidgetsBackend::RunInfoChoice(TFInfoChoice& Dialog) {
    tInfoChoiceWindow window(Dialog);
    return RunModal(window) == QDialog::Accepted;
}

namespace WidgetsBackend {

tWidgetsBackend& Instance() {
    static tWidgetsBackend backend;
    return backend;
}

int MessageBox(const QString& Text, const QString& Caption, Krutils::TBoxKind Kind) {
    // The base library's questions take Yes as their default button.
    const QMessageBox::Icon icon = Kind == Krutils::TBoxKind::Warning       ? QMessageBox::Warning
                                   : Kind == Krutils::TBoxKind::Information ? QMessageBox::Information
                                                                            : QMessageBox::Question;
    return showBox(Text, Caption, Kind, true, icon);
}

namespace {

// Before every box: a minimized window of the program comes back to the
// front, so that the box is not hidden behind other programs.
void bringProgramToFront() {
    QWidget* w = QApplication::activeWindow();
    if (!w) return;
    if (w->isMinimized()) w->showNormal();
    w->raise();
}

} // namespace

// The shared progress window while it shows; the text prompt keeps clear of
// it.
QWidget* visibleProgressWindow() {
    const TFProgress* shared = Progress::FProgress;
    if (!shared || !shared->Visible()) return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* pw = qobject_cast<tProgressWindow*>(w); pw && &pw->Progress() == shared && pw->isVisible())
            return pw;
    return nullptr;
}

void InstallWindows() {
    KitBackend::Install(&Instance());
    Krutils::MessageBoxHook = &MessageBox;
    Krutils::OnBeforeMessageBox = &bringProgramToFront;
    GetInput::ProgressWindow = &visibleProgressWindow;
    GetInput::InstallInputHook();
    ZbmImageFormat::Register();
}

void UninstallWindows() {
    GetInput::ProgressWindow = nullptr;
    Krutils::InputDialogHook = nullptr;
    Krutils::MessageBoxHook = nullptr;
    Krutils::OnBeforeMessageBox = nullptr;
    KitBackend::Install(nullptr);
}

QStringList ScriptedClicks() {
    if (qEnvironmentVariableIsEmpty("TALLOWMERE_HOME")) return {};
    const QString value = qEnvironmentVariable("TMX_TEST_CLICKS");
    return value.isEmpty() ? QStringList() : value.split(u'|', Qt::SkipEmptyParts);
}

} // namespace WidgetsBackend
