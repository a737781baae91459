/*
 * Hands out the installed window through one atomic pointer; while that is null, callers get a
 * shared window that does nothing.
 */
#include "base/ProgressDisplay.h"

#include <atomic>

namespace ProgressDisplay {

namespace {

tProgressWindow headless;
std::atomic<tProgressWindow*> current{nullptr};

} // namespace

void SetProgressWindow(tProgressWindow* Window) {
    current.store(Window, std::memory_order_release);
}

tProgressWindow& ProgressWindow() {
    tProgressWindow* w = current.load(std::memory_order_acquire);
    return w ? *w : headless;
}

} // namespace ProgressDisplay
