/*
 * Sends stop, pause, continue, start and restart requests to a system service, on this computer or
 * another one, without holding up the caller. Each request becomes an object that a detached
 * thread executes: it opens the service, sends the control code, and for a start or restart polls
 * until the service no longer runs before starting it. The back end does the actual work, through
 * the local service manager or by running the program's control command on the other machine.
 * Callers get no return value; the outcome is left in the shared error text and, for starts, in
 * LastServiceStartError. An atomic counter caps the threads and lets a caller wait for them.
 */
#include "app/SyncServiceControl.h"

#include "app/RemoteService.h"
#include "platform/ErrorCodes.h"
#include "platform/RemoteComputer.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace SyncServiceControl {

// Shared by all request threads, hence atomic. Every request sets it to 0 when it begins, so with
// several at once it reflects whichever wrote last.
std::atomic<std::uint32_t> LastServiceStartError{0};

namespace {

// The threads are detached and cannot be joined, so this count is what WaitForThreads goes by.
std::atomic<int> running{0};
std::mutex doneMutex;
std::condition_variable doneSignal;
TServiceBackEnd systemBackEnd;
std::atomic<TServiceBackEnd*> backEnd{nullptr};

// Guards errorText, which request threads write while another thread may read it.
std::mutex errorTextMutex;
QString errorText;

void setErrorText(const QString& Text) {
    std::lock_guard<std::mutex> lock(errorTextMutex);
    errorText = Text;
}

// The outcome of an operation on this computer's manager, for the text
// (the manager's own reason unless Detail says it).
bool localOutcome(bool Ok, const QString& Detail = QString()) {
    // Success clears the text but leaves the platform's last error as it was; Execute therefore
    // zeroes that error itself before a start.
    if (Ok) {
        setErrorText(QString());
        return true;
    }
    // The code is taken before the text is put together and set again afterwards, so the caller
    // still finds this failure's code in platform::lastError().
    const std::uint32_t code = platform::lastError();
    const QString detail = Detail.isEmpty() ? platform::serviceErrorDetail() : Detail;
    setErrorText(detail.isEmpty() ? platform::errorText(code) : detail);
    platform::setLastError(code);
    return false;
}

// The answer of an open on another computer, kept for the query that
// follows it at once in the same thread (the panel asks both every second;
// each is a program start there).
struct KeptQuery {
    QString machine, service;
    platform::ServiceState state = platform::ServiceState::Stopped;
    std::chrono::steady_clock::time_point at;
    bool valid = false;
};
// One per thread, so it needs no lock and an answer can't reach another request's thread.
thread_local KeptQuery keptQuery;
constexpr auto KeptQueryLife = std::chrono::milliseconds(500);

// One operation of the service manager there, by its control switch.
bool remoteControl(const QString& Machine, const QString& ServiceName, RemoteService::TControlVerb Verb,
                   RemoteService::TControlAnswer& Answer) {
    // Any new command makes the kept answer stale: after a stop, the next Query has to ask the
    // machine again instead of repeating the state seen by Open.
    keptQuery.valid = false;
    const int timeout =
        Verb == RemoteService::TControlVerb::Query ? RemoteQueryTimeoutMs : RemoteControlTimeoutMs;
    const platform::RemoteResult r =
        platform::runRemote(Machine, RemoteService::ControlCommand(Verb, ServiceName), QByteArray(), timeout);
    // The remote run itself failed, so there is no answer to parse; its own message is preferred
    // to the general text for the code.
    if (r.error != 0) {
        setErrorText(r.message.isEmpty() ? platform::errorText(r.error) : r.message);
        platform::setLastError(r.error);
        return false;
    }
    if (!RemoteService::ParseControlAnswer(r.out, Answer)) {
        // The login ran, our program did not answer: not installed there,
        // or not in the login's search path.
        const QString said = QString::fromUtf8(r.err).trimmed().section(QLatin1Char('\n'), 0, 0);
        QString text = QStringLiteral("Auf %1 antwortet %2 nicht (Exit-Code %3). Ist das Programm dort "
                                      "installiert und im Suchpfad der Anmeldung?")
                           .arg(Machine, QLatin1String(RemoteService::ProgramName))
                           .arg(r.exitCode);
        if (!said.isEmpty()) text += QStringLiteral(" (%1)").arg(said);
        setErrorText(text);
        platform::setLastError(platform::ERROR_FILE_NOT_FOUND);
        return false;
    }
    // The program there answered but reports that the operation failed; its error code is passed
    // on as if it had happened here.
    if (!Answer.Ok) {
        setErrorText(QStringLiteral("%1: %2").arg(
            Machine, Answer.Text.isEmpty() ? platform::errorText(Answer.Error) : Answer.Text));
        platform::setLastError(Answer.Error);
        return false;
    }
    setErrorText(QString());
    platform::setLastError(0);
    return true;
}

TServiceBackEnd& currentBackEnd() {
    TServiceBackEnd* b = backEnd.load();
    return b ? *b : systemBackEnd;
}

// A place among the running threads, taken before the thread exists, so
// that requests made at the same moment cannot pass the limit together.
bool reserve() {
    int n = running.load();
    // A failed exchange reloads n, so the limit is tested again with the current count before the
    // next try.
    while (n < MaxControlThreads)
        if (running.compare_exchange_weak(n, n + 1)) return true;
    return false;
}

void release() {
    {
        // The count drops under the mutex so that a waiter in WaitForThreads can't test it, miss
        // this change and then sleep through the notification.
        std::lock_guard<std::mutex> lock(doneMutex);
        running.fetch_sub(1);
    }
    doneSignal.notify_all();
}

void launch(std::unique_ptr<TServiceControlThread> Request) {
    // At the limit the request is dropped and destroyed here, and nothing is recorded in the error
    // text.
    if (!reserve()) return;
    try {
        std::thread([r = std::move(Request)] {
            // An exception leaving a thread function would end the whole program, and release()
            // must run whatever Execute does.
            try {
                r->Execute();
            } catch (...) {
            }
            release();
        }).detach();
    } catch (...) {
        // The thread could not be created, so the place reserved for it is given back here.
        release();
    }
}

} // namespace

