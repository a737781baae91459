/*
 * Turns scheduler state changes into what a user sees. With a View they go straight to the window;
 * without one they are sent to the service's clients when ServiceHosted is set, then kept in the
 * label and button fields. Worker messages enter through NotifyParallelProgress, which passes them
 * to Workers and may raise an error state once a run has completed. UpdateGrid fills the grid from
 * Rows, while LogProfileList reads the grid's cells and not Rows, so the log shows the grid as
 * last filled.
 */
#include "app/TmxScheduler.h"

#include "app/ProfileGrid.h"
#include "app/SyncCommunication.h"
#include "app/SyncMultiCom.h"
#include "app/TmxMainFormCommon.h"
#include "app/TmxProfile.h"
#include "base/KrutilsDates.h"
#include "base/KrutilsSettings.h"
#include "base/SysUtilsW.h"
#include "platform/FileNames.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/SyncProfileBaseClassTime.h"

using namespace ServicePipeRecords;

TTmxScheduler::TTmxScheduler(QObject* Parent) : TdmScheduler(Parent) {}

bool TTmxScheduler::SeparateProcessesOn() const {
    return MainForm && MainForm->SeparateProcesses > 0;
}

void TTmxScheduler::NotifySchedulerState(bool Local, std::uint8_t State, const QByteArray& ProfileName,
                                         const QByteArray& StatusText) {
    if (View) {
        View->ShowSchedulerState(Local, State, ProfileName, StatusText);
        return;
    }
    // The clients get the text with its line breaks; only the label below is flattened to one
    // line.
    if (ServiceHosted) SyncCommunication::SendServiceStatus(State, ProfileName, StatusText);
    // Error and worker status texts go to the clients but leave the label alone, as does the end
    // of a run when separate processes are on.
    const bool textShown = !StatusText.isEmpty() && State != StateError && State != StateWorkerStatus &&
                           !(SeparateProcessesOn() && State == StateRunFinished);
    if (textShown)
        StatusLabel = QString::fromUtf8(StatusText).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    switch (State) {
    case StateStopped:
        SchedulerButtonCaption = QStringLiteral("Timer an");
        SchedulerButtonEnabled = true;
        if (StatusText.isEmpty()) StatusLabel = QStringLiteral("Timer ist aus.");
        break;
    // Both states lock the button; it stays locked until a later notification enables it.
    case StateStopping:
    case StateStoppedByCommand:
        if (StatusText.isEmpty()) StatusLabel = QStringLiteral("Timer ist aus.");
        SchedulerButtonEnabled = false;
        break;
    case StateStarted:
        SchedulerButtonCaption = QStringLiteral("Timer aus");
        SchedulerButtonEnabled = true;
        if (StatusText.isEmpty()) StatusLabel = QStringLiteral("Timer läuft.");
        break;
    case StateRunning:
        SchedulerButtonCaption = QStringLiteral("Timer aus");
        // A text is already in the label by now. A profile name alone locks the button for the
        // run, and with neither the timer is merely idle.
        if (!StatusText.isEmpty()) {
            SchedulerButtonEnabled = true;
        } else if (!ProfileName.isEmpty()) {
            StatusLabel = QStringLiteral("Profil wird ausgeführt: ") + QString::fromUtf8(ProfileName);
            SchedulerButtonEnabled = false;
        } else {
            StatusLabel = QStringLiteral("Timer läuft.");
            SchedulerButtonEnabled = true;
        }
        break;
    case StateTableReceived:
        UpdateGrid();
        break;
    default:
        break;
    }
}

void TTmxScheduler::NotifySchedulerSensitiveState(bool ProfileRunning) {
    // The button is locked only while a profile runs with the scheduler inactive; an active
    // scheduler can be switched off during a run.
    SchedulerButtonEnabled = !ProfileRunning || SchedulerActive;
    if (View) View->SetSchedulerButtonEnabled(SchedulerButtonEnabled);
}

