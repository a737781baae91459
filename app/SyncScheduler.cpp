/*
 * Starts each profile when its time comes, in this process or as a worker process, and works out
 * its next run. While the scheduler is active Timer1 ticks once a second: a pass stops the timer,
 * carries out a waiting service command, picks the row with the earliest NextRun, handles rows as
 * long as they are due, and starts the timer again. RowChosen, ChosenRow and EarliestRun keep that
 * choice between passes; clearing RowChosen makes the next pass choose anew. In the service,
 * commands lie in the shared communication record, which the pass reads while the scheduler runs
 * and Timer2 reads after a stop. StopRequested and StopForTodayRequest end the loop of a pass and
 * are carried out after it.
 */
#include "app/SyncScheduler.h"

#include "app/ProfileGrid.h"
#include "app/RunSeam.h"
#include "app/SyncCommunication.h"
#include "app/SyncMainFormBase.h"
#include "app/SyncPipeClient.h"
#include "app/TmxMainFormCommon.h"
#include "app/TmxProfile.h"
#include "base/ErrMsgs.h"
#include "base/Exceptions.h"
#include "base/KrutilsDates.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "kit/Decision.h"
#include "kit/Progress.h"
#include "platform/Fs.h"
#include "platform/Locations.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/SyncProfileBaseClassTime.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <typeinfo>

namespace SyncScheduler {

// One flag for the whole process, so it also keeps a second scheduler object from starting a pass
// inside the first one's.
bool InTimer1Handler = false;
// Counts passes up to 10; the eleventh reports that the timer is waiting and starts the count
// again, so an idle scheduler reports about every eleven seconds.
std::int32_t PassCounter = 0;

// Gives the bare class name for failure texts: std::runtime_error becomes runtime_error. If
// demangling fails, the raw type name is used instead.
QByteArray ExceptionClassName(const std::exception& E) {
    const char* raw = typeid(E).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    QByteArray name = status == 0 && demangled ? QByteArray(demangled) : QByteArray(raw);
    // __cxa_demangle allocates with malloc, so the buffer must go back through free; a null
    // pointer is fine here.
    std::free(demangled);
    // The class itself, not its namespaces.
    const qsizetype colon = name.lastIndexOf("::");
    return colon >= 0 ? name.mid(colon + 2) : name;
}

} // namespace SyncScheduler

using namespace ServicePipeRecords;
using SyncProfileBaseClass::CurrentTime;

namespace {

// A TDateTime counts days, so 60 * OneSecond is one minute, about 0.000694.
constexpr double OneSecond = 1.0 / 86400.0;
// The address part of a failure text: no code addresses here.
const QByteArray NoAddress = QByteArrayLiteral("00000000");

QByteArray nameOf(const tProfile& Profile) {
    return Profile.ProfileName.toUtf8();
}

// The program's own Exception keeps its text as a QString, which is turned into UTF-8 here; other
// exceptions give the bytes of what().
QByteArray messageOf(const std::exception& E) {
    if (const auto* ex = dynamic_cast<const Exception*>(&E)) return ex->message().toUtf8();
    return QByteArray(E.what());
}

// The scheduler's end of the coordination channel, which it serves while
// workers run: their status messages come to the scheduler.
class SchedulerChannelHost : public SyncMultiCom::TMultiComHost {
public:
    explicit SchedulerChannelHost(TdmScheduler& Scheduler) : scheduler_(Scheduler) {}
    bool SchedulerExists() override { return true; }
    // Before a main form is attached, the base class's default applies.
    std::int32_t MaxThreadsPerProcess() override {
        return scheduler_.MainForm ? scheduler_.MainForm->MaxThreadsPerProcess
                                   : TMultiComHost::MaxThreadsPerProcess();
    }
    void NotifyParallelProgress(const SyncMultiCom::TMultiComMessage& Message) override {
        scheduler_.NotifyParallelProgress(Message);
    }

private:
    TdmScheduler& scheduler_;
};

// Connects the worker processes with the scheduler: it supplies the coordination channel's host
// and passes stop commands, worker statuses and progress steps on in both directions.
class SchedulerWorkerHost : public WorkerProcesses::TMultiComWorkerHost {
public:
    explicit SchedulerWorkerHost(TdmScheduler& Scheduler)
        : TMultiComWorkerHost(&channel_), channel_(Scheduler), scheduler_(Scheduler) {}
    // The body runs before channel_ is destroyed, so the module is freed while its host still
    // exists. A module that was there before this object is left alone.
    ~SchedulerWorkerHost() override {
        // The module would call a host that is gone.
        if (madeChannel_) SyncMultiCom::FreeMultiCom();
    }
    void StartMultiCom() override {
        // Looked up before the base class makes the module; afterwards it could no longer be told
        // whose module it is.
        if (!SyncMultiCom::MultiCom()) madeChannel_ = true;
        TMultiComWorkerHost::StartMultiCom();
    }
    bool ServiceRecordExists() override { return scheduler_.ServicePipe != nullptr; }
    void SendStopToService(const QByteArray& Name) override {
        if (scheduler_.ServicePipe) scheduler_.ServicePipe->StopProfile(Name);
    }
    // Sends a worker's status to the service's clients. The record has no separate field for the
    // worker's name, so StopProfileName carries it for this one message and is emptied again, or
    // later records would still name the profile.
    void RelayWorkerStatus(const QByteArray& Name, bool Running, const QByteArray& Text) override {
        if (!scheduler_.ServiceHosted) return;
        TSyncCommunicationRecord* rec = SyncCommunication::Record();
        if (!rec) return;
        rec->StopProfileName = CutShortString(Name);
        SyncCommunication::SendServiceStatus(StateWorkerStatus,
                                             Running ? QByteArray("[b]Abbruch") : QByteArray(), Text);
        rec->StopProfileName.clear();
    }
    void ReportActivityStep(const QByteArray& Text) override { scheduler_.ReportActivityStep(Text); }
    void UpdateProfileList(TDateTime Time) override { scheduler_.UpdateProfileList(Time); }

private:
    SchedulerChannelHost channel_;
    TdmScheduler& scheduler_;
    bool madeChannel_ = false;
};

} // namespace

