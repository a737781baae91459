#pragma once
// The scheduler as both programs create it: it shows the scheduler's state,
// rebuilds the grid from the table, writes the table to the timer log and
// makes the profiles of the main form. This is the service program's side:
// every state goes to the clients of the service channel first, then to the
// form's texts below; the window's side comes with the window.
#include "app/SyncScheduler.h"

#include <QString>

class TTmxScheduler : public TdmScheduler {
public:
    explicit TTmxScheduler(QObject* Parent = nullptr);

    void NotifySchedulerState(bool Local, std::uint8_t State, const QByteArray& ProfileName,
                              const QByteArray& StatusText) override;
    void NotifySchedulerSensitiveState(bool ProfileRunning) override;
    // The row of the message's profile takes its status; the service's
    // clients get it as state 12.
    void NotifyParallelProgress(const SyncMultiCom::TMultiComMessage& Message) override;
    std::unique_ptr<tProfile> CreateNewProfile() override;
    void UpdateProfileList(TDateTime Time) override;

    // The grid from Rows.
    void UpdateGrid();
    // The grid as a text block in the timer log (when the log is on).
    void LogProfileList();

    // What the service's form shows: its status line and its scheduler
    // button.
    QString StatusLabel = QStringLiteral("Scheduler is inactive.");
    QString SchedulerButtonCaption = QStringLiteral("&Start Scheduler");
    bool SchedulerButtonEnabled = true;
    // Whether the program runs profiles in worker processes (the program
    // setting SeparateProcesses above 0).
    bool SeparateProcessesOn() const;
};
