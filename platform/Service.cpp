/*
 * Registers, starts, stops, pauses and queries background services, and gives the service process
 * its own side of that conversation. Each request goes either to systemctl or to a built-in
 * manager, which keeps one small record file per service, locks it around changes and launches the
 * program itself. Stop, pause and continue reach the process as SIGTERM, SIGUSR1 and SIGUSR2 under
 * both managers; the service blocks these signals early and takes them from a descriptor. A
 * process is recognised by its pid together with its start time. Failures leave a code in the last
 * error and, for the management calls, a text kept per thread.
 */
#include "platform/Service.h"

#include "platform/DurableFile.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Locations.h"
#include "platform/Processes.h"

#include <QDir>
#include <QProcess>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// Kept per thread like errno, so serviceErrorDetail has to be called on the thread whose request
// failed.
thread_local QString errorDetail;

// Callers often pass lastError() and a text made from it; both are evaluated before the code is
// stored again here.
bool failWith(std::uint32_t code, const QString& detail) {
    setLastError(code);
    errorDetail = detail;
    return false;
}

// Clears the text of an earlier failure as well, and returns true so that it can close a chain of
// && steps.
bool succeed() {
    errorDetail.clear();
    setLastError(ERROR_SUCCESS);
    return true;
}

// A line break inside a value would start a new line in a record or unit file and could pass for
// another key, so such values are refused.
bool hasControlCharacter(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
    return false;
}

// Service names become file names and unit names.
bool isPlainServiceName(const QString& name) {
    // Without a slash and without a leading dot the name stays one visible entry of its folder.
    // The limit of 200 leaves room for suffixes such as ".service" within the usual 255 bytes of a
    // file name.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.size() > 200) return false;
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('_') && c != QLatin1Char('-') &&
            c != QLatin1Char('.'))
            return false;
    return true;
}

// Escapes a value for a double-quoted word of a unit file: the quote rules
// of the unit parser, "%" against specifiers, "$" against expansion on
// command lines.
QByteArray unitQuoted(const QString& value, bool commandLine) {
    QByteArray out = "\"";
    for (const char c : encodeFileName(value)) {
        if (c == '\\' || c == '"') out += '\\';
        if (c == '%') out += '%';
        if (c == '$' && commandLine) out += '$';
        out += c;
    }
    return out + '"';
}

// Unit directives outside quotes only meet "%" as a special character.
QByteArray unitPlain(const QString& value) {
    QByteArray out = value.toUtf8();
    out.replace('%', "%%");
    return out;
}

// ---- systemd -------------------------------------------------------------

struct CommandResult {
    int exitCode = -1;
    QByteArray output;
};

// Blocks the calling thread: up to 10 seconds for the start, 120 for the run and 5 more after a
// kill. Error output is merged into the result because it becomes the text shown on failure.
CommandResult runSystemctl(const QStringList& args) {
    CommandResult result;
    const QString program = findProgram(serviceManagerConfig().systemctl);
    if (program.isEmpty()) {
        result.output = "systemctl not found";
        return result;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted(10000)) {
        result.output = process.errorString().toUtf8();
        return result;
    }
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
        result.output = "systemctl did not end";
        return result;
    }
    result.output = process.readAll();
    if (process.exitStatus() == QProcess::NormalExit) result.exitCode = process.exitCode();
    return result;
}

QString unitName(const QString& name) {
    return name + QStringLiteral(".service");
}

QString unitPath(const QString& name) {
    return serviceManagerConfig().unitDir + QLatin1Char('/') + unitName(name);
}

// A failed command is reported as ERROR_ACCESS_DENIED whatever its cause, so the real reason is
// found only in the detail text.
bool systemctlOk(const QStringList& args) {
    const CommandResult r = runSystemctl(args);
    if (r.exitCode == 0) return succeed();
    return failWith(ERROR_ACCESS_DENIED, QStringLiteral("systemctl %1: %2")
                                             .arg(args.join(QLatin1Char(' ')), QString::fromUtf8(r.output.trimmed())));
}

// Looks for the file in the configured unit folder and does not ask systemd, so a unit of the same
// name in another folder does not count.
bool unitInstalled(const QString& name) {
    struct stat st;
    return ::stat(encodeFileName(unitPath(name)).constData(), &st) == 0;
}

// ---- the built-in manager ------------------------------------------------

struct Record {
    QString name, displayName, program, account, home;
    pid_t pid = 0;
    std::uint64_t startTime = 0;
    bool paused = false;
};

QString recordDir() {
    const QString dir = serviceManagerConfig().recordDir;
    return dir.isEmpty() ? machineDir() + QStringLiteral("/services") : dir;
}

