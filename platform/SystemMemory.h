#pragma once
// The machine's physical memory, as the memory limit of a run is derived
// from it.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace platform {

struct PhysicalMemory {
    std::int64_t Total = 0;
    // What can be had without swapping.
    std::int64_t Available = 0;
};

// False (both 0) when the system does not tell.
bool physicalMemory(PhysicalMemory& Memory);

// The same from a text in the form of /proc/meminfo ("MemTotal:  2048 kB").
bool parseMemInfo(const QByteArray& Text, PhysicalMemory& Memory);

} // namespace platform
