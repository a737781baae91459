#pragma once
// The system service of this machine: install, uninstall, start, stop,
// pause, continue and query one named service.
//
// With systemd running the service is a unit (Type=notify, User= the
// service's account) driven through systemctl with argument lists. Without
// it (containers, machines whose first process is no init system) a small
// built-in manager keeps a record per service under the machine folder and
// controls the process by its pid, its start time and signals.
//
// Errors set the thread's last error with the service manager's codes below
// (or ERROR_ACCESS_DENIED when the system refused), and serviceErrorDetail()
// says why in words.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace platform {

enum : std::uint32_t {
    ERROR_SERVICE_REQUEST_TIMEOUT = 1053,
    ERROR_SERVICE_ALREADY_RUNNING = 1056,
    ERROR_INVALID_SERVICE_ACCOUNT = 1057,
    ERROR_SERVICE_DOES_NOT_EXIST = 1060,
    ERROR_SERVICE_NOT_ACTIVE = 1062,
    ERROR_LOGON_TYPE_NOT_GRANTED = 1385,
};

// The states a query answers, numbered as the callers were written for.
enum class ServiceState : std::uint32_t {
    Stopped = 1,
    StartPending = 2,
    StopPending = 3,
    Running = 4,
    ContinuePending = 5,
    PausePending = 6,
    Paused = 7,
};

// Which manager does the work, and where; tests point all of it elsewhere.
struct ServiceManagerConfig {
    // nullopt: systemd when it runs (systemdRunning()).
    std::optional<bool> systemd;
    QString unitDir = QStringLiteral("/etc/systemd/system");
    // Found through PATH when it holds no "/".
    QString systemctl = QStringLiteral("systemctl");
    // The built-in manager's records; empty: machineDir() + "/services".
    QString recordDir;
    // Runtime folder of a service without its own TALLOWMERE_HOME.
    QString runtimeDir = QStringLiteral("/run/tallowmere");
    // From SIGTERM to SIGKILL.
    int stopTimeoutMs = 30000;
};
// The process-wide configuration. On first use, with TALLOWMERE_HOME set,
// TMX_SERVICE_SYSTEMD (0 or 1) and TMX_SERVICE_UNIT_DIR override the
// detection and the unit folder, so that shell checks can drive the unit
// writer against a fake systemctl.
ServiceManagerConfig& serviceManagerConfig();

// PID 1 is systemd and /run/systemd/system exists.
bool systemdRunning();
// The manager the configuration selects.
bool usesSystemd();

// The switch the built-in manager starts the program with: it tells the
// program that a service manager started it.
inline constexpr const char ManagedSwitch[] = "/MANAGED";

// A plain user name: not empty, no blank, control character, "=", "/",
// "\\" or ":", and not beginning with "-".
bool isPlainAccountName(const QString& name);

// A local account, resolved once (supplementary groups included, so that
// nothing needs the account database after a fork).
struct ServiceAccount {
    QString name;
    uid_t uid = 0;
    gid_t gid = 0;
    QString homeDir;
    std::vector<gid_t> groups;
};
// False with ERROR_INVALID_SERVICE_ACCOUNT when the name is no plain user
// name or no account of this machine has it.
bool resolveServiceAccount(const QString& name, ServiceAccount& account);

// What a service runs: its program (an absolute path) as the account.
struct ServiceDefinition {
    QString name;        // "Brindlewick_Service"
    QString displayName; // "Brindlewick Service"
    QString program;
    QString account; // empty: root
    // The account's own TALLOWMERE_HOME (empty: none).
    QString home;
};

// The unit text systemd gets for the definition (the program path escaped
// for ExecStart; an unsafe name or path gives an empty result).
QByteArray systemdUnitText(const ServiceDefinition& definition);

// Registers the service (replacing an earlier registration of that name).
// Refused: an account that is no plain user name or unknown, a program path
// that is not absolute or holds a control character, a program that a root
// service would run while group or others may change it.
bool installService(const ServiceDefinition& definition);
bool uninstallService(const QString& name);
bool startService(const QString& name);
// Stops and waits until the service has ended (SIGTERM to the whole group,
// SIGKILL after stopTimeoutMs).
bool stopService(const QString& name);
// Asks for the stop and returns at once: for the service itself.
bool requestServiceStop(const QString& name);
// SIGUSR1 and SIGUSR2 to the service's main process only.
bool pauseService(const QString& name);
bool continueService(const QString& name);
bool queryService(const QString& name, ServiceState& state);
bool serviceInstalled(const QString& name);

// Why the last call of this thread failed, in words ("" after success).
QString serviceErrorDetail();

// Tells the manager that started this process about its state ("READY=1",
// "STOPPING=1", "STATUS=..."): a datagram to $NOTIFY_SOCKET (a path, or an
// abstract name beginning with "@"). False when no manager listens.
bool notifyServiceManager(const QByteArray& state);

// The manager's control requests as they reach the service: SIGTERM stop,
// SIGUSR1 pause, SIGUSR2 continue.
enum class ControlSignal { None, Stop, Pause, Continue };

// Blocks the control signals in the calling thread (and the threads it
// starts later), so that only the reader below receives them. Call before
// any other thread exists: a thread that lets them through would be ended.
void blockControlSignals();

// Reads the control signals of the process through a signalfd.
class ControlSignalReader {
public:
    ControlSignalReader() = default;
    ~ControlSignalReader();
    ControlSignalReader(const ControlSignalReader&) = delete;
    ControlSignalReader& operator=(const ControlSignalReader&) = delete;
    // Blocks the signals in the calling thread and opens the reader; false
    // with the last error set when that fails.
    bool open();
    // The next request; None once wake() was called.
    ControlSignal wait();
    // Ends a wait() in another thread, now or at its next call.
    void wake();

private:
    int signalFd_ = -1;
    int wakeFd_ = -1;
};

// Asks this process's own control reader for the stop.
void requestOwnStop();

// Process identity as the built-in manager checks it: the start time (clock
// ticks after boot) of a live process, or 0 when it has ended or is a zombie.
std::uint64_t processStartTime(pid_t pid);

} // namespace platform
