#pragma once
#include <QString>

namespace testsupport {
// The TALLOWMERE_HOME folder made for this test process.
QString testHome();
} // namespace testsupport
