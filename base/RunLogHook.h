#pragma once
// The run log of the profile run on the calling thread. The preparation of a
// run opens the log and points CurrentRunLog at its line writer for the
// thread that runs the profile; the base library's security and comparison
// routines write single lines to it only while it is set. A line may hold
// CR LF where one entry spans several lines.
#include <QByteArray>
#include <functional>

namespace RunLogHook {

using TRunLogWriter = std::function<void(const QByteArray& Line)>;

// None (the default) while no run log is open on this thread.
extern thread_local const TRunLogWriter* CurrentRunLog;

inline bool RunLogOpen() {
    return CurrentRunLog != nullptr && *CurrentRunLog;
}
// Nothing when no run log is open.
void WriteRunLog(const QByteArray& Line);

// Sets CurrentRunLog of the calling thread while the scope lives; scopes nest.
class TRunLogScope {
public:
    explicit TRunLogScope(const TRunLogWriter& Writer) : previous_(CurrentRunLog) { CurrentRunLog = &Writer; }
    ~TRunLogScope() { CurrentRunLog = previous_; }
    TRunLogScope(const TRunLogScope&) = delete;
    TRunLogScope& operator=(const TRunLogScope&) = delete;

private:
    const TRunLogWriter* previous_;
};

} // namespace RunLogHook
