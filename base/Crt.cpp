#include "base/Crt.h"

#include "base/ErrMsgs.h"
#include "base/KrDos.h"
#include "base/Standard.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <cstdlib>
#include <mutex>

namespace Crt {

std::uint8_t TextAttr = 15;
std::uint8_t StartTextAttr = 15;

namespace {

// Ends the program when the application is asked to quit while the caller
// pumps events instead of running the event loop.
class QuitCatcher : public QObject {
public:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Quit && Watched == QCoreApplication::instance())
            ErrMsgs::ExitProgram(255);
        return false;
    }
};

// Closes the console log and erases the file behind it when it stayed
// nearly empty (never the null device or anything else that is no plain
// file). I/O errors are dropped.
void consoleExitProc() {
    platform::NamedFile& log = ConsoleLog();
    log.close();
    platform::FileInfo info;
    if (platform::statPath(log.fileName(), info) && info.isRegular() && log.open(QIODevice::ReadOnly)) {
        const qint64 size = log.size();
        log.close();
        if (size < 50 && !platform::deleteFile(log.fileName()))
            KrDos::SetIOResult(platform::ERROR_ACCESS_DENIED);
    }
    Standard::IOResultCached();
}

} // namespace

platform::NamedFile& ConsoleLog() {
    // Never destroyed: the error log's exit procedure writes to it after the
    // static objects may already be gone.
    static platform::NamedFile* log = new platform::NamedFile(QStringLiteral("/dev/null"));
    return *log;
}

void InitConsole() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Critical-error boxes and a console device that swallows standard
        // output do not exist here; what remains is the log and the exit
        // procedure, which must run before the error log's.
        ErrMsgs::InstallExitProcedure();
        OpenNulLog();
        std::atexit(&consoleExitProc);
    });
}

bool KeyPressed() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    if (QThread::currentThread() == app->thread()) {
        QuitCatcher catcher;
        app->installEventFilter(&catcher);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        app->removeEventFilter(&catcher);
    } else {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return false;
}

void NormVideo() {
    TextAttr = StartTextAttr;
}

void OpenNulLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!ConsoleLog().open(QIODevice::WriteOnly)) KrDos::SetIOResult(platform::ERROR_OPEN_FAILED);
        Standard::IOResultCached();
    });
}

void DoneConsole() {}

} // namespace Crt
