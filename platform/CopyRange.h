#pragma once
// Copying bytes between two open files inside the kernel, without passing
// them through a buffer of ours.
#include <cstdint>

namespace platform {

// Copies up to `count` bytes from `in` at `inOffset` to `out` at `outOffset`
// (the descriptors' own offsets stay where they are). Returns the bytes
// copied, fewer than `count` only when the end of `in` came first; -1 with the
// last error set when the kernel cannot copy between these files or an error
// occurred, in which case an unknown part of the range may have been written.
std::int64_t copyRange(int in, std::int64_t inOffset, int out, std::int64_t outOffset, std::int64_t count);

// Where the next data of the open file `fd` at or after `offset` starts: a
// value above `offset` means a hole lies between (a sparse file), `end` that
// only a hole follows up to `end`. `offset` itself when the file system
// cannot tell holes apart, or on any error: the caller then just copies.
// Moves the descriptor's offset.
std::int64_t nextDataOffset(int fd, std::int64_t offset, std::int64_t end);
// Where the data at `offset` ends: the next hole, or `end`. Moves the
// descriptor's offset.
std::int64_t nextHoleOffset(int fd, std::int64_t offset, std::int64_t end);

} // namespace platform