// Wires the parts together but starts neither timer; StartScheduler does that. RunFunction and
// AskStopTimer are plain function members, so a program can put its own in their place after
// construction.
TdmScheduler::TdmScheduler(QObject* Parent) : QObject(Parent) {
    WorkerHost = std::make_unique<SchedulerWorkerHost>(*this);
    Workers = std::make_unique<WorkerProcesses::TWorkerProcesses>(*WorkerHost, *this);
    NetworkWaiters = std::make_unique<CheckNetwork::TNetworkWaiters>(*this);
    NetworkWaiters->OnRowReady = [this](int) {
        // The ready row may come before the one chosen now.
        RowChosen = false;
        // The clients show the table too, and a row that has become ready has changed in it.
        SyncCommunication::SendScheduledProfiles();
    };
    NetworkWaiters->OnStopping = [this](const QByteArray& Caption) {
        NotifySchedulerState(true, StateStopping, Caption, QByteArray());
    };
    Timer1.setInterval(1000);
    Timer2.setInterval(2500);
    Timer1.callOnTimeout(this, [this] { Timer1Timer(); });
    Timer2.callOnTimeout(this, [this] { Timer2Timer(); });
    RunFunction = [](tProfile& Profile, bool Unattended, bool Scheduled, bool Option) {
        return RunSeam::Execute(Profile, Unattended, Scheduled, Option);
    };
    AskStopTimer = [] { return Krutils::AskQuestion("Möchten Sie den Timer anhalten?", false, false, 30); };
}

// Takes the helpers down in the body, while the members and the scheduler they were given by
// reference still exist.
TdmScheduler::~TdmScheduler() {
    Timer1.stop();
    Timer2.stop();
    // The waiters stop without telling: the derived scheduler is gone.
    NetworkWaiters->OnStopping = nullptr;
    // Like OnStopping, this callback captures the scheduler, so it is cut before the waiters are
    // destroyed.
    NetworkWaiters->OnRowReady = nullptr;
    NetworkWaiters.reset();
    // Released before WorkerHost, which the worker processes were given by reference.
    Workers.reset();
}

void TdmScheduler::NotifyProfileDue(std::int32_t, const QByteArray&) {}

// The value reaches RunFunction as its last argument.
bool TdmScheduler::GetRunOption() {
    return false;
}

// Asks the waiters whether both sides can be reached, using the expanded path of a side where
// there is one. The last argument is the repeat interval in seconds: 5 minutes and 30 seconds give
// 330.
bool TdmScheduler::NetworkPathsReady(tProfile& Profile, std::int32_t Row) {
    const QString left = Profile.LeftPathExpanded.isEmpty() ? Profile.LeftPath : Profile.LeftPathExpanded;
    const QString right = Profile.RightPathExpanded.isEmpty() ? Profile.RightPath : Profile.RightPathExpanded;
    return NetworkWaiters->ReadyToRun(nameOf(Profile), Row, left, right,
                                      Profile.RepeatMinutes * 60 + Profile.RepeatSeconds);
}

// Null in a program that does not host the service, even if a record exists there. Code that goes
// through this function therefore acts on commands and writes service state only in the service.
TSyncCommunicationRecord* TdmScheduler::serviceRecord() const {
    return ServiceHosted ? SyncCommunication::Record() : nullptr;
}

// Text brings its own leading space, since it is appended directly to the date and time.
void TdmScheduler::timerLog(const QByteArray& Text) {
    SyncProfileBaseClass::AppendTimerLog("\r\n" + SyncProfileBaseClass::dateTimeText(CurrentTime()).toUtf8() +
                                         Text);
}

// Grid row 0 is the heading, so table row 0 is shown in grid row 1. Date and time are joined by
// the character with code 1.
void TdmScheduler::setNextRunCell(std::int32_t Row, TDateTime When) {
    if (!Grid) return;
    Grid->SetCell(
        0, Row + 1,
        (Krutils::FormatShortDate(When) + QChar(1) + SyncProfileBaseClass::longTimeText(When)).toUtf8());
}

// ---- Reports ----

void TdmScheduler::ReportActivityStep(const QByteArray& Text) {
    if (MainForm) MainForm->ReportActivityStep(Text);
}

void TdmScheduler::ReportMainActivity(const QByteArray& Text) {
    if (MainForm) MainForm->ReportMainActivity(Text);
}

void TdmScheduler::ReportActivityException(std::uintptr_t Address, const QByteArray& Text) {
    if (MainForm) MainForm->ReportActivityException(Address, Text);
}

