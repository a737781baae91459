#pragma once
// What the tests of the overview's runs and the scheduler commands share: a
// tray icon that records its balloons, and the worker processes this test
// program started (found among its children, read and ended).
#include "ui/main/TrayIcon.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace overviewtest {

class FakeTray : public TTrayIcon {
public:
    struct Balloon {
        QString Title, Text;
        int Seconds = 0;
    };
    QList<Balloon> Balloons;
    int Hides = 0;

    bool Available() const override { return true; }
    void SetHint(const QString&) override {}
    void SetIcon(int) override {}
    int IconCount() const override { return 1; }
    void SetAnimated(bool, int) override {}
    void ShowBalloon(const QString& Title, const QString& Text, int Seconds) override {
        Balloons.append({Title, Text, Seconds});
    }
    void HideBalloons() override { ++Hides; }
    void SetMenu(QMenu*) override {}
};

// The processes whose parent is this test program, oldest first.
QList<pid_t> ChildProcesses();
// A process's arguments after its program, each as it was passed.
QStringList Arguments(pid_t Pid);
// Ends the processes (they are reaped by whoever started them).
void Kill(const QList<pid_t>& Pids);

} // namespace overviewtest