QString recordPath(const QString& name) {
    return recordDir() + QLatin1Char('/') + name + QStringLiteral(".state");
}

QByteArray recordText(const Record& r) {
    QByteArray t;
    // The inner parentheses matter: key is a plain char pointer, and adding '=' to it directly
    // would advance the pointer instead of joining text.
    const auto line = [&](const char* key, const QByteArray& value) { t += key + ('=' + value) + '\n'; };
    line("Name", r.name.toUtf8());
    line("DisplayName", r.displayName.toUtf8());
    line("Program", encodeFileName(r.program));
    line("Account", r.account.toUtf8());
    line("Home", encodeFileName(r.home));
    line("Pid", QByteArray::number(qint64(r.pid)));
    line("StartTime", QByteArray::number(quint64(r.startTime)));
    line("Paused", r.paused ? "1" : "0");
    return t;
}

// Keys that are unknown are skipped and keys that are absent keep their defaults. An empty text
// therefore gives a record without a process.
Record parseRecord(const QByteArray& text) {
    Record r;
    for (const QByteArray& line : text.split('\n')) {
        // The first equals sign separates, so "Home=/srv/a=b" yields the value "/srv/a=b". Blank
        // lines and lines without a key are passed over.
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0) continue;
        const QByteArray key = line.left(eq), value = line.mid(eq + 1);
        if (key == "Name") r.name = QString::fromUtf8(value);
        else if (key == "DisplayName") r.displayName = QString::fromUtf8(value);
        else if (key == "Program") r.program = decodeFileName(value);
        else if (key == "Account") r.account = QString::fromUtf8(value);
        else if (key == "Home") r.home = decodeFileName(value);
        else if (key == "Pid") r.pid = pid_t(value.toLongLong());
        else if (key == "StartTime") r.startTime = value.toULongLong();
        else if (key == "Paused") r.paused = value == "1";
    }
    return r;
}

// Keeps "no such record" apart from "record unreadable", so that a read error does not look like a
// service that is not installed.
bool readRecord(const QString& name, Record& r) {
    QByteArray text;
    switch (readWholeFile(recordPath(name), text)) {
    case ReadResult::Ok: r = parseRecord(text); return true;
    case ReadResult::Missing: return failWith(ERROR_SERVICE_DOES_NOT_EXIST, QStringLiteral("Der Dienst %1 ist nicht installiert.").arg(name));
    case ReadResult::Failed: break;
    }
    return failWith(lastError(), errorText(lastError()));
}

// The target follows from the name inside the record, not from the name a caller asked for.
// Callers hold the record's lock across reading, changing and writing.
bool writeRecord(const Record& r) {
    if (writeFileDurably(recordPath(r.name), recordText(r), 0644)) return true;
    return failWith(lastError(), errorText(lastError()));
}

// Pids are reused: if 4711 was recorded with start time 900 and 4711 now started at 1200, the
// service is not running. The test for 0 is needed because processStartTime returns 0 for a
// process that is gone, and 0 would then match 0.
bool isRunning(const Record& r) {
    return r.pid > 0 && r.startTime != 0 && processStartTime(r.pid) == r.startTime;
}

// A small file of /proc, read without touching the thread's last error.
QByteArray readProcFile(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return QByteArray();
    QByteArray text;
    char buf[1024];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, n);
    ::close(fd);
    return text;
}

// Fields after the command name of /proc/PID/stat (the first is the state).
QList<QByteArray> statFields(pid_t pid) {
    const QByteArray text = readProcFile("/proc/" + QByteArray::number(pid) + "/stat");
    // The command name stands in parentheses and may itself contain spaces and parentheses, so the
    // last one is the reliable end. "42 (a) b) S 1 42" gives S, 1, 42: state, parent and process
    // group.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0) return {};
    return text.mid(close + 2).simplified().split(' ');
}

// Live (not zombie) processes of the process group.
int liveGroupMembers(pid_t group) {
    int count = 0;
    DIR* dir = ::opendir("/proc");
    if (!dir) return 0;
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Accepts names that are numbers from start to end, which leaves out entries such as
        // "self" or "sys".
        if (pid <= 0 || *end) continue;
        const QList<QByteArray> f = statFields(pid_t(pid));
        if (f.size() > 2 && f[0] != "Z" && f[0] != "X" && f[2].toLong() == group) ++count;
    }
    ::closedir(dir);
    return count;
}

