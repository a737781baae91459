// The system service's manager back-end: the same calls the service control
// threads make, one per invocation, for shell checks.
#include "tests/tmxprobe/Probe.h"

#include "platform/Accounts.h"
#include "platform/ErrorCodes.h"
#include "platform/Identity.h"
#include "platform/Service.h"

namespace {

// Maps one command line to one service manager operation or one change of an account's right to
// log on as a service, and turns the outcome into an exit code. Operations that report failure
// through a bool end in the shared error path, which prints the platform's last error code and its
// detail text. That path has to run straight after the failing call, before another platform call
// can replace the error.
int failed() {
    // Fetched first, so that building the message cannot disturb the stored code.
    const std::uint32_t code = platform::lastError();
    return probe::fail(QStringLiteral("error %1: %2").arg(code).arg(platform::serviceErrorDetail()));
}

QString stateName(platform::ServiceState s) {
    switch (s) {
    case platform::ServiceState::Stopped: return QStringLiteral("STOPPED");
    case platform::ServiceState::StartPending: return QStringLiteral("START_PENDING");
    case platform::ServiceState::StopPending: return QStringLiteral("STOP_PENDING");
    case platform::ServiceState::Running: return QStringLiteral("RUNNING");
    case platform::ServiceState::ContinuePending: return QStringLiteral("CONTINUE_PENDING");
    case platform::ServiceState::PausePending: return QStringLiteral("PAUSE_PENDING");
    case platform::ServiceState::Paused: return QStringLiteral("PAUSED");
    }
    // Reached just for a value outside the listed states; the caller then prints an empty line.
    return QString();
}

int service(const QStringList& args) {
    if (args.size() < 2) return probe::fail(QStringLiteral("service install|uninstall|start|stop|pause|continue|query NAME"));
    const QString& op = args[0];
    const QString& name = args[1];
    // Handled apart from the other operations because it needs a third argument and a filled-in
    // definition.
    if (op == QLatin1String("install")) {
        if (args.size() < 3) return probe::fail(QStringLiteral("service install NAME PROGRAM [ACCOUNT]"));
        platform::ServiceDefinition d;
        d.name = name;
        d.displayName = name;
        d.program = args[2];
        // QList::value gives an empty string when ACCOUNT was left out, where args[3] would be out
        // of range.
        d.account = args.value(3);
        // The home comes from this process's environment and is empty if the variable is not set.
        d.home = qEnvironmentVariable("TALLOWMERE_HOME");
        return platform::installService(d) ? 0 : failed();
    }
    bool ok = false;
    if (op == QLatin1String("uninstall")) ok = platform::uninstallService(name);
    else if (op == QLatin1String("start")) ok = platform::startService(name);
    else if (op == QLatin1String("stop")) ok = platform::stopService(name);
    else if (op == QLatin1String("pause")) ok = platform::pauseService(name);
    else if (op == QLatin1String("continue")) ok = platform::continueService(name);
    else if (op == QLatin1String("query")) {
        platform::ServiceState state;
        // Query returns on its own because its answer is the printed state; exit code 0 means that
        // the state could be read, not that the service runs.
        if (!platform::queryService(name, state)) return failed();
        probe::out(stateName(state));
        return 0;
    } else
        return probe::fail(QStringLiteral("unknown service operation: ") + op);
    return ok ? 0 : failed();
}

// The right to run as a service, in the machine's account rights.
int accountRight(const QStringList& args) {
    const QString usage = QStringLiteral("accountright add|remove|has ACCOUNT");
    if (args.size() != 2) return probe::fail(usage);
    platform::AccountIdentity account;
    // The account is looked up before the verb is tested, so an unknown account is reported first
    // even when the verb is wrong too.
    if (!platform::lookupAccountIdentity(args[1], account))
        return probe::fail(QStringLiteral("no account ") + args[1]);
    const QByteArray sid = platform::userSid(account.uid);
    const QByteArray right = platform::ServiceLogonRight;
    if (args[0] == QLatin1String("add")) return platform::addAccountRight(sid, right) ? 0 : failed();
    if (args[0] == QLatin1String("remove")) return platform::removeAccountRight(sid, right) ? 0 : failed();
    // A missing right is an ordinary answer here, so it gives exit code 1 without an error
    // message, unlike a failed add or remove.
    if (args[0] == QLatin1String("has")) return platform::accountHasRight(sid, right) ? 0 : 1;
    return probe::fail(usage);
}

} // namespace

TMX_PROBE("accountright", "add|remove|has ACCOUNT", accountRight);
TMX_PROBE("service", "install NAME PROGRAM [ACCOUNT] | uninstall|start|stop|pause|continue|query NAME", service);
