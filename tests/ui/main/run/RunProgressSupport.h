#pragma once
// A copying status window and a main window as a run sees them, in memory:
// they record what the profile shows, and the tests read it back. The host
// installs itself as RunWindows::Host for its lifetime.
#include "app/RunWindows.h"
#include "app/TmxMainFormCommon.h"
#include "app/TmxProfile.h"
#include "kit/ScriptedBackend.h"
#include "tests/support/TwoSidedFixture.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace runprogress {

class FakeCopyingStatus : public TCopyingStatusAccess {
public:
    struct Control {
        QString Text;
        bool Visible = true, Enabled = true, Checked = false;
        std::int64_t Minimum = 0, Maximum = 100, Position = 0;
        // Every caption it was given, in order.
        QStringList Texts;
    };

    FakeCopyingStatus();
    ~FakeCopyingStatus() override;

    // The control of that name; a name the window lacks fails like the
    // real window's (std::logic_error).
    Control& At(const char* Name);
    const Control& At(const char* Name) const;

    void SetText(const char* Control, const QString& Text) override;
    void FitText(const char* Control, const QString& Text) override { SetText(Control, Text); }
    QString Text(const char* Control) const override { return At(Control).Text; }
    void SetVisible(const char* Control, bool On) override { At(Control).Visible = On; }
    bool Visible(const char* Control) const override { return At(Control).Visible; }
    void SetEnabled(const char* Control, bool On) override { At(Control).Enabled = On; }
    bool Enabled(const char* Control) const override { return At(Control).Enabled; }
    void SetChecked(const char* Control, bool On) override { At(Control).Checked = On; }
    bool Checked(const char* Control) const override { return At(Control).Checked; }
    void SetBarRange(const char* Bar, std::int64_t Minimum, std::int64_t Maximum) override;
    void SetBarPosition(const char* Bar, std::int64_t Position) override { At(Bar).Position = Position; }
    std::int64_t BarMaximum(const char* Bar) const override { return At(Bar).Maximum; }
    std::int64_t BarPosition(const char* Bar) const override { return At(Bar).Position; }
    ProgressDisplay::tProgressBar* Bar(const char* Bar) override;
    TRunLabel* Label(const char* Control) override;
    QStringList* MemoLines() override { return &Memo; }
    void SetMemoLines(const QStringList& List) override { Memo = List; }
    void ShowErrorLine(const QString& Text) override { SetText("lbErrors", Text); }
    void ShowWindow() override { Showing = true, ++Shows; }
    bool WindowShowing() const override { return Showing; }
    void HideWindow() override { Showing = false, ++Hides; }
    void Release() override { Showing = false, Released = true; }

    QStringList Memo;
    bool Showing = false, Released = false;
    int Shows = 0, Hides = 0;
    // Called whenever a control gets a caption (a test may cancel there).
    std::function<void(const char* Control, const QString& Text)> OnText;

private:
    std::map<QByteArray, Control> controls_;
    std::map<QByteArray, std::unique_ptr<ProgressDisplay::tProgressBar>> bars_;
    std::map<QByteArray, std::unique_ptr<TRunLabel>> labels_;
};

class FakeRunHost : public TRunWindowHost {
public:
    FakeRunHost();
    ~FakeRunHost() override;

    TCopyingStatusAccess* CreateCopyingStatus() override;
    std::int32_t ShowSpecialSafetyDialog(const tSyncProfileRun::TSafetyDialogContent& Content) override;
    void SetTrayIcon(int Index) override { Calls << QStringLiteral("SetTrayIcon(%1)").arg(Index); }
    void SetTrayAnimation(bool On, int DelayMs) override {
        Calls << QStringLiteral("SetTrayAnimation(%1,%2)").arg(On ? "on" : "off").arg(DelayMs);
    }
    bool ApplicationHidden() const override { return Hidden; }
    bool ShutdownRunsRunning() const override { return ShutdownRuns; }
    void SetCancelActionEnabled(bool On) override {
        Calls << QStringLiteral("SetCancelActionEnabled(%1)").arg(On);
    }
    void HideToTray() override { Calls << QStringLiteral("HideToTray"); }
    QByteArray CurrentProfileName() const override { return {}; }
    void ReshowProfile(tProfile&) override { Calls << QStringLiteral("ReshowProfile"); }

    // Every window the run asked for, in order (kept after their release).
    std::vector<std::unique_ptr<FakeCopyingStatus>> Windows;
    // Called on each new window before the run gets it.
    std::function<void(FakeCopyingStatus&)> OnCreate;
    // The safety confirmation's answer; without it the real dialog.
    std::function<std::int32_t(const tSyncProfileRun::TSafetyDialogContent&)> SafetyAnswer;
    QStringList Calls;
    int SafetyDialogs = 0;
    bool Hidden = false, ShutdownRuns = false;
};

// The two-sided fixture run through the program's profile object instead
// of the engine's headless host: trees, store and results as the fixture
// has them, the run as the program carries it out.
class ProfileRunFixture : public testsupport::TwoSidedFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Stores Profile(), loads it into a tProfile and runs it (Unattended as
    // the fixture's setting). True when the run was complete.
    bool RunProfile();
    // The profile of the last RunProfile (alive until the next one).
    tProfile& Ran() { return *ran_; }
    // Called on the loaded profile right before it runs.
    std::function<void(tProfile&)> BeforeRun;

    TFSyncMainCommon Main;
    tScriptedBackend Backend;

private:
    std::unique_ptr<tProfile> ran_;
};

} // namespace runprogress
