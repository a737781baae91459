#pragma once
// What the worker watch and the network waiters need of the scheduler's
// table of scheduled profiles: one row per profile, found by its name, with
// its next run, its status and its running flag. The scheduler owns the
// table (and the grid that shows it); these parts only read and change rows
// through this interface.
#include "base/BaseTypes.h"

#include <QByteArray>

namespace SchedulerRows {

// The next run of a row that waits for its network paths.
inline constexpr TDateTime WaitingForNetwork = 500000.0;

class TProfileRows {
public:
    virtual ~TProfileRows() = default;
    // Index of the first row with exactly this name (UTF-8), or -1.
    virtual int FindRow(const QByteArray& Name) const = 0;
    virtual int RowCount() const = 0;
    virtual QByteArray Name(int Row) const = 0;
    virtual TDateTime NextRun(int Row) const = 0;
    // The new next run; the grid shows it (or "Warte auf Netzwerk" for
    // WaitingForNetwork).
    virtual void SetNextRun(int Row, TDateTime When) = 0;
    // The status text of the row (at most 255 bytes) and the time it came.
    virtual QByteArray Status(int Row) const = 0;
    virtual void SetStatus(int Row, const QByteArray& Text, TDateTime When) = 0;
    virtual bool Running(int Row) const = 0;
    // The running flag; the grid shows the cancel link while it is set.
    virtual void SetRunning(int Row, bool Value) = 0;
};

} // namespace SchedulerRows