// Tells a failure in three places: the scheduler state, the error log and the activity report. E
// is null when something other than a std::exception was thrown; the class then reads Exception.
void TdmScheduler::reportFailure(const std::exception* E, const QByteArray& Message) {
    const QByteArray cls = E ? SyncScheduler::ExceptionClassName(*E) : QByteArrayLiteral("Exception");
    NotifySchedulerState(true, StateError, QByteArray(),
                         Message + " at " + NoAddress + " of type " + cls + ".");
    ErrMsgs::LogErrorLine("Exception " + Message + " at " + NoAddress + " of type " + cls);
    ReportActivityException(0, cls + ": " + Message);
}

// ---- Timer events ----

void TdmScheduler::Timer1Timer() {
    // Code called in a pass may handle events, and a tick delivered there must not begin a second
    // pass inside the first.
    if (SyncScheduler::InTimer1Handler) return;
    SyncScheduler::InTimer1Handler = true;
    // After a failure the timer goes on at its normal pace, so one bad pass does not end the
    // scheduler. It stays stopped if the scheduler was switched off before the failure or the
    // program is aborting, and SchedulerActive then follows the timer.
    const auto failed = [this](const std::exception* E, const QByteArray& Message) {
        reportFailure(E, Message);
        InTimerPass = false;
        Timer1.setInterval(1000);
        if (SchedulerActive && !Progress::AbortAll.load()) Timer1.start();
        SchedulerActive = Timer1.isActive();
    };
    try {
        if (SyncScheduler::PassCounter < 10) {
            ++SyncScheduler::PassCounter;
        } else {
            ReportMainActivity("Timer active and waiting");
            SyncScheduler::PassCounter = 0;
        }
        RunSchedulerStep();
        // Carried out after the pass and not where it was asked for, as it moves the times of rows
        // that the pass is still working with.
        if (StopForTodayRequest > 0) StopForToday(StopForTodayRequest);
        if (StopRequested) {
            // Cleared before stopping: a request left standing would end the loop of the first
            // pass after the next start.
            StopRequested = false;
            StopScheduler(QByteArray());
        }
    } catch (const std::exception& e) {
        failed(&e, messageOf(e));
    } catch (...) {
        failed(nullptr, QByteArrayLiteral("Unbekannter Fehler"));
    }
    TFProgress::EndProgress(Progress::FProgress, true);
    ReportActivityStep(Timer1.isActive() ? "EOT, Timer Enabled After" : "EOT, Timer NOT Enabled After");
    SyncScheduler::InTimer1Handler = false;
}

// Carries out the command waiting in the record. True lets the pass go on; false ends it at once
// with Timer1 still stopped, after a stop or a quit. Without a service record there is nothing to
// do and the pass goes on.
bool TdmScheduler::handleServiceCommandInPass() {
    TSyncCommunicationRecord* rec = serviceRecord();
    if (!rec) return true;
    rec->Busy = 1;
    switch (rec->MsgType) {
    case CmdRefreshAndStart:
    case CmdRefresh:
        if (!Progress::AbortAll.load()) {
            // The requested run is dropped before the list is rebuilt, because its row is found by
            // name in the present table.
            if (!rec->RequestedProfile.isEmpty()) ClearServiceRequestedRun();
            UpdateProfileList(Reference);
            RowChosen = false;
        }
        break;
    case CmdStop:
    case CmdStopKept:
        NotifySchedulerState(true, StateStopping, QByteArray(), QByteArray());
        StopScheduler(QByteArray());
        // CmdStopKept stays in the record, so Timer2 finds it again at its next tick; CmdStop is
        // used up here.
        if (rec->MsgType == CmdStop) rec->MsgType = 0;
        rec->Busy = 0;
        NotifySchedulerState(true, StateStopped, QByteArray(), QByteArray());
        // RunSchedulerStep returns straight away on false and does not reach its own reset of this
        // flag.
        InTimerPass = false;
        return false;
    case CmdQuit:
        rec->SchedulerOn = 0;
        rec->Busy = 0;
        rec->MsgType = 0;
        InTimerPass = false;
        SchedulerActive = false;
        if (OnQuit) OnQuit();
        // The program ends: no profile starts after a quit.
        return false;
    default:
        break;
    }
    rec->MsgType = 0;
    return true;
}

// Finds the smallest NextRun above zero. ChosenRow is one-based and 0 means none: with times 0,
// 45000.5 and 45000.25 it becomes 3. Of equal times the first row wins, as only a smaller one
// replaces it. With no scheduled row at all the scheduler is stopped and the result is false.
bool TdmScheduler::chooseRow() {
    EarliestRun = 2147483647.0;
    ChosenRow = 0;
    for (int i = 0; i < Rows.size(); ++i) {
        const TDateTime next = Rows[i].NextRun;
        // A damaged value (NaN, negative) counts as not scheduled.
        if (next > 0 && next < EarliestRun) {
            EarliestRun = next;
            ChosenRow = i + 1;
        }
    }
    // Written to any record there is, also outside the service, unlike the fields set through rec
    // below.
    if (TSyncCommunicationRecord* any = SyncCommunication::Record()) any->CurrentRow = ChosenRow;
    TSyncCommunicationRecord* rec = serviceRecord();
    if (ChosenRow < 1) {
        StopScheduler("Keine Profile mit Termin mehr - Timer ist inaktiv.");
        if (rec) rec->Busy = 0;
        // Only the heading row remains.
        if (Grid) Grid->SetRowCount(1);
        SchedulerActive = false;
        InTimerPass = false;
        return false;
    }
    RowChosen = true;
    if (Grid) Grid->CurrentRow = ChosenRow;
    // When the marker is the smallest value found, no row has an earlier real start time, so there
    // is no date to show.
    if (EarliestRun != NetworkWaitMarker) {
        NotifySchedulerState(true, StateRunning, QByteArray(),
                             "Timer läuft.\r\nNächster Profilstart: " +
                                 SyncProfileBaseClass::shortDateText(EarliestRun).toUtf8() + " um " +
                                 SyncProfileBaseClass::longTimeText(EarliestRun).toUtf8());
    } else {
        NotifySchedulerState(true, StateRunning, QByteArray(), "Timer läuft. Warte auf Netzwerk.");
    }
    if (rec) {
        rec->NextStart = EarliestRun;
        rec->NextProfile = Rows[ChosenRow - 1].Name;
    }
    return true;
}

