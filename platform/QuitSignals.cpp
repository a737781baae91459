/*
 * Turns SIGTERM and SIGINT into one call of a quit routine on a separate thread. The handler
 * counts the signal and writes its number to a pipe; the watcher thread blocks on the other end,
 * calls the routine once and ends.
 */
#include "platform/QuitSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<int> signalCount{0};
// The handler only writes the signal's number here; the watcher thread
// reads it and calls the program's routine outside the signal context.
int wakeFds[2] = {-1, -1};

void onSignal(int Signal) {
    if (signalCount.fetch_add(1) + 1 >= 2) ::_exit(128 + Signal);
    // write may change errno under the interrupted code, so it is restored.
    const int saved = errno;
    const char c = char(Signal);
    [[maybe_unused]] const ssize_t n = ::write(wakeFds[1], &c, 1);
    errno = saved;
}

void watch(QuitHandler OnQuit) {
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(wakeFds[0], &c, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        return;
    }
    if (OnQuit) OnQuit(int(static_cast<unsigned char>(c)));
}

} // namespace

bool installQuitSignals(QuitHandler OnQuit) {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [&] {
        // Pipe and watcher must exist before the handlers are installed, or an early signal would
        // be written nowhere.
        if (::pipe2(wakeFds, O_CLOEXEC) != 0) return;
        std::thread(watch, std::move(OnQuit)).detach();
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        installed = ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
    });
    return installed;
}

int quitSignalCount() {
    return signalCount.load();
}

} // namespace platform
