/*
 * Keeps a window's position, size and state as one fixed-width text, stored under a name of its
 * own. setVisible() sets the order: DoCreate() loads the text once, a text of the wrong length
 * leads to centring, ApplyPlacement() moves and sizes the window, and FormShow() runs after that;
 * hiding and closing save. FAppliedPos holds the last restored position for platforms where a
 * window cannot place itself. FCentreWhenFramed carries a centring over until the window manager
 * has framed the window.
 */
#include "ui/widgets/KrForm.h"

#include "base/Basics.h"
#include "base/KrutilsSettings.h"
#include "base/SysUtilsW.h"
#include "ui/widgets/ScreenMetrics.h"
#include "ui/widgets/WindowAccess.h"

#include <QCloseEvent>
#include <QMoveEvent>
#include <QGuiApplication>
#include <QScreen>

#include <exception>

namespace KrForm {
namespace {
std::optional<bool> cannotPlaceOverride;
} // namespace

bool WindowsCannotPlaceThemselves() {
    if (cannotPlaceOverride) return *cannotPlaceOverride;
    // The prefix test also covers variants such as "wayland-egl".
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void SetCannotPlaceForTests(std::optional<bool> Value) {
    cannotPlaceOverride = Value;
}

} // namespace KrForm

namespace {

// Four numbers of 5 characters (left, top, width, height) and a state of 2: 4 × 5 + 2 = 22. The
// columns read in ApplyPlacement() and the widths written in PlacementValue() must agree with it.
constexpr int PlacementLength = 22;

// The virtual desktop over all monitors.
QRect desktopArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualGeometry() : QRect(0, 0, 1024, 768);
}

// Characters From..To (1-based, inclusive) of Text, trimmed, as a number;
// Fallback for text that is not one.
int field(const QByteArray& Text, int From, int To, int Fallback) {
    bool ok = false;
    const int value = Basics::TrimShort(Text.mid(From - 1, To - From + 1)).toInt(&ok);
    return ok ? value : Fallback;
}

} // namespace

