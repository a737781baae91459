#include "platform/RemoteComputer.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Locations.h"
#include "platform/Processes.h"
#include "platform/Volumes.h"

#include <QElapsedTimer>
#include <QSet>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// How long ssh may take to reach the other computer, and how long a lasting
// connection may stay silent before it counts as dead (interval x count).
constexpr int kConnectTimeoutS = 10;
constexpr int kAliveIntervalS = 10;
constexpr int kAliveCountMax = 3;
// How long an idle lasting connection stays open after its last session.
constexpr int kPersistS = 60;
// How long a stream's ssh may take to end once its socket was closed.
constexpr int kStreamGraceMs = 5000;

// The state below is never destroyed: a stream's watcher thread may still
// run while the program exits.
std::mutex& stateMutex() {
    static auto* m = new std::mutex;
    return *m;
}

QString& programOverride() {
    static QString p;
    return p;
}

// Destinations whose lasting connection this process may have opened.
QSet<QString>& usedComputers() {
    static auto* s = new QSet<QString>;
    return *s;
}

// Stream ssh processes that have not yet been reaped.
QSet<pid_t>& streamPids() {
    static auto* s = new QSet<pid_t>;
    return *s;
}

QString stripLeadingSlashes(const QString& computer) {
    qsizetype i = 0;
    while (i < computer.size() && (computer.at(i) == QLatin1Char('/') || computer.at(i) == QLatin1Char('\\')))
        ++i;
    return computer.mid(i);
}

bool isNameChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.' ||
           u == u'-' || u == u'_';
}

bool allNameChars(const QString& s) {
    for (QChar c : s)
        if (!isNameChar(c)) return false;
    return true;
}

bool isIpv6Text(const QString& s) {
    if (s.count(QLatin1Char(':')) < 2) return false;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F') || u == u':' ||
              u == u'.'))
            return false;
    }
    return true;
}

bool refuseName(const QString& computer, const QString& why, QString* message) {
    if (message) *message = QStringLiteral("Der Computername \"%1\" ist ungültig: %2.").arg(computer, why);
    setLastError(ERROR_INVALID_NAME);
    return false;
}

// The socket file of a lasting connection must fit a Unix socket address
// (ssh adds a random suffix of 17 characters while it makes it), so a
// shorter private folder is taken when the runtime folder is too deep, and
// no lasting connection at all when none fits.
QString controlDir() {
    static const int room = int(sizeof(sockaddr_un{}.sun_path)) - 1 - 1 - 40 - 17;
    const auto usable = [](const QString& base) {
        if (base.isEmpty()) return QString();
        const QString dir = base + QStringLiteral("/ssh");
        const QByteArray native = encodeFileName(dir);
        if (native.size() > room) return QString();
        if (!ensureDir(dir, 0700)) return QString();
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            return QString();
        if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) return QString();
        return dir;
    };
    for (const QString& base : {runtimeDir(), privateTempDir()}) {
        const QString dir = usable(base);
        if (!dir.isEmpty()) return dir;
    }
    return usable(shortPrivateTempDir());
}

QString sshConfigFile() {
    if (qEnvironmentVariableIsEmpty("TALLOWMERE_HOME")) return QString();
    return qEnvironmentVariable("TMX_SSH_CONFIG");
}

QString hostForMessage(const QString& computer) {
    return stripLeadingSlashes(computer);
}

// A host name and port as ssh-keyscan and ssh take them, for the advice
// on host keys.
QString keyscanHint(const QString& computer) {
    SshDestination d;
    if (!parseSshDestination(computer, d)) return QString();
    QString scan = QStringLiteral("ssh-keyscan ");
    if (d.port) scan += QStringLiteral("-p %1 ").arg(d.port);
    scan += d.host + QStringLiteral(" >> ~/.ssh/known_hosts");
    QString login = QStringLiteral("ssh ");
    if (d.port) login += QStringLiteral("-p %1 ").arg(d.port);
    if (!d.user.isEmpty()) login += d.user + QLatin1Char('@');
    login += d.host;
    return QStringLiteral("\"%1\" (den Schlüssel danach prüfen) oder einmal von Hand mit \"%2\" anmelden und "
                          "den Schlüssel bestätigen")
        .arg(scan, login);
}