// The runtime folder of the service, made for its account: 0700, owned by
// it, never a link.
bool prepareRuntimeDir(const QString& path, const ServiceAccount& account) {
    if (!ensureDir(path, 0700)) return failWith(lastError(), QStringLiteral("%1: %2").arg(path, errorText(lastError())));
    const QByteArray native = encodeFileName(path);
    // Owner and mode are checked and changed through this one descriptor, so the tests and the
    // changes concern the same folder even if its name is replaced meanwhile.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        setLastErrorFromErrno();
        return failWith(lastError(), QStringLiteral("%1: %2").arg(path, errorText(lastError())));
    }
    bool ok = true;
    struct stat st;
    // A folder owned by someone else is handed over only if the caller is root; otherwise the
    // start is refused. A folder with the right owner but another mode is simply corrected.
    if (::fstat(fd, &st) != 0) ok = false;
    else if (st.st_uid != account.uid && (::geteuid() != 0 || ::fchown(fd, account.uid, account.gid) != 0)) ok = false;
    if (ok && (st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) ok = false;
    ::close(fd);
    if (!ok) return failWith(ERROR_ACCESS_DENIED, QStringLiteral("%1 gehört nicht dem Dienstkonto %2.").arg(path, account.name));
    return true;
}

bool accountFor(const Record& r, ServiceAccount& account) {
    return resolveServiceAccount(r.account.isEmpty() ? QStringLiteral("root") : r.account, account);
}

// What the launch's children tell the caller through the report pipe: the
// service's pid, or the errno that stopped it. One small write each, so
// that the two children's messages never interleave.
struct LaunchReport {
    int kind; // ReportPid or ReportError
    int value;
};
constexpr int ReportPid = 1, ReportError = 2;

// fork, fork again, new session, identity, cleared environment, exec. The
// service is the grandchild: its parent ends at once, so it never stays
// behind as a zombie of a long-running caller such as the window. Everything
// the children need is prepared before the fork: after it only
// async-signal-safe calls run (the caller may have threads).
pid_t launch(const Record& r, const ServiceAccount& account, const QString& runtime) {
    QList<QByteArray> args{encodeFileName(r.program), QByteArray(ManagedSwitch)};
    QList<QByteArray> env{"HOME=" + encodeFileName(account.homeDir), "USER=" + account.name.toUtf8(),
                          "LOGNAME=" + account.name.toUtf8(),
                          "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8",
                          "RUNTIME_DIRECTORY=" + encodeFileName(runtime)};
    if (!r.home.isEmpty()) env.append("TALLOWMERE_HOME=" + encodeFileName(r.home));
    // These arrays point into the buffers of args and env, so neither list may be changed from
    // here until the exec. Both arrays end with a null pointer, as execve requires.
    std::vector<char*> argv, envp;
    for (QByteArray& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (QByteArray& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // When the account is already the current one, the identity calls are skipped, since setgroups
    // would fail for an ordinary user. builtinStart has made sure that a real switch is attempted
    // only by root.
    const bool switchUser = account.uid != ::geteuid();
    const std::vector<gid_t> groups = account.groups;

    int report[2];
    // Close-on-exec is what signals success: a working exec closes the service's write end without
    // a message, while a failed one leaves it open for the error report.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        setLastErrorFromErrno();
        return 0;
    }
    const auto tell = [&report](int Kind, int Value) {
        const LaunchReport message{Kind, Value};
        [[maybe_unused]] const ssize_t n = ::write(report[1], &message, sizeof message);
    };
    const pid_t middle = ::fork();
    if (middle < 0) {
        setLastErrorFromErrno();
        ::close(report[0]);
        ::close(report[1]);
        return 0;
    }
    if (middle == 0) {
        const pid_t service = ::fork();
        if (service < 0) {
            tell(ReportError, errno);
            ::_exit(127);
        }
        // The middle process passes on the pid, which the caller has no other way to learn, and
        // ends at once so that the service is handed to another parent.
        if (service > 0) {
            tell(ReportPid, service);
            ::_exit(0);
        }
        // Keeps the first failure, and the later steps are skipped once it is set. The new session
        // made next also makes the service leader of its own process group, so that a signal to
        // the negative pid reaches its workers too.
        int err = 0;
        ::setsid();
        // Blocked and ignored signals survive an exec. Without this reset, a caller that has
        // blocked SIGTERM would start a service that cannot be ended by it.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            // If one of the standard descriptors was closed, open may have returned 0, 1 or 2
            // itself. That one is then in use and must stay open.
            if (null > 2) ::close(null);
        }
        // Leaves the caller's folder, which would otherwise stay in use and could keep its file
        // system from being unmounted.
        if (::chdir("/") != 0) err = errno;
        // The user id goes last: once root is given up, the process may no longer set its groups.
        if (!err && switchUser) {
            if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(account.gid) != 0 ||
                ::setuid(account.uid) != 0)
                err = errno;
        }
        if (!err) {
            ::execve(argv[0], argv.data(), envp.data());
            err = errno;
        }
        tell(ReportError, err);
        ::_exit(127);
    }
    ::close(report[1]);
    // Until both children closed their end: the middle one on its exit, the
    // service on its exec (or its failure).
    pid_t service = 0;
    int childErr = 0;
    // The two messages can arrive in either order, so the loop gathers both until the end of the
    // pipe. That end appears only because the parent closed its own write end beforehand.
    for (;;) {
        LaunchReport message{};
        const ssize_t n = ::read(report[0], &message, sizeof message);
        if (n < 0 && errno == EINTR) continue;
        if (n != ssize_t(sizeof message)) break;
        if (message.kind == ReportPid) service = message.value;
        else if (message.kind == ReportError) childErr = message.value;
    }
    ::close(report[0]);
    int status = 0;
    // Collects the middle process so that it does not stay behind as a zombie, and repeats when a
    // signal interrupts the wait.
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // An error outweighs a known pid: if the middle process reports 4711 and the service then
    // reports ENOENT, the launch has failed. ECHILD covers the case that neither a pid nor an
    // error arrived.
    if (childErr != 0 || service <= 0) {
        setLastErrorFromErrno(childErr != 0 ? childErr : ECHILD);
        return 0;
    }
    return service;
}

