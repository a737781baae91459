#include "tests/app/EventLoop.h"

#include "tests/support/TestHome.h"

#include <QFile>

namespace apptest {

QByteArray errorLog() {
    QFile f(testsupport::testHome() + QStringLiteral("/state/ERRORS.LOG"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace apptest
