/*
 * Runs the program under a service manager, from registration and the account check to an orderly
 * end. RunService builds the form and the service object on the main thread, checks the account,
 * starts the control thread and enters the event loop. The control thread turns signals into
 * codes, and the handlers reach the scheduler through InMainThread with bounded waits. The form
 * and scheduler pointers and the Stopping flag are atomic because both threads use them.
 * PrepareControlSignals has to run before any thread exists, and the control thread has to be
 * joined before the form and the service object are destroyed.
 */
#include "service/ServiceControl.h"

#include "app/ProgramBlock.h"
#include "app/SyncEmail.h"
#include "base/ErrMsgs.h"
#include "base/KrLocalizations.h"
#include "base/KrutilsSettings.h"
#include "base/SystemTexts.h"
#include "platform/Accounts.h"
#include "platform/AppendFile.h"
#include "platform/ErrorCodes.h"
#include "platform/Identity.h"
#include "platform/Locations.h"
#include "platform/Service.h"
#include "profile/SyncMangling.h"
#include "profile/SyncProfileBaseClass.h"
#include "service/ServiceMainForm.h"
#include "service/TmxServiceUnit.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace TmxServiceUnit {

// Empty means no problem; ReportLogonProblem relies on that.
QString ServiceLogonProblem;
QString LogonStatusText;
// Set only when the process's own account lacks the right. A configured account that merely
// differs from it sets the texts but leaves this false.
std::atomic<bool> LogonRefused{false};
// The default does nothing, so callers need not test for an empty function.
std::function<void(int State, const QString& Text)> NotifySchedulerStateHook = [](int, const QString&) {};
std::function<void(const QString& Text)> SendServiceMailHook = [](const QString& Text) {
    // The error log keeps the problem even when the mail cannot go out.
    ErrMsgs::LogErrorLine("Brindlewick Service Problem: " + Text.toUtf8());
    SyncEmail::Form().SendServiceMail(Text);
};

namespace {

// Not owned here. Null means that no scheduler is connected, and the handlers then skip it.
std::atomic<TServiceScheduler*> scheduler{nullptr};

void timerLog(const QString& Text) {
    SyncProfileBaseClass::AppendTimerLog("\r\n" + Text.toUtf8());
}

constexpr int StandardOutputFd = 1;
// The number the quit line reports for a stop.
constexpr int SignalTerm = 15;

// Compares whole arguments with exact case, so it does not find switches that carry a value, such
// as "/USER=name".
bool hasArgument(const QStringList& Arguments, const char* Switch) {
    for (const QString& a : Arguments)
        if (a == QLatin1String(Switch)) return true;
    return false;
}

} // namespace

bool IsRegistrationRequest(const QStringList& Arguments) {
    return hasArgument(Arguments, "/INSTALL") || hasArgument(Arguments, "/UNINSTALL");
}

bool StartedByServiceManager(const QStringList& Arguments) {
    return hasArgument(Arguments, platform::ManagedSwitch);
}

bool ApplyInstallAccount(const QStringList& Arguments, QString& Account, QString& Error) {
    Account.clear();
    for (const QString& a : Arguments) {
        if (a.startsWith(QLatin1String("/USER="))) {
            // "/USER=" has six characters. If the switch is repeated, the last one wins.
            Account = a.mid(6);
        } else if (a.startsWith(QLatin1String("/PASS=")) && a.size() > 6) {
            Error = QStringLiteral("Ein Kennwort wird nicht angenommen (\"/PASS=\"): der Dienst läuft als das "
                                   "angegebene Konto und braucht keines.");
            return false;
        }
    }
    // Splits at the first backslash: ".\anna" has it at index 1, which gives the domain "." and
    // the account "anna".
    const qsizetype slash = Account.indexOf(QLatin1Char('\\'));
    if (slash >= 0) {
        const QString domain = Account.left(slash);
        if (domain != QLatin1String(".") && !platform::isLocalComputer(domain)) {
            Error = QStringLiteral("Das Konto \"%1\" gehört nicht zu diesem Computer.").arg(Account);
            return false;
        }
        Account = Account.mid(slash + 1);
    }
    // Only a missing account passes without a lookup. A domain with no name behind it, such as
    // ".\", has slash at 1 and is left to the resolver, so it is not mistaken for "no account
    // given".
    if (Account.isEmpty() && slash < 0) return true;
    // Serves only as a check that the account resolves; RegisterService resolves it again when it
    // needs the uid.
    platform::ServiceAccount resolved;
    if (!platform::resolveServiceAccount(Account, resolved)) {
        Error = platform::serviceErrorDetail();
        return false;
    }
    return true;
}

