/*
 * Keeps a per-thread pointer to the active run's settings; each scope saves the previous pointer
 * and log writer and puts them back, so nested scopes must end in reverse order.
 */
#include "profile/SyncFileStuffRunContext.h"

namespace SyncFileStuff {

namespace {
thread_local const TRunContext* current = nullptr;
}

const TRunContext& CurrentRunContext() {
    static const TRunContext defaults;
    return current ? *current : defaults;
}

const TRunContext* InstalledRunContext() {
    return current;
}

void WriteRunLog(const QByteArray& Line) {
    RunLogHook::WriteRunLog(Line);
}

TRunContextScope::TRunContextScope(const TRunContext& Context)
    : previous_(current), previousLog_(RunLogHook::CurrentRunLog) {
    current = &Context;
    // A context with an empty writer leaves the enclosing scope's log in place, so lines still go
    // there.
    if (Context.RunLog) RunLogHook::CurrentRunLog = &Context.RunLog;
}

TRunContextScope::~TRunContextScope() {
    current = previous_;
    RunLogHook::CurrentRunLog = previousLog_;
}

} // namespace SyncFileStuff
