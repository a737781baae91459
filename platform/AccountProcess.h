#pragma once
// A program started under another account's identity by a process that runs
// as root, and what such a program needs of its own on the other side.
//
// The child takes the account's groups, then its group, then its user (real,
// effective and saved ids alike, so that it can never become root again;
// each step is checked) and an environment built from the account (HOME,
// USER, LOGNAME, SHELL, a PATH for ordinary users, and only the locale, the
// time zone and the sanitizer options of this process) before a single
// instruction of the program runs; it starts in the account's home (else in
// "/"). The program is started from an argument list, never through a shell.
// A child that cannot take the identity does not run the program: the start
// fails and says which step failed and why.
//
// The child starts a session of its own before anything of the account
// runs: it has no controlling terminal, and no signal or ioctl of the
// account reaches the terminal this process may have. Three channels
// connect the two: the child's standard input, fed from SetInput, and its
// descriptors 3 and 4, read by Pump. Standard output and standard error go
// to /dev/null. No other descriptor of this process reaches the child.
#include "platform/Identity.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <sys/types.h>

namespace platform {

class AccountProcess {
public:
    // The child's descriptors that it writes and this side reads.
    static constexpr int FirstOutput = 3;
    static constexpr int SecondOutput = 4;

    AccountProcess() = default;
    // A child still running is left to end on its own and reaped then.
    ~AccountProcess();
    AccountProcess(const AccountProcess&) = delete;
    AccountProcess& operator=(const AccountProcess&) = delete;

    // Starts Program (a full path) with Args as Account; TempFolder, when
    // given, is the child's TMPDIR (see accountTempFolder). False with Why
    // (a German sentence with the system's reason) when the program could
    // not be started or the child could not take the identity; nothing runs
    // then.
    bool Start(const AccountIdentity& Account, const QString& Program, const QStringList& Args, QString& Why,
               const QString& TempFolder = QString());
    // What the child reads on its standard input, which closes after it.
    void SetInput(const QByteArray& Data);
    // Waits at most WaitMs for the child: writes what is left of the input,
    // hands what the child wrote on its descriptor 3 to First and on 4 to
    // Second. False once the child has ended and what it left in the
    // channels is read; its exit code is then in ExitCode (128 + N after
    // signal N).
    bool Pump(int WaitMs, const std::function<void(const QByteArray&)>& First,
              const std::function<void(const QByteArray&)>& Second);
    // Asks the child to end (SIGTERM); false when it could not be asked.
    bool Terminate();
    std::uint32_t ExitCode() const { return exitCode_; }
    pid_t Pid() const { return pid_; }

private:
    void closeAll();

    pid_t pid_ = 0;
    int pidfd_ = -1;
    int input_ = -1;
    int first_ = -1, second_ = -1;
    QByteArray pendingInput_;
    qsizetype inputWritten_ = 0;
    bool inputGiven_ = false;
    bool ended_ = false;
    std::uint32_t exitCode_ = 0;
};

// Root's folder for the private folders of the accounts it starts processes
// as: /run/tallowmere-accounts, or accounts below TALLOWMERE_HOME. Every
// folder on the way must let the accounts pass.
QString accountFoldersDir();
// The folder for the temporary files of Account's processes that root
// starts: accountFoldersDir()/<uid>, owned by the account and closed to
// everybody else (0700), in a folder of root's that every account may pass
// but none may write (0711). No other account can take its name first or
// put a link in its place, as it could in /tmp. Made when missing, and set
// right (owner, mode, a real folder) when found otherwise. Empty with Why
// (a German sentence) when it cannot be had. Only root can make it.
QString accountTempFolder(const AccountIdentity& Account, QString& Why);

// ---- The side of the child ----

// A new folder of this account below its private temporary folder (mode
// 0700, named Prefix and six random characters), held by this process
// through Hold (a descriptor: closeDescriptor it once the folder is gone)
// until it ends. Folders of the same prefix there that no process holds
// any more, left by one that was killed, are removed first with what is in
// them. Empty with the last error when none can be made.
QString makePrivateRunFolder(const QString& Prefix, int& Hold);
// Removes Folder and everything below it without following a link. False
// when something could not be removed.
bool removeFolderTree(const QString& Folder);
// Path is a folder of this account (its owner, never a link) that no other
// account can change (platform/TrustedPath.h).
bool isOwnTrustedFolder(const QString& Path);
// Reads Fd to its end, at most Limit bytes (more fails with error 111).
// False with the last error.
bool readToEnd(int Fd, QByteArray& Data, qsizetype Limit);
// Writes all of Data to Fd; false with the last error.
bool writeAll(int Fd, const QByteArray& Data);
// Fd is open (and not closed on starting other programs from now on: the
// programs this one starts never get it).
bool keepFromChildren(int Fd);
void closeDescriptor(int Fd);

} // namespace platform
