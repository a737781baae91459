#include "platform/GrowableMapping.h"

#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {

std::size_t pageRounded(std::size_t Bytes) {
    static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t bytes = Bytes == 0 ? 1 : Bytes;
    return (bytes + page - 1) / page * page;
}

// The whole mapping is advised, never a part of it: a partly advised
// mapping is split in two, and mremap cannot grow a range that spans both.
void adviseHugePages(void* Block, std::size_t Bytes) {
    if (Bytes >= (std::size_t(4) << 20)) (void)::madvise(Block, Bytes, MADV_HUGEPAGE);
}

} // namespace

void* mapZeroed(std::size_t Bytes) {
    const std::size_t bytes = pageRounded(Bytes);
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    adviseHugePages(p, bytes);
    return p;
}

void* remapZeroed(void* Block, std::size_t OldBytes, std::size_t NewBytes) {
    const std::size_t bytes = pageRounded(NewBytes);
    void* p = ::mremap(Block, pageRounded(OldBytes), bytes, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) return nullptr;
    adviseHugePages(p, bytes);
    return p;
}

void unmapZeroed(void* Block, std::size_t Bytes) {
    if (Block) ::munmap(Block, pageRounded(Bytes));
}

} // namespace platform