TServiceBackEnd& BackEnd() {
    return currentBackEnd();
}

QString LastServiceErrorText() {
    std::lock_guard<std::mutex> lock(errorTextMutex);
    return errorText;
}

bool TServiceBackEnd::Open(const QString& Machine, const QString& ServiceName) {
    if (!platform::isThisComputer(Machine)) {
        // A query tells whether the service exists there.
        RemoteService::TControlAnswer a;
        if (!remoteControl(Machine, ServiceName, RemoteService::TControlVerb::Query, a)) return false;
        // Stored after remoteControl returns, because that call clears the kept answer first.
        keptQuery = {Machine, ServiceName, platform::ServiceState(a.State), std::chrono::steady_clock::now(), true};
        return true;
    }
    if (platform::serviceInstalled(ServiceName)) return localOutcome(true);
    platform::setLastError(platform::ERROR_SERVICE_DOES_NOT_EXIST);
    return localOutcome(false, QStringLiteral("Der Dienst %1 ist nicht installiert.").arg(ServiceName));
}

bool TServiceBackEnd::Control(const QString& Machine, const QString& ServiceName, std::uint32_t Code) {
    using RemoteService::TControlVerb;
    std::optional<TControlVerb> verb;
    switch (Code) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN: verb = TControlVerb::Stop; break;
    case SERVICE_CONTROL_PAUSE: verb = TControlVerb::Pause; break;
    case SERVICE_CONTROL_CONTINUE: verb = TControlVerb::Continue; break;
    default: break;
    }
    // An unknown code is refused before any machine is contacted.
    if (!verb) {
        platform::setLastError(platform::ERROR_INVALID_PARAMETER);
        return localOutcome(false, QStringLiteral("Unbekannter Steuercode %1.").arg(Code));
    }
    if (!platform::isThisComputer(Machine)) {
        RemoteService::TControlAnswer a;
        return remoteControl(Machine, ServiceName, *verb, a);
    }
    switch (*verb) {
    case TControlVerb::Pause: return localOutcome(platform::pauseService(ServiceName));
    case TControlVerb::Continue: return localOutcome(platform::continueService(ServiceName));
    default: return localOutcome(platform::requestServiceStop(ServiceName));
    }
}

