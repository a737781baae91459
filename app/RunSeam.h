#pragma once
// The one place where a command-line run hands its profile to the engine's
// run driver (Execute of the class chain). The program is built with
// TMX_ENGINE_EXECUTE once the engine has its run driver; until then a run
// fails cleanly here, with a message saying why, and nothing is touched.
#include <QByteArray>

class tProfile;

namespace RunSeam {

// Whether this build hands runs to the engine's run driver.
bool ExecuteAvailable();

// The text of a run that this build cannot carry out.
extern const QByteArray ExecuteMissingText;

// Runs the prepared profile object: the engine's Execute with its three
// arguments. True when the run is complete; false when it failed, was
// cancelled or is incomplete (the profile's result text says why). Raises
// an Exception of the engine's family when the run cannot be carried out at
// all (the caller records it as the profile's result).
bool Execute(tProfile& Profile, bool Unattended, bool Scheduled, bool AllowPreview);

// The verification after a run when the profile asks for it and the run has
// not verified the sides itself; false when this build cannot verify.
bool VerifyAfterRun(tProfile& Profile, bool Unattended);

} // namespace RunSeam
