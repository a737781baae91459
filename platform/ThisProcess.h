#pragma once
// What the system tells about the running process itself.
#include <QByteArray>
#include <QList>
#include <cstdint>

namespace platform {

// The arguments the process was started with, as the system keeps them
// (the program first), also before any application object exists. Empty
// when they cannot be read.
QList<QByteArray> commandLine();

// The value of a field of the process's status ("Umask", "TracerPid"),
// trimmed; empty when it cannot be read.
QByteArray statusField(const QByteArray& Name);

// True while a debugger or tracer is attached.
bool isTraced();

// Bytes the memory allocator holds in use.
std::int64_t heapBytesInUse();

// Lets the calling thread yield to the process's other threads: its nice
// value goes one step up (a lower priority). False when the system refused.
bool lowerThisThreadPriority();

} // namespace platform
