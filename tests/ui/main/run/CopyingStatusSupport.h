#pragma once
// Fakes for the copying status window's tests: a main window that records
// what the window asks of it, and traversers that count their aborts.
#include "app/RunWindows.h"
#include "app/TmxProfile.h"
#include "base/KrFolderTraverse.h"

#include <QByteArray>
#include <QStringList>

namespace copyingstatustest {

class TFakeRunHost : public TRunWindowHost {
public:
    bool ShutdownRuns = false;
    QByteArray ShownProfile;
    // Every change of the Cancel action, in order.
    QList<bool> CancelActionStates;
    int HiddenToTray = 0;
    QList<tProfile*> Reshown;

    TCopyingStatusAccess* CreateCopyingStatus() override { return nullptr; }
    std::int32_t ShowSpecialSafetyDialog(const tSyncProfileRun::TSafetyDialogContent&) override { return 2; }
    void SetTrayIcon(int) override {}
    void SetTrayAnimation(bool, int) override {}
    bool ApplicationHidden() const override { return false; }
    bool ShutdownRunsRunning() const override { return ShutdownRuns; }
    void SetCancelActionEnabled(bool On) override { CancelActionStates << On; }
    void HideToTray() override { ++HiddenToTray; }
    QByteArray CurrentProfileName() const override { return ShownProfile; }
    void ReshowProfile(tProfile& Profile) override { Reshown << &Profile; }
};

class TCountingTraverser : public KrFolderTraverse::tKrWindowsFolderTraverse {
public:
    explicit TCountingTraverser(int& Aborts) : FAborts(Aborts) {}
    void Abort() override { ++FAborts; }

private:
    int& FAborts;
};

} // namespace copyingstatustest
