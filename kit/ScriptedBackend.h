#pragma once
// A backend that shows nothing but answers as a test tells it and records
// what a user would have seen. It counts as a display, so the window paths
// of the core run.
#include "kit/KitBackend.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <memory>
#include <vector>

class tScriptedBackend : public KitBackend::tKitBackend {
public:
    // A window of the program with an enabled and a visible state.
    class tForm : public KitBackend::tFormRef {
    public:
        bool IsVisible = true;
        bool IsEnabled = true;
        bool Visible() const override { return IsVisible; }
        bool Enabled() const override { return IsEnabled; }
        void SetEnabled(bool Enabled) override { IsEnabled = Enabled; }
    };

    // What the user does in a question window.
    struct tDecisionAnswer {
        enum class TAction { Yes, No, Cancel, WaitForCountdown } Action = TAction::Yes;
        bool TickSkip = false;
    };
    // A question window as it was shown.
    struct tShownDecision {
        QString Caption, Question, CountDownLabel, YesCaption, NoCaption, CancelCaption;
        bool CancelVisible = false, SkipBoxVisible = false, YesIsDefault = false;
        int Countdown = 0;
        // The countdown texts after each timer tick, while waiting.
        QStringList LaterLabels;
    };
    struct tShownBox {
        QString Text, Caption;
        bool WithCancel = false, DefaultYes = false, QuestionIcon = false;
    };
    // What the user does in a choice window: OK or not, which choice
    // (0-based, -1 = leave the default) and the skip box.
    struct tChoiceAnswer {
        bool Ok = true;
        int Select = -1;
        bool TickSkipFuture = false;
    };

    bool Terminating = false;
    std::shared_ptr<tForm> ActiveWindow;
    std::deque<tDecisionAnswer> DecisionAnswers; // none left: countdown, else No
    std::deque<int> BoxAnswers;                  // none left: the default
    std::deque<tChoiceAnswer> ChoiceAnswers;     // none left: Cancel
    std::vector<tShownDecision> Decisions;
    std::vector<tShownBox> Boxes;
    int ChoicesShown = 0;
    bool LastChoiceUsedList = false;
    // Progress windows: how often shown, hidden and refreshed.
    int ProgressShows = 0, ProgressHides = 0, ProgressRefreshes = 0;

    bool ShowsWindows() const override { return true; }
    bool ApplicationTerminating() const override { return Terminating; }
    std::unique_ptr<KitBackend::tProgressView> CreateProgressView(TFProgress& Progress) override;
    KitBackend::FormRef ActiveForm() override { return ActiveWindow; }
    int QuestionBox(const QString& Text, const QString& Caption, bool WithCancel, bool DefaultYes,
                    bool QuestionIcon) override;
    void RunDecision(TFDecision& Dialog) override;
    bool RunChoice(TFChoice& Dialog) override;
    bool RunInfoChoice(TFInfoChoice& Dialog) override;

    tScriptedBackend() = default;
    tScriptedBackend(const tScriptedBackend&) = delete;
    tScriptedBackend& operator=(const tScriptedBackend&) = delete;
    // The shared progress window may outlive a backend that a test made for
    // a while: its view then counts nothing any more.
    ~tScriptedBackend() override { *self_ = nullptr; }

private:
    std::shared_ptr<tScriptedBackend*> self_ = std::make_shared<tScriptedBackend*>(this);
};
