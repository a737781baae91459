#pragma once
// What the network code needs of the system's sockets beyond its libraries.

namespace platform {

// Ends both directions of a connected socket without closing the
// descriptor, so that a thread blocked in it wakes up with an error while
// its owner still holds a valid descriptor. False when fd is no socket.
bool shutdownSocket(int fd);

// The open flags of the POSIX file interface, for protocols that carry them
// on the wire (SFTP's open request speaks them).
int posixOpenFlags(bool write, bool create, bool truncate, bool exclusive);

} // namespace platform
