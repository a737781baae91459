#include "platform/ThisProcess.h"

#include "platform/DurableFile.h"

#include <malloc.h>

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

} // namespace platform
