#pragma once
// The profiles named on the command line, run one after the other in this
// process without any window: each is loaded from the settings store, run
// through the engine (app/RunSeam.h) and reported on standard error.
#include <QString>

class TFSyncMainCommon;

namespace CommandLineRuns {

// Exit code of a process whose command-line run failed or is incomplete.
inline constexpr int FailedRunExitCode = 51;

// Expands the run list of Main and runs every entry. Returns the exit code
// of the process: 0 when every run was complete, FailedRunExitCode when a
// run failed or was incomplete, or a named profile does not exist.
int RunAll(TFSyncMainCommon& Main);

// Runs one stored profile; true when the run is complete. Cancelled tells
// whether the run was cancelled.
bool RunProfile(TFSyncMainCommon& Main, const QString& Name, bool& Cancelled);

} // namespace CommandLineRuns
