#pragma once
// The service main form's side of its window (app/ServiceWindowLink.h):
// what the form shows, read from the form, its scheduler and its run
// threads, and the form's answers to the window's clicks. Made only when
// the program runs as an ordinary application and its window module was
// loaded; the system service has no window.
#include "app/ProfileGrid.h"
#include "app/ServiceWindowLink.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace ServiceMainForm {
class TFSyncMain;
}

namespace ServiceWindowHost {

// The run list as the status line names it: the names separated by commas,
// each one holding a blank, a comma or a double quote in double quotes (a
// double quote inside doubled).
QString CommaText(const QStringList& Names);

class TServiceWindowHost : public ServiceWindowLink::THost {
public:
    explicit TServiceWindowHost(ServiceMainForm::TFSyncMain& Form);
    ~TServiceWindowHost() override;

    // Opens the window through the loaded module; false (and no window)
    // without one.
    bool Open();
    // The window shown, minimised as "/M" asks: outside thread mode a
    // minimised worker keeps out of sight (it has no place in the task bar
    // either).
    void Show();
    // The run threads' grid rebuilt (thread mode, every tick).
    void UpdateThreadsGrid();

    ServiceWindowLink::TFormState State() const override;
    QAbstractItemModel* Grid() override;
    void SchedulerButtonClick() override;
    void QuitClick() override;
    void GridCellClick(int Col, int Row) override;
    bool CloseRequest() override;

    // The status line of a run list outside thread mode, set once when the
    // form is shown.
    QString RunStatus;
    // The run threads (thread mode).
    TProfileGrid ThreadsGrid;
    std::unique_ptr<ServiceWindowLink::TWindow> Window;

private:
    ServiceMainForm::TFSyncMain& form_;
};

} // namespace ServiceWindowHost
