#pragma once
// The service program's small window "Brindlewick Service": the status
// line, the scheduler's button, "Quit" and the grid, either the scheduler's
// profiles (without a run list) or the run threads of a thread-mode worker,
// whose last column stops a run. Everything it shows it reads from its host
// (app/ServiceWindowLink.h), at once after each of its own commands and
// otherwise four times a second; it keeps no state of the service itself.
#include "app/ServiceWindowLink.h"

#include <QPointer>
#include <QTimer>
#include <QMainWindow>

#include <memory>

class QAbstractItemModel;
class QLabel;
class QPushButton;
class QTableView;
class QVBoxLayout;

namespace ServiceWindow {

class TServiceWindow : public QMainWindow, public ServiceWindowLink::TWindow {
public:
    explicit TServiceWindow(ServiceWindowLink::THost& Host);
    ~TServiceWindow() override;

    void ShowForm(bool Minimized) override;
    void Refresh() override;

    // Milliseconds between two looks at the host.
    static constexpr int RefreshInterval = 250;

    QLabel* lbStatus;
    QLabel* Label1;
    QPushButton* btScheduler;
    QPushButton* Exit1;
    QTableView* grdProfiles;

    // The row the grid draws highlighted (grid rows from 1).
    int CurrentRow() const { return currentRow_; }

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    void cellClick(int Col, int Row);
    void sizeColumns();

    ServiceWindowLink::THost& host_;
    QTimer refreshTimer_;
    QVBoxLayout* layout_ = nullptr;
    QPointer<QAbstractItemModel> model_;
    bool threadsGrid_ = false;
    int currentRow_ = 0;
};

// The window of Host (the module's ServiceWindowLink::TOpenWindow).
std::unique_ptr<ServiceWindowLink::TWindow> Open(ServiceWindowLink::THost& Host);

} // namespace ServiceWindow