// One pass. Timer1 is stopped for its whole length, so a long run does not pile up ticks, and is
// started again at the end unless something in the pass stopped the scheduler. The loop lets
// several due rows run one after the other in the same pass.
void TdmScheduler::RunSchedulerStep() {
    InTimerPass = true;
    Timer1.stop();
    // The time the pass works from. After a handled row it is set back to that row's due time, so
    // later rows are compared with both it and the present time.
    Reference = CurrentTime();
    do {
        if (!handleServiceCommandInPass()) return;
        if (UseSeparateProcesses) Workers->WatchChildProcesses();
        if (!RowChosen && !chooseRow()) return;
        const TDateTime now = CurrentTime();
        // From one minute before the start the remaining seconds are announced at each pass: 42.7
        // seconds left are told as 42, and an overdue row gives zero or less. ChosenRow is checked
        // against the table because a refresh may have shortened it since the choice.
        if (RowChosen && ChosenRow <= Rows.size() &&
            (Reference + 60 * OneSecond >= EarliestRun || now + 60 * OneSecond >= EarliestRun)) {
            const double left = std::min(EarliestRun - Reference, EarliestRun - now) * 86400.0;
            NotifyProfileDue(std::int32_t(std::trunc(left)), Rows[ChosenRow - 1].Name);
        }
        // Ends the loop as soon as the earliest row is not due by either time; the next tick looks
        // again.
        if (!RowChosen || ChosenRow > Rows.size() || (Reference < EarliestRun && now < EarliestRun)) break;
        handleDueRow();
    } while (SchedulerActive && !Progress::AbortAll.load() && StopForTodayRequest <= 0 && !StopRequested);

    ReportActivityStep("After Until Statement");
    Timer1.setInterval(1000);
    if (SchedulerActive && !Progress::AbortAll.load()) Timer1.start();
    // Other code reads SchedulerActive, so it is brought in line with what the timer really does.
    SchedulerActive = Timer1.isActive();
    ReportActivityStep(Timer1.isActive() ? "Timer Enabled" : "Timer NOT Enabled");
    if (TSyncCommunicationRecord* rec = serviceRecord()) rec->Busy = 0;
    InTimerPass = false;
    if (ServiceHosted && Progress::AbortAll.load()) ReportActivityStep("In ShutDown After");
}

