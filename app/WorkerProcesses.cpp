/*
 * Runs scheduled profiles in worker processes and tracks them in a table of children. A due
 * profile passes from StartDueProfile, which applies the limit, to StartProfileProcess, which
 * enters the child and then either delegates it to a running worker or starts a new process.
 * Status messages renew an entry's LastContact in LearnFromStatus, and a completed one removes it.
 * WatchChildProcesses reports silent children, gives them up after a limit and ends those that
 * hang. The clock, log and channel are reached through host_, the profile rows through rows_.
 */
#include "app/WorkerProcesses.h"

#include "base/KrutilsDates.h"
#include "base/KrutilsPaths.h"
#include "platform/ErrorCodes.h"
#include "platform/Locations.h"
#include "platform/Processes.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/SyncProfileBaseClassTime.h"

#include <QCoreApplication>
#include <QThread>

namespace WorkerProcesses {

namespace {

constexpr double SecondsPerDay = 86400.0;

// A TDateTime counts days, so a difference of 0.5 is 43200 seconds. The result is negative when To
// lies before From.
double secondsBetween(TDateTime From, TDateTime To) {
    return (To - From) * SecondsPerDay;
}

// A date-time holds about 10 us of a day's second at today's dates: a
// spacing that was waited out exactly must not read as a hair short.
constexpr double Slack = 0.001;

// How a worker's arguments read in the timer log: names in quotes.
QByteArray argumentsText(const QStringList& Args) {
    QStringList shown;
    for (const QString& a : Args) {
        // The first '=' ends the switch, so a name may hold more of them: /RUNX=a=b is logged as
        // /RUNX="a=b". The quotes exist only in the log; the process gets the plain arguments.
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        if (eq > 0 && (a.startsWith(QLatin1String("/RUNX=")) || a.startsWith(QLatin1String("/INI="))))
            shown.append(a.left(eq + 1) + QLatin1Char('"') + a.mid(eq + 1) + QLatin1Char('"'));
        else
            shown.append(a);
    }
    return shown.join(QLatin1Char(' ')).toUtf8();
}

// A name the coordination records would cut: any message about it could
// name another profile.
bool nameFitsRecord(const QByteArray& Name) {
    // Counts bytes of UTF-8, not characters: an umlaut takes two.
    return Name.size() <= SyncMultiCom::ProfileNameMax;
}

} // namespace

// ---- host defaults ----

TDateTime TWorkerHost::Now() {
    return SyncProfileBaseClass::CurrentTime();
}

void TWorkerHost::Pause(int Ms) {
    QThread::msleep(unsigned(Ms));
    // Waiting events are handled after the sleep, so other code of this thread can run before
    // Pause returns. Without an application object it only sleeps.
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

void TWorkerHost::TimerLog(const QByteArray& Line) {
    SyncProfileBaseClass::AppendTimerLog(Line);
}

std::int32_t TMultiComWorkerHost::MaxThreadsPerProcess() {
    // The 0 makes CanRunInWorkerThread refuse, so without a channel or scheduler nothing is
    // offered to a run thread.
    return channel_ && channel_->SchedulerExists() ? channel_->MaxThreadsPerProcess() : 0;
}

void TMultiComWorkerHost::StartMultiCom() {
    SyncMultiCom::StartMultiCom(channel_);
}

bool TMultiComWorkerHost::MultiComInUse() {
    const SyncMultiCom::TdmMultiCom* m = SyncMultiCom::MultiCom();
    // A plain client counts here but not in MultiComServesOrListens, which StopProfile uses to
    // choose between the channel and the service.
    return m && (m->IsServer || m->IsRegistered || m->IsClient);
}

bool TMultiComWorkerHost::MultiComServesOrListens() {
    const SyncMultiCom::TdmMultiCom* m = SyncMultiCom::MultiCom();
    return m && (m->IsServer || m->IsRegistered);
}

void TMultiComWorkerHost::SendStatusToListeners(const QByteArray& Name, const QByteArray& Text) {
    if (SyncMultiCom::TdmMultiCom* m = SyncMultiCom::MultiCom())
        m->SendMessage(SyncMultiCom::mtStatus, Name, Text, false, false, SyncMultiCom::ToListeners, 0, 0);
}

void TMultiComWorkerHost::QueryWorkers() {
    if (SyncMultiCom::TdmMultiCom* m = SyncMultiCom::MultiCom())
        m->SendMessage(SyncMultiCom::mtQuery, QByteArray(), QByteArray(), false, false, SyncMultiCom::ToAll, 0, 0);
}

void TMultiComWorkerHost::SendStop(const QByteArray& Name) {
    if (SyncMultiCom::TdmMultiCom* m = SyncMultiCom::MultiCom())
        m->SendMessage(SyncMultiCom::mtStop, Name, QByteArray(), false, false, SyncMultiCom::ToAll, 0, 0);
}

bool TMultiComWorkerHost::DelegateProfileToWorker(const QByteArray& Name, std::int32_t MaxThreads,
                                                  bool& AlreadyRunning) {
    // Set before the module is looked up, so without a module the caller reads "not taken, not
    // running" and starts a process.
    AlreadyRunning = false;
    SyncMultiCom::TdmMultiCom* m = SyncMultiCom::MultiCom();
    return m && m->DelegateProfileToWorker(Name, MaxThreads, 0, AlreadyRunning);
}

// ---- free functions ----

QString WorkerExecutable(bool ServiceProgramPresent, bool InServiceProgram) {
    // The service program beside this one wins, even when InServiceProgram is also set.
    if (ServiceProgramPresent) return platform::programDir() + QStringLiteral("/BrindlewickService");
    if (InServiceProgram) return platform::programDir() + QStringLiteral("/TallowmereDE");
    return platform::programPath();
}

QStringList WorkerArguments(const QString& ProfileName, const QString& IniFile, bool ThreadWorker,
                            bool Interactive) {
    QStringList args{QStringLiteral("/RUNX=") + ProfileName, QStringLiteral("/S"), QStringLiteral("/M"),
                     QStringLiteral("/P")};
    if (Interactive) args.append(QStringLiteral("/I"));
    if (!IniFile.isEmpty()) args.append(QStringLiteral("/INI=") + IniFile);
    if (ThreadWorker) args.append(QStringLiteral("/T"));
    return args;
}

bool CanRunInWorkerThread(std::int32_t MaxThreadsPerProcess, const QString& LeftPath, const QString& RightPath) {
    // One remote side is enough to refuse, as is a limit of 1.
    return MaxThreadsPerProcess > 1 && !Krutils::IsRemoteURL(LeftPath) && !Krutils::IsRemoteURL(RightPath);
}

// ---- TWorkerProcesses ----

TWorkerProcesses::TWorkerProcesses(TWorkerHost& Host, SchedulerRows::TProfileRows& Rows)
    : host_(Host), rows_(Rows) {}

TWorkerProcesses::~TWorkerProcesses() {
    // Workers outlive the scheduler (a new one adopts them from their status
    // messages); they are only reaped once they end.
    for (TChildProcessEntry& e : children_)
        if (e.Process) e.Process->release();
}

void TWorkerProcesses::Log(const QByteArray& Text) {
    host_.TimerLog(Text);
}

QByteArray TWorkerProcesses::TimeText() const {
    return SyncProfileBaseClass::dateTimeText(host_.Now()).toUtf8();
}

int TWorkerProcesses::FindChild(const QByteArray& Name) const {
    for (size_t i = 0; i < children_.size(); ++i)
        if (children_[i].ProfileName == Name) return int(i);
    return -1;
}

void TWorkerProcesses::SetRowStatus(int Row, const QByteArray& Text) {
    if (Row < 0 || Row >= rows_.RowCount()) return;
    rows_.SetStatus(Row, Text.left(255), host_.Now());
}

TWorkerProcesses::TDueResult TWorkerProcesses::StartDueProfile(const QByteArray& Name, int Row,
                                                               const QString& LeftPath,
                                                               const QString& RightPath) {
    // Every entry takes a slot, including delegated, adopted and halted ones. With MaxProcesses 2
    // and two entries a third profile is postponed.
    if (int(children_.size()) < MaxProcesses) {
        Log("\r\n" + TimeText() + " Starting process for  " + Name);
        return StartProfileProcess(Name, Row, LeftPath, RightPath) ? TDueResult::Started
                                                                    : TDueResult::NotStarted;
    }
    Log("\r\n" + TimeText() + " Postponing " + Name + ", Running Processes=" +
        QByteArray::number(qsizetype(children_.size())));
    return TDueResult::Postponed;
}

bool TWorkerProcesses::StartProfileProcess(const QByteArray& Name, int Row, const QString& LeftPath,
                                           const QString& RightPath) {
    host_.StartMultiCom();
    // A halted entry stays in the table while its process lives, so this check also keeps a hung
    // worker's profile from being started again.
    if (FindChild(Name) >= 0) {
        Log(TimeText() + " Not Starting " + Name + " because its process is still running.");
        return false;
    }

    const TDateTime began = host_.Now();
    TDateTime t = began;
    // Each round waits about 200 ms. If the last start was 0.25 s ago, the gap reads 0.45 s after
    // one round and 0.65 s after the second, which ends the wait. A LastProcessStart of 0 gives a
    // huge gap and no wait.
    while (secondsBetween(LastProcessStart, t) < StartSpacingSeconds - Slack) {
        host_.Pause(100);
        host_.Pause(100);
        t = host_.Now();
    }
    LastProcessStart = t;

    SetRowStatus(Row, QByteArrayLiteral("läuft"));
    // Entered before the profile is handed over, so a status message that comes early finds its
    // entry. Process and Pid stay unset until a process has been started.
    AddChildProcess(Name, Row, t, t);

    const QString name = QString::fromUtf8(Name);
    bool threadWorker = false;
    // A name the records would cut is never offered to a run thread: the
    // cut name could start another profile.
    if (nameFitsRecord(Name) && CanRunInWorkerThread(host_.MaxThreadsPerProcess(), LeftPath, RightPath)) {
        bool alreadyRunning = false;
        // A delegated child keeps Pid 0, so the watch can judge it only by its messages.
        if (host_.DelegateProfileToWorker(Name, host_.MaxThreadsPerProcess(), alreadyRunning)) return true;
        if (alreadyRunning) return false;
        // No running worker took the profile, so the new one is started with "/T" as a thread-mode
        // worker.
        threadWorker = true;
    }

    const QStringList args = WorkerArguments(name, IniFile, threadWorker);
    auto process = std::make_shared<platform::ChildProcess>();
    const bool started = process->start(Executable, args);
    // Read directly after the start, before another call can overwrite it, and only on failure, as
    // it may otherwise hold an older error.
    const std::uint32_t error = started ? 0 : platform::lastError();
    const std::int64_t pid = process->pid();
    // The logged duration counts from before the spacing wait, so it includes that wait.
    Log("Starting " + Executable.toUtf8() + ' ' + argumentsText(args) + " took " +
        Krutils::LongTimeText(host_.Now() - began).toUtf8() + " Process=" + QByteArray::number(pid) +
        " LastError=" + QByteArray::number(error));

    // Looked up by name again: an index kept from AddChildProcess would be wrong after any
    // removal, which moves the last entry.
    const int index = FindChild(Name);
    if (!started) {
        // Nothing will ever report for it: show the failure now instead of
        // "läuft" for ten minutes.
        if (index >= 0) {
            // Must come before the removal, which overwrites the entry that ShowHalted reads.
            ShowHalted(children_[size_t(index)]);
            RemoveChildProcess(index, rows_.FindRow(Name));
        }
        return false;
    }
    if (index >= 0) {
        children_[size_t(index)].Process = process;
        children_[size_t(index)].Pid = pid;
    }
    return true;
}

void TWorkerProcesses::AddChildProcess(const QByteArray& Name, int Row, TDateTime StartTime, TDateTime LastContact) {
    // Does not look for duplicates; callers check FindChild first. With a row out of range, such
    // as -1, the child is still entered but no row is marked as running.
    TChildProcessEntry e;
    e.ProfileName = Name;
    e.StartTime = StartTime;
    e.LastContact = LastContact;
    children_.push_back(e);
    if (Row >= 0 && Row < rows_.RowCount()) rows_.SetRunning(Row, true);
}

void TWorkerProcesses::RemoveChildProcess(int Index, int Row) {
    if (Index < 0 || Index >= int(children_.size())) return;
    // Copied first because its slot is overwritten next, and the process still has to be released.
    // Removing index 0 from A, B, C leaves C, B.
    TChildProcessEntry e = children_[size_t(Index)];
    children_[size_t(Index)] = children_.back();
    children_.pop_back();
    if (e.Process) e.Process->release();
    if (Row >= 0 && Row < rows_.RowCount()) rows_.SetRunning(Row, false);
}

bool TWorkerProcesses::ProcessAlive(const TChildProcessEntry& Entry) {
    // Also false for an entry without a process, so callers test Pid > 0 to tell an ended worker
    // from a delegated one.
    return Entry.Process && Entry.Process->running();
}

void TWorkerProcesses::EndHungProcess(TChildProcessEntry& Entry, TDateTime Now) {
    // Takes one step per call and relies on being called again. With a watch every 10 s, SIGTERM
    // goes out at once, the calls after 10 and 20 s do nothing, and the one after 30 s kills.
    if (Entry.TermSentAt == 0) {
        if (Entry.Process) Entry.Process->terminate();
        Entry.TermSentAt = Now;
        Log("\r\n" + TimeText() + " Terminating Process " + QByteArray::number(Entry.Pid) + " of " +
            Entry.ProfileName);
    } else if (!Entry.KillSent && secondsBetween(Entry.TermSentAt, Now) >= KillAfterTermSeconds - Slack) {
        if (Entry.Process) Entry.Process->kill();
        Entry.KillSent = true;
        Log("\r\n" + TimeText() + " Killing Process " + QByteArray::number(Entry.Pid) + " of " +
            Entry.ProfileName);
    }
}

void TWorkerProcesses::ShowHalted(const TChildProcessEntry& Entry) {
    // Only shows the failure; the entry stays in the table, and the caller decides whether to
    // remove or keep it.
    const QByteArray fail = QByteArrayLiteral("FEHL");
    if (host_.MultiComInUse() && nameFitsRecord(Entry.ProfileName))
        host_.SendStatusToListeners(Entry.ProfileName, fail);
    const int row = rows_.FindRow(Entry.ProfileName);
    if (row >= 0 && row < rows_.RowCount()) {
        rows_.SetRunning(row, false);
        SetRowStatus(row, fail);
    }
    Log("\r\n" + TimeText() + " No Contact With Process " + Entry.ProfileName + ", considering halted.");
}

void TWorkerProcesses::WatchChildProcesses() {
    const TDateTime now = host_.Now();
    if (secondsBetween(LastChildCheck, now) < WatchIntervalSeconds - Slack) return;
    LastChildCheck = now;
    bool changed = false;
    size_t i = 0;
    // A removal puts the last entry at position i, so i advances only when the entry stays;
    // otherwise the moved one would be skipped.
    while (i < children_.size()) {
        TChildProcessEntry& e = children_[i];
        if (e.Halted) {
            // Given up on already: only its end is awaited, and it is made
            // to end.
            if (!ProcessAlive(e)) {
                RemoveChildProcess(int(i), rows_.FindRow(e.ProfileName));
                changed = true;
                continue;
            }
            EndHungProcess(e, now);
            ++i;
            continue;
        }
        const TDateTime ageDays = now - e.LastContact;
        const double age = ageDays * SecondsPerDay;
        if (age > NoContactSeconds) {
            const QByteArray ageText = Krutils::LongTimeText(ageDays).toUtf8();
            Log("\r\n" + TimeText() + " No Contact With " + e.ProfileName + " for " + ageText);
            const QByteArray text = "Kein Kontakt seit " + ageText + "\x01" + "(warte 10 Minuten)";
            if (host_.MultiComInUse() && nameFitsRecord(e.ProfileName))
                host_.SendStatusToListeners(e.ProfileName, text);
            const int row = rows_.FindRow(e.ProfileName);
            if (row < 0 || row >= rows_.RowCount()) {
                Log("not found in grd");
            } else {
                SetRowStatus(row, text);
                Log("grd now says: " + rows_.Status(row));
            }
            // One query reaches every connection, so LastWorkerQuery is shared by all children and
            // several silent ones do not multiply the queries.
            if (secondsBetween(LastWorkerQuery, now) > WorkerQuerySeconds) {
                LastWorkerQuery = now;
                host_.QueryWorkers();
            }
        }
        const bool alive = ProcessAlive(e);
        // An ended process still gets 60 s of silence, in which its last message can arrive. A
        // stop request shortens the limit to the same 60 s. Any other child, such as a delegated
        // one with Pid 0, is given up only after 600 s.
        const bool halted = (e.StopRequested && age > NoContactSeconds) ||
                            (e.Pid > 0 && !alive && age > NoContactSeconds) || age > HaltedSeconds;
        if (!halted) {
            ++i;
            continue;
        }
        ShowHalted(e);
        if (e.Pid > 0 && alive) {
            // The profile stays blocked until its worker is gone: a second
            // run beside a hung one could write the same files.
            e.Halted = true;
            EndHungProcess(e, now);
            ++i;
            continue;
        }
        RemoveChildProcess(int(i), rows_.FindRow(e.ProfileName));
        changed = true;
    }
    // Done once after the loop, so several removals cause a single re-read.
    if (changed) host_.UpdateProfileList(now);
}

void TWorkerProcesses::StopProfile(int Row) {
    if (Row < 0 || Row >= rows_.RowCount()) return;
    const QByteArray name = rows_.Name(Row);
    if (host_.MultiComServesOrListens()) {
        // A cut name could stop another profile: such a worker is stopped
        // by its process instead.
        if (nameFitsRecord(name)) host_.SendStop(name);
        const TDateTime now = host_.Now();
        for (TChildProcessEntry& e : children_) {
            if (e.ProfileName != name) continue;
            // Lets the watch give the child up after 60 s of silence instead of 600.
            e.StopRequested = true;
            // The TermSentAt test keeps a repeated stop from moving on to a kill; that step is
            // left to the watch.
            if (!nameFitsRecord(name) && e.Pid > 0 && e.TermSentAt == 0) EndHungProcess(e, now);
        }
    } else if (host_.ServiceRecordExists()) {
        host_.SendStopToService(name);
    }
}

void TWorkerProcesses::NotifyParallelProgress(const SyncMultiCom::TMultiComMessage& Message) {
    const int row = rows_.FindRow(Message.ProfileName);
    if (row >= 0 && row < rows_.RowCount()) {
        rows_.SetStatus(row, Message.StatusText.left(255), host_.Now());
        // The row follows Completed alone; Message.Running is only relayed.
        rows_.SetRunning(row, !Message.Completed);
        if (Message.Completed) host_.ReportActivityStep(("ProfileCompleted: " + Message.ProfileName).left(255));
        host_.RelayWorkerStatus(Message.ProfileName, Message.Running, Message.StatusText);
    }
    // Outside the row check, so a worker whose profile has no row is still tracked. The row is
    // updated first, while the child entry still exists.
    LearnFromStatus(Message);
}

void TWorkerProcesses::LearnFromStatus(const SyncMultiCom::TMultiComMessage& Message) {
    const TDateTime now = host_.Now();
    const int index = FindChild(Message.ProfileName);
    if (index >= 0) {
        // Renewing the contact does not clear Halted: a worker that was given up and reports again
        // is still ended, unless its message says it has completed.
        children_[size_t(index)].LastContact = now;
        if (Message.Completed) RemoveChildProcess(index, rows_.FindRow(Message.ProfileName));
        return;
    }
    // Adopts a worker this table does not know, with no process and Pid 0. A completed message
    // from an unknown worker adds nothing.
    if (!Message.Completed)
        AddChildProcess(Message.ProfileName, rows_.FindRow(Message.ProfileName), Message.SenderStartTime, now);
}

} // namespace WorkerProcesses
