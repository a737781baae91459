#include "platform/CopyRange.h"

#include "platform/ErrorCodes.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

std::int64_t copyRange(int in, std::int64_t inOffset, int out, std::int64_t outOffset, std::int64_t count) {
    std::int64_t done = 0;
    while (done < count) {
        off_t inPos = off_t(inOffset + done), outPos = off_t(outOffset + done);
        const ssize_t n = ::copy_file_range(in, &inPos, out, &outPos, size_t(count - done), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            setLastErrorFromErrno();
            return -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

} // namespace platform