// Handles the chosen row in one of four ways: a profile that cannot be loaded is put off, one
// without its network waits, one outside its allowed time is only rescheduled, and the others run
// here or in a worker. Except for the first two, the row then gets its next time from
// rescheduleAfterRun, or had it before the worker started.
void TdmScheduler::handleDueRow() {
    const std::int32_t row = ChosenRow - 1;
    const QByteArray name = Rows[row].Name;
    if (Grid) Grid->Enabled = false;

    std::unique_ptr<tProfile> profile;
    try {
        profile = LoadProfile(name);
    } catch (const std::exception& e) {
        reportFailure(&e, messageOf(e));
    } catch (...) {
        reportFailure(nullptr, QByteArrayLiteral("Unbekannter Fehler"));
    }

    bool run = profile != nullptr;
    bool ranHere = false;
    if (!profile) {
        // Tried again a minute later: the same due row would otherwise be
        // chosen again at once, and the pass would never end.
        Rows[row].NextRun = CurrentTime() + 60 * OneSecond;
        setNextRunCell(row, Rows[row].NextRun);
        if (Grid) Grid->Enabled = true;
        Reference = EarliestRun;
    } else if (profile->CheckNetwork && !NetworkPathsReady(*profile, row)) {
        run = false;
        // The marker takes the place of the due time while the waiters watch the paths; when they
        // report the row ready, RowChosen is cleared and a new choice is made.
        Rows[row].NextRun = NetworkWaitMarker;
        if (Grid) Grid->SetCell(0, row + 1, "Warte auf Netzwerk");
        profile->NextRun = EarliestRun;
        if (Grid) Grid->Enabled = true;
    } else {
        bool rescheduled = false, postponed = false, saved = false, started = false;
        // Kept because rescheduleAfterRun overwrites EarliestRun, while the due time is still
        // needed afterwards.
        const TDateTime due = EarliestRun;
        try {
            TDateTime allowedAt = 0;
            if (profile->IsRunTimeAllowed(CurrentTime(), allowedAt)) {
                if (UseSeparateProcesses) {
                    Workers->MaxProcesses = MaxProcesses;
                    // With MaxProcesses 3 and two children there is room. With three children
                    // nothing is stored yet, and a Postponed answer leads to the reschedule
                    // further down, which tries again after 30 seconds.
                    const bool free = int(Workers->Children().size()) < MaxProcesses;
                    // The worker loads and saves the profile itself: its next
                    // run is stored before it starts.
                    if (free) {
                        rescheduleAfterRun(*profile, row, due, false, false, true);
                        // Keeps the reschedule at the end from stepping the profile on a second
                        // time.
                        rescheduled = true;
                    }
                    const QString left =
                        profile->LeftPathExpanded.isEmpty() ? profile->LeftPath : profile->LeftPathExpanded;
                    const QString right = profile->RightPathExpanded.isEmpty() ? profile->RightPath
                                                                               : profile->RightPathExpanded;
                    switch (Workers->StartDueProfile(name, row, left, right)) {
                    case WorkerProcesses::TWorkerProcesses::TDueResult::Started:
                        started = true;
                        profile->LastStart = CurrentTime();
                        profile->LastResult.clear();
                        // Empties the stored result of the previous run, so that it is not taken
                        // for that of the run just started.
                        Krutils::WriteSetting("rep_" + profile->ProfileKey(), QByteArray(), "Reports");
                        saved = true;
                        break;
                    case WorkerProcesses::TWorkerProcesses::TDueResult::Postponed:
                        postponed = true;
                        break;
                    case WorkerProcesses::TWorkerProcesses::TDueResult::NotStarted:
                        break;
                    }
                } else {
                    timerLog(" Running " + name);
                    ranHere = true;
                    started = RunProfileInProcess(*profile);
                    SyncProfileBaseClass::AppendTimerLog(
                        SyncProfileBaseClass::dateTimeText(CurrentTime()).toUtf8() + " Completed" + name);
                }
            }
        } catch (const std::exception& e) {
            reportFailure(&e, messageOf(e));
            started = false;
        } catch (...) {
            reportFailure(nullptr, QByteArrayLiteral("Unbekannter Fehler"));
            started = false;
        }
        // An aborted run raises the question whether the timer should stop as well. It is skipped
        // when the profile is to be retried or a stop is already requested, and when everything is
        // being aborted the scheduler stops without asking.
        if (profile->AbortFlag != 0 && !profile->RunAgainLater && StopForTodayRequest <= 0 &&
            !StopRequested) {
            if (Progress::AbortAll.load() || (AskStopTimer && AskStopTimer())) StopScheduler(QByteArray());
        }
        if (Grid) Grid->Enabled = true;
        if (SchedulerActive) NotifySchedulerState(true, StateRunning, QByteArray(), QByteArray());
        NotifySchedulerSensitiveState(false);
        Reference = due;
        // Also reached when the run failed, was postponed or was not allowed now; without a new
        // time the row would be due again at once.
        if (!rescheduled) rescheduleAfterRun(*profile, row, due, postponed, saved, started);
    }

    // The times have changed, so the loop has to choose again.
    RowChosen = false;
    ReportActivityStep("All Done After\r\n" + name);
    if (!Progress::AbortAll.load()) UpdateProfileList(Reference);
    // Only for a run in this process; the profile object here knows nothing of how a worker's run
    // ended.
    if (profile && run && ranHere && profile->NotificationDue) profile->NotifyAfterRun();
    ReportActivityStep("Freeing\r\n" + name);
    // Freed before events are handled below, so nothing done there meets this profile.
    profile.reset();
    ReportActivityStep("Freed Profile");
    if (TSyncCommunicationRecord* rec = serviceRecord()) {
        rec->LastState = StateRunFinished;
        SyncCommunication::SendServiceStatus(StateRunFinished, QByteArray(),
                                             "Profilausführung abgeschlossen.");
    }
    SyncMainFormBase::ProcessMessagesUnlessThreadMode();
    ReportActivityStep("Checking Memory Usage");
    ReportActivityStep("Until Statement");
}