bool TServiceBackEnd::Query(const QString& Machine, const QString& ServiceName, platform::ServiceState& State) {
    if (!platform::isThisComputer(Machine)) {
        // The kept answer serves one query only, for the same machine and service and while
        // younger than 500 ms: at 499 ms it is used, at 500 ms the machine is asked again.
        if (keptQuery.valid && keptQuery.machine == Machine && keptQuery.service == ServiceName &&
            std::chrono::steady_clock::now() - keptQuery.at < KeptQueryLife) {
            keptQuery.valid = false;
            State = keptQuery.state;
            platform::setLastError(0);
            return true;
        }
        RemoteService::TControlAnswer a;
        // Set beforehand so that a failed query leaves Stopped in State rather than the caller's
        // old value.
        State = platform::ServiceState::Stopped;
        if (!remoteControl(Machine, ServiceName, RemoteService::TControlVerb::Query, a)) return false;
        State = platform::ServiceState(a.State);
        return true;
    }
    return localOutcome(platform::queryService(ServiceName, State));
}

bool TServiceBackEnd::Start(const QString& Machine, const QString& ServiceName) {
    if (!platform::isThisComputer(Machine)) {
        RemoteService::TControlAnswer a;
        return remoteControl(Machine, ServiceName, RemoteService::TControlVerb::Start, a);
    }
    return localOutcome(platform::startService(ServiceName));
}

void TServiceBackEnd::Sleep(int Milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

// Null brings back the system back end. The pointer is not owned, and a request keeps the back end
// it found at its start, so a replacement must outlive the requests using it.
void SetBackEnd(TServiceBackEnd* BackEnd) {
    backEnd.store(BackEnd);
}

// Only a snapshot; the binding check is the one in reserve().
bool CanStartServiceThread() {
    return running.load() < MaxControlThreads;
}

int RunningThreads() {
    return running.load();
}

// Returns false when the time runs out with requests still running.
bool WaitForThreads(int TimeoutMs) {
    std::unique_lock<std::mutex> lock(doneMutex);
    return doneSignal.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [] { return running.load() == 0; });
}

void SendServiceControl(const QString& Machine, std::uint32_t ControlCode, const QString& ServiceName) {
    auto r = std::make_unique<TServiceControlThread>();
    r->Machine = Machine;
    r->ServiceName = ServiceName;
    r->ControlCode = ControlCode;
    launch(std::move(r));
}

void RestartService(const QString& Machine, const QString& ServiceName) {
    auto r = std::make_unique<TServiceControlThread>();
    r->Machine = Machine;
    r->ServiceName = ServiceName;
    r->ControlCode = SERVICE_CONTROL_STOP;
    r->Restart = true;
    launch(std::move(r));
}

void StartService(const QString& Machine, const QString& ServiceName) {
    auto r = std::make_unique<TServiceControlThread>();
    r->Machine = Machine;
    r->ServiceName = ServiceName;
    r->StartOnly = true;
    launch(std::move(r));
}

// A failed open or a refused stop ends the request, so a restart never goes on to the start after
// a stop that failed.
void TServiceControlThread::Execute() {
    LastServiceStartError = 0;
    TServiceBackEnd& b = currentBackEnd();
    const bool starts = StartOnly || Restart;
    if (!b.Open(Machine, ServiceName)) {
        if (starts) LastServiceStartError = platform::lastError();
        return;
    }
    if (!StartOnly && !b.Control(Machine, ServiceName, ControlCode)) return;
    if (!starts) return;
    platform::ServiceState state = platform::ServiceState::Running;
    for (int i = 0; i < StopPolls; ++i) {
        b.Sleep(PollMilliseconds);
        // A failed query counts as stopped, so the start is still tried. With answers Running,
        // Running, Stopped the loop sleeps three times and then goes on to Start.
        if (!b.Query(Machine, ServiceName, state)) state = platform::ServiceState::Stopped;
        if (state != platform::ServiceState::Running) break;
    }
    // Still running after the last poll: nothing is started and LastServiceStartError stays 0. A
    // start request for a service that already runs ends here too.
    if (state == platform::ServiceState::Running) return;
    // A successful local start doesn't reset the last error, so without this an older code could
    // be stored below as the start's result.
    platform::setLastError(0);
    b.Start(Machine, ServiceName);
    LastServiceStartError = platform::lastError();
}

} // namespace SyncServiceControl
