/*
 * Drives the shared progress window through the static TFProgress routines and reads the outcome
 * from the window's fields, the scripted backend and the pump counter. A start opens an operation
 * or nests in the running one, updates and texts change what it shows, and stops count the nesting
 * down until the window hides. Silent, NoProgressUI, AbortAll, WindowDestroyed and FProgress are
 * process-wide, so what one call sets is seen by the calls after it. The last two tests reach the
 * same window through the hooks of the base routines.
 */
#include "tests/kit/KitFixture.h"

#include "base/KrExecAndWait.h"
#include "base/ProgressDisplay.h"

#include <thread>

namespace {

using Progress::FProgress;

class ProgressTest : public KitTest {};

// Each start adds one to NestingCount and a plain stop takes one off; the window hides when the
// count reaches 0.
TEST_F(ProgressTest, NestedOperationsKeepTheWindowUntilTheOutermostCloses) {
    TFProgress::StartCount(nullptr, 10);
    TFProgress* w = Progress::ProgressForm();
    // A second start without a window nests in the one already open: the count is 2, yet the
    // backend has shown a window once.
    TFProgress::StartText(nullptr, "x");
    EXPECT_TRUE(w->Visible());
    EXPECT_EQ(w->NestingCount, 2);
    EXPECT_EQ(backend.ProgressShows, 1);

    TFProgress::StopProgress(w);
    EXPECT_TRUE(w->Visible());
    EXPECT_EQ(w->NestingCount, 1);
    TFProgress::StopProgress(w);
    EXPECT_FALSE(w->Visible());
    EXPECT_EQ(w->NestingCount, 0);
    // One stop too many leaves the count at 0 instead of taking it to -1.
    TFProgress::StopProgress(w);
    EXPECT_EQ(w->NestingCount, 0);

    for (int i = 0; i < 3; ++i)
        TFProgress::StartCount(w, 5);
    // With true the stop hides the window at once but still takes off a single level, 3 to 2;
    // EndProgress then clears the rest.
    TFProgress::StopProgress(w, true);
    EXPECT_FALSE(w->Visible());
    EXPECT_EQ(w->NestingCount, 2);
    TFProgress::EndProgress(w);
    EXPECT_EQ(w->NestingCount, 0);
    // Nil windows: nothing happens.
    TFProgress::StopProgress(nullptr);
    TFProgress::EndProgress(nullptr);
}

// The cases run in order on one window and rely on the visibility and nesting left by the rows
// before, so a row cannot be moved or dropped alone. The counts add up: a text start takes 5 pumps
// on a visible window and 6 on a hidden one, and SetText on a hidden window takes 16, the 6 of a
// start plus its own 10.
TEST_F(ProgressTest, PumpCountsPerRoutine) {
    TFProgress* w = Progress::ProgressForm();
    struct Case {
        const char* what;
        std::function<void()> call;
        int pumps;
    };
    const Case cases[] = {
        {"StartCount with pump", [&] { TFProgress::StartCount(w, 10, true, true); }, 6},
        {"UpdateProgress", [&] { TFProgress::UpdateProgress(w, 3); }, 1},
        {"StartText, window visible", [&] { TFProgress::StartText(w, "a"); }, 5},
        {"SetText, window visible", [&] { TFProgress::SetText(w, "b"); }, 10},
        {"EndProgress", [&] { TFProgress::EndProgress(w); }, 1},
        {"StartCount without pump", [&] { TFProgress::StartCount(w, 10, true, false); }, 0},
        {"StopProgress", [&] { TFProgress::StopProgress(w); }, 0},
        {"StartText, window hidden", [&] { TFProgress::StartText(w, "c"); }, 6},
        {"StopProgress again", [&] { TFProgress::StopProgress(w); }, 0},
        {"SetText, window hidden (opens a text operation)", [&] { TFProgress::SetText(w, "d"); }, 16},
    };
    for (const Case& c : cases) {
        // Cleared before the call so that the count belongs to this case alone.
        pumps = 0;
        c.call();
        EXPECT_EQ(pumps, c.pumps) << c.what;
    }
}

TEST_F(ProgressTest, ModesAndButtonLayout) {
    TFProgress* w = Progress::ProgressForm();
    TFProgress::StartCount(w, 50, true, false, true);
    EXPECT_EQ(w->Controls.Caption, "Fortschritt");
    EXPECT_TRUE(w->Controls.BarVisible);
    EXPECT_FALSE(w->Controls.LabelVisible);
    EXPECT_EQ(w->Controls.BarMax, 50);
    EXPECT_TRUE(w->Controls.SkipVisible);
    // Cancel stands at 289 beside a visible Skip button; after the text start below it stands at
    // 190.
    EXPECT_EQ(w->Controls.CancelLeft, 176 + 97 + 16);
    EXPECT_EQ(w->Controls.ClientHeight, 31 + 21 + 6);

    // A start on a running window switches its mode without a stop in between: the bar gives way
    // to the label, and the maximum becomes 1.
    TFProgress::StartText(w, "Lese", false, "Eigener Titel");
    EXPECT_EQ(w->MaxPosition, 1);
    EXPECT_FALSE(w->Controls.BarVisible);
    EXPECT_TRUE(w->Controls.LabelVisible);
    EXPECT_EQ(w->Controls.LabelText, "Lese");
    EXPECT_EQ(w->Controls.Caption, "Eigener Titel");
    EXPECT_FALSE(w->Controls.SubtitleVisible);
    EXPECT_EQ(w->Controls.CancelLeft, 190);
    EXPECT_EQ(w->Controls.ClientHeight, 31 - 3);

    // A position above the maximum passes on; the bar keeps its maximum.
    TFProgress::StartCount(w, 10);
    // Set by hand to show whether an update writes the maximum. Position 12 is above 10 and leaves
    // the 7; position 10 is still within the range and brings back the 10.
    w->Controls.BarMax = 7;
    EXPECT_TRUE(TFProgress::UpdateProgress(w, 12));
    EXPECT_EQ(w->Controls.BarPosition, 12);
    EXPECT_EQ(w->Controls.BarMax, 7);
    EXPECT_TRUE(TFProgress::UpdateProgress(w, 10));
    EXPECT_EQ(w->Controls.BarMax, 10);
}

// Both flags hold -1 when set and 0 when clear, and UpdateProgress returns false to tell its
// caller to stop.
TEST_F(ProgressTest, CancelSkipAndAbortAll) {
    TFProgress* w = Progress::ProgressForm();
    TFProgress::StartCount(w, 10, true, false, true);
    w->CancelButtonClick();
    EXPECT_FALSE(TFProgress::UpdateProgress(w, 1));
    w->btSkipClick();
    EXPECT_EQ(w->Skipped.load(), -1);
    // A new start clears both flags, so a cancel of the last operation does not end the next one.
    TFProgress::StartCount(w, 10);
    EXPECT_EQ(w->Cancelled.load(), 0);
    EXPECT_EQ(w->Skipped.load(), 0);
    EXPECT_TRUE(TFProgress::UpdateProgress(w, 1));

    Progress::AbortAll = true;
    TFProgress::StartText(w, "x");
    EXPECT_EQ(w->Cancelled.load(), -1);
    // Cleared by hand so that the false below can come from AbortAll alone.
    w->Cancelled = 0;
    EXPECT_FALSE(TFProgress::UpdateProgress(w, 2));
}

TEST_F(ProgressTest, NoProgressUITouchesNothingButTheTextStartResets) {
    TFProgress* w = Progress::ProgressForm();
    // Both flags start at -1 to tell a call that leaves them alone from one that resets them to 0.
    w->Cancelled = -1;
    w->Skipped = -1;
    Progress::NoProgressUI = true;
    TFProgress::StartCount(w, 10);
    EXPECT_EQ(w->Cancelled.load(), -1);
    EXPECT_EQ(w->Skipped.load(), -1);
    TFProgress::StartText(w, "x");
    EXPECT_EQ(w->Cancelled.load(), 0);
    EXPECT_EQ(w->Skipped.load(), 0);
    w->Cancelled = -1;
    // With the interface off, even a set Cancelled flag does not stop the caller.
    EXPECT_TRUE(TFProgress::UpdateProgress(w, 1));
    EXPECT_FALSE(TFProgress::IsActive(w));
    EXPECT_EQ(w->NestingCount, 0);
    EXPECT_FALSE(w->Visible());
    EXPECT_EQ(pumps, 0);
    EXPECT_TRUE(w->FormCloseQuery());
}

// Silent keeps the window hidden but not idle: the operation counts as active, and its controls
// take the position and the text.
TEST_F(ProgressTest, SilentKeepsStateAndShowProgressShowsIt) {
    Progress::Silent = true;
    TFProgress* w = Progress::ProgressForm();
    TFProgress::StartCount(w, 20);
    TFProgress::UpdateProgress(w, 7);
    TFProgress::SetText(w, "still");
    EXPECT_FALSE(w->Visible());
    EXPECT_EQ(backend.ProgressShows, 0);
    EXPECT_EQ(w->Controls.BarPosition, 7);
    EXPECT_EQ(w->Controls.LabelText, "still");
    EXPECT_TRUE(TFProgress::IsActive(w));

    Progress::Silent = false;
    // The running operation appears with the position it had reached while hidden, and the window
    // then refuses to close.
    TFProgress::ShowProgress(w);
    EXPECT_TRUE(w->Visible());
    EXPECT_EQ(w->Controls.BarPosition, 7);
    EXPECT_FALSE(w->FormCloseQuery());
}

TEST_F(ProgressTest, PreviousWindowIsEnabledAgainOnlyWhenItWasEnabledAndIsVisible) {
    struct Case {
        bool enabledBefore, visibleAtHide, enabledAfter;
    };
    // In the last row the window was enabled before but is hidden by the time of the stop, so it
    // stays disabled.
    const Case cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
    for (const Case& c : cases) {
        auto main = std::make_shared<tScriptedBackend::tForm>();
        main->IsEnabled = c.enabledBefore;
        backend.ActiveWindow = main;
        TFProgress* w = Progress::ProgressForm();
        TFProgress::StartCount(w, 3);
        EXPECT_FALSE(main->IsEnabled);
        // Changed after the start because the stop goes by the visibility it finds at that moment.
        main->IsVisible = c.visibleAtHide;
        TFProgress::StopProgress(w);
        EXPECT_EQ(main->IsEnabled, c.enabledAfter);
        EXPECT_EQ(w->PreviousForm, nullptr);
    }
    // A previous window that is gone is never touched.
    auto gone = std::make_shared<tScriptedBackend::tForm>();
    backend.ActiveWindow = gone;
    TFProgress::StartText(nullptr, "x");
    // The test gives up both its references while the operation still runs, so the stop meets a
    // previous form that the test no longer keeps alive.
    backend.ActiveWindow.reset();
    gone.reset();
    TFProgress::StopProgress(Progress::FProgress);
}

TEST_F(ProgressTest, CancelActionFollowsTheWindow) {
    // Keeps the last state and caption it was given, so the checks can read them back.
    struct Action : tCancelAction {
        bool enabled = false;
        QString caption;
        void SetEnabled(bool e) override { enabled = e; }
        void SetCaption(const QString& c) override { caption = c; }
    } action;
    Progress::CancelAction = &action;
    TFProgress* w = Progress::ProgressForm();
    // With Skip but no Cancel button the action stands for Skip: it takes that caption, and
    // CancelCommand sets Skipped instead of Cancelled.
    TFProgress::StartCount(w, 3, false, false, true);
    EXPECT_TRUE(action.enabled);
    EXPECT_EQ(action.caption, "Überspringen");
    w->CancelCommand();
    EXPECT_EQ(w->Skipped.load(), -1);
    EXPECT_EQ(w->Cancelled.load(), 0);
    TFProgress::SetCancelCaption(w, "Rest überspringen");
    EXPECT_EQ(action.caption, "Rest überspringen");
    TFProgress::StopProgress(w);
    EXPECT_FALSE(action.enabled);
    EXPECT_EQ(action.caption, "Abbrechen");
    // The action is a local of this test, so the global pointer must be cleared before it goes out
    // of scope.
    Progress::CancelAction = nullptr;
}

TEST_F(ProgressTest, DestroyedWindowMakesStartsDoNothingUntilANewOne) {
    TFProgress* w = Progress::ProgressForm();
    TFProgress::StartCount(w, 3);
    {
        TFProgress other; // any progress window going away sets the flag
    }
    EXPECT_TRUE(Progress::WindowDestroyed.load());
    // Ignored while the flag is set, although w itself still exists: the count stays at 1 instead
    // of rising to 2.
    TFProgress::StartCount(w, 3);
    EXPECT_EQ(w->NestingCount, 1);
    TFProgress::StopProgress(w);
    EXPECT_EQ(w->NestingCount, 0);
    EXPECT_TRUE(w->Visible()); // a stop only counts down
    // With true the shared pointer is cleared as well, so the checks go on through FProgress and
    // no longer through w.
    TFProgress::EndProgress(w, true);
    EXPECT_EQ(Progress::FProgress, nullptr);
    // With no shared window left, this start makes a new one and clears the flag.
    TFProgress::StartText(nullptr, "neu");
    ASSERT_NE(Progress::FProgress, nullptr);
    EXPECT_FALSE(Progress::WindowDestroyed.load());
    EXPECT_EQ(Progress::FProgress->NestingCount, 1);
}

TEST_F(ProgressTest, PumpIsNotReentered) {
    // Static so that the hook can count without a capture, and set to 0 below because a static
    // outlives a repeated run of the test.
    static int inner = 0;
    inner = 0;
    Progress::PumpHook = [] {
        ++inner;
        EXPECT_TRUE(Progress::Pumping());
        TFProgress::UpdateProgress(Progress::FProgress, 1); // pumps again: skipped
    };
    // Started without pumping, so the hook first runs in the update below and the expected count
    // is exactly 1.
    TFProgress::StartCount(nullptr, 10, true, false);
    TFProgress::UpdateProgress(Progress::FProgress, 2);
    EXPECT_EQ(inner, 1);
    EXPECT_FALSE(Progress::Pumping());
}

TEST_F(ProgressTest, BaseFileRoutinesSeeTheSharedWindow) {
    // Must come before ProgressWindow is asked for, so that pw is the one that leads to the shared
    // window.
    Progress::InstallBaseHooks();
    ProgressDisplay::tProgressWindow& pw = ProgressDisplay::ProgressWindow();
    EXPECT_FALSE(pw.Showing());
    TFProgress::StartCount(nullptr, 10);
    EXPECT_TRUE(pw.Showing());
    pw.SetTextLine("Vergleiche 50% a.txt");
    EXPECT_EQ(Progress::FProgress->Controls.LabelText, "Vergleiche 50% a.txt");
    Progress::FProgress->CancelButtonClick();
    EXPECT_TRUE(pw.CancelPressed());
    // Starts as true so that the false can only come from the thread; the join makes sure its
    // answer is there before the check.
    bool seenFromThread = true;
    std::thread([&] { seenFromThread = pw.Showing(); }).join();
    EXPECT_FALSE(seenFromThread);
    Progress::Silent = true;
    EXPECT_FALSE(pw.Showing());
    ProgressDisplay::SetProgressWindow(nullptr);
}

TEST_F(ProgressTest, WaitForACommandShowsOnTheSharedWindow) {
    Progress::InstallBaseHooks();
    KrExecAndWait::tWaitProgress& wp = KrExecAndWait::WaitProgress();
    wp.StartCount(2, false, true, QString::fromUtf8(KrExecAndWait::DelayCaption));
    ASSERT_NE(FProgress, nullptr);
    EXPECT_TRUE(FProgress->Visible());
    EXPECT_EQ(FProgress->Controls.Caption, "Delay as specified");
    EXPECT_TRUE(FProgress->Controls.SkipVisible);
    EXPECT_FALSE(FProgress->Controls.CancelVisible);
    // Three steps against a maximum of 2: the third takes the bar to 3 and the maximum with it,
    // unlike UpdateProgress, which leaves the maximum alone.
    for (int i = 0; i < 3; ++i)
        wp.StepProgress();
    EXPECT_EQ(FProgress->Controls.BarPosition, 3);
    EXPECT_EQ(FProgress->Controls.BarMax, 3) << "the maximum grows when passed";
    FProgress->btSkipClick();
    EXPECT_TRUE(wp.Skipped());
    // The skip stays set until it is cleared here.
    wp.ClearSkipped();
    EXPECT_FALSE(wp.Skipped());
    wp.StopProgress();
    EXPECT_FALSE(FProgress->Visible());

    // A real wait that the Cancel button ends: false, the cancel line, and
    // the window closed again.
    static int polls = 0;
    polls = 0;
    Progress::PumpHook = [] {
        // The eighth pump presses Cancel, so the wait is under way by then and ends before the
        // command finishes by itself.
        if (++polls == 8 && FProgress) FProgress->CancelButtonClick();
    };
    QByteArrayList log;
    const bool ok = KrExecAndWait::ExecuteAndWait(
        "!/bin/sleep 3", true, 0, true, true, [&](const QByteArray& l) { log << l; }, true);
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.join(), "\r\nAusgeführt: /bin/sleep 3\r\n");
    EXPECT_EQ(FProgress->Controls.Caption, "Warten auf externen Befehl");
    EXPECT_FALSE(FProgress->Visible());
    // Both hooks set by InstallBaseHooks are taken off again.
    KrExecAndWait::SetWaitProgress(nullptr);
    ProgressDisplay::SetProgressWindow(nullptr);
}

} // namespace
