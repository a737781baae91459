/*
 * Splits command lines, finds programs in PATH, starts them with posix_spawn and follows the
 * children until they are reaped. The two spawn functions go through spawnWith, which yields 0
 * instead of a process id on failure and leaves the reason in the thread's last error. A child has
 * to be reaped once: processEnded does so when it sees the end, and releaseProcess leaves it to a
 * background thread. After either, the bare process id must no longer be used, since the system
 * may give it to another process. ChildProcess keeps the id and its pidfd together and follows
 * that order.
 */
#include "platform/Processes.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"

#include <QByteArray>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {

QStringList splitCommandLine(const QString& text) {
    QStringList out;
    QString cur;
    // have marks that an argument has begun even while cur is empty: "" therefore gives an empty
    // argument, while a run of blanks gives none.
    bool have = false, quoted = false;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\')) {
            qsizetype count = 0;
            while (i < n && text.at(i) == QLatin1Char('\\')) {
                ++count;
                ++i;
            }
            have = true;
            if (i < n && text.at(i) == QLatin1Char('"')) {
                // The halving drops the odd one: three backslashes before a quote give one
                // backslash and a literal quote, four give two and leave the quote its grouping
                // role.
                cur.append(QString(count / 2, QLatin1Char('\\')));
                if (count % 2 == 1) {
                    cur.append(QLatin1Char('"'));
                    ++i;
                }
                // An even count leaves the quote to the next round.
            } else {
                cur.append(QString(count, QLatin1Char('\\')));
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            have = true;
            // The doubled quote leaves quoted on, so "a""b c" is the single argument a"b c. The
            // bound check lets a quote at the very end of the text close the group.
            if (quoted && i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                cur.append(QLatin1Char('"'));
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        if ((c == QLatin1Char(' ') || c == QLatin1Char('\t')) && !quoted) {
            if (have) out.append(cur);
            cur.clear();
            have = false;
            ++i;
            continue;
        }
        cur.append(c);
        have = true;
        ++i;
    }
    // No separator follows the last argument, so it is added here; a quote left open simply ends
    // with the text.
    if (have) out.append(cur);
    return out;
}

namespace {

// S_ISREG is needed beside X_OK because folders carry execute bits too. stat follows links, so a
// link to a program counts as one.
bool isExecutableFile(const QByteArray& path) {
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.constData(), X_OK) == 0;
}

} // namespace

QString findProgram(const QString& name) {
    if (name.isEmpty()) {
        setLastError(ERROR_FILE_NOT_FOUND);
        return QString();
    }
    // Returned without a look at the disk; whether it exists shows only when spawnWith or
    // isExecutableFile examines it.
    if (name.contains(QLatin1Char('/'))) return name;
    const QByteArray path = qgetenv("PATH");
    for (const QByteArray& dir : path.split(':')) {
        // Empty and relative entries would mean the current folder.
        if (dir.isEmpty() || !dir.startsWith('/')) continue;
        const QByteArray candidate = dir + '/' + encodeFileName(name);
        if (isExecutableFile(candidate)) return decodeFileName(candidate);
    }
    setLastError(ERROR_FILE_NOT_FOUND);
    return QString();
}

bool programFileExists(const QString& name) {
    if (name.isEmpty()) return false;
    if (name.contains(QLatin1Char('/'))) return isExecutableFile(encodeFileName(name));
    // A failed lookup sets the last error, but a mere question should not disturb the caller's, so
    // it is put back.
    const std::uint32_t saved = lastError();
    const bool found = !findProgram(name).isEmpty();
    setLastError(saved);
    return found;
}

namespace {

pid_t spawnWith(const QString& program, const QStringList& args, bool newSession) {
    const QString path = findProgram(program);
    if (path.isEmpty()) return 0;
    const QByteArray file = encodeFileName(path);
    // Looking first gives a missing file and a folder their own error codes before anything is
    // started.
    struct stat st;
    if (::stat(file.constData(), &st) != 0) {
        setLastErrorFromErrno();
        return 0;
    }
    if (S_ISDIR(st.st_mode)) {
        setLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    QList<QByteArray> encoded;
    encoded.reserve(args.size() + 1);
    encoded.append(encodeFileName(program));
    for (const QString& a : args)
        encoded.append(encodeFileName(a));
    // argv only points into the buffers of encoded, so that list must be complete before this loop
    // and stay alive until posix_spawn has returned.
    std::vector<char*> argv;
    argv.reserve(encoded.size() + 1);
    for (QByteArray& a : encoded)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child starts with default signal handling and an empty mask, so a
    // program started from a thread that blocks signals behaves normally.
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setsigdefault(&attr, &all);
    // The mask and the default set stored in attr take effect only with these flags.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (newSession) flags |= POSIX_SPAWN_SETSID;
    ::posix_spawnattr_setflags(&attr, flags);
    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno, which is why rc is handed on
    // below. The path is already resolved, so PATH is not searched again.
    const int rc = ::posix_spawn(&pid, file.constData(), nullptr, &attr, argv.data(), environ);
    ::posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        setLastErrorFromErrno(rc);
        return 0;
    }
    return pid;
}

} // namespace