// Gives the profile its next time, or takes it off the schedule, and stores it. The cases go by
// rank: stopped for today, postponed for lack of a worker (30 seconds), a retry the profile asked
// for (RetryAfterSeconds), and last the regular schedule. Saved means the option record must not
// be written here.
void TdmScheduler::rescheduleAfterRun(tProfile& Profile, std::int32_t Row, TDateTime DueTime, bool Postponed,
                                      bool Saved, bool Succeeded) {
    const QByteArray name = nameOf(Profile);
    Reference = DueTime;
    bool keep = false;
    if (Profile.RepeatSchedule || Postponed || Profile.RunAgainLater) {
        keep = true;
        ReportActivityStep("Rescheduling \r\n" + name);
        const TDateTime t = CurrentTime();
        bool missed = false;
        if (StopForTodayDay > t) {
            // Not before the next day, stepped on from the run that was due
            // (as stopping for today does).
            Profile.RunAgainLater = false;
            Profile.FindNextProfileTime(EarliestRun, true, missed, true, StopForTodayDay);
            if (EarliestRun < StopForTodayDay) EarliestRun = StopForTodayDay;
        } else if (Postponed) {
            EarliestRun = t + 30 * OneSecond;
        } else if (Profile.RunAgainLater) {
            EarliestRun = t + Profile.RetryAfterSeconds * OneSecond;
        } else {
            Profile.FindNextProfileTime(EarliestRun, true, missed, false, 0);
        }
        ReportActivityStep("Found Next Time For\r\n" + name);
        // After a successful or empty run of a network profile the next one keeps a minimum
        // distance from now. One hour and 30 minutes give 1.5 / 24 = 0.0625 days, so a run planned
        // in 20 minutes moves to 90 minutes from now. An incomplete run gets no such pause.
        if (Profile.CheckNetwork && (Succeeded || Profile.LastResult == "Es gab nichts zu tun.") &&
            !Profile.LastResult.contains("UNVOLLSTÄNDIG: ")) {
            const double pause = (Profile.PauseHours + Profile.PauseMinutes / 60.0) / 24.0;
            const TDateTime now = CurrentTime();
            if (now + pause > EarliestRun) EarliestRun = now + pause;
        }
        // The new time must lie after the run that was due. If the schedule yields nothing later,
        // the profile is taken off; the same time again would keep the row due for ever.
        if (EarliestRun > Reference) {
            if (Row < Rows.size()) Rows[Row].NextRun = EarliestRun;
            setNextRunCell(Row, EarliestRun);
            Profile.NextRun = EarliestRun;
        } else {
            keep = false;
        }
    }
    ReportActivityStep("Postprocessing\r\n" + name);
    if (!keep) {
        Profile.Scheduled = false;
        // Zero means not scheduled; chooseRow passes over such a row.
        if (Row < Rows.size()) Rows[Row].NextRun = 0;
        if (Grid) Grid->SetCell(0, Row + 1, QByteArray());
        Profile.SettingsChanged = CurrentTime();
        ReportActivityStep("   --> this profile won't run again.");
    }
    ReportActivityStep("Saving \r\n" + name);
    // Skipped when the settings may not be written; the new time then lives only in the table.
    if (!Saved && !TmxMainFormCommon::SettingsReadOnly.load()) {
        Krutils::WriteSetting("opt_" + Profile.ProfileKey(), Profile.BuildOptionRecord(true), "Profiles");
        SyncProfileBaseClass::FlushIniFile();
    }
}

// ---- Profiles ----

std::unique_ptr<tProfile> TdmScheduler::LoadProfile(const QByteArray& Name) {
    std::unique_ptr<tProfile> profile = CreateNewProfile();
    profile->ProfileName = QString::fromUtf8(Name);
    if (TSyncCommunicationRecord* rec = serviceRecord()) rec->LoadedProfile = CutShortString(Name);
    if (!profile->LoadFromStorage())
        throw Exception(
            QStringLiteral("Das Profil \"%1\" kann nicht geladen werden.").arg(QString::fromUtf8(Name)));
    return profile;
}

// Runs the profile and returns only when it is done. Exceptions from the run do not get out: they
// become a false result and a stored error text, so the caller can reschedule as usual.
bool TdmScheduler::RunProfileInProcess(tProfile& Profile) {
    const QByteArray name = nameOf(Profile);
    NotifySchedulerSensitiveState(true);
    NotifySchedulerState(true, StateRunning, name, QByteArray());
    ReportMainActivity("Running profile\r\n" + name);
    // From here StopRunningProfile can reach the run.
    RunningProfile = &Profile;
    if (MainForm) MainForm->SetRunningProfile(&Profile);
    Profile.StartTime = CurrentTime();
    bool result = false;
    const auto failed = [&](const QByteArray& Message) {
        SyncMainFormBase::ReportError(Message, false, false, nullptr);
        Profile.RunState = 2;
        // Stored in the form of, for example, "Disk full @ 00000000".
        Profile.LastResult = Message + " @ " + NoAddress;
        Krutils::WriteSetting("rep_" + Profile.ProfileKey(), Profile.LastResult, "Reports");
        Profile.LastStart = CurrentTime();
        result = false;
    };
    try {
        result = RunFunction(Profile, true, true, GetRunOption());
    } catch (const std::exception& e) {
        failed(messageOf(e));
    } catch (...) {
        failed(QByteArrayLiteral("Unbekannter Fehler"));
    }
    // A scheduled run leaves its result to the one who scheduled it: here.
    if (Krutils::IniWritable.load() && !SyncProfileBaseClass::WorkerProcess.load())
        Krutils::WriteSetting("rep_" + Profile.ProfileKey(), Profile.LastResult, "Reports");
    // Nobody reads the service's run logs at once: its clients learn why a
    // run could not take the account its profile names.
    if (ServiceHosted && Profile.LogonFailed && !Profile.LogonProblem.isEmpty())
        NotifySchedulerState(true, StateError, QByteArray(), Profile.LogonProblem);
    // Both pointers are cleared before returning, since the caller frees the profile soon after
    // and a stop request would otherwise reach a dead object.
    if (MainForm) MainForm->SetRunningProfile(nullptr);
    RunningProfile = nullptr;
    ReportMainActivity("Done with\r\n" + name);
    TFProgress::EndProgress(Progress::FProgress, true);
    return result;
}

// Compares the names byte for byte, so case matters. Returns the zero-based row, or -1 when the
// name is not in the table.
std::int32_t TdmScheduler::FindRow(const QByteArray& Name) const {
    for (int i = 0; i < Rows.size(); ++i)
        if (Rows[i].Name == Name) return i;
    return -1;
}

// For rows run by worker processes; a run in this process is stopped through StopRunningProfile.
void TdmScheduler::StopProfile(std::int32_t Row) {
    Workers->StopProfile(Row);
}

