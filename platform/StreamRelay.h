#pragma once
// Joining a program's standard input and output to a local socket: what a
// channel relay needs when its peer speaks to it through a pipe (an ssh
// session) instead of the socket itself.
#include <QByteArray>
#include <QString>

namespace platform {

inline constexpr int StandardInputFd = 0;
inline constexpr int StandardOutputFd = 1;

// Connects to the local socket <Folder>/<Name> as a client, whatever the
// folder's depth (LocalSocketAddress); the descriptor (blocking), or -1
// with the last error set (ERROR_FILE_NOT_FOUND when nobody serves the
// name, ERROR_CONNECTION_REFUSED, ERROR_ACCESS_DENIED, ERROR_TIMEOUT when
// the server's backlog stayed full for TimeoutMs; a negative TimeoutMs
// waits as long as it takes).
int connectLocalSocket(const QString& Folder, const QString& Name, int TimeoutMs = -1);

// Copies bytes from In to Socket and from Socket to Out until either side
// ends (end of file, or an error), then shuts the socket down and returns.
// Blocks the calling thread for the whole relay; a write to a side that has
// gone ends the relay instead of the process (SIGPIPE is ignored).
void relayStreams(int In, int Out, int Socket);

} // namespace platform
