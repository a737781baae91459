/*
 * Picks the backend for each UI request: the installed one on the GUI thread, the headless one
 * elsewhere. Install records the calling thread, but OnGuiThread uses that record only while no Qt
 * application object exists.
 */
#include "kit/KitBackend.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <mutex>
#include <thread>

namespace KitBackend {

namespace {

std::atomic<tKitBackend*> installed{nullptr};
std::mutex guiThreadMutex;
std::thread::id guiThread;

} // namespace

std::unique_ptr<tProgressView> tKitBackend::CreateProgressView(TFProgress& Progress) {
    (void)Progress;
    return nullptr;
}

int tKitBackend::QuestionBox(const QString& Text, const QString& Caption, bool WithCancel, bool DefaultYes,
                             bool QuestionIcon) {
    (void)Text;
    (void)Caption;
    (void)WithCancel;
    (void)QuestionIcon;
    // Headless, the answer is the default button, so it is never Cancel.
    return DefaultYes ? 1 : 0;
}

tKitBackend& Headless() {
    static tKitBackend headless;
    return headless;
}

void Install(tKitBackend* Backend) {
    {
        // Recorded before the pointer is published, so a thread that sees the new backend is
        // checked against the new id.
        std::lock_guard<std::mutex> lock(guiThreadMutex);
        guiThread = std::this_thread::get_id();
    }
    installed.store(Backend, std::memory_order_release);
}

bool OnGuiThread() {
    if (QCoreApplication* app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    std::lock_guard<std::mutex> lock(guiThreadMutex);
    // A default id means Install has not run yet; then any thread passes.
    return guiThread == std::thread::id() || guiThread == std::this_thread::get_id();
}

tKitBackend& Current() {
    tKitBackend* backend = installed.load(std::memory_order_acquire);
    if (!backend || !OnGuiThread()) return Headless();
    return *backend;
}

} // namespace KitBackend
