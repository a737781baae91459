#pragma once
// The base of the program's own windows: it remembers where the user left
// each window and how large it was, and puts it back there when the window
// is created and shown again. Its windows are used by keyboard the same way
// (WindowAccess): a first focus on showing, Tab round the window, Enter on
// the focused button.
//
// The placement lives in the key store (section **REGISTRY**) under "Pos" +
// the placement key (the window's object name when the key is empty), as
// exactly 22 characters: left, top, width and height in 5 characters each
// and the window state in 2 (0 normal, 1 minimized, 2 maximized). A value of
// any other length is discarded and the window opens centred on the screen.
//
// Derived windows set the fields in their constructor; the stored value is
// read once, by DoCreate, which runs at the end of a derived constructor that
// calls it, or else before the first showing.
#include <QByteArray>
#include <QDialog>
#include <QPoint>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

class tKrForm : public QDialog {
    Q_OBJECT

public:
    // Name is the window's object name (the default placement key).
    explicit tKrForm(const QString& Name, QWidget* Owner = nullptr);
    ~tKrForm() override;

    // Load and apply the stored placement.
    bool RestorePlacement = true;
    // Store the placement when the window hides or closes.
    bool SavePlacementOnHide = true;
    // Also restore width and height.
    bool RestoreSize = true;
    // Restore the size even of a window with a dialog border.
    bool RestoreDialogSize = false;
    // Name part of the stored value; empty means the object name.
    QByteArray PlacementKey;
    // The stored placement as LoadPlacement read it (empty when discarded).
    QByteArray PlacementText;
    // LoadPlacement has run.
    bool PlacementLoaded = false;

    // A window with a dialog border keeps its designed size unless
    // RestoreDialogSize is on.
    void SetDialogBorder(bool On) { FDialogBorder = On; }
    bool DialogBorder() const { return FDialogBorder; }

    // The creation step: unless the placement was loaded already or
    // RestorePlacement is off, LoadPlacement with Apply. Runs once.
    void DoCreate();
    // Reads the stored value into PlacementText. With Apply, a value of
    // another length than 22 empties PlacementText and makes the window open
    // centred on the screen; a 22-character value makes it open where it was
    // designed, so that ApplyPlacement can move it.
    void LoadPlacement(bool Apply);
    // Applies PlacementText (nothing when it is empty).
    void ApplyPlacement();
    // Writes the current placement.
    void SavePlacement();
    bool IsMinimized() const;
    // The 22 characters of the current placement (longer when a number does
    // not fit its field).
    QByteArray PlacementValue() const;
    // "Pos" + the placement key.
    QByteArray PlacementName() const;

    void setVisible(bool Visible) override;

protected:
    // The window's own showing handler; runs after the stored placement was
    // applied (and before it, when RestorePlacement was off and the handler
    // switched it on).
    virtual void FormShow() {}
    void closeEvent(QCloseEvent* Event) override;
    // Centres the whole window, the frame a window manager adds included, on
    // the screen. That frame is known only once the window is on the screen,
    // so the first move the system reports centres it again; later moves are
    // the user's, and a stored placement applied after this one wins.
    void CentreOnScreen();
    void moveEvent(QMoveEvent* Event) override;

private:
    void centreFrame();
    bool FDialogBorder = false;
    bool FCreated = false;
    bool FCentreOnShow = false;
    bool FCentreWhenFramed = false;
    // Where the stored placement put the window: a Wayland compositor does
    // not let a window place itself, so that position is what gets stored
    // again there.
    std::optional<QPoint> FAppliedPos;
};

namespace KrForm {

// Creates a window or other object on demand and stores it in Ref.
template <class T, class... TArgs> void CreateForm(std::unique_ptr<T>& Ref, TArgs&&... Args) {
    Ref = std::make_unique<T>(std::forward<TArgs>(Args)...);
}

// Whether the windowing system ignores the positions windows give
// themselves (Wayland). Tests may pretend it does; nullopt goes back to the
// platform's answer.
bool WindowsCannotPlaceThemselves();
void SetCannotPlaceForTests(std::optional<bool> Value);

// A window's placement as stored: left, top, width and height in five
// characters each, the state (0 normal, 1 minimized, 2 maximized) in two.
// A minimized or maximized window gives the place it returns to; where
// windows cannot place themselves, AppliedPos (the stored place applied) is
// given instead of the position.
QByteArray PlacementValue(const QWidget& Window, std::optional<QPoint> AppliedPos = std::nullopt);
// Applies a stored placement (nothing for an empty text): a maximized one
// maximizes; otherwise the window moves there when the place lies on the
// desktop (the place it moved to is returned) and, with RestoreSize, takes
// the stored size.
std::optional<QPoint> ApplyPlacement(QWidget& Window, const QByteArray& Text, bool RestoreSize);

} // namespace KrForm
