#pragma once
// Value types every layer shares.
#include "platform/BasicTypes.h"

// The system's date type: days since 1899-12-30, the fraction is the time of day.
using TDateTime = double;

// Windows FILETIME value: 100-ns intervals since 1601-01-01 UTC.
using FileTime64 = platform::FileTime64;

// The separator of local paths (and of relative folders and database keys).
inline constexpr char16_t PathDelim = u'/';
