#pragma once
// A tray icon for the window tests: always there, and it records the
// balloons it was asked to show and how often they were hidden.
#include "ui/main/TrayIcon.h"

#include <QList>
#include <QString>

namespace traytest {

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

} // namespace traytest