QString forgetHint(const QString& computer) {
    SshDestination d;
    if (!parseSshDestination(computer, d)) return QString();
    const QString name = d.port ? QStringLiteral("[%1]:%2").arg(d.host).arg(d.port) : d.host;
    return QStringLiteral("ssh-keygen -R \"%1\"").arg(name);
}

// What a program started for an answer left: its output up to the bounds,
// and how it ended.
struct BoundedRun {
    bool started = false;
    bool timedOut = false;
    bool tooMuch = false; // an output passed its bound; the program was killed
    int exitCode = -1;
    QByteArray out, err;
};

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Starts Program with Args (no shell) and the given descriptors, with no
// signal blocked and the ones we ignore or catch back at their defaults,
// so that the child ends as a plain program would. Returns posix_spawn's code.
int spawnProgram(const QString& program, const QStringList& args,
                 const posix_spawn_file_actions_t& fa, pid_t& pid) {
    std::vector<QByteArray> store;
    store.push_back(encodeFileName(program));
    for (const QString& a : args)
        store.push_back(a.toUtf8());
    std::vector<char*> cargv;
    for (QByteArray& b : store)
        cargv.push_back(b.data());
    cargv.push_back(nullptr);
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    ::posix_spawnattr_setsigdefault(&attr, &defaults);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int rc = ::posix_spawn(&pid, store.front().constData(), &fa, &attr, cargv.data(), environ);
    ::posix_spawnattr_destroy(&attr);
    return rc;
}

// Appends what the descriptor holds now; false at its end (or a failure).
bool readAvailable(int fd, QByteArray& into, qint64 room) {
    char buffer[64 * 1024];
    for (;;) {
        // Never more than one buffer past the bound.
        if (into.size() > room) return true;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, qsizetype(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Runs Program with Args (no shell), sends Input on its standard input
// (none: /dev/null) and collects its output while it runs, at most
// MaxOut bytes of standard output and MaxErr of standard error: past either
// bound, or past TimeoutMs, it is killed. The wait ends when the program
// ends, not when its output does (ssh's lasting connection may keep a copy
// of the output open in the background).
BoundedRun runBounded(const QString& program, const QStringList& args, const QByteArray& input,
                      bool sendInput, int timeoutMs, qint64 maxOut, qint64 maxErr) {
    BoundedRun r;
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1}, inPair[2] = {-1, -1};
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0 ||
        (sendInput && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inPair) != 0)) {
        setLastErrorFromErrno();
        for (int* fd : {&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1], &inPair[0], &inPair[1]})
            closeFd(*fd);
        return r;
    }

    posix_spawn_file_actions_t fa;
    ::posix_spawn_file_actions_init(&fa);
    if (sendInput)
        ::posix_spawn_file_actions_adddup2(&fa, inPair[1], 0);
    else
        ::posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    ::posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    pid_t pid = 0;
    const int rc = spawnProgram(program, args, fa, pid);
    ::posix_spawn_file_actions_destroy(&fa);
    closeFd(outPipe[1]);
    closeFd(errPipe[1]);
    closeFd(inPair[1]);
    if (rc != 0) {
        setLastErrorFromErrno(rc);
        closeFd(outPipe[0]);
        closeFd(errPipe[0]);
        closeFd(inPair[0]);
        return r;
    }
    r.started = true;
    int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    int outFd = outPipe[0], errFd = errPipe[0], inFd = inPair[0];
    for (int fd : {outFd, errFd, inFd})
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    qsizetype written = 0;
    if (inFd >= 0 && input.isEmpty()) ::shutdown(inFd, SHUT_WR);

    const auto ended = [&] {
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            return ::poll(&p, 1, 0) > 0;
        }
        siginfo_t info{};
        return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
    };
    const auto drain = [&](bool& overflow) {
        if (outFd >= 0 && !readAvailable(outFd, r.out, maxOut)) closeFd(outFd);
        if (errFd >= 0 && !readAvailable(errFd, r.err, maxErr)) closeFd(errFd);
        overflow = r.out.size() > maxOut || r.err.size() > maxErr;
    };
    QElapsedTimer t;
    t.start();
    bool kill = false;
    for (;;) {
        bool overflow = false;
        drain(overflow);
        if (overflow) {
            r.tooMuch = kill = true;
            break;
        }
        if (inFd >= 0 && written < input.size()) {
            const ssize_t n = ::send(inFd, input.constData() + written, size_t(input.size() - written),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) written += n;
            if ((n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
                written >= input.size()) {
                ::shutdown(inFd, SHUT_WR);
                written = input.size();
            }
        }
        if (ended()) {
            // What it wrote before it ended is still in the pipes.
            drain(overflow);
            r.tooMuch = overflow;
            kill = overflow;
            break;
        }
        const qint64 left = timeoutMs - t.elapsed();
        if (left <= 0) {
            r.timedOut = kill = true;
            break;
        }
        pollfd p[4];
        nfds_t n = 0;
        if (outFd >= 0) p[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0) p[n++] = {errFd, POLLIN, 0};
        if (inFd >= 0 && written < input.size()) p[n++] = {inFd, POLLOUT, 0};
        if (pidfd >= 0) p[n++] = {pidfd, POLLIN, 0};
        const int wait = int(pidfd >= 0 ? left : qMin<qint64>(left, 50));
        if (::poll(p, n, wait) < 0 && errno != EINTR) {
            r.timedOut = kill = true;
            break;
        }
    }
    if (kill) signalProcess(pidfd, pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!r.timedOut && !r.tooMuch)
        r.exitCode =
            WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    closeFd(outFd);
    closeFd(errFd);
    closeFd(inFd);
    closeFd(pidfd);
    return r;
}

