/*
 * Starts a program as another account from a process running as root, exchanges data with it, and
 * provides the folders and descriptor helpers that such processes use. Start forks, lets the child
 * shed root's identity and learns over a report pipe whether the program really began. From then
 * on the caller drives everything by calling Pump repeatedly: it feeds the input given through
 * SetInput, passes on both output channels and notices the end. The free functions serve two
 * sides: accountTempFolder prepares a folder as root, while makePrivateRunFolder and the helpers
 * after it work under the account. Failures travel through errno into the last error.
 */
#include "platform/AccountProcess.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Locations.h"
#include "platform/Processes.h"
#include "platform/TrustedPath.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {

namespace {

// The steps of the child before the program runs; what failed travels to
// the parent as the step and errno.
enum ChildStep : int {
    // Numbering starts at 1, so the zeros with which Start initialises its report buffer can't be
    // mistaken for a step.
    StepDescriptors = 1,
    StepSession,
    StepGroups,
    StepGroup,
    StepUser,
    StepCheck,
    StepFolder,
    StepExec
};

// The variables of this process that the account's environment keeps: how
// texts and times look, and how the test build's sanitizers behave. Nothing
// that names a file of this account goes over. The tests of this program
// (always with TALLOWMERE_HOME set, which a real installation never has)
// steer the account's process with TMX_TEST_ variables; those go over only
// then.
bool keptVariable(const QByteArray& Name) {
    return Name == "LANG" || Name == "LANGUAGE" || Name.startsWith("LC_") || Name == "TZ" ||
           Name == "ASAN_OPTIONS" || Name == "UBSAN_OPTIONS" || Name == "LSAN_OPTIONS" ||
           (Name.startsWith("TMX_TEST_") && !qEnvironmentVariableIsEmpty("TALLOWMERE_HOME"));
}

// This is the GNU form of strerror_r: it returns the text, which may lie outside buf, so the
// returned pointer is used and not the buffer.
QString systemText(int err) {
    char buf[256];
    return QString::fromLocal8Bit(strerror_r(err, buf, sizeof buf));
}

// F_SETFL replaces the whole set of status flags, so the present ones are read first and
// O_NONBLOCK is added to them.
void setNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Resetting the variable to -1 makes a second call harmless, and it is also how Pump knows that a
// channel is finished. Closing a member without the reset could later close an unrelated
// descriptor that received the same number.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Reads what Fd holds now. False once it is at its end (or broken).
bool drain(int fd, const std::function<void(const QByteArray&)>& to) {
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            if (to) to(QByteArray(buf, int(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
}

// errno is put into the report before write can change it. Both numbers go out in one write of a
// few bytes, which a pipe delivers as a whole. _exit is used instead of exit so that the copied
// process doesn't run the parent's exit handlers or flush its buffered output a second time.
[[noreturn]] void childFails(int errFd, int step) {
    const int report[2] = {step, errno};
    ssize_t ignored = ::write(errFd, report, sizeof report);
    (void)ignored;
    ::_exit(127);
}

} // namespace

// The channels go first, so a child still reading its input sees the end of it. releaseProcess
// gets the pid only while it has not been reaped here; after that the number could belong to
// another process.
AccountProcess::~AccountProcess() {
    closeAll();
    if (pid_ > 0 && !ended_) releaseProcess(pid_);
}

void AccountProcess::closeAll() {
    closeFd(input_);
    closeFd(first_);
    closeFd(second_);
    closeFd(pidfd_);
}

// Works in three phases: prepare arguments, environment and channels; fork and let the child
// change its identity; read the report pipe until it closes. The members are set only at the very
// end, so a failed start on a new object leaves pid_ at 0 and Pump returns false at once.
bool AccountProcess::Start(const AccountIdentity& Account, const QString& Program, const QStringList& Args,
                           QString& Why, const QString& TempFolder) {
    Why.clear();
    // Everything the child needs is made here: between fork and exec it may
    // only call what is safe in a copy of a process with many threads.
    const QByteArray program = encodeFileName(Program);
    // The program's path doubles as argument 0, so Args holds just the real arguments.
    QList<QByteArray> arguments{program};
    for (const QString& a : Args)
        arguments.append(encodeFileName(a));
    // The vector holds bare pointers into the byte arrays of "arguments". That list must stay
    // alive and unchanged until execve; the same goes for envp and "environment" below.
    std::vector<char*> argv;
    for (QByteArray& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const QByteArray home = encodeFileName(Account.home);
    const QByteArray shell = Account.shell.isEmpty() ? QByteArray("/bin/sh") : encodeFileName(Account.shell);
    // Built from nothing instead of copied and filtered, so a variable of root's process gets over
    // only if keptVariable names it. None of the names set here passes keptVariable, so the loop
    // below can't add a second HOME or PATH.
    QList<QByteArray> environment{"HOME=" + home, "USER=" + encodeFileName(Account.name),
                                  "LOGNAME=" + encodeFileName(Account.name), "SHELL=" + shell,
                                  "PATH=/usr/local/bin:/usr/bin:/bin"};
    if (!TempFolder.isEmpty()) environment.append("TMPDIR=" + encodeFileName(TempFolder));
    for (char** e = environ; e && *e; ++e) {
        const QByteArray entry(*e);
        const qsizetype eq = entry.indexOf('=');
        // Position 0 would be an entry with an empty name and -1 one without "="; both are left
        // out. For "LC_TIME=de_DE" the name tested is "LC_TIME", and the whole entry is appended.
        if (eq > 0 && keptVariable(entry.left(eq))) environment.append(entry);
    }
    std::vector<char*> envp;
    for (QByteArray& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // A home that isn't an absolute path would be resolved against the folder in which this
    // process happens to be, so the root folder takes its place.
    const QByteArray startFolder = home.startsWith('/') ? home : QByteArray("/");
    const std::vector<gid_t> groups = Account.groups;
    const uid_t uid = Account.uid;
    const gid_t gid = Account.gid;
    struct rlimit lim {};
    // Upper bound for closing descriptors one by one in the child, worked out before the fork. A
    // limit of 1024 makes that loop cover 6 to 1023; an unlimited or very large limit is cut to
    // 65536 to keep the loop short.
    const int highestFd =
        ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < 65536
            ? int(lim.rlim_cur)
            : 65536;

    // The -1 marks an end that was not made, so closeEnds can run after a failure at any point of
    // the chain below.
    int in[2] = {-1, -1}, first[2] = {-1, -1}, second[2] = {-1, -1}, report[2] = {-1, -1};
    // Each descriptor here is created with close-on-exec in the same call. Setting it afterwards
    // would leave a moment in which another thread could start a program that inherits one.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // A socket for the input: a child that ended before reading it makes a
    // write fail instead of raising SIGPIPE here.
    const bool made = null >= 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) == 0 &&
                      ::pipe2(first, O_CLOEXEC) == 0 && ::pipe2(second, O_CLOEXEC) == 0 &&
                      ::pipe2(report, O_CLOEXEC) == 0;
    // The chain above stops at its first failure, so errno still belongs to that call. It is saved
    // before the closing calls can overwrite it.
    const int madeErr = errno;
    const auto closeEnds = [&] {
        for (int* p : {in, first, second, report})
            for (int i = 0; i < 2; ++i)
                if (p[i] >= 0) ::close(p[i]);
        if (null >= 0) ::close(null);
    };
    if (!made) {
        closeEnds();
        Why = QStringLiteral("Die Verbindungen zu einem Prozess des Benutzers %1 können nicht eingerichtet "
                             "werden: %2")
                  .arg(Account.name, systemText(madeErr));
        setLastErrorFromErrno(madeErr);
        return false;
    }

    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child: a session of its own, without the terminal of this
        // process (through which the account could push input into root's
        // shell), default signal handling, the channels at their numbers,
        // nothing else open, then the identity, and only then the program.
        if (::setsid() < 0) childFails(report[1], StepSession);
        // A blocked signal stays blocked and an ignored one stays ignored across execve. Without
        // this reset the program could start deaf to SIGTERM, for instance, which is what
        // Terminate sends.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        // The call fails for SIGKILL and SIGSTOP, whose handling can't be changed; its result is
        // therefore not looked at.
        for (int s = 1; s < NSIG; ++s)
            ::sigaction(s, &dfl, nullptr);
        // The order matters: the index of a source decides below which number it gets, with
        // /dev/null at index 1 serving both standard output and standard error.
        const int sources[5] = {in[1], null, first[1], second[1], report[1]};
        int high[5];
        // The sources may themselves have numbers from 0 to 5. If first[1] were 0, the first dup2
        // would destroy it before it was copied to 3. Copies numbered 10 or higher can't be hit by
        // the targets.
        for (int i = 0; i < 5; ++i)
            if ((high[i] = ::fcntl(sources[i], F_DUPFD, 10)) < 0) childFails(report[1], StepDescriptors);
        // dup2 leaves close-on-exec off, so 0 to 4 survive into the program. Number 5, the report
        // channel, gets it through dup3: a successful execve closes it, and that is the parent's
        // sign of success.
        if (::dup2(high[0], 0) < 0 || ::dup2(high[1], 1) < 0 || ::dup2(high[1], 2) < 0 ||
            ::dup2(high[2], FirstOutput) < 0 || ::dup2(high[3], SecondOutput) < 0 ||
            ::dup3(high[4], 5, O_CLOEXEC) < 0)
            childFails(report[1], StepDescriptors);
        const int errFd = 5;
#ifdef SYS_close_range
        // Closes everything from 6 upwards, including the copies made above. If the kernel doesn't
        // know the call it returns an error and the loop does the work; where the headers lack the
        // number, the loop runs without a condition.
        if (::syscall(SYS_close_range, 6u, ~0u, 0u) != 0)
#endif
            for (int fd = 6; fd < highestFd; ++fd)
                ::close(fd);
        // The order is fixed: changing the groups and the group needs root's rights, which setuid
        // gives up. With setuid first, both other calls would fail or the child would keep root's
        // groups.
        if (::setgroups(groups.size(), groups.data()) != 0) childFails(errFd, StepGroups);
        if (::setgid(gid) != 0) childFails(errFd, StepGroup);
        if (::setuid(uid) != 0) childFails(errFd, StepUser);
        // The ids are read back instead of relying on the return values. The saved ids count as
        // well, since a process can switch back to a saved id.
        uid_t ru = 0, eu = 0, su = 0;
        gid_t rg = 0, eg = 0, sg = 0;
        if (::getresuid(&ru, &eu, &su) != 0 || ::getresgid(&rg, &eg, &sg) != 0) childFails(errFd, StepCheck);
        if (ru != uid || eu != uid || su != uid || rg != gid || eg != gid || sg != gid) {
            // The calls before succeeded, so errno holds nothing useful; the report needs a value
            // that the parent can turn into text.
            errno = EPERM;
            childFails(errFd, StepCheck);
        }
        // The way back must be closed.
        if (uid != 0 && ::setuid(0) == 0) {
            errno = EPERM;
            childFails(errFd, StepCheck);
        }
        // Happens after the change of identity, so the account's own rights decide whether its
        // home can be entered. A missing or closed home is no reason to give up as long as "/" can
        // be entered.
        if (::chdir(startFolder.constData()) != 0 && ::chdir("/") != 0) childFails(errFd, StepFolder);
        ::execve(program.constData(), argv.data(), envp.data());
        // Reached only when execve failed, since a successful one doesn't return.
        childFails(errFd, StepExec);
    }
    // Saved before the parent closes the child's ends. Closing report[1] here is essential: while
    // this process held a writing end itself, the read loop below would never see the end of the
    // pipe.
    const int forkErr = errno;
    ::close(in[1]);
    ::close(first[1]);
    ::close(second[1]);
    ::close(report[1]);
    ::close(null);
    if (pid < 0) {
        ::close(in[0]);
        ::close(first[0]);
        ::close(second[0]);
        ::close(report[0]);
        Why = QStringLiteral("Es kann kein Prozess für den Benutzer %1 gestartet werden: %2")
                  .arg(Account.name, systemText(forkErr));
        setLastErrorFromErrno(forkErr);
        return false;
    }
    // The report channel closes with the start of the program, or carries
    // why the child gave up.
    int childReport[2] = {0, 0};
    // Blocks until the child has either started the program or given up. Normally the first read
    // returns 0 and "got" stays 0; a child that failed delivers the full two numbers.
    std::size_t got = 0;
    while (got < sizeof childReport) {
        const ssize_t n =
            ::read(report[0], reinterpret_cast<char*>(childReport) + got, sizeof childReport - got);
        if (n > 0) {
            got += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    ::close(report[0]);
    if (got == sizeof childReport) {
        int status = 0;
        // The child is on its way to _exit after its report, so this wait is short. It collects
        // the exit status, without which a zombie would remain for each failed start.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ::close(in[0]);
        ::close(first[0]);
        ::close(second[0]);
        const QString reason = systemText(childReport[1]);
        // Numbers come from ChildStep and must be kept in step with it; a step without a case of
        // its own gets the general sentence at the end.
        switch (childReport[0]) {
        case StepSession:
            Why = QStringLiteral(
                      "Der Prozess des Benutzers %1 kann keine eigene Sitzung beginnen (setsid: %2).")
                      .arg(Account.name, reason);
            break;
        case StepGroups:
            Why =
                QStringLiteral("Die Gruppen des Benutzers %1 können nicht angenommen werden (setgroups: %2).")
                    .arg(Account.name, reason);
            break;
        case StepGroup:
            Why = QStringLiteral("Die Gruppe %1 des Benutzers %2 kann nicht angenommen werden (setgid: %3).")
                      .arg(QString::number(gid), Account.name, reason);
            break;
        case StepUser:
            Why = QStringLiteral(
                      "Die Identität des Benutzers %1 (%2) kann nicht angenommen werden (setuid: %3).")
                      .arg(Account.name, QString::number(uid), reason);
            break;
        case StepCheck:
            Why = QStringLiteral("Der Prozess hat die Identität des Benutzers %1 nicht vollständig und "
                                 "endgültig angenommen (%2).")
                      .arg(Account.name, reason);
            break;
        case StepExec:
            Why = QStringLiteral("Das Programm %1 kann als Benutzer %2 nicht gestartet werden: %3")
                      .arg(Program, Account.name, reason);
            break;
        default:
            Why = QStringLiteral("Die Verbindungen zum Prozess des Benutzers %1 können nicht eingerichtet "
                                 "werden: %2")
                      .arg(Account.name, reason);
            break;
        }
        setLastErrorFromErrno(childReport[1]);
        return false;
    }
    pid_ = pid;
    // Becomes readable when the child ends, so Pump can wait for it together with the channels. On
    // a kernel without the call the value is -1, and Pump looks for the end with waitpid instead.
    pidfd_ = int(::syscall(SYS_pidfd_open, pid, 0));
    input_ = in[0];
    first_ = first[0];
    second_ = second[0];
    // Pump writes and drains until the kernel says "not now". On blocking descriptors one of these
    // loops would hold the caller well beyond WaitMs, and both sides could wait for each other.
    setNonBlocking(input_);
    setNonBlocking(first_);
    setNonBlocking(second_);
    ended_ = false;
    exitCode_ = 0;
    return true;
}

// May be called before or after Start, which leaves these fields alone. Until it is called, the
// input stays open and a child reading to the end keeps waiting; empty Data closes it in the next
// Pump. Once Pump has closed the channel, a further call sends nothing.
void AccountProcess::SetInput(const QByteArray& Data) {
    pendingInput_ = Data;
    inputWritten_ = 0;
    inputGiven_ = true;
}

bool AccountProcess::Pump(int WaitMs, const std::function<void(const QByteArray&)>& First,
                          const std::function<void(const QByteArray&)>& Second) {
    // No child was started, so there is nothing to wait for. The next test covers calls after the
    // end, when closeAll has already run.
    if (pid_ <= 0) return false;
    if (ended_ && first_ < 0 && second_ < 0) return false;
    // Handles empty input, and input whose last byte went out earlier, before the channel would be
    // put into the poll set. The close is what gives the child its end of file.
    if (inputGiven_ && input_ >= 0 && inputWritten_ >= pendingInput_.size()) closeFd(input_);

    pollfd fds[4];
    // The set holds just the descriptors still in use, so their places shift from round to round.
    // Each index records where one landed; -1 means it is not waited for this time.
    int n = 0, inputAt = -1, firstAt = -1, secondAt = -1, endAt = -1;
    if (inputGiven_ && input_ >= 0) {
        inputAt = n;
        fds[n++] = {input_, POLLOUT, 0};
    }
    if (first_ >= 0) {
        firstAt = n;
        fds[n++] = {first_, POLLIN, 0};
    }
    if (second_ >= 0) {
        secondAt = n;
        fds[n++] = {second_, POLLIN, 0};
    }
    if (!ended_ && pidfd_ >= 0) {
        endAt = n;
        fds[n++] = {pidfd_, POLLIN, 0};
    }
    // Without a process descriptor the end is looked for once a round.
    const int wait = !ended_ && pidfd_ < 0 ? std::min(WaitMs, 100) : WaitMs;
    int r;
    do {
        r = ::poll(fds, nfds_t(n), wait);
    } while (r < 0 && errno == EINTR);
    if (r < 0) r = 0;

    // Any event counts, not just POLLOUT: when the child has closed its end, send reports that and
    // the loop drops the rest.
    if (inputAt >= 0 && fds[inputAt].revents) {
        while (inputWritten_ < pendingInput_.size()) {
            // Writes as much as the socket takes now; on EAGAIN the position stays in
            // inputWritten_ and the next Pump goes on from there. MSG_NOSIGNAL turns a vanished
            // reader into an error instead of a signal that would end this process.
            const ssize_t w = ::send(input_, pendingInput_.constData() + inputWritten_,
                                     std::size_t(pendingInput_.size() - inputWritten_), MSG_NOSIGNAL);
            if (w > 0) {
                inputWritten_ += w;
                continue;
            }
            if (w < 0 && errno == EINTR) continue;
            if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            // The child no longer reads: what is left is of no use to it.
            inputWritten_ = pendingInput_.size();
        }
        if (inputWritten_ >= pendingInput_.size()) closeFd(input_);
    }
    // A hang-up also sets revents, even if no data came with it. drain then reads what is left,
    // meets the end and returns false, and the channel is closed and left out of later rounds.
    if (firstAt >= 0 && fds[firstAt].revents && !drain(first_, First)) closeFd(first_);
    if (secondAt >= 0 && fds[secondAt].revents && !drain(second_, Second)) closeFd(second_);

    if (!ended_ && ((endAt >= 0 && fds[endAt].revents) || pidfd_ < 0)) {
        int status = 0;
        pid_t w;
        do {
            // WNOHANG because, without a process descriptor, this is merely a question: a result
            // of 0 means the child still runs, and the next Pump asks again.
            w = ::waitpid(pid_, &status, WNOHANG);
        } while (w < 0 && errno == EINTR);
        if (w == pid_) {
            ended_ = true;
            // An exit with code 3 gives 3; an end by SIGTERM, signal 15, gives 128 + 15 = 143, as
            // shells report it. A program that itself exits with 143 can't be told apart from
            // that.
            exitCode_ = WIFEXITED(status)     ? std::uint32_t(WEXITSTATUS(status))
                        : WIFSIGNALED(status) ? 128u + std::uint32_t(WTERMSIG(status))
                                              : 255u;
        }
    }
    if (ended_) {
        // A program the child started may still hold the channels: what is
        // there now is all that counts.
        if (first_ >= 0) drain(first_, First);
        if (second_ >= 0) drain(second_, Second);
        closeAll();
        return false;
    }
    return true;
}

bool AccountProcess::Terminate() {
    // Once the child has been reaped its pid may be given to another process, so no signal is sent
    // after ended_ is set.
    if (pid_ <= 0 || ended_) return false;
    return signalProcess(pidfd_, pid_, SIGTERM);
}

namespace {

// The first folder on the way to Path (Path included) that Account may not
// pass; empty when there is none.
QByteArray barrierFor(const AccountIdentity& Account, const QByteArray& Path) {
    // Stops at each slash and at the end. "/run/tallowmere-accounts" is tested as "/" at i = 0,
    // "/run" at i = 4 and the full path at i = 24.
    for (qsizetype i = 0; i <= Path.size(); ++i) {
        if (i < Path.size() && Path.at(i) != '/') continue;
        const QByteArray level = i == 0 ? QByteArray("/") : Path.left(i);
        struct stat st {};
        // A level that can't be examined counts as a barrier, so the caller reports that folder
        // instead of handing out a path that may not work.
        if (::stat(level.constData(), &st) != 0) return level;
        const bool member =
            st.st_gid == Account.gid ||
            std::find(Account.groups.begin(), Account.groups.end(), st.st_gid) != Account.groups.end();
        // As in the kernel, exactly one class of bits applies: owner, else group, else others. A
        // folder of root's with mode 0711 lets a foreign account pass through the last bit; with
        // 0710 only members of its group get through.
        const mode_t pass = st.st_uid == Account.uid ? S_IXUSR : member ? S_IXGRP : S_IXOTH;
        if ((st.st_mode & pass) == 0) return level;
    }
    return QByteArray();
}

} // namespace

QString accountFoldersDir() {
    QString home = qEnvironmentVariable("TALLOWMERE_HOME");
    // "/srv/tm/" gives "/srv/tm/accounts". The size test keeps a lone "/" from being cut down to
    // nothing, which would select the default folder.
    while (home.size() > 1 && home.endsWith(QLatin1Char('/')))
        home.chop(1);
    return home.isEmpty() ? QStringLiteral("/run/tallowmere-accounts") : home + QStringLiteral("/accounts");
}

// After the parent has been opened, the account's folder is made, opened and corrected through
// descriptors, not by path. What is checked is therefore the very folder that gets the new owner
// and mode, even if a name were exchanged in between.
QString accountTempFolder(const AccountIdentity& Account, QString& Why) {
    Why.clear();
    const QString parent = accountFoldersDir();
    const QByteArray parentPath = encodeFileName(parent);
    const QByteArray name = QByteArray::number(Account.uid);
    const QString folder = parent + QLatin1Char('/') + QString::fromLatin1(name);
    int parentFd = -1, fd = -1;
    // The error arrives by value, so closing the descriptors can't alter it before it is reported.
    // The empty result lets each failing step end the function in a single return.
    const auto fails = [&](const QString& What, int Err) {
        closeFd(fd);
        closeFd(parentFd);
        Why = QStringLiteral("Der private Ordner %1 des Benutzers %2 %3: %4")
                  .arg(folder, Account.name, What, systemText(Err));
        setLastErrorFromErrno(Err);
        return QString();
    };
    // An existing name is accepted for now; whether it is a real folder with the right owner is
    // checked after opening it.
    if (::mkdir(parentPath.constData(), 0711) != 0 && errno != EEXIST)
        return fails(QStringLiteral("kann nicht angelegt werden"), errno);
    parentFd = ::open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (parentFd < 0 || ::fstat(parentFd, &st) != 0)
        return fails(QStringLiteral("ist nicht erreichbar"), errno);
    // Only this process's account may make names in the parent: what is
    // found there was made here.
    if (st.st_uid != ::geteuid() || !checkTrustedPath(parent).trusted)
        return fails(QStringLiteral("liegt in einem Ordner, den andere Konten ändern können"), EPERM);
    // mkdir's mode is reduced by the umask: with 077, 0711 becomes 0700 and no account could pass.
    // fchmod isn't subject to the umask and also puts right a folder found with other bits.
    if ((st.st_mode & 07777) != 0711 && ::fchmod(parentFd, 0711) != 0)
        return fails(QStringLiteral("ist nicht erreichbar"), errno);
    // Tested here because the account would otherwise find out only when its program fails to
    // create a file. The sentence names the exact folder that stops it.
    if (const QByteArray barrier = barrierFor(Account, parentPath); !barrier.isEmpty())
        return fails(QStringLiteral("ist für ihn nicht erreichbar (%1 lässt ihn nicht durch)")
                         .arg(decodeFileName(barrier)),
                     EACCES);
    if (::mkdirat(parentFd, name.constData(), 0700) != 0 && errno != EEXIST)
        return fails(QStringLiteral("kann nicht angelegt werden"), errno);
    fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A link or a plain file stands at the name. unlinkat without flags removes the entry itself,
    // not the target of a link, and refuses a folder. Should the second open fail as well, the
    // check after this block reports it.
    if (fd < 0 && (errno == ELOOP || errno == ENOTDIR)) {
        // No folder (an earlier version's leftovers, say): it makes way.
        if (::unlinkat(parentFd, name.constData(), 0) != 0 ||
            (::mkdirat(parentFd, name.constData(), 0700) != 0 && errno != EEXIST))
            return fails(QStringLiteral("kann nicht angelegt werden"), errno);
        fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0 || ::fstat(fd, &st) != 0) return fails(QStringLiteral("ist nicht erreichbar"), errno);
    // A folder just made belongs to root, so it is handed over here. Only the folder itself
    // changes; entries already in it keep their owners.
    if ((st.st_uid != Account.uid || st.st_gid != Account.gid) && ::fchown(fd, Account.uid, Account.gid) != 0)
        return fails(QStringLiteral("kann dem Benutzer nicht übergeben werden"), errno);
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
        return fails(QStringLiteral("kann nicht geschützt werden"), errno);
    closeFd(fd);
    closeFd(parentFd);
    return folder;
}

// ---- The side of the child ----

namespace {

// The file in a run folder that its process holds locked while it lives.
constexpr char HeldName[] = ".held";

// Removes the folders Prefix* in Base that no living process holds.
void removeAbandonedRunFolders(const QByteArray& Base, const QByteArray& Prefix) {
    DIR* dir = ::opendir(Base.constData());
    if (!dir) return;
    // Names are collected first and removed after the listing is closed, so the folder isn't
    // changed while it is being read.
    QList<QByteArray> abandoned;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (!name.startsWith(Prefix)) continue;
        // O_NONBLOCK keeps a named pipe of that name from blocking the open, and O_NOFOLLOW
        // refuses a link.
        const int held = ::openat(::dirfd(dir), (name + '/' + HeldName).constData(),
                                  O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (held < 0) {
            // A folder without the file was left before it could be held, and ENOTDIR means the
            // name is no folder; both may go. After other errors, such as missing rights, the
            // state is unknown and the entry stays.
            if (errno == ENOENT || errno == ENOTDIR) abandoned.append(name);
            continue;
        }
        // The kernel drops a flock when its holder ends, even by a kill. Getting the lock at once
        // therefore proves that no process holds the folder; closing the descriptor gives it back.
        if (::flock(held, LOCK_EX | LOCK_NB) == 0) abandoned.append(name);
        ::close(held);
    }
    ::closedir(dir);
    for (const QByteArray& name : std::as_const(abandoned))
        removeFolderTree(decodeFileName(Base + '/' + name));
}

} // namespace

QString makePrivateRunFolder(const QString& Prefix, int& Hold) {
    Hold = -1;
    const QString base = privateTempDir();
    if (base.isEmpty()) return QString();
    const QByteArray basePath = encodeFileName(base);
    const QByteArray prefix = encodeFileName(Prefix);
    // Making a folder and taking hold of it is one step for the other
    // processes of the account, which would otherwise find it unheld.
    const int lock = ::open((basePath + "/." + prefix + "lock").constData(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Waits without a limit, but others hold this lock just for the clean-up and the creation
    // below. The file stays afterwards; its leading dot keeps it out of the search for a prefix
    // such as "run-".
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        setLastErrorFromErrno();
        if (lock >= 0) ::close(lock);
        return QString();
    }
    // Must run under the lock: between mkdtemp and the flock below, another process's new folder
    // looks exactly like an abandoned one.
    removeAbandonedRunFolders(basePath, prefix);
    QByteArray pattern = basePath + '/' + prefix + "XXXXXX";
    // mkdtemp writes the chosen characters into the array itself, so from here on "pattern" is the
    // real path.
    const bool made = ::mkdtemp(pattern.data()) != nullptr;
    const int held = made ? ::open((pattern + '/' + HeldName).constData(),
                                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                          : -1;
    if (held < 0 || ::flock(held, LOCK_EX) != 0) {
        // Cleaning up changes errno, so the cause is kept first. A folder that was made but
        // couldn't be held is removed again.
        const int err = errno;
        if (held >= 0) ::close(held);
        if (made) removeFolderTree(decodeFileName(pattern));
        ::close(lock);
        setLastErrorFromErrno(err);
        return QString();
    }
    ::close(lock);
    // The caller now owns the descriptor, and closing it frees the folder for removal by others.
    // As it is close-on-exec, programs started later don't prolong the hold.
    Hold = held;
    return decodeFileName(pattern);
}

namespace {

// Returning 0 even after a failure keeps nftw going, so one stubborn entry doesn't save the rest.
// The last error records the failure, while an entry that has already vanished is not counted as
// one.
int removeEntry(const char* path, const struct stat*, int type, struct FTW*) {
    const int rc = type == FTW_DP ? ::rmdir(path) : ::unlink(path);
    if (rc != 0 && errno != ENOENT) setLastErrorFromErrno();
    return 0;
}

} // namespace

// FTW_DEPTH delivers a folder after its contents, as rmdir needs it empty, and FTW_PHYS reports
// links instead of following them. The 16 limits how many folders nftw keeps open at once.
bool removeFolderTree(const QString& Folder) {
    const QByteArray path = encodeFileName(Folder);
    if (path.isEmpty()) return false;
    ::nftw(path.constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    // The result rests on whether the folder is gone, not on the single removals. A folder that
    // didn't exist in the first place therefore gives true.
    struct stat st {};
    return ::lstat(path.constData(), &st) != 0 && errno == ENOENT;
}

bool isOwnTrustedFolder(const QString& Path) {
    const QByteArray path = encodeFileName(Path);
    struct stat st {};
    // A relative path is refused, as its meaning would depend on the current folder. lstat looks
    // at a link itself, so the S_ISDIR test below rejects it.
    if (!path.startsWith('/') || ::lstat(path.constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && checkTrustedPath(Path).trusted;
}

bool readToEnd(int Fd, QByteArray& Data, qsizetype Limit) {
    Data.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(Fd, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            setLastErrorFromErrno();
            return false;
        }
        // Checked before appending, so Data never grows beyond Limit: exactly Limit bytes succeed,
        // one more fails. After a failure Data still holds the blocks read before it and must not
        // be taken for the whole.
        if (Data.size() + n > Limit) {
            setLastError(ERROR_BUFFER_OVERFLOW);
            return false;
        }
        Data.append(buf, int(n));
    }
}

// A single write may take just part of the data, so the loop goes on from the first byte not yet
// written. After a failure some of the data may already be out. A non-blocking Fd that is full
// counts as a failure too.
bool writeAll(int Fd, const QByteArray& Data) {
    qsizetype done = 0;
    while (done < Data.size()) {
        const ssize_t n = ::write(Fd, Data.constData() + done, std::size_t(Data.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        setLastErrorFromErrno();
        return false;
    }
    return true;
}

bool keepFromChildren(int Fd) {
    // Reading the flags also answers whether Fd is open at all: for a closed number the call fails
    // with EBADF.
    const int flags = ::fcntl(Fd, F_GETFD);
    if (flags < 0) {
        setLastErrorFromErrno();
        return false;
    }
    return ::fcntl(Fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

void closeDescriptor(int Fd) {
    if (Fd >= 0) ::close(Fd);
}

} // namespace platform
