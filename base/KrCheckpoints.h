#pragma once
// Checkpoints that long operations place at their steps. The trace is
// switched off in this system, so a checkpoint writes nothing anywhere.
#include <QByteArray>

namespace KrCheckpoints {

inline constexpr bool TraceCheckpoints = false;

// Returns at once; safe from any thread.
void Checkpoint(const QByteArray& Message);

} // namespace KrCheckpoints
