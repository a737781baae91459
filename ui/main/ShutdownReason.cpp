#include "ui/main/ShutdownReason.h"

#include "platform/Logind.h"

#include <map>
#include <memory>

namespace ShutdownReason {

namespace {

// Main thread only, as the windows are.
std::map<const void*, std::unique_ptr<platform::logind::TInhibitor>>& held() {
    static std::map<const void*, std::unique_ptr<platform::logind::TInhibitor>> inhibitors;
    return inhibitors;
}

} // namespace

void BlockReasonCreate(const void* Window, const QString& Reason) {
    // The new inhibitor is taken before the old one goes, so that the
    // session end is never left unblocked in between.
    std::unique_ptr<platform::logind::TInhibitor> inhibitor =
        platform::logind::blockShutdown(QStringLiteral("Tallowmere"), Reason);
    if (!inhibitor) return;
    held()[Window] = std::move(inhibitor);
}

void BlockReasonDestroy(const void* Window) {
    held().erase(Window);
}

} // namespace ShutdownReason