// Runs ssh as given; see runBounded.
BoundedRun runSsh(const QStringList& args, const QByteArray& input, bool sendInput, int timeoutMs,
                  qint64 maxOut = kRemoteAnswerLimit) {
    const QString program = findProgram(sshProgram());
    if (program.isEmpty()) return BoundedRun{};
    return runBounded(program, args, input, sendInput, timeoutMs, maxOut, kRemoteErrorLimit);
}

// The bound as a reader takes it: "1 MiB", "16 MiB", "64 KiB".
QString sizeText(qint64 bytes) {
    if (bytes >= (1 << 20) && bytes % (1 << 20) == 0) return QStringLiteral("%1 MiB").arg(bytes >> 20);
    if (bytes >= 1024 && bytes % 1024 == 0) return QStringLiteral("%1 KiB").arg(bytes >> 10);
    return QStringLiteral("%1 Bytes").arg(bytes);
}

QString tooMuchMessage(const QString& who, qint64 maxOut) {
    return QStringLiteral("%1 hat mehr geantwortet, als eine Antwort sein kann (mehr als %2 Ausgabe oder %3 "
                          "Fehlerausgabe); die Antwort wurde verworfen.")
        .arg(who, sizeText(maxOut), sizeText(kRemoteErrorLimit));
}

// After a call hung, the lasting connection may be what hangs: it takes no
// new sessions from now on (running ones finish), so the next call opens a
// fresh one.
void retireConnection(const SshDestination& d) {
    if (controlDir().isEmpty()) return;
    runSsh(sshArguments(d, {QStringLiteral("-O"), QStringLiteral("stop")}), {}, false, 3000);
}

RemoteResult runLocally(const QStringList& argv, const QByteArray& input, int timeoutMs, qint64 maxOut) {
    RemoteResult result;
    const QString program = findProgram(argv.value(0));
    if (program.isEmpty()) {
        result.error = ERROR_FILE_NOT_FOUND;
        result.message = QStringLiteral("Das Programm \"%1\" wurde nicht gefunden.").arg(argv.value(0));
        return result;
    }
    const BoundedRun r =
        runBounded(program, argv.mid(1), input, !input.isEmpty(), timeoutMs, maxOut, kRemoteErrorLimit);
    if (!r.started) {
        result.error = ERROR_ACCESS_DENIED;
        result.message = QStringLiteral("Das Programm \"%1\" kann nicht gestartet werden.").arg(program);
    } else if (r.timedOut) {
        result.error = ERROR_TIMEOUT;
        result.message = QStringLiteral("Das Programm \"%1\" hat nicht innerhalb von %2 s geantwortet.")
                             .arg(program)
                             .arg((timeoutMs + 999) / 1000);
    } else if (r.tooMuch) {
        result.error = ERROR_INSUFFICIENT_BUFFER;
        result.message = tooMuchMessage(QStringLiteral("Das Programm \"%1\"").arg(program), maxOut);
    } else {
        result.out = r.out;
        result.err = r.err;
        result.exitCode = r.exitCode;
    }
    return result;
}

