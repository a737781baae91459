#pragma once
// The preview window's tests: a main window as a run sees it, which makes
// the real preview window (and the real copying status window); a fixture
// that runs the two-sided trees through the program's profile object as an
// attended run from the window; and a run's file list made by hand for the
// drawing tests.
#include "tests/ui/main/AttendedRun.h"

#include <QStringList>

#include <functional>
#include <memory>

class TFSyncStatus;

namespace previewtest {

class PreviewHost : public attendedtest::TestRunHost {
public:
    ~PreviewHost() override;

    TPreviewAccess* CreatePreviewWindow() override;
    void SetSchedulerNowEnabled(bool On) override { SchedulerNow << On; }

    // Called on each new preview window before the run gets it.
    std::function<void(TFSyncStatus&)> OnCreate;
    int PreviewsCreated = 0;
    // Every state the scheduler's "Start Scheduler Now" was given.
    QList<bool> SchedulerNow;
};

// The trees of the two-sided fixture run as an attended run from the window.
class PreviewRunFixture : public attendedtest::AttendedRunFixture {
protected:
    // Runs the trees attended with the preview allowed. True when the run
    // was complete.
    bool RunAttended() { return RunAttendedWith(true); }
    // Runs Act on the preview window once the run shows it (fails the test
    // when it never shows).
    void WhenPreviewShows(std::function<void(TFSyncStatus&)> Act);
    bool PreviewSeen = false;

    PreviewHost Host;
};

// A run's file list by hand: entries and their preview rows, row i + 1
// showing entry i.
struct HandEntry {
    bool Folder = false;
    TEntryAction Action = cmNot;
    std::int32_t Ordinal = 0;
    std::int64_t SizeLeft = 0, SizeRight = 0;
    FileTime64 TimeLeft = 0, TimeRight = 0;
    std::uint32_t Flags = 0;
};
void SetFileList(tProfile& Profile, const std::vector<HandEntry>& Entries);

// A profile object the window shows, counting the rebuilds it is asked for.
class CountingProfile : public tProfile {
public:
    CountingProfile() : tProfile(nullptr) { ProfileName = QStringLiteral("Docs"); }
    void RefreshPreview(std::int32_t Mode) override {
        ++Refreshes;
        tProfile::RefreshPreview(Mode);
    }
    int Refreshes = 0;
};

} // namespace previewtest
