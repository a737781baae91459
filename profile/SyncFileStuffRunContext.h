#pragma once
// The switches that one profile run sets for destination names and for the
// engine's name comparisons. Several runs share the process, so each run
// installs its own context for the thread that runs it; two runs never see
// each other's settings.
#include "base/RunLogHook.h"

#include <QByteArray>
#include <QString>

namespace SyncFileStuff {

struct TRunContext {
    // Listings and the file list sort, and kept versions are matched, by
    // exact case only. Linux file systems compare names exactly; the
    // preparation turns this off for sides on vfat, exfat, ntfs or cifs.
    bool CaseSensitiveNames = true;
    // Stamps in destination names hold UTC instead of local time.
    bool StampTimesInUtc = false;
    // Custom tag that replaces the date-time stamp ("CustomManglingTag" of
    // the machine's settings); empty means the stamp is used.
    QString ManglingTag;
    // The tag goes after the extension ("CustomManglingTagAfterExt" set).
    bool TagAfterExt = false;
    // Line sink of the run's log; empty while no run log is open. The scope
    // makes it the thread's run log (RunLogHook), so the base library's
    // routines write to the same log.
    RunLogHook::TRunLogWriter RunLog;
};

// The context that the calling thread's run installed, else the defaults.
const TRunContext& CurrentRunContext();
// The context installed on the calling thread, or none (work that is handed
// to another thread must carry one; see engine/prepare/RunContextCarrier.h).
const TRunContext* InstalledRunContext();

// Writes one line to the calling thread's run log when one is open.
void WriteRunLog(const QByteArray& Line);

// Makes Context the calling thread's context while the scope lives; the
// context must outlive the scope. Scopes nest.
class TRunContextScope {
public:
    explicit TRunContextScope(const TRunContext& Context);
    ~TRunContextScope();
    TRunContextScope(const TRunContextScope&) = delete;
    TRunContextScope& operator=(const TRunContextScope&) = delete;

private:
    const TRunContext* previous_;
    const RunLogHook::TRunLogWriter* previousLog_;
};

} // namespace SyncFileStuff
