#include "app/SyncThread.h"

#include "app/CommandLineRuns.h"
#include "app/RunSeam.h"
#include "app/TmxMainFormCommon.h"
#include "app/TmxProfile.h"
#include "base/ErrMsgs.h"
#include "base/Exceptions.h"
#include "base/KrutilsSettings.h"
#include "platform/ThisProcess.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/SyncProfileBaseClassTime.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace SyncThread {

std::mutex ThreadListLock;
std::atomic<bool> AcceptingJobs{true};
std::atomic<bool> AnyRunFailed{false};

namespace {

// Modules are added and removed in the main thread only, under the lock.
std::vector<std::unique_ptr<TdmSyncThread>> RunThreadList;
std::atomic<TFSyncMainCommon*> gMainForm{nullptr};

std::mutex runFunctionMutex;
TRunProfile runFunction;

bool engineRun(tProfile& Profile, bool Unattended, bool Scheduled) {
    return RunSeam::Execute(Profile, Unattended, Scheduled, true);
}

TRunProfile currentRunFunction() {
    std::lock_guard<std::mutex> lock(runFunctionMutex);
    return runFunction ? runFunction : TRunProfile(&engineRun);
}

// Whether the run of a module has not ended: started, not finished, and
// still holding its profile. Under the lock.
bool runs(const TdmSyncThread& Module) {
    const TRunThread* t = Module.RunThread.get();
    return t && !t->Suspended() && t->FinishedAt.load() == 0 && t->RunProfile;
}

constexpr double OneSecond = 1.0 / 86400.0;

} // namespace

void SetMainForm(TFSyncMainCommon* MainForm) {
    gMainForm.store(MainForm);
}

void SetRunFunction(TRunProfile Run) {
    std::lock_guard<std::mutex> lock(runFunctionMutex);
    runFunction = std::move(Run);
}

// ---- the run thread --------------------------------------------------------

TRunThread::TRunThread(TdmSyncThread* Owner) : OwnerModule(Owner) {}

TRunThread::~TRunThread() {
    if (thread_.joinable()) thread_.join();
}

bool TRunThread::LoadProfile(const QByteArray& ProfileName) {
    RunProfileName = ProfileName;
    try {
        // The store finds "docs" for "Docs": the run, its result and its
        // database would carry a name that is not the profile's.
        if (!CommandLineRuns::StoredProfileNames().contains(ProfileName)) {
            ErrMsgs::LogErrorLine("Das Profil \"" + ProfileName + "\" existiert nicht.");
            return false;
        }
        auto profile = std::make_unique<tProfile>(gMainForm.load(), ProfileName);
        if (!profile->LoadFromStorage()) {
            ErrMsgs::LogErrorLine("Das Profil \"" + ProfileName + "\" kann nicht geladen werden.");
            return false;
        }
        RunProfile = std::move(profile);
        return true;
    } catch (...) {
        ErrMsgs::LogErrorLine("Das Profil \"" + ProfileName +
                              "\" kann nicht geladen werden: " + ExceptionMessage(std::current_exception()));
        return false;
    }
}

void TRunThread::Resume() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] { Execute(); });
}

void TRunThread::Execute() {
    // The run may not hold up the main thread, which answers the channel.
    platform::lowerThisThreadPriority();
    SyncProfileBaseClass::StartFlag = StartedByUser;
    tProfile& profile = *RunProfile;
    bool raised = false;
    // The run, then the verification; whatever either raises becomes the
    // profile's result (an exception the run does not know included: it
    // must not end the worker with other profiles running).
    const auto recordFailure = [&] {
        raised = true;
        profile.RunState = 2;
        profile.LastResult = ExceptionMessage(std::current_exception());
        AnyRunFailed = true;
        try {
            profile.NotifyAfterRun();
            Krutils::WriteSetting("rep_" + profile.ProfileKey(), profile.LastResult, "Reports");
        } catch (...) {
        }
    };
    bool complete = false;
    try {
        profile.StartTime = SyncProfileBaseClass::CurrentTime();
        StartedAt = profile.StartTime;
        complete = currentRunFunction()(profile, true, !StartedByUser) && !profile.RunIncomplete();
    } catch (...) {
        recordFailure();
    }
    if (!complete) AnyRunFailed = true;
    const bool stopped = profile.UserCancelled || profile.CancelRequest.load() != 0;
    if (profile.VerifyResults && !stopped) {
        try {
            RunSeam::VerifyAfterRun(profile, true);
        } catch (...) {
            recordFailure();
        }
    }
    try {
        if (Krutils::SettingsIniFile && !TmxMainFormCommon::SettingsReadOnly.load())
            SyncProfileBaseClass::FlushIniFile();
        // A run that raised, or ended before the run's last step, never
        // told the scheduler that the profile has finished: without this it
        // would wait for the worker until it counts it as halted.
        if (!profile.CompletedStatusSent && SyncProfileBaseClass::WorkerProcess.load())
            SyncMultiCom::SendWorkerStatus(
                RunProfileName, raised ? "FEHL: " + profile.LastResult : profile.LastResult, false, true);
    } catch (...) {
    }

    // Under the lock: the main thread never sets the cancel value of a
    // profile that is being freed.
    std::lock_guard<std::mutex> lock(ThreadListLock);
    FinishedAt = SyncProfileBaseClass::CurrentTime();
    RunProfile.reset();
}

// ---- the module -------------------------------------------------------------

TdmSyncThread::~TdmSyncThread() {
    RunThread.reset();
}