// Does not block, and ignores the error for a pid that is no child. launch makes the service a
// grandchild, so this matters mainly where the caller adopts orphaned processes.
void reapIfChild(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, WNOHANG);
}

// Checks every 50 ms and at least once, even with a timeout of 0. The steady clock keeps a change
// of the system time from stretching or cutting the wait.
bool waitForGroupEnd(pid_t group, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        reapIfChild(group);
        if (liveGroupMembers(group) == 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The name is checked first because it becomes part of a path. The lock object belongs to the
// caller, so that the lock can cover the caller's whole read, change and write.
bool lockRecord(const QString& name, FileUpdateLock& lock) {
    if (!isPlainServiceName(name)) return failWith(ERROR_INVALID_NAME, QStringLiteral("Ungültiger Dienstname: %1").arg(name));
    if (lock.lock(recordPath(name), false)) return true;
    if (lastError() == ERROR_FILE_NOT_FOUND || lastError() == ERROR_PATH_NOT_FOUND)
        return failWith(ERROR_SERVICE_DOES_NOT_EXIST, QStringLiteral("Der Dienst %1 ist nicht installiert.").arg(name));
    return failWith(lastError(), errorText(lastError()));
}

bool builtinStart(const QString& name) {
    FileUpdateLock lock;
    if (!lockRecord(name, lock)) return false;
    Record r;
    if (!readRecord(name, r)) return false;
    // Tested under the lock, so two starts at the same time cannot both find the service stopped
    // and launch it twice.
    if (isRunning(r)) return failWith(ERROR_SERVICE_ALREADY_RUNNING, QStringLiteral("Der Dienst %1 läuft bereits.").arg(name));
    ServiceAccount account;
    if (!accountFor(r, account)) return false;
    if (account.uid != ::geteuid() && ::geteuid() != 0)
        return failWith(ERROR_ACCESS_DENIED, QStringLiteral("Nur root kann den Dienst als %1 starten.").arg(account.name));
    const QString runtime =
        r.home.isEmpty() ? serviceManagerConfig().runtimeDir : r.home + QStringLiteral("/runtime");
    if (!prepareRuntimeDir(runtime, account)) return false;
    const pid_t pid = launch(r, account, runtime);
    if (pid == 0) return failWith(lastError(), QStringLiteral("%1: %2").arg(r.program, errorText(lastError())));
    r.pid = pid;
    // Read after the launch has confirmed the exec. Should the service have ended already, this is
    // 0 and the record counts as not running.
    r.startTime = processStartTime(pid);
    r.paused = false;
    return writeRecord(r) && succeed();
}

// With wait set, the record stays locked until the service has ended or the time is up. A service
// that is not running is an error here, which uninstallService deliberately accepts.
bool builtinStop(const QString& name, bool wait) {
    FileUpdateLock lock;
    if (!lockRecord(name, lock)) return false;
    Record r;
    if (!readRecord(name, r)) return false;
    if (!isRunning(r)) {
        reapIfChild(r.pid);
        return failWith(ERROR_SERVICE_NOT_ACTIVE, QStringLiteral("Der Dienst %1 läuft nicht.").arg(name));
    }
    // The negative pid addresses the whole process group; the single process is tried only when
    // that fails.
    if (::kill(-r.pid, SIGTERM) != 0 && ::kill(r.pid, SIGTERM) != 0) {
        setLastErrorFromErrno();
        return failWith(lastError(), errorText(lastError()));
    }
    // The record keeps the pid of the ending process. That does no harm later, because isRunning
    // compares the start time.
    if (!wait) return succeed();
    // Success means that the whole group is gone, not just the main process. After the configured
    // time the rest is killed and gets another 5 seconds to disappear.
    if (!waitForGroupEnd(r.pid, serviceManagerConfig().stopTimeoutMs)) {
        ::kill(-r.pid, SIGKILL);
        ::kill(r.pid, SIGKILL);
        if (!waitForGroupEnd(r.pid, 5000))
            return failWith(ERROR_SERVICE_REQUEST_TIMEOUT, QStringLiteral("Der Dienst %1 endet nicht.").arg(name));
    }
    r.pid = 0;
    r.startTime = 0;
    r.paused = false;
    return writeRecord(r) && succeed();
}

// Signals the main process alone, unlike builtinStop: SIGUSR1 and SIGUSR2 end a process that does
// not handle them, so workers must not receive them. The paused flag records that the signal was
// sent, not that the service has acted on it.
bool builtinSignal(const QString& name, int signal, bool paused) {
    FileUpdateLock lock;
    if (!lockRecord(name, lock)) return false;
    Record r;
    if (!readRecord(name, r)) return false;
    if (!isRunning(r)) return failWith(ERROR_SERVICE_NOT_ACTIVE, QStringLiteral("Der Dienst %1 läuft nicht.").arg(name));
    if (::kill(r.pid, signal) != 0) {
        setLastErrorFromErrno();
        return failWith(lastError(), errorText(lastError()));
    }
    r.paused = paused;
    return writeRecord(r) && succeed();
}

// The checks every registration makes, whichever manager gets it.
bool checkDefinition(const ServiceDefinition& d, ServiceAccount& account) {
    if (!isPlainServiceName(d.name)) return failWith(ERROR_INVALID_NAME, QStringLiteral("Ungültiger Dienstname: %1").arg(d.name));
    if (!resolveServiceAccount(d.account.isEmpty() ? QStringLiteral("root") : d.account, account)) return false;
    if (!d.program.startsWith(QLatin1Char('/')) || hasControlCharacter(d.program) || hasControlCharacter(d.home) ||
        hasControlCharacter(d.displayName) || (!d.home.isEmpty() && !d.home.startsWith(QLatin1Char('/'))))
        return failWith(ERROR_INVALID_PARAMETER, QStringLiteral("Ungültiger Programmpfad: %1").arg(d.program));
    // stat follows links, so the mode tested below is that of the real program. For a root service
    // 0755 passes (0755 & 0022 = 0), while 0775 is refused (0020 remains).
    struct stat st;
    if (::stat(encodeFileName(d.program).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return failWith(ERROR_FILE_NOT_FOUND, QStringLiteral("Programm nicht gefunden: %1").arg(d.program));
    // Whoever may change the program would run code as root.
    if (account.uid == 0 && (st.st_mode & 0022) != 0)
        return failWith(ERROR_ACCESS_DENIED,
                        QStringLiteral("Gruppe oder andere dürfen %1 ändern: als root-Dienst abgelehnt.").arg(d.program));
    return true;
}

} // namespace

// Built once, on the first call, so later changes to the environment have no effect. The result is
// a reference to the shared object: what a caller changes in it applies to the calls that follow.
ServiceManagerConfig& serviceManagerConfig() {
    static ServiceManagerConfig config = [] {
        ServiceManagerConfig c;
        if (!qEnvironmentVariableIsEmpty("TALLOWMERE_HOME")) {
            const QByteArray systemd = qgetenv("TMX_SERVICE_SYSTEMD");
            // Any value other than 0 or 1 leaves the choice open, and usesSystemd then looks at
            // the running system.
            if (systemd == "0" || systemd == "1") c.systemd = systemd == "1";
            const QString units = qEnvironmentVariable("TMX_SERVICE_UNIT_DIR");
            if (!units.isEmpty()) c.unitDir = units;
        }
        return c;
    }();
    return config;
}

bool systemdRunning() {
    const QByteArray comm = readProcFile("/proc/1/comm");
    struct stat st;
    // Both signs are required: the name of process 1 and the folder that systemd creates when it
    // has booted the system.
    return comm.trimmed() == "systemd" && ::stat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode);
}

bool usesSystemd() {
    const ServiceManagerConfig& c = serviceManagerConfig();
    return c.systemd ? *c.systemd : systemdRunning();
}

// The name ends up in a User= line and in a record, so characters with a meaning there, such as a
// percent sign or white space, are refused. A leading dash could be taken for an option.
bool isPlainAccountName(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('-')) || name.size() > 256) return false;
    for (const QChar c : name)
        if (c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('=') ||
            c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char('%'))
            return false;
    return true;
}

