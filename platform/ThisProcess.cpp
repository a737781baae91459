#include "platform/ThisProcess.h"

#include "platform/DurableFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

QList<QByteArray> commandLine() {
    QByteArray raw;
    if (readWholeFile(QStringLiteral("/proc/self/cmdline"), raw) != ReadResult::Ok) return {};
    QList<QByteArray> args = raw.split('\0');
    // The text ends with a NUL, which leaves one empty piece behind.
    if (!args.isEmpty() && args.last().isEmpty()) args.removeLast();
    return args;
}

QByteArray statusField(const QByteArray& Name) {
    QByteArray status;
    if (readWholeFile(QStringLiteral("/proc/self/status"), status) != ReadResult::Ok) return {};
    const QByteArray prefix = Name + ':';
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed();
    return {};
}

bool isTraced() {
    const QByteArray pid = statusField("TracerPid");
    return !pid.isEmpty() && pid != "0";
}

std::int64_t heapBytesInUse() {
    const struct mallinfo2 mi = ::mallinfo2();
    return std::int64_t(mi.uordblks + mi.hblkhd);
}

void keepFreedMemory() {
    // Blocks up to 4 MiB come from the heap and are reused; up to 32 MiB
    // free at its top stay with the process. Fixed values also end the
    // allocator's own adjustment of the first, which would otherwise move
    // back and forth with the block sizes of each protocol.
    ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 32 << 20);
}

bool lowerThisThreadPriority() {
    // On Linux a thread's nice value is its own, addressed by its thread id.
    const id_t tid = id_t(::syscall(SYS_gettid));
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, tid);
    if (now == -1 && errno != 0) return false;
    return ::setpriority(PRIO_PROCESS, tid, std::min(now + 1, 19)) == 0;
}

std::size_t stackRoomLeft() {
    // A thread's stack keeps its place for the thread's life; for the main
    // thread the system finds it in the process's memory map, so once.
    thread_local const char* const lowest = []() -> const char* {
        pthread_attr_t attr;
        if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return nullptr;
        void* address = nullptr;
        std::size_t size = 0;
        const bool known = ::pthread_attr_getstack(&attr, &address, &size) == 0;
        ::pthread_attr_destroy(&attr);
        return known ? static_cast<const char*>(address) : nullptr;
    }();
    if (!lowest) return SIZE_MAX;
    // The frame itself, not a local that a sanitizer may keep elsewhere.
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    return here > lowest ? std::size_t(here - lowest) : 0;
}

} // namespace platform