// Takes the worker settings from the main form. SeparateProcesses of 3 allows three workers at a
// time; zero, a negative value or no main form means that profiles run in this process.
void TdmScheduler::ConfigureWorkers() {
    const std::int32_t separate = MainForm ? MainForm->SeparateProcesses : 0;
    UseSeparateProcesses = separate > 0;
    MaxProcesses = separate > 0 ? separate : 0;
    Workers->MaxProcesses = MaxProcesses;
    platform::FileInfo service;
    // A folder of that name does not count as the program.
    const bool servicePresent =
        platform::statPath(platform::programDir() + QStringLiteral("/BrindlewickService"), service) &&
        !service.isDirectory();
    Workers->Executable = WorkerProcesses::WorkerExecutable(servicePresent, ServiceHosted);
    Workers->IniFile = MainForm ? MainForm->IniFileName : QString();
}

// ---- The table ----

int TdmScheduler::RowCount() const {
    return int(Rows.size());
}

QByteArray TdmScheduler::Name(int Row) const {
    return Row >= 0 && Row < Rows.size() ? Rows[Row].Name : QByteArray();
}

TDateTime TdmScheduler::NextRun(int Row) const {
    return Row >= 0 && Row < Rows.size() ? Rows[Row].NextRun : 0;
}

// Changes the table and its cell but not RowChosen, so a choice already made stays. The waiting
// marker is shown as text, not as a date. Rows outside the table are ignored.
void TdmScheduler::SetNextRun(int Row, TDateTime When) {
    if (Row < 0 || Row >= Rows.size()) return;
    Rows[Row].NextRun = When;
    if (When == NetworkWaitMarker) {
        if (Grid) Grid->SetCell(0, Row + 1, "Warte auf Netzwerk");
    } else {
        setNextRunCell(Row, When);
    }
}

QByteArray TdmScheduler::Status(int Row) const {
    return Row >= 0 && Row < Rows.size() ? Rows[Row].Status : QByteArray();
}

// The table keeps the shortened text, while the grid shows all of it. An empty text clears the
// stored status but leaves the cell as it was.
void TdmScheduler::SetStatus(int Row, const QByteArray& Text, TDateTime When) {
    if (Row < 0 || Row >= Rows.size()) return;
    Rows[Row].Status = CutShortString(Text);
    Rows[Row].StatusTime = When;
    if (Grid && Row + 1 < Grid->RowCount() && !Text.isEmpty()) Grid->SetCell(3, Row + 1, Text);
}

bool TdmScheduler::Running(int Row) const {
    return Row >= 0 && Row < Rows.size() && Rows[Row].Running;
}

// The cell text is the same cancel label that the service sends to its clients for a running
// worker.
void TdmScheduler::SetRunning(int Row, bool Value) {
    if (Row < 0 || Row >= Rows.size()) return;
    Rows[Row].Running = Value;
    if (Grid && Row + 1 < Grid->RowCount())
        Grid->SetCell(4, Row + 1, Value ? QByteArray("[b]Abbruch") : QByteArray());
}

// Reaches only a run in this process and returns false when there is none. With a main form the
// cancelling is left to it; without one the request is set directly in the profile, which makes
// the call a request and not a wait for the end.
bool TdmScheduler::StopRunningProfile() {
    if (!RunningProfile) return false;
    if (MainForm) return MainForm->CancelRunningProfile();
    RunningProfile->CancelRequest.store(-1);
    return true;
}

// ---- Control ----

void TdmScheduler::StartScheduler() {
    if (!StartRefusedText.isEmpty()) {
        timerLog(" Scheduler not started: " + StartRefusedText);
        NotifySchedulerState(true, StateError, QByteArray(), StartRefusedText);
        return;
    }
    RowChosen = false;
    StopForTodayDay = 0;
    NotifySchedulerState(true, StateStarted, QByteArray(), QByteArray());
    timerLog(" Starting Scheduler");
    if (TSyncCommunicationRecord* rec = serviceRecord()) {
        rec->NextStart = 0;
        rec->CurrentRow = 0;
        rec->Busy = 0;
        rec->SchedulerOn = 1;
    }
    if (UseSeparateProcesses) {
        // Workers that outlived an earlier scheduler report to this one.
        WorkerHost->StartMultiCom();
        if (WorkerHost->MultiComInUse()) WorkerHost->QueryWorkers();
    }
    // Rows still waiting for their network from before are tried again, ahead of the table going
    // out to the clients.
    RetryNetworkWaits();
    SyncCommunication::SendScheduledProfiles();
    Timer1.setInterval(1000);
    Timer1.start();
    SchedulerActive = true;
    Timer2.stop();
}

// Ends the scheduling but does not interrupt a profile that is running. Called within a pass, it
// clears SchedulerActive, which ends the loop and keeps the timer from being started again.
void TdmScheduler::StopScheduler(const QByteArray& Text) {
    if (TSyncCommunicationRecord* rec = serviceRecord()) {
        rec->SchedulerOn = 0;
        rec->CurrentRow = 0;
    }
    timerLog(" Stopping Scheduler");
    RowChosen = false;
    StopForTodayDay = 0;
    Timer1.stop();
    SchedulerActive = false;
    NotifySchedulerState(true, StateStopping, QByteArray(), Text);
    // Timer1 no longer reads the record, so in the service Timer2 goes on looking for commands;
    // without it a later start command would go unseen.
    if (ServiceHosted)
        Timer2.start();
    else
        Timer2.stop();
    StopNetworkWaiters();
    NotifySchedulerState(true, StateStopped, QByteArray(), Text);
}

