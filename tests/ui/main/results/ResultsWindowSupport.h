#pragma once
// The results window's tests: a host that hands the profile the real
// results window (and the real copying status window), the boxes shown
// meanwhile with their captions, and an attended run of the two-sided trees
// through the program's profile object.
#include "app/RunWindows.h"
#include "app/TmxMainFormCommon.h"
#include "app/TmxProfile.h"
#include "tests/support/TwoSidedFixture.h"
#include "ui/kit/ScriptedBackend.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TFCopyingResult;

namespace resultstest {

class ResultsHost : public TRunWindowHost {
public:
    ResultsHost();
    ~ResultsHost() override;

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
    TResultsAccess* CopyingResultForm() override;
};

// A box as the user saw it.
struct ShownBox {
    QString Text, Caption;
    bool operator==(const ShownBox&) const = default;
};
// Records every box (answered OK) while it lives.
class BoxRecorder {
public:
    BoxRecorder();
    ~BoxRecorder();
    std::vector<ShownBox> Boxes;
    // Runs when a box shows, before it is recorded.
    std::function<void(const ShownBox&)> OnBox;
};

// Runs Act on the results window once it shows modally; Act closes it
// (the test fails when it never shows).
void WhenResultsShow(std::function<void(TFCopyingResult&)> Act, bool* Seen);

// The trees of the two-sided fixture run attended, with the results window.
class ResultsRunFixture : public testsupport::TwoSidedFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Stores Profile(), loads it into a tProfile and runs it attended
    // without a preview. True when the run was complete.
    bool RunAttended();
    tProfile& Ran() { return *ran_; }

    TFSyncMainCommon Main;
    tScriptedBackend Backend;
    ResultsHost Host;

private:
    std::unique_ptr<tProfile> ran_;
};

} // namespace resultstest
