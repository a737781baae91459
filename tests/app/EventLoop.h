#pragma once
// The channels deliver their events from the event loop: these tests run one
// in the test's own thread while they wait.
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QTimer>
#include <functional>

namespace apptest {

inline void ensureApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

// Runs the event loop until Done() holds or Ms have passed; Done()'s answer.
inline bool waitFor(const std::function<bool()>& Done, int Ms = 5000) {
    ensureApp();
    QDeadlineTimer deadline(Ms);
    QTimer tick;
    tick.start(5);
    while (!Done()) {
        if (deadline.hasExpired()) return Done();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop for Ms.
inline void spin(int Ms) {
    waitFor([] { return false; }, Ms);
}

// The test's ERRORS.LOG, where the channels log what they refuse.
QByteArray errorLog();

} // namespace apptest