bool containsNul(const QStringList& argv) {
    for (const QString& a : argv)
        if (a.contains(QChar(0))) return true;
    return false;
}

// Until both ends agree that the stream is over: the caller closed its end
// (then ssh gets a moment to end by itself) or ssh ended (then its end is
// closed, which the caller sees as the end of the stream).
void watchStream(pid_t pid, int pidfd, int childEnd) {
    const auto ended = [&](int waitMs) {
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            int r;
            do {
                r = ::poll(&p, 1, waitMs);
            } while (r < 0 && errno == EINTR);
            return r > 0;
        }
        QElapsedTimer t;
        t.start();
        do {
            siginfo_t info{};
            if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)
                return true;
            ::usleep(50000);
        } while (t.elapsed() < waitMs);
        return false;
    };
    for (;;) {
        pollfd p[2] = {{childEnd, POLLRDHUP, 0}, {pidfd, POLLIN, 0}};
        const int r = ::poll(p, pidfd >= 0 ? 2 : 1, pidfd >= 0 ? -1 : 200);
        if (r < 0 && errno == EINTR) continue;
        if (pidfd >= 0 ? (p[1].revents != 0) : ended(0)) break;
        if (p[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) {
            if (!ended(kStreamGraceMs)) {
                signalProcess(pidfd, pid, SIGTERM);
                if (!ended(2000)) signalProcess(pidfd, pid, SIGKILL);
            }
            break;
        }
    }
    ::close(childEnd);
    {
        // Out of the list before it is reaped, so that no signal can reach
        // a process that took over its id.
        std::lock_guard<std::mutex> lock(stateMutex());
        streamPids().remove(pid);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (pidfd >= 0) ::close(pidfd);
}

} // namespace

bool isThisComputer(const QString& computer) {
    const QString c = stripLeadingSlashes(computer);
    if (c.isEmpty() || c == QLatin1String(".")) return true;
    // A user part or a port always means a login through ssh.
    if (c.contains(QLatin1Char('@')) || c.contains(QLatin1Char(':'))) return false;
    if (c.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QString own = hostName();
    return !own.isEmpty() && c.compare(own, Qt::CaseInsensitive) == 0;
}

bool parseSshDestination(const QString& computer, SshDestination& destination, QString* message) {
    const QString c = stripLeadingSlashes(computer);
    if (c.isEmpty()) return refuseName(computer, QStringLiteral("er ist leer"), message);
    if (c.startsWith(QLatin1Char('-')))
        return refuseName(computer, QStringLiteral("er darf nicht mit \"-\" beginnen"), message);
    for (QChar ch : c)
        if (ch.isSpace() || ch.category() == QChar::Other_Control)
            return refuseName(computer, QStringLiteral("er enthält Leer- oder Steuerzeichen"), message);

    SshDestination d;
    QString rest = c;
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        d.user = rest.left(at);
        rest = rest.mid(at + 1);
        if (d.user.isEmpty() || d.user.startsWith(QLatin1Char('-')) || !allNameChars(d.user))
            return refuseName(computer, QStringLiteral("der Benutzername ist ungültig"), message);
    }
    QString portText;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0) return refuseName(computer, QStringLiteral("die Adresse ist ungültig"), message);
        d.host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':')))
                return refuseName(computer, QStringLiteral("die Adresse ist ungültig"), message);
            portText = after.mid(1);
            if (portText.isEmpty()) return refuseName(computer, QStringLiteral("der Port fehlt"), message);
        }
        if (!isIpv6Text(d.host) && !(allNameChars(d.host) && !d.host.isEmpty()))
            return refuseName(computer, QStringLiteral("die Adresse ist ungültig"), message);
    } else if (isIpv6Text(rest)) {
        d.host = rest; // a bare IPv6 address: a port needs the [address]:port form
    } else {
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            portText = rest.mid(colon + 1);
            rest = rest.left(colon);
            if (portText.isEmpty()) return refuseName(computer, QStringLiteral("der Port fehlt"), message);
        }
        d.host = rest;
        if (d.host.isEmpty()) return refuseName(computer, QStringLiteral("der Computer fehlt"), message);
        if (!allNameChars(d.host))
            return refuseName(computer,
                              QStringLiteral("er enthält Zeichen, die in keinem Computernamen vorkommen"),
                              message);
    }
    if (d.host.startsWith(QLatin1Char('-')))
        return refuseName(computer, QStringLiteral("er darf nicht mit \"-\" beginnen"), message);
    if (!portText.isEmpty()) {
        bool digits = portText.size() <= 5;
        for (QChar ch : portText)
            digits = digits && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
        const int port = digits ? portText.toInt() : 0;
        if (port < 1 || port > 65535)
            return refuseName(computer, QStringLiteral("der Port muss eine Zahl von 1 bis 65535 sein"),
                              message);
        d.port = port;
    }
    destination = d;
    return true;
}

