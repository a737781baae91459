/*
 * Halts the calling thread at a configured step by writing a marker file and polling for an answer
 * file. Before filters by step and name, claims the step under a mutex and waits after releasing
 * it, so other threads can pass meanwhile.
 */
#include "base/TestHold.h"

#include "platform/Fs.h"

#include <QByteArrayList>
#include <QThread>
#include <QtGlobal>
#include <mutex>
#include <set>

namespace TestHold {

namespace {

struct TSettings {
    QByteArrayList Steps;
    QString Folder, Name;
};

const TSettings* settings() {
    // Initialised once, even with several threads arriving together; later changes to the
    // environment have no effect. A null result means holding is off.
    static const TSettings* s = []() -> const TSettings* {
        if (qEnvironmentVariableIsEmpty("TALLOWMERE_HOME") || qEnvironmentVariableIsEmpty("TMX_TEST_HOLD") ||
            qEnvironmentVariableIsEmpty("TMX_TEST_HOLD_DIR"))
            return nullptr;
        auto* t = new TSettings;
        t->Steps = qgetenv("TMX_TEST_HOLD").split(',');
        t->Folder = qEnvironmentVariable("TMX_TEST_HOLD_DIR");
        t->Name = qEnvironmentVariable("TMX_TEST_HOLD_NAME");
        return t;
    }();
    return s;
}

std::mutex reachedLock;
std::set<QByteArray> reached;

bool exists(const QString& Path) {
    return platform::getAttributes(Path) != platform::INVALID_FILE_ATTRIBUTES;
}

} // namespace

bool Active() {
    return settings() != nullptr;
}

void Before(const char* Step, const QString& Path) {
    const TSettings* s = settings();
    if (!s || !s->Steps.contains(QByteArray(Step))) return;
    // Tested before the step is claimed, so a path with another name does not use up the only
    // hold.
    if (!s->Name.isEmpty() && Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1) != s->Name) return;
    {
        std::lock_guard<std::mutex> guard(reachedLock);
        if (!reached.insert(QByteArray(Step)).second) return;
    }
    const QString stem = s->Folder + QLatin1Char('/') + QString::fromLatin1(Step);
    platform::OpenOptions o;
    o.access = platform::Access::Write;
    o.disposition = platform::Disposition::CreateAlways;
    o.noFollow = true;
    const int fd = platform::openFile(stem + QStringLiteral(".held"), o);
    // Without a marker there is no wait, yet the step stays claimed.
    if (fd < 0) return;
    const QByteArray text = Path.toUtf8() + '\n';
    platform::writeFull(fd, text.constData(), text.size());
    platform::closeFile(fd);
    const QString go = stem + QStringLiteral(".go");
    // 12000 polls of 10 ms give the 120 second limit.
    for (int i = 0; i < 12000 && !exists(go); ++i)
        QThread::msleep(10);
}

} // namespace TestHold