int RegisterService(const QStringList& Arguments) {
    const bool silent = hasArgument(Arguments, "/SILENT");
    const auto failed = [](const QString& Text) {
        ErrorLine(Text);
        return StartFailedExitCode;
    };
    // Installing wins if both switches are given. Everything else falls through to the removal
    // below, so call this only after IsRegistrationRequest has returned true.
    if (hasArgument(Arguments, "/INSTALL")) {
        platform::ServiceDefinition d;
        QString error;
        if (!ApplyInstallAccount(Arguments, d.account, error)) return failed(error);
        d.name = QLatin1String(ServiceName);
        d.displayName = QLatin1String(ServiceDisplayName);
        d.program = platform::programPath();
        // Taken from the environment of whoever installs; empty when the variable is not set.
        d.home = qEnvironmentVariable("TALLOWMERE_HOME");
        if (!platform::installService(d)) return failed(platform::serviceErrorDetail());
        // Naming the account is the administrator's grant: without the right
        // the service would start and run nothing.
        platform::ServiceAccount account;
        // Runs after the installation, so a failure here leaves the service registered, as the
        // message says. Uid 0 is skipped because OwnAccountMayRunAsService lets root through
        // without the right.
        if (!d.account.isEmpty() && platform::resolveServiceAccount(d.account, account) && account.uid != 0 &&
            !platform::addAccountRight(platform::userSid(account.uid), platform::ServiceLogonRight))
            return failed(QStringLiteral("Der Dienst ist eingerichtet, aber das Recht des Kontos %1, als Dienst zu "
                                         "laufen, kann nicht vermerkt werden: %2")
                              .arg(d.account, platform::errorText(platform::lastError())));
        if (!silent) {
            QByteArray text = QByteArray(InstalledText) + '\n';
            if (!platform::usesSystemd())
                text += "Ohne Init-System (systemd) startet der Dienst nicht beim Hochfahren des Systems.\n";
            platform::appendData(StandardOutputFd, text);
        }
        return 0;
    }
    if (!platform::uninstallService(QLatin1String(ServiceName))) return failed(platform::serviceErrorDetail());
    if (!silent) platform::appendData(StandardOutputFd, QByteArray(UninstalledText) + '\n');
    return 0;
}

QString LogonRefusedText() {
    return SystemTexts::LogonRefused;
}

bool OwnAccountMayRunAsService() {
    const uid_t self = platform::effectiveUserId();
    // Root is the service manager's own account and needs no right.
    if (self == 0 || platform::accountHasRight(platform::userSid(self), platform::ServiceLogonRight)) return true;
    // These values outlive the call: ReportLogonProblem later sends both texts.
    LogonRefused = true;
    ServiceLogonProblem = platform::effectiveUserName() + QStringLiteral(": ") +
                          platform::errorText(platform::ERROR_LOGON_TYPE_NOT_GRANTED);
    LogonStatusText = LogonRefusedText();
    timerLog(ServiceLogonProblem);
    return false;
}

void ServiceLogOn() {
    // Must come first and end the log-on. Otherwise ServiceLogOnAs could replace the refusal with
    // a text saying that the service is logged on.
    if (!OwnAccountMayRunAsService()) return;
    const auto read = [](const char* Key) {
        QByteArray raw;
        Krutils::ReadSetting(Key, "Main", raw);
        // Unscrambling comes before decoding, and trimming comes last, so that stray blanks do not
        // spoil the exact name comparison in ServiceLogOnAs.
        return SyncMangling::DecodeFromStorage(KrLocalizations::UnscrambleText(raw)).trimmed();
    };
    // "ServicePassword" is never read: no password is used on this system.
    ServiceLogOnAs(read("ServiceAccount"), read("ServiceDomain"));
}