QString shellQuote(const QString& word) {
    // Words of only these characters mean the same to every POSIX shell
    // unquoted; everything else goes into single quotes, inside which only
    // the single quote itself needs a way out.
    bool plain = !word.isEmpty();
    for (QChar c : word) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.' ||
              u == u'_' || u == u'-' || u == u'/' || u == u',' || u == u'+')) {
            plain = false;
            break;
        }
    }
    if (plain) return word;
    QString r = QStringLiteral("'");
    for (QChar c : word) {
        if (c == QLatin1Char('\''))
            r += QStringLiteral("'\\''");
        else
            r += c;
    }
    r += QLatin1Char('\'');
    return r;
}

QString remoteCommandLine(const QStringList& argv) {
    QStringList words;
    words.reserve(argv.size());
    for (const QString& a : argv)
        words << shellQuote(a);
    return words.join(QLatin1Char(' '));
}

QString sshProgram() {
    std::lock_guard<std::mutex> lock(stateMutex());
    return programOverride().isEmpty() ? QStringLiteral("ssh") : programOverride();
}

void setSshProgram(const QString& program) {
    std::lock_guard<std::mutex> lock(stateMutex());
    programOverride() = program;
}

QStringList sshArguments(const SshDestination& destination, const QStringList& extraOptions) {
    QStringList a;
    const QString config = sshConfigFile();
    if (!config.isEmpty()) a << QStringLiteral("-F") << config;
    const auto opt = [&a](const QString& o) { a << QStringLiteral("-o") << o; };
    opt(QStringLiteral("BatchMode=yes"));
    opt(QStringLiteral("StrictHostKeyChecking=yes"));
    opt(QStringLiteral("ExitOnForwardFailure=yes"));
    opt(QStringLiteral("ConnectTimeout=%1").arg(kConnectTimeoutS));
    opt(QStringLiteral("ServerAliveInterval=%1").arg(kAliveIntervalS));
    opt(QStringLiteral("ServerAliveCountMax=%1").arg(kAliveCountMax));
    const QString dir = controlDir();
    if (dir.isEmpty()) {
        opt(QStringLiteral("ControlMaster=no"));
        opt(QStringLiteral("ControlPath=none"));
    } else {
        opt(QStringLiteral("ControlMaster=auto"));
        // %C: a hash of this host, the other host, port and login, so one
        // connection per destination whatever the names' lengths.
        opt(QStringLiteral("ControlPath=") + dir + QStringLiteral("/%C"));
        opt(QStringLiteral("ControlPersist=%1").arg(kPersistS));
    }
    opt(QStringLiteral("LogLevel=ERROR"));
    if (destination.port) a << QStringLiteral("-p") << QString::number(destination.port);
    if (!destination.user.isEmpty()) a << QStringLiteral("-l") << destination.user;
    a << extraOptions;
    a << QStringLiteral("--") << destination.host;
    return a;
}

