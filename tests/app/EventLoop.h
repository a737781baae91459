#pragma once
// The channels deliver their events from the event loop: these tests run one
// in the test's own thread while they wait.
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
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

// A process of the multicom_peer helper: one role of the coordination
// channel in a process of its own, talking through lines on its standard
// input and output.
class Peer {
public:
    explicit Peer(const QStringList& Args);
    ~Peer();
    // The first output line beginning with Prefix, waiting up to Ms for it
    // (the event loop runs meanwhile); empty when none came.
    QString waitLine(const QString& Prefix, int Ms = 5000);
    bool saw(const QString& Prefix);
    QStringList lines();
    void send(const QString& Line);
    void kill();
    // True once the process has ended (waiting up to Ms).
    bool finished(int Ms = 5000);
    qint64 pid() const { return proc_.processId(); }

private:
    void collect();
    QProcess proc_;
    QByteArray pending_;
    QStringList lines_;
};

} // namespace apptest
