#pragma once
// The service program's window and the service between them. The window
// lives in a module of its own (ui/main/ServiceWindow.h) that the service
// program loads only when it runs as an ordinary application on a display,
// so the service never links the windows and the window never includes the
// service: both meet here. The window reads what it shows from THost and
// hands its clicks back; the service tells it nothing else, the window asks
// again at its own pace.
#include <QString>

#include <memory>

class QAbstractItemModel;

namespace ServiceWindowLink {

// What the form shows at one moment.
struct TFormState {
    // The window's title.
    QString Caption;
    // The status line (lbStatus) and the line below it (Label1).
    QString Status, Info;
    // The scheduler's button: shown only without a run list.
    bool SchedulerButtonVisible = false;
    bool SchedulerButtonEnabled = true;
    QString SchedulerButtonCaption;
    // "Quit": off while a listed profile runs, or while run threads remain.
    bool QuitEnabled = true;
    // The grid, and which one it is: the scheduler's profiles, or the run
    // threads of a thread-mode worker.
    bool GridVisible = false;
    bool ThreadsGrid = false;
    // The grid row drawn highlighted (grid rows count from 1; 0 for none).
    int CurrentRow = 0;
    // The form has closed: the window goes too.
    bool Closed = false;
};

// The service's side.
class THost {
public:
    virtual ~THost() = default;
    virtual TFormState State() const = 0;
    // The grid's texts, row 0 of the store as the header (null for none).
    // Cell texts follow the profile grid's rules: the character 1 splits
    // two lines, "[b]" begins a link; the model's raw-text role gives them.
    virtual QAbstractItemModel* Grid() = 0;
    virtual void SchedulerButtonClick() = 0;
    virtual void QuitClick() = 0;
    // A click on a cell (grid rows from 1): the link of the last column
    // stops that row's profile.
    virtual void GridCellClick(int Col, int Row) = 0;
    // The window's close box: true when the form has closed.
    virtual bool CloseRequest() = 0;
};

// The window's side.
class TWindow {
public:
    virtual ~TWindow() = default;
    // Shows the form, minimised as the "/M" switch asks.
    virtual void ShowForm(bool Minimized) = 0;
    // Reads the host's state now (the window also does so by itself).
    virtual void Refresh() = 0;
};

using TOpenWindow = std::unique_ptr<TWindow> (*)(THost& Host);

// Set by the program when its window module is loaded; null without one.
extern TOpenWindow OpenWindow;

} // namespace ServiceWindowLink