void TTmxScheduler::NotifyParallelProgress(const SyncMultiCom::TMultiComMessage& Message) {
    if (View) View->ShowWorkerStatus(Message.ProfileName, Message.StatusText);
    // The row, the relay to the service's clients and the child table.
    Workers->NotifyParallelProgress(Message);
    // A worker's run that could not take its profile's account ends with
    // the reason in its result: the service's clients learn it as they do
    // of a run here. The message holds only the start of the result; the
    // stored result, which the worker wrote before it said it had finished,
    // holds all of it.
    if (!ServiceHosted || !Message.Completed) return;
    QByteArray result;
    Krutils::ReadSetting(
        "rep_" + Krutils::EscapeIniValue(platform::encodeFileName(QString::fromUtf8(Message.ProfileName))),
        "Reports", result);
    // Must match the start of the stored result byte for byte. The clients get only what follows
    // it, so a result ending in "Benutzer X: reason" is sent as "X: reason".
    static const QByteArray failed = "Fehler beim Anmelden als Benutzer ";
    if (result.startsWith(failed))
        NotifySchedulerState(true, StateError, QByteArray(), result.mid(failed.size()));
}

std::unique_ptr<tProfile> TTmxScheduler::CreateNewProfile() {
    return std::make_unique<tProfile>(MainForm);
}

void TTmxScheduler::UpdateProfileList(TDateTime Time) {
    // The window keeps the profile it shows selected; the service has no
    // selector.
    if (MainForm)
        MainForm->RefreshProfileList(View ? View->ShownProfileName() : QByteArray(), true, true, Time, false);
    if (SyncProfileBaseClass::TimerLogOpen()) LogProfileList();
}

void TTmxScheduler::UpdateGrid() {
    if (!Grid) return;
    Grid->Setup();
    Grid->SetRowCount(int(Rows.size()) + 1);
    const char sep = '\x01';
    for (int i = 0; i < Rows.size(); ++i) {
        const TSchedProfileRecord& r = Rows[i];
        // Row 0 is the header, so Rows[0] goes to grid row 1.
        const int row = i + 1;
        if (!(r.NextRun > 0))
            Grid->SetCell(0, row, "(to be updated)");
        else if (r.NextRun == NetworkWaitMarker)
            Grid->SetCell(0, row, "Warte auf Netzwerk");
        else
            Grid->SetCell(0, row,
                          Krutils::FormatShortDate(r.NextRun).toUtf8() + sep +
                              SyncProfileBaseClass::longTimeText(r.NextRun).toUtf8());
        Grid->SetCell(1, row, r.Name);
        // Credentials are stripped before the cell is set, so the log, which copies the cells,
        // gets the stripped paths too.
        Grid->SetCell(
            2, row,
            "L: " + SyncProfileBaseClass::StripUrlCredentials(QString::fromUtf8(r.LeftPath)).toUtf8() + sep +
                "R: " + SyncProfileBaseClass::StripUrlCredentials(QString::fromUtf8(r.RightPath)).toUtf8());
        if (!r.Running) {
            if (r.LastStart == 0) {
                Grid->SetCell(3, row, QByteArray());
            } else {
                const QByteArray t = SyncProfileBaseClass::dateTimeText(r.LastStart).toUtf8();
                // The start time is put in front only when the status has neither a separator nor
                // that time already; otherwise the time could appear twice.
                Grid->SetCell(3, row,
                              r.Status.contains(sep) || r.Status.contains(t) ? r.Status : t + sep + r.Status);
            }
        }
        Grid->SetCell(4, row, SeparateProcessesOn() && r.Running ? QByteArray("[b]Abbruch") : QByteArray());
    }
    if (const TSyncCommunicationRecord* rec = SyncCommunication::Record())
        if (rec->CurrentRow > 0 && rec->CurrentRow < Grid->RowCount()) Grid->CurrentRow = rec->CurrentRow;
}

void TTmxScheduler::LogProfileList() {
    if (!SyncProfileBaseClass::TimerLogOpen() || !Grid) return;
    const QByteArray line(40, '-');
    QByteArray text = "\r\n" + line + "\r\nScheduled Profiles At " +
                      SyncProfileBaseClass::dateTimeText(SyncProfileBaseClass::CurrentTime()).toUtf8();
    for (int row = 1; row < Grid->RowCount(); ++row)
        text += "\r\n" + SysUtilsW::PadOrCut(Grid->Cell(0, row), 22) +
                SysUtilsW::PadOrCut(Grid->Cell(1, row), 30) + "  " +
                SysUtilsW::PadOrCut(Grid->Cell(2, row), 60) + "  " +
                SysUtilsW::PadOrCut(Grid->Cell(3, row), 50);
    text += "\r\n" + line;
    // One byte replaces one byte, so the column widths set above are kept.
    text.replace('\x01', ' ');
    SyncProfileBaseClass::AppendTimerLog(text);
}