bool resolveServiceAccount(const QString& name, ServiceAccount& account) {
    if (!isPlainAccountName(name))
        return failWith(ERROR_INVALID_SERVICE_ACCOUNT, QStringLiteral("Ungültiger Benutzername: \"%1\"").arg(name));
    const QByteArray user = name.toUtf8();
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    // Success without a result means that the user does not exist. The strings of a found entry
    // lie in buf, so they are copied into the account before this function returns.
    if (::getpwnam_r(user.constData(), &pw, buf.data(), buf.size(), &found) != 0 || !found)
        return failWith(ERROR_INVALID_SERVICE_ACCOUNT, QStringLiteral("Unbekannter Benutzer: %1").arg(name));
    account.name = name;
    account.uid = found->pw_uid;
    account.gid = found->pw_gid;
    account.homeDir = decodeFileName(QByteArray(found->pw_dir ? found->pw_dir : "/"));
    int count = 64;
    account.groups.assign(std::size_t(count), 0);
    // When the array is too small, count comes back with the size needed: with 100 groups the
    // first try at 64 fails and the second uses 100. If count was not raised, the size is doubled
    // instead, so each round has more room.
    while (::getgrouplist(user.constData(), found->pw_gid, account.groups.data(), &count) < 0) {
        if (count <= int(account.groups.size())) count = int(account.groups.size()) * 2;
        account.groups.assign(std::size_t(count), 0);
    }
    account.groups.resize(std::size_t(count));
    return succeed();
}

