/*
 * Copies ranges between files in the kernel and finds the edges of data and holes with lseek, so a
 * caller can skip the gaps.
 */
#include "platform/CopyRange.h"

#include "platform/ErrorCodes.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

std::int64_t copyRange(int in, std::int64_t inOffset, int out, std::int64_t outOffset, std::int64_t count) {
    std::int64_t done = 0;
    while (done < count) {
        // Rebuilt from done each round, so a short copy resumes: after 100 of 300 bytes, 200
        // remain at +100.
        off_t inPos = off_t(inOffset + done), outPos = off_t(outOffset + done);
        const ssize_t n = ::copy_file_range(in, &inPos, out, &outPos, size_t(count - done), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            setLastErrorFromErrno();
            return -1;
        }
        // At the end of the input, done stops growing; without this the loop would spin.
        if (n == 0) break;
        done += n;
    }
    return done;
}

std::int64_t nextDataOffset(int fd, std::int64_t offset, std::int64_t end) {
    const off_t at = ::lseek(fd, off_t(offset), SEEK_DATA);
    if (at >= 0) return at < off_t(end) ? std::int64_t(at) : end;
    // ENXIO: no data after offset, the rest is a hole.
    return errno == ENXIO ? end : offset;
}

std::int64_t nextHoleOffset(int fd, std::int64_t offset, std::int64_t end) {
    const off_t at = ::lseek(fd, off_t(offset), SEEK_HOLE);
    // A failed lseek gives -1, which is not above offset, so it yields end too.
    return at > off_t(offset) && at < off_t(end) ? std::int64_t(at) : end;
}

} // namespace platform
