#pragma once
// Starting programs without a shell: a program and its arguments go to
// posix_spawn as a vector, so no character of a file name or parameter can
// add arguments or run anything. Exit codes are waited for without blocking
// the caller's polling loop.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <sys/types.h>

namespace platform {

// Splits a parameter text into arguments by the rules of the Windows C
// runtime, so that command lines written for it keep their meaning: blanks
// and tabs separate arguments; double quotes group (and are removed); inside
// quotes "" is one literal quote; 2n backslashes before a quote give n
// backslashes and the quote keeps its meaning, 2n+1 give n backslashes and a
// literal quote; other backslashes are literal. "" alone is an empty argument.
QStringList splitCommandLine(const QString& text);

// The program a name stands for: a name holding "/" is taken as it is; a
// bare name is looked up in PATH (never in the current folder: empty and
// relative PATH entries are skipped). Empty when nothing is found; the
// thread's last error is then 2.
QString findProgram(const QString& name);

// True when `name` names an existing regular file that may be executed (a
// bare name: one found in PATH); data files, folders and special files are
// no programs.
bool programFileExists(const QString& name);

// Starts `program` (a path or a name found through findProgram) with `args`;
// argv[0] is the program as given. The process id, or 0 with the thread's
// last error set (2 not found, 5 not executable, ...).
pid_t spawnProcess(const QString& program, const QStringList& args);

// spawnProcess that also hands back a process descriptor (pidfd, closed on
// exec) that stays bound to this very child even after its id is reused;
// -1 when the system has none. NewSession puts the child in a session and
// process group of its own (setsid), so that a stop aimed at our group does
// not reach it.
pid_t spawnProcessWithPidfd(const QString& program, const QStringList& args, int& pidfd,
                            bool newSession = false);

// Whether the process behind a pidfd is still running: the descriptor turns
// readable when it ends (the process is then not yet reaped).
bool pidfdProcessRunning(int pidfd);

// Sends Signal to the process behind the pidfd (or, without one, to pid);
// false with the last error set when it could not be sent.
bool signalProcess(int pidfd, pid_t pid, int Signal);

// A child process watched through its pidfd. The object's end does not end
// the process: it is released, and reaped whenever it ends.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // spawnProcessWithPidfd; false with the last error set.
    bool start(const QString& program, const QStringList& args, bool newSession = false);
    std::int64_t pid() const { return pid_; }
    bool hasPidfd() const { return pidfd_ >= 0; }
    // Still running (not yet ended; an ended child counts as gone even
    // before it is reaped).
    bool running() const;
    // SIGTERM and SIGKILL; false with the last error when not sent.
    bool terminate();
    bool kill();
    // Reaps it when it has ended, else leaves it to be reaped in the
    // background; the object no longer names a process afterwards.
    void release();

private:
    pid_t pid_ = 0;
    int pidfd_ = -1;
};

// True once the process has ended, with its exit code (a process killed by
// signal N gives 128 + N); the process is then reaped. Waits at most waitMs
// for the end (0: only looks). False while it runs, and also when its state
// cannot be read.
bool processEnded(pid_t pid, std::uint32_t& exitCode, int waitMs = 0);

// Gives up the process without ending it: it keeps running and is reaped in
// the background once it ends, so no zombie stays behind.
void releaseProcess(pid_t pid);

// True when `path` holds "/" and names something that exists but is no
// program (a folder, a data file, a file that may not be executed): what
// the desktop's application for it opens instead of running it.
bool isDocumentPath(const QString& path);

// Starts the desktop's application for a document or folder (xdg-open, the
// path a separate argument). Its process id, or 0 with the last error set.
pid_t spawnDocumentOpener(const QString& path);

// spawnDocumentOpener without waiting for the opener. False with the last
// error when it cannot be started.
bool openDocument(const QString& path);

} // namespace platform