QByteArray systemdUnitText(const ServiceDefinition& d) {
    // Checks its input itself and answers with an empty text, because an unsuitable name or a line
    // break would change the meaning of the unit. installService turns the empty text into an
    // error.
    if (!isPlainServiceName(d.name) || (!d.account.isEmpty() && !isPlainAccountName(d.account)) ||
        !d.program.startsWith(QLatin1Char('/')) || hasControlCharacter(d.program) || hasControlCharacter(d.home) ||
        hasControlCharacter(d.displayName))
        return QByteArray();
    QByteArray t;
    t += "[Unit]\n";
    t += "Description=" + unitPlain(d.displayName.isEmpty() ? d.name : d.displayName) + '\n';
    t += "\n[Service]\n";
    // With this type systemd regards the service as started only after it reports readiness, which
    // notifyServiceManager can send. The next line limits such messages to the main process, so
    // workers cannot speak for it.
    t += "Type=notify\n";
    t += "NotifyAccess=main\n";
    t += "ExecStart=" + unitQuoted(d.program, true) + ' ' + ManagedSwitch + '\n';
    if (!d.account.isEmpty()) t += "User=" + unitPlain(d.account) + '\n';
    if (!d.home.isEmpty()) t += "Environment=" + unitQuoted(QStringLiteral("TALLOWMERE_HOME=") + d.home, false) + '\n';
    // systemd creates this folder for the service's user and passes its path in RUNTIME_DIRECTORY,
    // the same variable that launch sets for the built-in manager.
    t += "RuntimeDirectory=tallowmere\n";
    t += "RuntimeDirectoryMode=0700\n";
    t += "KillMode=control-group\n";
    t += "TimeoutStopSec=30\n";
    t += "\n[Install]\n";
    t += "WantedBy=multi-user.target\n";
    return t;
}

bool installService(const ServiceDefinition& d) {
    ServiceAccount account;
    if (!checkDefinition(d, account)) return false;
    if (usesSystemd()) {
        const QByteArray unit = systemdUnitText(d);
        if (unit.isEmpty()) return failWith(ERROR_INVALID_PARAMETER, QStringLiteral("Ungültige Dienstangaben."));
        if (!writeFileDurably(unitPath(d.name), unit, 0644))
            return failWith(lastError(), QStringLiteral("%1: %2").arg(unitPath(d.name), errorText(lastError())));
        ::chmod(encodeFileName(unitPath(d.name)).constData(), 0644);
        // systemd has to read the new file before the unit can be enabled, and a failed reload
        // skips the second step. Installing does not start the service.
        return systemctlOk({QStringLiteral("daemon-reload")}) &&
               systemctlOk({QStringLiteral("enable"), unitName(d.name)});
    }
    if (!ensureDir(recordDir(), 0755))
        return failWith(lastError(), QStringLiteral("%1: %2").arg(recordDir(), errorText(lastError())));
    FileUpdateLock lock;
    if (!lock.lock(recordPath(d.name), true, 0644)) return failWith(lastError(), errorText(lastError()));
    Record old;
    QByteArray text;
    // A first registration finds nothing to parse, so old keeps its defaults and counts as not
    // running.
    if (lock.readAll(text)) old = parseRecord(text);
    Record r;
    r.name = d.name;
    r.displayName = d.displayName;
    r.program = d.program;
    r.account = d.account;
    r.home = d.home;
    // A registration made again keeps track of the process that runs.
    if (isRunning(old)) {
        r.pid = old.pid;
        r.startTime = old.startTime;
        r.paused = old.paused;
    }
    return writeRecord(r) && succeed();
}