void classifySshFailure(const QString& computer, int exitCode, const QByteArray& err, RemoteResult& result) {
    const QString name = hostForMessage(computer);
    const QString text = QString::fromLocal8Bit(err).trimmed();
    const auto has = [&text](const char* s) { return text.contains(QLatin1String(s), Qt::CaseInsensitive); };
    result.exitCode = exitCode;
    if (has("REMOTE HOST IDENTIFICATION HAS CHANGED") || has("Host key for") || has("host key mismatch")) {
        result.error = ERROR_ACCESS_DENIED;
        result.message =
            QStringLiteral("Der Schlüssel des Computers \"%1\" hat sich geändert; die Verbindung wurde "
                           "abgelehnt. Wenn die Änderung erwartet war, den alten Schlüssel mit \"%2\" "
                           "entfernen und den neuen aufnehmen: %3.")
                .arg(name, forgetHint(computer), keyscanHint(computer));
    } else if (has("Host key verification failed") || has("host key is known") ||
               has("No matching host key") || has("known_hosts")) {
        result.error = ERROR_ACCESS_DENIED;
        result.message =
            QStringLiteral("Der Schlüssel des Computers \"%1\" ist unbekannt; die Verbindung wurde "
                           "abgelehnt. Den Schlüssel in die Liste bekannter Computer aufnehmen: %2.")
                .arg(name, keyscanHint(computer));
    } else if (has("Permission denied") || has("Too many authentication failures")) {
        result.error = ERROR_ACCESS_DENIED;
        result.message =
            QStringLiteral("Die Anmeldung am Computer \"%1\" wurde abgelehnt. Nötig ist eine Anmeldung "
                           "mit SSH-Schlüssel oder Agent; Passwörter werden nicht verwendet.")
                .arg(name);
    } else if (has("Could not resolve hostname") || has("Name or service not known") ||
               has("Temporary failure in name resolution")) {
        result.error = ERROR_BAD_NETPATH;
        result.message = QStringLiteral("Der Computer \"%1\" wurde nicht gefunden.").arg(name);
    } else if (has("Connection refused")) {
        result.error = ERROR_BAD_NETPATH;
        result.message =
            QStringLiteral("Der Computer \"%1\" nimmt keine SSH-Verbindung an (Verbindung abgelehnt).")
                .arg(name);
    } else if (has("timed out") || has("No route to host") || has("Network is unreachable") ||
               has("Timeout, server")) {
        result.error = ERROR_BAD_NETPATH;
        result.message = QStringLiteral("Der Computer \"%1\" ist nicht erreichbar.").arg(name);
    } else {
        result.error = ERROR_BAD_NETPATH;
        result.message =
            QStringLiteral("Die SSH-Verbindung zum Computer \"%1\" ist fehlgeschlagen").arg(name) +
            (text.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + text.section(u'\n', -1));
    }
}

RemoteResult runRemote(const QString& computer, const QStringList& argv, const QByteArray& input,
                       int timeoutMs, qint64 maxOutputBytes) {
    RemoteResult result;
    if (argv.isEmpty() || containsNul(argv)) {
        result.error = ERROR_INVALID_PARAMETER;
        result.message =
            QStringLiteral("Ungültiger Befehl für den Computer \"%1\".").arg(hostForMessage(computer));
        setLastError(result.error);
        return result;
    }
    if (isThisComputer(computer)) return runLocally(argv, input, timeoutMs, maxOutputBytes);
    SshDestination d;
    if (!parseSshDestination(computer, d, &result.message)) {
        result.error = ERROR_INVALID_NAME;
        return result;
    }
    QStringList options{QStringLiteral("-o"), QStringLiteral("ClearAllForwardings=yes"),
                        QStringLiteral("-T")};
    if (input.isEmpty()) options << QStringLiteral("-n");
    QStringList args = sshArguments(d, options);
    args << remoteCommandLine(argv);
    {
        std::lock_guard<std::mutex> lock(stateMutex());
        usedComputers().insert(computer);
    }
    const BoundedRun r = runSsh(args, input, !input.isEmpty(), timeoutMs, maxOutputBytes);
    if (!r.started) {
        result.error = ERROR_FILE_NOT_FOUND;
        result.message =
            QStringLiteral("Das Programm \"%1\" (SSH-Client) wurde nicht gefunden; es wird für die "
                           "Verbindung zum Computer \"%2\" gebraucht.")
                .arg(sshProgram(), hostForMessage(computer));
    } else if (r.timedOut) {
        retireConnection(d);
        result.error = ERROR_TIMEOUT;
        result.out = r.out;
        result.err = r.err;
        result.message = QStringLiteral("Der Computer \"%1\" hat nicht innerhalb von %2 s geantwortet.")
                             .arg(hostForMessage(computer))
                             .arg((timeoutMs + 999) / 1000);
    } else if (r.tooMuch) {
        // Nothing of it is handed on: a cut answer could pass for a whole
        // one.
        result.error = ERROR_INSUFFICIENT_BUFFER;
        result.message = tooMuchMessage(QStringLiteral("Der Computer \"%1\"").arg(hostForMessage(computer)),
                                        maxOutputBytes);
    } else {
        result.out = r.out;
        result.err = r.err;
        result.exitCode = r.exitCode;
        // 255 is ssh's own failure; the command's codes come through as
        // they are.
        if (r.exitCode == 255) classifySshFailure(computer, r.exitCode, r.err, result);
    }
    if (result.error) setLastError(result.error);
    return result;
}