namespace KrForm {

// Returns the position only if the window was moved to it. Unreadable numbers fall back to the
// window's present values, and a stored state of 1 (minimized) is restored like a normal window.
std::optional<QPoint> ApplyPlacement(QWidget& Window, const QByteArray& Text, bool RestoreSize) {
    if (Text.isEmpty()) return std::nullopt;
    const int state = field(Text, 21, 22, 0);
    if (state == 2) {
        // A hidden window takes the state with it when it shows; the
        // designed geometry stays underneath.
        Window.setWindowState((Window.windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        return std::nullopt;
    }
    const int left = field(Text, 1, 5, Window.x());
    const int top = field(Text, 6, 10, Window.y());
    const QRect desktop = desktopArea();
    std::optional<QPoint> moved;
    // A little overhang to the left and above is accepted: with the desktop starting at 0, a left
    // of -20 still counts and -21 does not. A rejected position leaves the window where it is, but
    // the size below is still applied.
    if (left < desktop.width() && top < desktop.height() && left >= desktop.left() - 20 &&
        top >= desktop.top() - 20) {
        Window.move(left, top);
        moved = QPoint(left, top);
    }
    if (RestoreSize) Window.resize(field(Text, 11, 15, Window.width()), field(Text, 16, 20, Window.height()));
    return moved;
}

QByteArray PlacementValue(const QWidget& Window, std::optional<QPoint> AppliedPos) {
    const Qt::WindowStates states = Window.windowState();
    const int state = (states & Qt::WindowMinimized) ? 1 : (states & Qt::WindowMaximized) ? 2 : 0;
    // A minimized or maximized window stores the place it returns to.
    QRect frame(Window.pos(), Window.size());
    // normalGeometry() excludes the frame while pos() includes it, so the frame's offset is taken
    // off. With pos() at 100,100 and geometry() at 104,130, that is 4 and 30.
    if (state != 0 && Window.normalGeometry().isValid())
        frame = QRect(Window.normalGeometry().topLeft() - (Window.geometry().topLeft() - Window.pos()),
                      Window.normalGeometry().size());
    QPoint at = frame.topLeft();
    // Where the window cannot know its place, the restored position is written back unchanged
    // instead of overwriting it with a meaningless one.
    if (AppliedPos && WindowsCannotPlaceThemselves()) at = *AppliedPos;
    using SysUtilsW::IntToStrWidth;
    return IntToStrWidth(at.x(), 5) + IntToStrWidth(at.y(), 5) + IntToStrWidth(frame.width(), 5) +
           IntToStrWidth(frame.height(), 5) + IntToStrWidth(state, 2);
}

} // namespace KrForm

tKrForm::tKrForm(const QString& Name, QWidget* Owner) : QDialog(Owner) {
    setObjectName(Name);
    WindowAccess::Install(*this);
}

tKrForm::~tKrForm() = default;

// The object name serves as the key unless PlacementKey is set: a form named "Main" is stored
// under "PosMain". Renaming a form therefore loses its stored placement.
QByteArray tKrForm::PlacementName() const {
    return "Pos" + (PlacementKey.isEmpty() ? objectName().toUtf8() : PlacementKey);
}

// Runs its work once, at the first show; a placement already loaded by then is not read again.
void tKrForm::DoCreate() {
    if (FCreated) return;
    FCreated = true;
    if (!PlacementLoaded && RestorePlacement) LoadPlacement(true);
}

void tKrForm::LoadPlacement(bool Apply) {
    QByteArray value;
    Krutils::ReadSetting(PlacementName(), Krutils::RegistrySection, value);
    PlacementText = value;
    if (Apply) {
        // A text of any other length is dropped as a whole, and the emptied text makes
        // ApplyPlacement() do nothing, so the centring stands. With Apply false the text is kept
        // unchecked.
        FCentreOnShow = PlacementText.size() != PlacementLength;
        if (FCentreOnShow) PlacementText.clear();
    }
    PlacementLoaded = true;
}

void tKrForm::ApplyPlacement() {
    if (auto at = KrForm::ApplyPlacement(*this, PlacementText,
                                         RestoreSize && (!FDialogBorder || RestoreDialogSize))) {
        FAppliedPos = at;
        // A restored position replaces a pending centring, which would otherwise move the window
        // again once it is framed.
        FCentreWhenFramed = false;
    }
}

void tKrForm::centreFrame() {
    // move() places the frame; before a window manager framed the window its
    // frame is the window itself.
    const QSize frame = frameGeometry().size() - geometry().size() + size();
    const QRect area = ScreenMetrics::AvailableArea();
    // Half of the free space goes to each side: in an area 1920 wide, a frame of 400 starts 760
    // from the left edge.
    move(area.left() + (area.width() - frame.width()) / 2, area.top() + (area.height() - frame.height()) / 2);
}

void tKrForm::CentreOnScreen() {
    centreFrame();
    FCentreWhenFramed = true;
}

void tKrForm::moveEvent(QMoveEvent* Event) {
    QDialog::moveEvent(Event);
    // Only moves reported by the window system count here, as they can tell that the frame has
    // been added.
    if (!Event->spontaneous() || !FCentreWhenFramed) return;
    // Cleared before centring again, so that the move this causes does not start another round.
    FCentreWhenFramed = false;
    if (frameGeometry().size() != size()) centreFrame();
}

bool tKrForm::IsMinimized() const {
    return windowState() & Qt::WindowMinimized;
}

QByteArray tKrForm::PlacementValue() const {
    return KrForm::PlacementValue(*this, FAppliedPos);
}

void tKrForm::SavePlacement() {
    // A lost placement costs the user a drag, never an error box.
    try {
        Krutils::WriteSetting(PlacementName(), PlacementValue(), Krutils::RegistrySection, true, false, 1);
    } catch (const std::exception&) {
    }
}

void tKrForm::setVisible(bool Visible) {
    if (Visible && !isVisible()) {
        DoCreate();
        if (FCentreOnShow) {
            FCentreOnShow = false;
            CentreOnScreen();
        }
        const bool restoreBefore = RestorePlacement;
        // Before FormShow(), so that the handler finds the restored geometry and may still change
        // it.
        if (restoreBefore) ApplyPlacement();
        FormShow();
        // Covers a handler that turns RestorePlacement on itself. DoCreate() may have loaded
        // nothing in that case, and an empty text changes nothing.
        if (!restoreBefore && RestorePlacement) ApplyPlacement();
    } else if (!Visible && isVisible() && SavePlacementOnHide) {
        SavePlacement();
    }
    // Taken before the base call, after which isVisible() no longer tells a fresh show from a
    // repeated one.
    const bool showing = Visible && !isVisible();
    QDialog::setVisible(Visible);
    // Where the showing handler chose no control, the keyboard starts at the
    // first one.
    if (showing && isVisible()) WindowAccess::FocusFirst(*this);
}

void tKrForm::closeEvent(QCloseEvent* Event) {
    // Saved before the base class handles the close, while the window is still on screen.
    if (isVisible() && SavePlacementOnHide) SavePlacement();
    QDialog::closeEvent(Event);
}