// Moves the runs still planned before the next midnight to that day or later. Day 45000.6 gives
// the limit 45001; a daily run at 45000.75 goes to 45001.75, and rows at 0 or from 45001 on stay
// as they are.
void TdmScheduler::StopForToday(TDateTime Day) {
    // Cleared first, because a request still standing would end the loop of every later pass after
    // one row.
    StopForTodayRequest = 0;
    RowChosen = false;
    StopForTodayDay = std::trunc(Day + 1);
    EarliestRun = 0;
    for (int i = 0; i < Rows.size(); ++i) {
        if (Rows[i].NextRun < StopForTodayDay && Rows[i].NextRun > 0) {
            std::unique_ptr<tProfile> profile = LoadProfile(Rows[i].Name);
            // Stepped on from the run it had, not from midnight: the
            // schedule's step always moves at least once, and from midnight
            // a daily run would land on the day after next.
            TDateTime next = Rows[i].NextRun;
            bool missed = false;
            profile->FindNextProfileTime(next, false, missed, true, StopForTodayDay);
            // If stepping on does not reach the limit, the limit itself becomes the start time.
            Rows[i].NextRun = next >= StopForTodayDay ? next : StopForTodayDay;
            profile.reset();
            setNextRunCell(i, Rows[i].NextRun);
        }
        if (Rows[i].NextRun > 0 && (EarliestRun == 0 || Rows[i].NextRun < EarliestRun))
            EarliestRun = Rows[i].NextRun;
    }
}

// No tick comes while the question is open. Asked from within a pass, the timer is already stopped
// and stays so afterwards, as the pass starts it itself.
int TdmScheduler::AskWithTimerPaused(const QByteArray& Question, bool DefaultYes, bool WithCancel,
                                     std::uint8_t Kind, std::int32_t QuestionNo, std::int32_t CountdownSecs,
                                     const QByteArray& Caption) {
    const bool wasActive = Timer1.isActive();
    Timer1.stop();
    const int answer =
        Decision::AskDecision(Question, DefaultYes, WithCancel, Caption, CountdownSecs, QuestionNo, Kind);
    if (wasActive) Timer1.start();
    return answer;
}

void TdmScheduler::ShowMessageTimerPaused(const QByteArray& Text) {
    const bool wasActive = Timer1.isActive();
    Timer1.stop();
    Krutils::ShowWarning(Text);
    if (wasActive) Timer1.start();
}

void TdmScheduler::StopNetworkWaiters() {
    NetworkWaiters->StopNetworkWaiters();
}

// Passes the present time along, so the waiters judge all their rows by the same moment.
void TdmScheduler::RetryNetworkWaits() {
    NetworkWaiters->RetryNetworkWaits(CurrentTime());
}

// Withdraws a run that a client had asked for: its row counts as not scheduled and the name is
// emptied, so it is done once. A name no longer in the table is just emptied.
void TdmScheduler::ClearServiceRequestedRun() {
    TSyncCommunicationRecord* rec = serviceRecord();
    if (!rec) return;
    const std::int32_t row = FindRow(rec->RequestedProfile);
    if (row >= 0) Rows[row].NextRun = 0;
    rec->RequestedProfile.clear();
}

// Reads the service's commands while the scheduler is stopped. Breaking out of the switch leads to
// StartScheduler at the end; the cases that return leave the scheduler stopped.
void TdmScheduler::Timer2Timer() {
    // Timer1's passes read the same record, so Timer2 need not go on beside them.
    if (Timer1.isActive()) Timer2.stop();
    TSyncCommunicationRecord* rec = serviceRecord();
    if (!rec) return;
    switch (rec->MsgType) {
    case CmdRefreshAndStart:
        Timer2.stop();
        if (!rec->RequestedProfile.isEmpty()) ClearServiceRequestedRun();
        UpdateProfileList(CurrentTime());
        RowChosen = false;
        break;
    case CmdStop:
    case CmdStopKept:
        // CmdStopKept remains and is answered again at each tick until another command replaces
        // it.
        if (rec->MsgType == CmdStop) rec->MsgType = 0;
        rec->Busy = 0;
        NotifySchedulerState(true, StateStoppedByCommand, QByteArray(), QByteArray());
        return;
    case CmdStart:
        Timer2.stop();
        break;
    case CmdQuit:
        Timer2.stop();
        rec->SchedulerOn = 0;
        rec->Busy = 0;
        rec->MsgType = 0;
        InTimerPass = false;
        if (OnQuit) OnQuit();
        return;
    // Refreshes the table only. Unlike CmdRefreshAndStart it returns, so the scheduler stays
    // stopped and Timer2 goes on waiting.
    case CmdRefresh:
        if (!rec->RequestedProfile.isEmpty()) ClearServiceRequestedRun();
        UpdateProfileList(CurrentTime());
        RowChosen = false;
        rec->MsgType = 0;
        Timer2.start();
        return;
    default:
        // 8, 9 and 11 were carried out by the channel's server.
        if (rec->MsgType == CmdSendTable || rec->MsgType == CmdAbortProfile ||
            rec->MsgType == CmdStopWorkerProfile)
            rec->MsgType = 0;
        return;
    }
    // Cleared before starting, or the first pass would carry out the same command again.
    rec->MsgType = 0;
    if (!Timer1.isActive()) StartScheduler();
}
