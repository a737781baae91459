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

// Keeps memory the process frees for its next use instead of giving it
// back to the system at once. Transfers allocate and free blocks of some
// hundred KiB per request (the SSH library a buffer per packet); returning
// each one costs a page-table flush on every processor the process's
// threads ran on, which took most of the time of a large download. Called
// once, before the first thread starts.
void keepFreedMemory();

// Lets the calling thread yield to the process's other threads: its nice
// value goes one step up (a lower priority). False when the system refused.
bool lowerThisThreadPriority();

// Bytes of the calling thread's stack still free below the caller's frame;
// SIZE_MAX when the system does not tell the stack's bounds.
std::size_t stackRoomLeft();

} // namespace platform
