/*
 * Hands each line to the calling thread's writer, if any.
 */
#include "base/RunLogHook.h"

namespace RunLogHook {

thread_local const TRunLogWriter* CurrentRunLog = nullptr;

void WriteRunLog(const QByteArray& Line) {
    if (RunLogOpen()) (*CurrentRunLog)(Line);
}

} // namespace RunLogHook