int openRemoteStream(const QString& computer, const QStringList& argv, QString* message) {
    const auto fail = [message](std::uint32_t code, const QString& text) {
        if (message) *message = text;
        setLastError(code);
        return -1;
    };
    if (argv.isEmpty() || containsNul(argv))
        return fail(
            ERROR_INVALID_PARAMETER,
            QStringLiteral("Ungültiger Befehl für den Computer \"%1\".").arg(hostForMessage(computer)));
    SshDestination d;
    QString why;
    if (!parseSshDestination(computer, d, &why)) return fail(ERROR_INVALID_NAME, why);
    const QString program = findProgram(sshProgram());
    if (program.isEmpty())
        return fail(ERROR_FILE_NOT_FOUND,
                    QStringLiteral("Das Programm \"%1\" (SSH-Client) wurde nicht gefunden; es "
                                   "wird für die Verbindung zum Computer \"%2\" gebraucht.")
                        .arg(sshProgram(), hostForMessage(computer)));
    // The stream itself carries no error text, so the connection is made
    // (or found) first: a refused host key, login or address fails here
    // with its message, and the stream then rides on the lasting
    // connection.
    const RemoteResult probe =
        runRemote(computer, {QStringLiteral("true")}, {}, (kConnectTimeoutS + 5) * 1000);
    if (probe.error) return fail(probe.error, probe.message);

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        const std::uint32_t code = setLastErrorFromErrno();
        return fail(code, QStringLiteral("Für die Verbindung zum Computer \"%1\" fehlen Systemmittel.")
                              .arg(hostForMessage(computer)));
    }
    QStringList args = sshArguments(
        d, {QStringLiteral("-o"), QStringLiteral("ClearAllForwardings=yes"), QStringLiteral("-T")});
    args << remoteCommandLine(argv);

    posix_spawn_file_actions_t fa;
    ::posix_spawn_file_actions_init(&fa);
    ::posix_spawn_file_actions_adddup2(&fa, pair[1], 0);
    ::posix_spawn_file_actions_adddup2(&fa, pair[1], 1);
    ::posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = spawnProgram(program, args, fa, pid);
    ::posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        ::close(pair[0]);
        ::close(pair[1]);
        setLastErrorFromErrno(rc);
        return fail(
            lastError(),
            QStringLiteral("Das Programm \"%1\" (SSH-Client) kann nicht gestartet werden.").arg(program));
    }
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    {
        std::lock_guard<std::mutex> lock(stateMutex());
        streamPids().insert(pid);
    }
    std::thread(watchStream, pid, pidfd, pair[1]).detach();
    return pair[0];
}

void closeRemoteConnections() {
    QSet<QString> computers;
    {
        std::lock_guard<std::mutex> lock(stateMutex());
        computers = usedComputers();
        usedComputers().clear();
        for (pid_t pid : streamPids())
            ::kill(pid, SIGTERM);
    }
    if (controlDir().isEmpty()) return;
    for (const QString& computer : computers) {
        SshDestination d;
        if (parseSshDestination(computer, d))
            runSsh(sshArguments(d, {QStringLiteral("-O"), QStringLiteral("exit")}), {}, false, 3000);
    }
}

} // namespace platform
