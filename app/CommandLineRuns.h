#pragma once
// The profiles named on the command line, run one after the other in this
// process without any window: each is loaded from the settings store, run
// through the engine (app/RunSeam.h) and reported on standard error.
#include <QByteArray>
#include <QSet>
#include <QString>

class TFSyncMainCommon;

namespace CommandLineRuns {

// Exit code of a process whose command-line run failed or is incomplete.
inline constexpr int FailedRunExitCode = 51;

// Expands the run list of Main and runs every entry. Returns the exit code
// of the process: 0 when every run was complete, FailedRunExitCode when a
// run failed or was incomplete, or a named profile does not exist.
int RunAll(TFSyncMainCommon& Main);

// How a run is handed to the engine.
struct TRunMode {
    // Execute's first two arguments.
    bool Unattended = false;
    bool Scheduled = false;
    // No verification after a run that was stopped.
    bool VerifyOnlyUnstopped = false;
};

// Runs one stored profile; true when the run is complete. Cancelled tells
// whether the run was cancelled. A profile that cannot be loaded counts as
// failed and leaves a line in the error log.
bool RunProfile(TFSyncMainCommon& Main, const QString& Name, bool& Cancelled, const TRunMode& Mode);
// The same as the command line of Main asks for it.
bool RunProfile(TFSyncMainCommon& Main, const QString& Name, bool& Cancelled);

// The message for a name of the command line that no stored profile has.
QString NotStoredText(const QString& Name);
// Tells that Name of the command line names no stored profile: in a box,
// or with "/S" (no box) on the terminal and in the error log.
void ReportNotStored(const TFSyncMainCommon& Main, const QString& Name);

// The names of the stored profiles, exactly as stored: the store itself
// finds "docs" for "Docs", which would run a profile under a wrong name.
QSet<QByteArray> StoredProfileNames();

} // namespace CommandLineRuns