pid_t spawnProcess(const QString& program, const QStringList& args) {
    return spawnWith(program, args, false);
}

pid_t spawnProcessWithPidfd(const QString& program, const QStringList& args, int& pidfd, bool newSession) {
    // Set first, so the caller never closes a stale number when the start fails. A valid id with
    // -1 here means that the process runs but no descriptor could be had.
    pidfd = -1;
    const pid_t pid = spawnWith(program, args, newSession);
    // Until we reap it the id cannot pass to another process, so the
    // descriptor opened now names our child for sure.
    if (pid > 0) pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    return pid;
}

bool pidfdProcessRunning(int pidfd) {
    if (pidfd < 0) return false;
    pollfd p{pidfd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    // With a zero timeout poll gives 0 while the process runs and 1 once it has ended; an error
    // (-1) counts as not running.
    return r == 0;
}

// The descriptor is preferred because it cannot reach a stranger that got the same id. The plain
// id is used only when positive, as kill takes 0 and negative numbers for process groups.
bool signalProcess(int pidfd, pid_t pid, int Signal) {
    int r;
    if (pidfd >= 0)
        r = int(::syscall(SYS_pidfd_send_signal, pidfd, Signal, nullptr, 0));
    else if (pid > 0)
        r = ::kill(pid, Signal);
    else {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (r != 0) {
        setLastErrorFromErrno();
        return false;
    }
    return true;
}

ChildProcess::~ChildProcess() {
    release();
}

bool ChildProcess::start(const QString& program, const QStringList& args, bool newSession) {
    // An earlier child is given up, not ended, before its id and descriptor are overwritten.
    release();
    pid_ = spawnProcessWithPidfd(program, args, pidfd_, newSession);
    return pid_ > 0;
}

bool ChildProcess::running() const {
    if (pidfd_ >= 0) return pidfdProcessRunning(pidfd_);
    if (pid_ <= 0) return false;
    // Looks without reaping, so the exit is still there to be collected.
    siginfo_t info{};
    // waitid succeeds with si_pid 0 when the child has not ended yet. It fails when there is no
    // such child to wait for, which counts as not running.
    if (::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    return info.si_pid == 0;
}

bool ChildProcess::terminate() {
    return signalProcess(pidfd_, pid_, SIGTERM);
}

bool ChildProcess::kill() {
    return signalProcess(pidfd_, pid_, SIGKILL);
}

// Either processEnded reaps the child now or the background thread does later, never both. The
// reset fields make a second call, such as the destructor's, do nothing.
void ChildProcess::release() {
    if (pid_ > 0) {
        std::uint32_t code = 0;
        if (!processEnded(pid_, code)) releaseProcess(pid_);
    }
    if (pidfd_ >= 0) ::close(pidfd_);
    pid_ = 0;
    pidfd_ = -1;
}

bool processEnded(pid_t pid, std::uint32_t& exitCode, int waitMs) {
    if (pid <= 0) return false;
    if (waitMs > 0) {
        // A pidfd wakes us at the moment the process ends; without one we
        // simply sleep the interval.
        const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            // The result of poll is not needed: woken or timed out, the waitpid below decides.
            while (::poll(&p, 1, waitMs) < 0 && errno == EINTR) {
            }
            ::close(fd);
        } else {
            ::usleep(useconds_t(waitMs) * 1000);
        }
    }
    int status = 0;
    pid_t r;
    do {
        // WNOHANG gives 0 while the child runs and its id once it is reaped; only the latter goes
        // on to read status.
        r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r != pid) return false;
    // An exit status lies between 0 and 255; an end by SIGKILL (9) is reported as 137.
    if (WIFEXITED(status))
        exitCode = std::uint32_t(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        exitCode = 128u + std::uint32_t(WTERMSIG(status));
    else
        return false;
    return true;
}

void releaseProcess(pid_t pid) {
    if (pid <= 0) return;
    // The thread blocks in waitpid and holds only a copy of the id, so it needs nothing of the
    // caller. Nobody else may wait for this id from here on, or the two would compete for the exit
    // status.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

bool isDocumentPath(const QString& path) {
    // A bare name would be looked up in PATH, so it is not taken for a document even if such a
    // file lies in the current folder.
    if (!path.contains(QLatin1Char('/'))) return false;
    const QByteArray file = encodeFileName(path);
    struct stat st;
    return ::stat(file.constData(), &st) == 0 && !isExecutableFile(file);
}

pid_t spawnDocumentOpener(const QString& path) {
    return spawnProcess(QStringLiteral("xdg-open"), {path});
}

// True says only that the opener was started; whether it could show the document is not known
// here.
bool openDocument(const QString& path) {
    const pid_t pid = spawnDocumentOpener(path);
    if (pid == 0) return false;
    releaseProcess(pid);
    return true;
}

} // namespace platform
