#pragma once
// Another computer, reached through the system's ssh client.
//
// A computer name is an SSH destination: "host", "user@host", "host:port",
// "user@host:port" or a Host entry of the user's own ssh configuration. An
// empty name, "." , this computer's own name or "localhost" (each with or
// without a leading "//" or "\\") is this computer and never goes through
// ssh; a name with a user part or a port always does, even when it points
// at this machine.
//
// ssh always runs as the calling user, from an argument vector (never a
// local shell), in batch mode (keys or an agent only: no password is ever
// asked for, read, sent or stored) and with strict host key checking; "--"
// goes before the destination and a name starting with "-" is refused. The
// remote command line is built from arguments each quoted for the other
// computer's POSIX shell, so no character of a share, path or account name
// can run anything there.
//
// All sessions to one destination share one lasting connection: a control
// master whose socket lives in this user's private runtime folder (or a
// private folder below /tmp when the runtime and temporary folders are too
// deep for a socket's name).
//
// With TALLOWMERE_HOME set, TMX_SSH_CONFIG names an ssh configuration file
// passed with -F (tests point it at their own keys and known hosts).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdint>

namespace platform {

// True for a name that means this computer (see above).
bool isThisComputer(const QString& computer);

// A computer name taken apart. Valid only when parsed without error.
struct SshDestination {
    QString host; // host name, address or ssh Host alias
    QString user; // empty: ssh's own choice
    int port = 0; // 0: ssh's own choice
};

// Parses a computer name into a destination. False, with the last error
// ERROR_INVALID_NAME (123) and Message set to a German text, for a name that
// is empty, starts with "-", holds a blank, a control character or a
// character outside what host names, user names and aliases use, or has a
// port that is no number from 1 to 65535.
bool parseSshDestination(const QString& computer, SshDestination& destination, QString* message = nullptr);

// A word quoted for a POSIX shell: 'it'\''s' style; the empty word is ''.
QString shellQuote(const QString& word);
// The words joined as one remote command line, each quoted.
QString remoteCommandLine(const QStringList& argv);

// The ssh program and the options every call uses, up to and including "--"
// and the host; the remote command follows. ExtraOptions go before "--"
// (for instance "-N", "-L", ...).
QStringList sshArguments(const SshDestination& destination, const QStringList& extraOptions = {});
// The ssh client to run ("ssh" from PATH unless a test set another one).
QString sshProgram();
void setSshProgram(const QString& program);

// The outcome of a remote command.
struct RemoteResult {
    // 0: the command ran (see exitCode); else why it could not be run:
    // ERROR_BAD_NETPATH (53) host not found or not reachable,
    // ERROR_ACCESS_DENIED (5) login refused, ERROR_INVALID_NAME (123) bad
    // name, ERROR_TIMEOUT (1460), ERROR_NOT_TRUSTED-like host key refusal
    // as ERROR_ACCESS_DENIED with its own message, 2 no ssh client.
    std::uint32_t error = 0;
    int exitCode = -1; // the remote command's exit code
    QByteArray out;
    QByteArray err;
    // A German text for the window and the log when error != 0, naming the
    // computer and what to do (for a host key: how to accept it).
    QString message;
};

// The most a remote command's answer may hold: standard output by default
// (callers whose answers can be longer pass their own bound), and standard
// error always. Another computer decides what it sends; without a bound it
// could make this process hold gigabytes until the time limit.
inline constexpr qint64 kRemoteAnswerLimit = qint64(1) << 20;
inline constexpr qint64 kRemoteErrorLimit = qint64(64) << 10;

// Runs argv on the computer (quoted, see above) through the computer's
// lasting connection, sends Input on its standard input (none: ssh -n) and
// waits at most TimeoutMs. Never blocks longer; never asks anything; a call
// that runs out of time kills its ssh and retires the lasting connection
// (it takes no new sessions, so the next call opens a fresh one). An answer
// longer than MaxOutputBytes (or error output longer than
// kRemoteErrorLimit) ends the call at once: its ssh is killed and the call
// fails with ERROR_INSUFFICIENT_BUFFER and a message naming the computer,
// handing on nothing of the answer. On this computer (isThisComputer) argv
// runs directly, without ssh or a shell, under the same bounds. An exit
// code 255 counts as ssh's own failure.
RemoteResult runRemote(const QString& computer, const QStringList& argv, const QByteArray& input = {},
                       int timeoutMs = 30000, qint64 maxOutputBytes = kRemoteAnswerLimit);

// Starts ssh running argv there with its standard input and output joined
// to one end of a socket pair; returns the other end (a connected Unix
// stream socket a QLocalSocket can adopt), or -1 with the last error and
// Message set. The connection is made first (a quick "true" there), so a
// refused host key, login or address fails here with its message; ssh's
// later error output is dropped. When the caller closes its end, ssh gets a
// few seconds to end with the command there and is then killed; when ssh
// ends, the caller's end reads the end of the stream. Another computer only.
int openRemoteStream(const QString& computer, const QStringList& argv, QString* message = nullptr);

// Turns ssh's exit code and error output into RemoteResult.error/message.
void classifySshFailure(const QString& computer, int exitCode, const QByteArray& err, RemoteResult& result);

// Ends the lasting connections this process opened (at program end; tests).
void closeRemoteConnections();

} // namespace platform
