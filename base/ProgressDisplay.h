#pragma once
// What the file routines need of the shared progress window and of a
// progress bar. The UI kit installs the window version; until then (the
// service, worker threads, tests) nothing is shown and nothing is cancelled.
#include <QString>

namespace ProgressDisplay {

// A progress bar control handed to a routine by its caller.
class tProgressBar {
public:
    virtual ~tProgressBar() = default;
    virtual void SetVisible(bool Visible) = 0;
    virtual void SetMax(int Max) = 0;
    virtual void SetPosition(int Position) = 0;
};

class tProgressWindow {
public:
    virtual ~tProgressWindow() = default;
    // The progress display is on (neither thread mode nor silent), the
    // window exists and is visible.
    virtual bool Showing() { return false; }
    virtual bool CancelPressed() { return false; }
    virtual void SetTextLine(const QString& Text) { (void)Text; }
};

// nullptr restores the headless default. The window must outlive its use.
void SetProgressWindow(tProgressWindow* Window);
tProgressWindow& ProgressWindow();

} // namespace ProgressDisplay
