// A profile made in the wizard and run from it: the real engine on real
// folders, attended, with the preview answered as a user would.
#include "tests/support/TwoSidedFixture.h"
#include "tests/ui/main/wizard/WizardSupport.h"

#include "app/RunWindows.h"
#include "base/KrutilsSettings.h"
#include "base/QuestionHooks.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/main/CopyingResult.h"
#include "ui/main/SyncStatus.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Step = TWizardPages::TStep;

// The run blocks inside the test's click, so its windows are answered by timers that tick in the
// run's own event processing. One timer waits for the preview, presses Start and then arms a
// second one, which presses OK in the results window. Each sets its flag just before it clicks, so
// the test can tell which window never came.
class WizardRun : public testsupport::TwoSidedFixture, public wizardtest::WizardFixture {
protected:
    void SetUp() override {
        TwoSidedFixture::SetUp();
        // The settings path is built from Root(), so the folder fixture is set up first.
        SetUpWizard(Root() + QStringLiteral("/wizard.ini"));
        // A run with its windows, on the real clock.
        SyncProfileBaseClass::SetClock({});
        Krutils::AnswerQuestionsWithDefault = false;
        SyncProfileBaseClass::RunsWithoutWindows = false;
    }
    void TearDown() override {
        // The wizard window goes first, then the run's windows, and the folders last, the reverse
        // of the setup.
        w.reset();
        RunWindows::FreePreview();
        RunWindows::FreeCopyingStatus();
        TearDownWizard();
        TwoSidedFixture::TearDown();
    }
    // Clicks Start in the preview once the run shows it.
    void startWhenPreviewShows() {
        auto* timer = new QTimer();
        timer->setInterval(20);
        auto tries = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, tries] {
            auto* preview = dynamic_cast<TFSyncStatus*>(RunWindows::Preview);
            if (preview && preview->isVisible() && preview->Result() == 0) {
                // Stopped before the click, since the click may process events and a further tick
                // would answer twice. deleteLater is used because this code runs inside the
                // timer's own signal.
                timer->stop();
                timer->deleteLater();
                previewSeen = true;
                windowstest::Screenshot(*preview, QStringLiteral("Wizard-RunPreview"));
                preview->btStart->click();
                okWhenResultsShow();
            } else if (++*tries > 500) {
                // The 501st miss, after about ten seconds of 20 ms ticks, gives up. previewSeen
                // then stays false and the results timer is never armed.
                timer->stop();
                timer->deleteLater();
            }
        });
        timer->start();
    }

    // The attended run ends in the results window: OK, as a user would.
    void okWhenResultsShow() {
        auto* timer = new QTimer();
        timer->setInterval(20);
        auto tries = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, tries] {
            // Another modal window, or none, gives null here and counts as a miss.
            auto* results = dynamic_cast<TFCopyingResult*>(QApplication::activeModalWidget());
            if (results && results->isVisible() && results->btOK->isEnabled()) {
                timer->stop();
                timer->deleteLater();
                resultsSeen = true;
                results->btOK->click();
            } else if (++*tries > 1500) {
                // Copying comes before this window, so the limit is longer: 1500 ticks of 20 ms,
                // about thirty seconds.
                timer->stop();
                timer->deleteLater();
            }
        });
        timer->start();
    }

    std::unique_ptr<wizardtest::TWizardWindow> w;
    bool previewSeen = false;
    bool resultsSeen = false;
};

TEST_F(WizardRun, SaveAndRunCopiesTheLeftSideToTheRight) {
    // Names starting with "." are user data too.
    Build(sdLeft, QStringLiteral("A/a1=hello, A/a2=world, b.txt=x, .hidden=h, .config/x=c"));
    w = Open();
    w->RealRuns = true;
    TWizardPages& p = *w->Wizard;
    p.btPerformNew->click();
    p.edWizardLeftPath->setText(Left());
    p.edWizardRightPath->setText(Right());
    p.btNext1->click();
    p.cbEasyLeftToRight->setChecked(true);
    p.btNext2->click();
    p.btNext3->click();
    p.btNext4->click();
    p.btNext5->click();
    ASSERT_EQ(p.Step(), Step::Step6);
    p.edEasyProfileName->setText(QStringLiteral("Docs"));

    // Armed before the click, because the checks right after it expect both windows to have been
    // answered already.
    startWhenPreviewShows();
    p.btEasyRunNow->click();

    EXPECT_EQ(w->Runs, QByteArrayList{"Docs"});
    EXPECT_TRUE(previewSeen);
    EXPECT_TRUE(resultsSeen);
    EXPECT_EQ(Describe(sdRight), Describe(sdLeft));
    // Two empty sides would also compare equal, so this proves that something was copied.
    EXPECT_FALSE(Describe(sdRight).isEmpty());
    EXPECT_TRUE(wizardtest::Boxes.isEmpty()) << wizardtest::Boxes.join(u'\n').toStdString();
    EXPECT_EQ(p.Step(), Step::Welcome);
    for (QPushButton* b : {p.btEasyRunNow, p.btEasySaveProfile, p.btPrev6, p.btCancel6})
        EXPECT_TRUE(b->isEnabled());
    EXPECT_FALSE(w->ProfileRunActive);
    // The run's result is stored with the profile.
    QByteArray result;
    // The key is "rep_" plus the profile name entered above.
    Krutils::ReadSetting("rep_Docs", "Reports", result);
    EXPECT_FALSE(result.isEmpty());
}

} // namespace
