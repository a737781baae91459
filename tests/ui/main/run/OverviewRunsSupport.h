#pragma once
// What the tests of the overview's runs and the scheduler commands share: a
// tray icon that records its balloons, and the worker processes this test
// program started (found among its children, read and ended).
#include "tests/ui/main/FakeTray.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace overviewtest {

using traytest::FakeTray;

// The processes whose parent is this test program, oldest first.
QList<pid_t> ChildProcesses();
// A process's arguments after its program, each as it was passed.
QStringList Arguments(pid_t Pid);
// Ends the processes (they are reaped by whoever started them).
void Kill(const QList<pid_t>& Pids);

} // namespace overviewtest