void ServiceLogOnAs(const QString& Account, const QString& Domain) {
    if (Account.isEmpty()) return;
    // An empty domain, "." and this computer's name all mean a local account.
    const bool ownDomain = Domain.isEmpty() || Domain == QLatin1String(".") || platform::isLocalComputer(Domain);
    // The identity of a process is fixed when it starts: only the account
    // the manager started the service as can be "logged on".
    if (ownDomain && Account == platform::effectiveUserName()) {
        LogonStatusText = QStringLiteral("The service is logged on as ") + Account + QLatin1Char('.');
        timerLog(LogonStatusText);
        return;
    }
    ServiceLogonProblem = Account + QStringLiteral(": ") +
                          QStringLiteral("Anmeldung fehlgeschlagen: Der Dienst läuft als %1 und kann sich nicht "
                                         "als anderer Benutzer anmelden (Fehler %2).")
                              .arg(platform::effectiveUserName())
                              .arg(platform::ERROR_LOGON_TYPE_NOT_GRANTED);
    LogonStatusText = LogonRefusedText();
    timerLog(ServiceLogonProblem);
}

void ReportLogonProblem() {
    // Outside service mode nothing is reported, even if a problem text is set.
    if (!ServiceMode.load() || ServiceLogonProblem.isEmpty()) return;
    NotifySchedulerStateHook(9, ServiceLogonProblem);
    SendServiceMailHook(ServiceLogonProblem + QStringLiteral("\r\n") + LogonStatusText);
}

void SetServiceScheduler(TServiceScheduler* Scheduler) {
    scheduler.store(Scheduler);
}

TServiceScheduler* ServiceScheduler() {
    return scheduler.load();
}

