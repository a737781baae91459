/*
 * Connects the service's main form with its window in both directions. The window asks State() and
 * Grid() for what to show, and both choose by the same test: a run list with or without thread
 * mode, or else the scheduler. Clicks come back through the other overrides, which check the
 * form's current state before they act on the scheduler, a run thread or the form. ShowWindow()
 * makes the host and hands it to the form only once a window has opened.
 */
#include "service/ServiceWindowHost.h"

#include "app/SyncThread.h"
#include "service/ServiceMainForm.h"
#include "service/ServiceSchedulerMode.h"
#include "service/TmxServiceUnit.h"

namespace ServiceWindowHost {

QString CommaText(const QStringList& Names) {
    QStringList parts;
    for (QString name : Names) {
        // The loop works on a copy of each name, so the caller's list keeps its own. The names
        // Docs, My Files and A"B give Docs,"My Files","A""B".
        if (name.contains(QLatin1Char(' ')) || name.contains(QLatin1Char(',')) || name.contains(QLatin1Char('"')))
            name = QLatin1Char('"') + name.replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
        parts << name;
    }
    return parts.join(QLatin1Char(','));
}

TServiceWindowHost::TServiceWindowHost(ServiceMainForm::TFSyncMain& Form) : form_(Form) {
    const char* titles[] = {"Profile", "Started At", "Status", "Progress", "Control"};
    // The titles and the cells in UpdateThreadsGrid() are read by index up to ColumnCount, so both
    // arrays need that many entries in the same order. GridCellClick() relies on the profile
    // standing first and the control last.
    for (int col = 0; col < TProfileGrid::ColumnCount; ++col)
        ThreadsGrid.SetCell(col, 0, titles[col]);
}

TServiceWindowHost::~TServiceWindowHost() {
    // The window reads this host until it goes.
    Window.reset();
}

bool TServiceWindowHost::Open() {
    // OpenWindow is empty when no window module has set it; a window that is already open is kept.
    if (!Window && ServiceWindowLink::OpenWindow) Window = ServiceWindowLink::OpenWindow(*this);
    return Window != nullptr;
}

void TServiceWindowHost::Show() {
    if (!Window) return;
    if (form_.MinimizeAtStart && !form_.ThreadMode) {
        Window->Refresh();
        return;
    }
    Window->ShowForm(form_.MinimizeAtStart);
}

void TServiceWindowHost::UpdateThreadsGrid() {
    const QList<SyncThread::TThreadRow> rows = SyncThread::ThreadRows();
    // Only what changed: the grid keeps the keyboard's place between ticks.
    ThreadsGrid.SetRowCount(int(rows.size()) + 1);
    // Row 0 holds the titles, so run i stands in row i + 1: three runs make four rows.
    for (int i = 0; i < rows.size(); ++i) {
        const SyncThread::TThreadRow& r = rows[i];
        const QString cells[] = {r.Profile, r.StartedAt, r.Status, r.Progress, r.Control};
        for (int col = 0; col < TProfileGrid::ColumnCount; ++col) {
            const QByteArray text = cells[col].toUtf8();
            if (ThreadsGrid.Cell(col, i + 1) != text) ThreadsGrid.SetCell(col, i + 1, text);
        }
    }
    // Refreshed even when no cell changed, since State() also carries values from outside the
    // grid, such as QuitEnabled.
    if (Window) Window->Refresh();
}

ServiceWindowLink::TFormState TServiceWindowHost::State() const {
    ServiceWindowLink::TFormState s;
    s.Caption = form_.Caption;
    s.QuitEnabled = form_.Exit1Enabled;
    s.Closed = form_.HasBeenClosed;
    if (form_.RunListGiven) {
        s.Status = form_.ThreadMode ? QString() : RunStatus;
        s.GridVisible = form_.ThreadMode;
        s.ThreadsGrid = form_.ThreadMode;
        return s;
    }
    if (const ServiceSchedulerMode::TSchedulerMode* mode = form_.SchedulerMode.get()) {
        s.Status = mode->StatusLabel();
        s.SchedulerButtonVisible = true;
        s.SchedulerButtonCaption = mode->Scheduler.SchedulerButtonCaption;
        s.SchedulerButtonEnabled = mode->Scheduler.SchedulerButtonEnabled;
        s.GridVisible = true;
        s.CurrentRow = mode->Grid.CurrentRow;
    }
    return s;
}

QAbstractItemModel* TServiceWindowHost::Grid() {
    // The pointer stays owned by this host or by the form's scheduler mode, so the window must go
    // before either of them does.
    if (form_.RunListGiven) return form_.ThreadMode ? &ThreadsGrid : nullptr;
    if (form_.SchedulerMode) return &form_.SchedulerMode->Grid;
    return nullptr;
}

void TServiceWindowHost::SchedulerButtonClick() {
    ServiceSchedulerMode::TSchedulerMode* mode = form_.SchedulerMode.get();
    // The scheduler's own flag decides at the moment of the click, whatever the window still
    // shows.
    if (!mode || !mode->Scheduler.SchedulerButtonEnabled) return;
    if (mode->Scheduler.SchedulerActive)
        mode->Scheduler.StopScheduler(QByteArray());
    else
        mode->Scheduler.StartScheduler();
}

void TServiceWindowHost::QuitClick() {
    if (form_.Exit1Enabled) form_.Exit1Click();
}

void TServiceWindowHost::GridCellClick(int Col, int Row) {
    // Only the control column's link stops a run.
    if (Col != TProfileGrid::ColumnCount - 1 || Row < 1) return;
    if (form_.RunListGiven) {
        // An empty control cell offers no link, so a click there stops nothing.
        if (!form_.ThreadMode || ThreadsGrid.Cell(Col, Row).isEmpty()) return;
        SyncThread::CancelProfileThread(ThreadsGrid.Cell(0, Row));
        return;
    }
    ServiceSchedulerMode::TSchedulerMode* mode = form_.SchedulerMode.get();
    if (!mode || mode->Grid.Cell(Col, Row).isEmpty()) return;
    // The grid counts its title row and the scheduler does not: a click in grid row 3 stops the
    // scheduler's row 2.
    mode->Scheduler.StopProfile(Row - 1);
}

bool TServiceWindowHost::CloseRequest() {
    form_.Close();
    // Close() may refuse, for instance while run threads remain, so the answer comes from the flag
    // and not from the call having been made.
    return form_.HasBeenClosed;
}

} // namespace ServiceWindowHost

namespace ServiceMainForm {

void TFSyncMain::ShowWindow() {
    // The system service has no window, nor a program without the module.
    if (TmxServiceUnit::ServiceMode.load() || Window) return;
    auto host = std::make_unique<ServiceWindowHost::TServiceWindowHost>(*this);
    // On failure the local host is destroyed and the form's Window stays empty, which its other
    // methods test for.
    if (!host->Open()) return;
    // Taken while the list is still whole, since StartupTimerTimer() removes each name as its run
    // starts.
    if (RunListGiven && !ThreadMode && !RunList.isEmpty())
        host->RunStatus = QStringLiteral("Running ") + ServiceWindowHost::CommaText(RunList);
    Window = std::move(host);
    // Fills the grid before the window appears, so that it does not wait for the first tick.
    if (RunListGiven && ThreadMode) Window->UpdateThreadsGrid();
    Window->Show();
}

} // namespace ServiceMainForm
