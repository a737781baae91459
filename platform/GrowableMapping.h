#pragma once
// Large arrays that grow without copying: a private anonymous mapping that
// comes zero-filled and is grown by moving page tables (mremap) instead of
// copying its content. Large mappings are backed by huge pages where the
// system allows it, so filling a big array costs a few page faults instead
// of one per 4 KiB.
#include <cstddef>

namespace platform {

// A zero-filled block of at least Bytes bytes, or nullptr.
void* mapZeroed(std::size_t Bytes);
// The block of mapZeroed (OldBytes as asked for then) grown or shrunk to
// NewBytes, moved where needed; added bytes are zero. nullptr when it cannot
// be done, and Block then stays as it was.
void* remapZeroed(void* Block, std::size_t OldBytes, std::size_t NewBytes);
// Gives the block back (Bytes as last asked for); nullptr is ignored.
void unmapZeroed(void* Block, std::size_t Bytes);

} // namespace platform
