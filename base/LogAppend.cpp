/*
 * Pushes a whole byte array to a descriptor despite short writes and interrupting signals, giving
 * up silently on other errors.
 */
#include "base/LogAppend.h"

#include <unistd.h>

namespace LogAppend {

void writeAll(int Fd, const QByteArray& Data) {
    const char* p = Data.constData();
    qsizetype left = Data.size();
    while (left > 0) {
        const ssize_t n = ::write(Fd, p, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= n;
    }
}

} // namespace LogAppend
