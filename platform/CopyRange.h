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

} // namespace platform