bool uninstallService(const QString& name) {
    if (!isPlainServiceName(name)) return failWith(ERROR_INVALID_NAME, QStringLiteral("Ungültiger Dienstname: %1").arg(name));
    if (usesSystemd()) {
        if (!unitInstalled(name))
            return failWith(ERROR_SERVICE_DOES_NOT_EXIST, QStringLiteral("Der Dienst %1 ist nicht installiert.").arg(name));
        // This has to come before the file is deleted, as systemctl needs the unit to stop it and
        // remove its links. The reload at the end makes systemd forget the deleted unit.
        if (!systemctlOk({QStringLiteral("disable"), QStringLiteral("--now"), unitName(name)})) return false;
        if (::unlink(encodeFileName(unitPath(name)).constData()) != 0) {
            setLastErrorFromErrno();
            return failWith(lastError(), errorText(lastError()));
        }
        return systemctlOk({QStringLiteral("daemon-reload")});
    }
    // A service that loses its record could no longer be stopped.
    if (!builtinStop(name, true) && lastError() != ERROR_SERVICE_NOT_ACTIVE) return false;
    // builtinStop used a lock of its own that ended with it, so the record is locked again for the
    // removal.
    FileUpdateLock lock;
    if (!lockRecord(name, lock)) return false;
    if (::unlink(encodeFileName(recordPath(name)).constData()) != 0) {
        setLastErrorFromErrno();
        return failWith(lastError(), errorText(lastError()));
    }
    return succeed();
}

// The two managers promise different things: systemctl waits until the service reports readiness,
// while the built-in start returns as soon as the program has been executed.
bool startService(const QString& name) {
    if (!usesSystemd()) return builtinStart(name);
    if (!unitInstalled(name))
        return failWith(ERROR_SERVICE_DOES_NOT_EXIST, QStringLiteral("Der Dienst %1 ist nicht installiert.").arg(name));
    return systemctlOk({QStringLiteral("start"), unitName(name)});
}

bool stopService(const QString& name) {
    if (!usesSystemd()) return builtinStop(name, true);
    if (!unitInstalled(name))
        return failWith(ERROR_SERVICE_DOES_NOT_EXIST, QStringLiteral("Der Dienst %1 ist nicht installiert.").arg(name));
    return systemctlOk({QStringLiteral("stop"), unitName(name)});
}

// Success means only that the stop was requested. Use stopService when the service must have ended
// before the next step.
bool requestServiceStop(const QString& name) {
    if (!usesSystemd()) return builtinStop(name, false);
    return systemctlOk({QStringLiteral("stop"), QStringLiteral("--no-block"), unitName(name)});
}

bool pauseService(const QString& name) {
    if (!usesSystemd()) return builtinSignal(name, SIGUSR1, true);
    // The default would signal the workers too, and end them.
    return systemctlOk({QStringLiteral("kill"), QStringLiteral("--kill-whom=main"), QStringLiteral("--signal=SIGUSR1"),
                        unitName(name)});
}

bool continueService(const QString& name) {
    if (!usesSystemd()) return builtinSignal(name, SIGUSR2, false);
    return systemctlOk({QStringLiteral("kill"), QStringLiteral("--kill-whom=main"), QStringLiteral("--signal=SIGUSR2"),
                        unitName(name)});
}

bool queryService(const QString& name, ServiceState& state) {
    // Stopped is also the answer for states not listed below, such as "inactive" and "failed", and
    // it is what the caller finds after an error.
    state = ServiceState::Stopped;
    if (!isPlainServiceName(name)) return failWith(ERROR_INVALID_NAME, QStringLiteral("Ungültiger Dienstname: %1").arg(name));
    if (!usesSystemd()) {
        // Read without the lock, so a query does not have to wait for a stop that holds the record
        // for a long time.
        Record r;
        if (!readRecord(name, r)) return false;
        if (isRunning(r)) state = r.paused ? ServiceState::Paused : ServiceState::Running;
        return succeed();
    }
    if (!unitInstalled(name))
        return failWith(ERROR_SERVICE_DOES_NOT_EXIST, QStringLiteral("Der Dienst %1 ist nicht installiert.").arg(name));
    const CommandResult r = runSystemctl({QStringLiteral("show"), QStringLiteral("--property=ActiveState"),
                                          QStringLiteral("--property=StatusText"), unitName(name)});
    if (r.exitCode != 0) return failWith(ERROR_ACCESS_DENIED, QString::fromUtf8(r.output.trimmed()));
    QByteArray active, status;
    for (const QByteArray& line : r.output.split('\n')) {
        if (line.startsWith("ActiveState=")) active = line.mid(12).trimmed();
        // systemd has no paused state of its own. The service has to send the status text "Paused"
        // itself, and the comparison below recognises exactly that word.
        if (line.startsWith("StatusText=")) status = line.mid(11).trimmed();
    }
    if (active == "active" || active == "reloading")
        state = status == "Paused" ? ServiceState::Paused : ServiceState::Running;
    else if (active == "activating")
        state = ServiceState::StartPending;
    else if (active == "deactivating")
        state = ServiceState::StopPending;
    return succeed();
}

