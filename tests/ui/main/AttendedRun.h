#pragma once
// What the window tests of attended runs share: a run host that makes the
// real copying status window, and a fixture that runs the two-sided trees
// through the program's profile object as a run started from the window.
#include "app/RunWindows.h"
#include "app/TmxMainFormCommon.h"
#include "app/TmxProfile.h"
#include "kit/ScriptedBackend.h"
#include "tests/support/TwoSidedFixture.h"

#include <memory>

namespace attendedtest {

class TestRunHost : public TRunWindowHost {
public:
    TestRunHost();
    ~TestRunHost() override;

    TCopyingStatusAccess* CreateCopyingStatus() override;
    std::int32_t ShowSpecialSafetyDialog(const tSyncProfileRun::TSafetyDialogContent&) override { return 1; }
    void SetTrayIcon(int) override {}
    void SetTrayAnimation(bool, int) override {}
    bool ApplicationHidden() const override { return false; }
    bool ShutdownRunsRunning() const override { return false; }
    void SetCancelActionEnabled(bool) override {}
    void HideToTray() override {}
    QByteArray CurrentProfileName() const override { return {}; }
    void ReshowProfile(tProfile&) override {}
};

class AttendedRunFixture : public testsupport::TwoSidedFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Stores Profile(), loads it into a tProfile and runs it attended, with
    // or without the preview. True when the run was complete.
    bool RunAttendedWith(bool AllowPreview);
    tProfile& Ran() { return *ran_; }

    TFSyncMainCommon Main;
    tScriptedBackend Backend;

private:
    std::unique_ptr<tProfile> ran_;
};

} // namespace attendedtest
