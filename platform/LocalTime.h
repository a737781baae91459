#pragma once
// The local time zone's rules, the only place that asks the system for them.
// Everything that turns a real moment into local wall-clock time or back
// goes through these two routines, so that every text, stamp and comparison
// uses one rule.
//
// Local wall-clock time is counted like Unix time, in seconds since
// 1970-01-01 00:00 on the local calendar: the number a clock on the wall
// would give if it ran on UTC.
#include <cstdint>

namespace platform {

// The local wall-clock time of a UTC moment (seconds since 1970). False when
// the system cannot convert it.
bool localFromUtcSeconds(std::int64_t utcSeconds, std::int64_t& localSeconds);

// The UTC moment of a local wall-clock time. Two cases have no single answer:
// - a time inside a forward change (spring: the clock jumps from 02:00 to
//   03:00) never occurs; it gives the moment of the change, so that wall-clock
//   times that increase never give moments that decrease;
// - a time the backward change repeats (autumn: 02:00 to 03:00 occurs twice)
//   gives its second occurrence, in standard time.
// False when the system cannot convert it.
bool utcFromLocalSeconds(std::int64_t localSeconds, std::int64_t& utcSeconds);

} // namespace platform
