#pragma once
// Value types the file layer speaks in. The layers above know them by the
// names of base/BaseTypes.h.
#include <cstdint>

namespace platform {

// Windows FILETIME value: 100-ns intervals since 1601-01-01 UTC.
using FileTime64 = std::int64_t;

} // namespace platform