bool TdmSyncThread::StartRunThread(const QByteArray& ProfileName, bool StartedByUser) {
    RunThread = std::make_unique<TRunThread>(this);
    RunThread->StartedByUser = StartedByUser;
    const bool loaded = RunThread->LoadProfile(ProfileName);
    std::lock_guard<std::mutex> lock(ThreadListLock);
    if (loaded) {
        RunThread->Resume();
    } else {
        RunThread->FinishedAt = SyncProfileBaseClass::CurrentTime();
        RunThread->RunProfile.reset();
    }
    return loaded;
}

// ---- the list ---------------------------------------------------------------

bool StartProfileThread(const QByteArray& ProfileName, bool StartedByUser) {
    if (IsProfileThreadRunning(ProfileName)) return false;
    auto module = std::make_unique<TdmSyncThread>();
    const bool started = module->StartRunThread(ProfileName, StartedByUser);
    std::lock_guard<std::mutex> lock(ThreadListLock);
    RunThreadList.push_back(std::move(module));
    return started;
}

bool CancelProfileThread(const QByteArray& ProfileName) {
    std::lock_guard<std::mutex> lock(ThreadListLock);
    for (const auto& m : RunThreadList) {
        // A finished run of the same name is never the one meant.
        if (!m->RunThread || m->RunThread->RunProfileName != ProfileName || !m->RunThread->RunProfile)
            continue;
        m->RunThread->RunProfile->CancelRequest.store(-1);
        return true;
    }
    return false;
}

bool IsProfileThreadRunning(const QByteArray& ProfileName) {
    std::lock_guard<std::mutex> lock(ThreadListLock);
    return std::any_of(RunThreadList.begin(), RunThreadList.end(), [&](const auto& m) {
        return m->RunThread && m->RunThread->RunProfileName == ProfileName && runs(*m);
    });
}

int RunThreadCount() {
    std::lock_guard<std::mutex> lock(ThreadListLock);
    return int(RunThreadList.size());
}

void CleanFinishedThreads() {
    std::vector<std::unique_ptr<TdmSyncThread>> gone;
    {
        std::lock_guard<std::mutex> lock(ThreadListLock);
        const TDateTime now = SyncProfileBaseClass::CurrentTime();
        const double keep = (RunThreadList.size() > 1 ? 3 : 1) * OneSecond;
        for (auto it = RunThreadList.begin(); it != RunThreadList.end();) {
            const TRunThread* t = (*it)->RunThread.get();
            const TDateTime finished = t ? t->FinishedAt.load() : 0;
            if (t && finished > 0 && !t->RunProfile && now - finished > keep) {
                gone.push_back(std::move(*it));
                it = RunThreadList.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Freeing waits for the threads, which take the lock at their end.
    gone.clear();
}

void FreeRunThreads() {
    std::vector<std::unique_ptr<TdmSyncThread>> all;
    {
        std::lock_guard<std::mutex> lock(ThreadListLock);
        all.swap(RunThreadList);
    }
    all.clear();
}

QList<TThreadRow> ThreadRows() {
    QList<TThreadRow> rows;
    std::lock_guard<std::mutex> lock(ThreadListLock);
    for (const auto& m : RunThreadList) {
        const TRunThread* t = m->RunThread.get();
        if (!t) continue;
        TThreadRow row;
        row.Profile = QString::fromUtf8(t->RunProfileName);
        const TDateTime finished = t->FinishedAt.load();
        if (finished > 0) {
            row.Status = QStringLiteral("Completed At ") + SyncProfileBaseClass::dateTimeText(finished);
        } else if (!t->RunProfile) {
            row.Status = t->Suspended() ? QStringLiteral("Suspended") : QStringLiteral("Running but nil");
        } else {
            // The profile stays while the lock is held; its checkpoint and
            // progress lines are kept for readers in other threads.
            const TDateTime started = t->StartedAt.load();
            if (started > 0) row.StartedAt = SyncProfileBaseClass::dateTimeText(started);
            const bool suspended = t->Suspended();
            QString checkpoint;
            try {
                checkpoint = QString::fromUtf8(t->RunProfile->GetCheckpoint());
            } catch (...) {
                checkpoint = suspended ? QStringLiteral("CP unknown A") : QStringLiteral("CP unknown B");
            }
            row.Status = (suspended ? QStringLiteral("Suspended ") : QStringLiteral("Running ")) + checkpoint;
            if (!suspended) row.Control = QStringLiteral("[b]Abbruch");
            row.Progress = t->RunProfile->ProgressLines();
        }
        rows << row;
    }
    return rows;
}

// ---- the channel's side -----------------------------------------------------

TThreadWorkerHost::TThreadWorkerHost(std::function<std::int32_t()> MaxThreads)
    : maxThreads_(std::move(MaxThreads)) {}

std::int32_t TThreadWorkerHost::MaxThreadsPerProcess() {
    return maxThreads_ ? maxThreads_() : TMultiComHost::MaxThreadsPerProcess();
}

int TThreadWorkerHost::RunThreadCount() {
    return SyncThread::RunThreadCount();
}

bool TThreadWorkerHost::IsProfileThreadRunning(const QByteArray& ProfileName) {
    return SyncThread::IsProfileThreadRunning(ProfileName);
}

bool TThreadWorkerHost::CancelProfileThread(const QByteArray& ProfileName) {
    return SyncThread::CancelProfileThread(ProfileName);
}

bool TThreadWorkerHost::StartProfileThread(const QByteArray& ProfileName, bool StartedByUser) {
    return SyncThread::StartProfileThread(ProfileName, StartedByUser);
}

bool TThreadWorkerHost::AcceptingJobs() {
    return SyncThread::AcceptingJobs.load();
}

} // namespace SyncThread
