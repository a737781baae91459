#include "profile/SyncFileStuffRunContext.h"

namespace SyncFileStuff {

namespace {
thread_local const TRunContext* current = nullptr;
}

const TRunContext& CurrentRunContext() {
    static const TRunContext defaults;
    return current ? *current : defaults;
}

void WriteRunLog(const QByteArray& Line) {
    const TRunContext& c = CurrentRunContext();
    if (c.RunLog) c.RunLog(Line);
}

TRunContextScope::TRunContextScope(const TRunContext& Context) : previous_(current) {
    current = &Context;
}

TRunContextScope::~TRunContextScope() {
    current = previous_;
}

} // namespace SyncFileStuff