bool InMainThread(const std::function<void()>& Work, int TimeoutMs) {
    QCoreApplication* app = QCoreApplication::instance();
    // Waiting here on the main thread would block the very loop that has to run the queued call.
    // In this direct case an exception from Work reaches the caller; in the queued case it is
    // swallowed.
    if (!app || QThread::currentThread() == app->thread()) {
        Work();
        return true;
    }
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    // Shared with the queued call, because the waiter may time out and return first. Only this
    // state is protected that way: whatever Work refers to must itself live until the call has
    // run.
    auto state = std::make_shared<Done>();
    QMetaObject::invokeMethod(
        app,
        [state, Work] {
            // An exception must not escape into Qt's event loop. The flag below is set all the
            // same, so the waiter does not sit out its whole timeout.
            try {
                Work();
            } catch (...) {
            }
            {
                // Setting the flag under the lock keeps the waiter from missing the notification
                // between its test and its sleep.
                std::lock_guard<std::mutex> lock(state->m);
                state->done = true;
            }
            state->cv.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(state->m);
    // The predicate guards against spurious wake-ups. A timeout does not withdraw the queued call.
    return state->cv.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [&] { return state->done; });
}

// ---- the service object --------------------------------------------------

TBrindlewick_Service::TBrindlewick_Service(ServiceMainForm::TFSyncMain* MainForm) : Main(MainForm) {}

TBrindlewick_Service::~TBrindlewick_Service() = default;

void TBrindlewick_Service::ServiceCreate() {
    LogMessage(QStringLiteral("ServiceCreate"));
}

bool TBrindlewick_Service::ServiceStart() {
    LogMessage(QStringLiteral("ServiceStart"));
    // Newline-separated assignments in the form of systemd's notify protocol.
    platform::notifyServiceManager("READY=1\nSTATUS=Running");
    return true;
}

bool TBrindlewick_Service::ServiceStop() {
    // Must be set before the form closes: OnClosed in RunService would otherwise end the event
    // loop while this handler still needs the main thread.
    Stopping = true;
    platform::notifyServiceManager("STOPPING=1");
    // One deadline covers the waits in this function. With 20000 ms in total, a close that takes
    // 5000 ms leaves 15000 ms for the scheduler. CleanUp brings its own wait on top.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StopWaitMs);
    const auto left = [&] {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // Past the deadline this is 0 and not negative, which the loop below tests for.
        return int(std::max<long long>(ms, 0));
    };
    try {
        LogMessage(QStringLiteral("ServiceStop"));
        SetQuitFlags(SignalTerm);
        // RunService has set this to false, so it is lifted before the close is queued.
        if (ServiceMainForm::TFSyncMain* m = Main.load()) m->ClosingAllowed = true;
        InMainThread(
            [this] {
                if (ServiceMainForm::TFSyncMain* m = Main.load()) m->Close();
            },
            left());
        // The form closes at once; a scheduler pass in progress ends at its
        // next check of the quit flags.
        for (;;) {
            // Written by the main thread, perhaps after this wait gave up.
            auto done = std::make_shared<std::atomic<bool>>(false);
            // Asks the main thread again in each round, waiting at most 100 ms for the answer. If
            // it is too busy to reply, the flag stays false and the next round asks with a fresh
            // one, so a late reply cannot disturb it.
            InMainThread(
                [this, done] {
                    ServiceMainForm::TFSyncMain* m = Main.load();
                    TServiceScheduler* s = scheduler.load();
                    *done = !m || m->HasBeenClosed || !s || !s->InTimerPass();
                },
                std::min(left(), 100));
            if (done->load() || left() == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // A separate try, so that a failure while stopping the scheduler or cleaning up still lets
        // the releasing line below be logged.
        try {
            InMainThread(
                [this] {
                    if (Main.load())
                        if (TServiceScheduler* s = scheduler.load()) s->StopScheduler();
                },
                left());
            CleanUp();
        } catch (...) {
            LogMessage(QStringLiteral("Exception in ServiceStop"));
        }
        LogMessage(QLatin1String(ReleasingMainFormLine));
    } catch (...) {
        LogMessage(QStringLiteral("Exception in ServiceStop"));
    }
    return true;
}

void TBrindlewick_Service::ServiceShutdown() {
    ServiceStop();
}

bool TBrindlewick_Service::ServicePause() {
    LogMessage(QStringLiteral("ServicePause"));
    // Only the scheduler stops; the form and the event loop stay, so ServiceContinue can start it
    // again.
    InMainThread(
        [this] {
            // Both pointers are read when the call runs and not when it is queued, so a form
            // released in the meantime is seen as null.
            if (Main.load())
                if (TServiceScheduler* s = scheduler.load()) s->StopScheduler();
        },
        StopWaitMs);
    platform::notifyServiceManager("STATUS=Paused");
    return true;
}

bool TBrindlewick_Service::ServiceContinue() {
    LogMessage(QStringLiteral("ServiceContinue"));
    InMainThread(
        [this] {
            if (Main.load())
                if (TServiceScheduler* s = scheduler.load()) s->StartScheduler();
        },
        StopWaitMs);
    platform::notifyServiceManager("STATUS=Running");
    return true;
}

void TBrindlewick_Service::ServiceDestroy() {
    try {
        CleanUp();
    } catch (...) {
        LogMessage(QStringLiteral("Exception in ServiceDestroy"));
    }
}

void TBrindlewick_Service::CleanUp() {
    // After ReleaseMainForm this does nothing. Before that it can run twice, from ServiceStop and
    // again from ServiceDestroy, so StopScheduler has to bear repeated calls.
    if (!Main.load()) return;
    // No identity was taken on, so there is none to give back.
    InMainThread(
        [] {
            if (TServiceScheduler* s = scheduler.load()) s->StopScheduler();
        },
        StopWaitMs);
}

void TBrindlewick_Service::LogMessage(const QString& Text, int) {
    // The exchange lets the line through once per service object, even if two threads arrive
    // together. Other texts are dropped.
    if (Text == QLatin1String(ReleasingMainFormLine) && !ReleasedLogged.exchange(true)) timerLog(Text);
}

bool TBrindlewick_Service::ServiceController(std::uint32_t Code) {
    LogMessage(QStringLiteral("Controller with code ") + QString::number(Code));
    // The result tells the control thread whether to leave its loop. Pause, continue and unknown
    // codes keep it running.
    switch (Code) {
    case 1: ServiceStop(); return true;
    case 5: ServiceShutdown(); return true;
    case 2: ServicePause(); return false;
    case 3: ServiceContinue(); return false;
    default: return false;
    }
}

void TBrindlewick_Service::ReleaseMainForm() {
    Main.store(nullptr);
}

// ---- start by the service manager ----------------------------------------

void PrepareControlSignals(int argc, char** argv) {
    // Looks at the raw arguments because this runs before Qt is set up. Threads created later
    // inherit the blocked signals, which leaves them for the control thread to read.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], platform::ManagedSwitch) == 0) {
            platform::blockControlSignals();
            return;
        }
}

namespace {

// Reads the control signals until a stop has been handled or the program
// ends by itself (wake).
void controlThread(TBrindlewick_Service& Service, platform::ControlSignalReader& Reader, std::atomic<bool>& Done) {
    for (;;) {
        const platform::ControlSignal request = Reader.wait();
        // This is how RunService ends the thread through wake() when no stop was requested.
        if (request == platform::ControlSignal::None) break;
        const std::uint32_t code = request == platform::ControlSignal::Stop    ? 1
                                   : request == platform::ControlSignal::Pause ? 2
                                                                               : 3;
        // If the main thread does not get to the exit within a second, this thread finishes
        // anyway; the queued call still runs later.
        if (Service.ServiceController(code)) {
            // The service ends once the stop has been handled.
            InMainThread([] { QCoreApplication::exit(0); }, 1000);
            break;
        }
    }
    // Has to be the last step: RunService pumps events until it sees this and only then joins.
    Done = true;
}

} // namespace

int RunService(const QStringList& Arguments, const TSettingsRoot& Root) {
    platform::ControlSignalReader reader;
    // Opened before the form exists, so a failure here leaves nothing to undo.
    if (!reader.open()) {
        ErrorLine(QStringLiteral("Die Steuerung des Dienstes kann nicht eingerichtet werden: ") +
                  platform::errorText(platform::lastError()));
        return StartFailedExitCode;
    }
    int code = 0;
    {
        // The form is declared before the service object and therefore destroyed after it, so the
        // service's pointer never outlasts the form.
        ServiceMainForm::TFSyncMain main;
        main.Arguments = Arguments;
        main.ServicePreferences = Root.Preferences;
        main.ServicePrefsPath = Root.PrefsPath;
        TBrindlewick_Service service(&main);
        service.ServiceCreate();
        ProgramBlock::SetQuitTarget(&main);
        SetQuitTarget(&main);
        // A form that closes by itself (its pipe given up) ends the service.
        main.OnClosed = [&service] {
            // During a requested stop the control thread ends the loop itself, once ServiceStop
            // has finished.
            if (!service.Stopping.load()) QCoreApplication::exit(0);
        };
        main.FormCreate();
        // A refused start shows no form, starts no control thread and never reports the service as
        // ready.
        if (main.StartRefused) {
            ErrorLine(!main.CommandLineError.isEmpty()    ? main.CommandLineError
                      : !main.StartRefusedText.isEmpty() ? main.StartRefusedText
                                                         : QStringLiteral("Die Einstellungen können nicht verwendet werden."));
            code = StartFailedExitCode;
        } else {
            main.ClosingAllowed = false;
            // Checked before the form is shown, so LogonRefused is settled by then; the report
            // follows after the showing.
            ServiceLogOn();
            main.FormShow();
            ReportLogonProblem();
            std::atomic<bool> done{false};
            std::thread control(controlThread, std::ref(service), std::ref(reader), std::ref(done));
            service.ServiceStart();
            // The form may already have closed during FormShow. An exit requested before exec()
            // has no effect, so entering the loop then would wait for an end that has already
            // happened. A stop in progress still needs the loop for its queued calls.
            if (!main.HasBeenClosed || service.Stopping.load()) QCoreApplication::exec();
            reader.wake();
            // The control thread may still wait for the main thread.
            while (!done.load()) {
                // A plain join here would leave a handler waiting in InMainThread until its
                // timeout, since nobody would run its queued work.
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            control.join();
            // Calls the control thread queued and gave up on still refer to
            // the service and the form.
            QCoreApplication::processEvents();
            service.ServiceDestroy();
            // A form that closed by itself supplies the exit code; a requested stop counts as
            // success.
            code = main.HasBeenClosed && !service.Stopping.load() ? main.ExitCode : 0;
        }
        // The form is about to be destroyed, so the service and both quit targets must let go of
        // it first.
        service.ReleaseMainForm();
        SetQuitTarget(nullptr);
        ProgramBlock::SetQuitTarget(nullptr);
    }
    return code;
}

} // namespace TmxServiceUnit

namespace ServiceMainForm {

void TFSyncMain::Exit1Click() {
    // The manager stops the service, which then closes this form.
    if (TmxServiceUnit::ServiceMode.load()) {
        // An account that may not change the manager's record asks itself.
        if (!platform::requestServiceStop(QLatin1String(TmxServiceUnit::ServiceName))) platform::requestOwnStop();
        return;
    }
    Close();
}

} // namespace ServiceMainForm