// A plain yes or no: unlike queryService, it leaves the error text untouched.
bool serviceInstalled(const QString& name) {
    if (!isPlainServiceName(name)) return false;
    if (usesSystemd()) return unitInstalled(name);
    struct stat st;
    return ::stat(encodeFileName(recordPath(name)).constData(), &st) == 0;
}

QString serviceErrorDetail() {
    return errorDetail;
}

bool notifyServiceManager(const QByteArray& state) {
    const QByteArray socketName = qgetenv("NOTIFY_SOCKET");
    // Without this variable nobody is waiting for messages, so false is an ordinary result when
    // the program runs outside systemd.
    if (socketName.isEmpty() || (socketName[0] != '/' && socketName[0] != '@')) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The name must be shorter than the field, which leaves room for the terminating zero of a
    // path.
    if (std::size_t(socketName.size()) >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, socketName.constData(), std::size_t(socketName.size()));
    socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + std::size_t(socketName.size()));
    // A leading @ marks an abstract name: its first byte becomes zero and the length counts the
    // name alone. For a path the terminating zero is counted too, so "/run/x" adds 7 bytes to the
    // offset and "@abc" adds 4.
    if (socketName[0] == '@') address.sun_path[0] = '\0';
    else ++length;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const ssize_t sent =
        ::sendto(fd, state.constData(), std::size_t(state.size()), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address), length);
    ::close(fd);
    return sent == state.size();
}

namespace {

// Blocking and the signal descriptor share this set, because a signal that is read from the
// descriptor but not blocked would still take its default effect and end the process.
sigset_t controlSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    return set;
}

} // namespace

// Affects the calling thread and the threads it creates afterwards, so it belongs before the first
// thread starts. A thread that left SIGTERM unblocked could receive it and end the process.
void blockControlSignals() {
    const sigset_t set = controlSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Also cleans up after an open that got only as far as the first descriptor.
ControlSignalReader::~ControlSignalReader() {
    if (signalFd_ >= 0) ::close(signalFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool ControlSignalReader::open() {
    blockControlSignals();
    const sigset_t set = controlSignalSet();
    signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
    if (signalFd_ < 0) {
        setLastErrorFromErrno();
        return false;
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        setLastErrorFromErrno();
        return false;
    }
    return true;
}

// Blocks without a time limit until a control signal or a wake arrives. None means that the wait
// was ended by wake or that poll failed.
ControlSignal ControlSignalReader::wait() {
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        // A wake is looked at before the signals. Its counter is not read here, so after one wake
        // each further wait returns None at once.
        if (n < 0 || (fds[1].revents & POLLIN)) return ControlSignal::None;
        signalfd_siginfo info{};
        if (::read(signalFd_, &info, sizeof info) != ssize_t(sizeof info)) continue;
        if (info.ssi_signo == SIGTERM) return ControlSignal::Stop;
        if (info.ssi_signo == SIGUSR1) return ControlSignal::Pause;
        if (info.ssi_signo == SIGUSR2) return ControlSignal::Continue;
    }
}

// An eventfd accepts only whole 8-byte numbers, hence the fixed type.
void ControlSignalReader::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

// Takes the same way as a stop from outside: the signal stays pending while blocked and reaches
// ControlSignalReader::wait as Stop.
void requestOwnStop() {
    ::kill(::getpid(), SIGTERM);
}

// The value counts clock ticks since the system started, so it serves for comparing, not as a time
// of day. A zombie gives 0, which makes isRunning treat a service that ended but was not reaped as
// stopped.
std::uint64_t processStartTime(pid_t pid) {
    if (pid <= 0) return 0;
    const QList<QByteArray> f = statFields(pid);
    // State is field 3 of the file, the start time field 22.
    if (f.size() < 20 || f[0] == "Z" || f[0] == "X") return 0;
    return f[19].toULongLong();
}

} // namespace platform
