/*
 * Reads the test home from TALLOWMERE_HOME, empty when unset.
 */
#include "tests/support/TestHome.h"

#include <QByteArray>
#include <cstdlib>

namespace testsupport {
QString testHome() { return QString::fromLocal8Bit(qgetenv("TALLOWMERE_HOME")); }
} // namespace testsupport
