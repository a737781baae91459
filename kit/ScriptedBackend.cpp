/*
 * Answers the program's dialogs from queues filled beforehand and records what was asked, without
 * opening a window. Each dialog call takes at most one answer from the front of its queue, so
 * answers must be queued in the order the dialogs will appear; an empty queue gives a fixed
 * fallback. Progress views only raise counters on the backend that made them.
 */
#include "kit/ScriptedBackend.h"

#include "kit/Choice.h"
#include "kit/Decision.h"
#include "kit/InfoChoice.h"
#include "kit/Progress.h"

namespace {

// Reaches its backend through a shared cell holding a plain pointer. The backend's destructor sets
// that pointer to null, so a view that lives longer finds null and counts nothing.
class ScriptedProgressView : public KitBackend::tProgressView {
public:
    explicit ScriptedProgressView(std::shared_ptr<tScriptedBackend*> backend)
        : backend_(std::move(backend)) {}
    void Show() override {
        if (*backend_) ++(*backend_)->ProgressShows;
    }
    void Hide() override {
        if (*backend_) ++(*backend_)->ProgressHides;
    }
    void Refresh() override {
        if (*backend_) ++(*backend_)->ProgressRefreshes;
    }

private:
    std::shared_ptr<tScriptedBackend*> backend_;
};

} // namespace

std::unique_ptr<KitBackend::tProgressView> tScriptedBackend::CreateProgressView(TFProgress& Progress) {
    (void)Progress;
    return std::make_unique<ScriptedProgressView>(self_);
}

int tScriptedBackend::QuestionBox(const QString& Text, const QString& Caption, bool WithCancel,
                                  bool DefaultYes, bool QuestionIcon) {
    // Recorded before an answer is chosen, so boxes answered by the default appear in the record
    // too.
    Boxes.push_back({Text, Caption, WithCancel, DefaultYes, QuestionIcon});
    if (BoxAnswers.empty()) return DefaultYes ? 1 : 0;
    const int answer = BoxAnswers.front();
    BoxAnswers.pop_front();
    return answer;
}

void tScriptedBackend::RunDecision(TFDecision& Dialog) {
    // Copied before any click or tick, so the record holds the texts the window opened with.
    tShownDecision shown;
    shown.Caption = Dialog.Caption;
    shown.Question = Dialog.Question;
    shown.CountDownLabel = Dialog.CountDownLabel;
    shown.YesCaption = Dialog.YesCaption;
    shown.NoCaption = Dialog.NoCaption;
    shown.CancelCaption = Dialog.CancelCaption;
    shown.CancelVisible = Dialog.CancelVisible;
    shown.SkipBoxVisible = Dialog.SkipBoxVisible;
    shown.YesIsDefault = Dialog.YesIsDefault;
    shown.Countdown = Dialog.Countdown;

    tDecisionAnswer answer;
    if (!DecisionAnswers.empty()) {
        answer = DecisionAnswers.front();
        DecisionAnswers.pop_front();
    } else {
        answer.Action =
            Dialog.Countdown > 0 ? tDecisionAnswer::TAction::WaitForCountdown : tDecisionAnswer::TAction::No;
    }
    // A skip box that is not visible cannot be ticked, whatever the script says. The flag is set
    // ahead of the click, so it is already in place when the click runs.
    Dialog.SkipTicked = answer.TickSkip && Dialog.SkipBoxVisible;
    switch (answer.Action) {
    case tDecisionAnswer::TAction::Yes:
        Dialog.YesClick();
        break;
    case tDecisionAnswer::TAction::No:
        Dialog.NoClick();
        break;
    case tDecisionAnswer::TAction::Cancel:
        Dialog.CancelClick();
        break;
    case tDecisionAnswer::TAction::WaitForCountdown:
        // Ticks run back to back without real waiting. The label is noted only after ticks that
        // return Continue, so the final tick adds none.
        while (Dialog.TimerTick() == TFDecision::TTick::Continue)
            shown.LaterLabels << Dialog.CountDownLabel;
        break;
    }
    Decisions.push_back(shown);
}

bool tScriptedBackend::RunChoice(TFChoice& Dialog) {
    ++ChoicesShown;
    LastChoiceUsedList = Dialog.UseList;
    if (ChoiceAnswers.empty()) return false;
    const tChoiceAnswer answer = ChoiceAnswers.front();
    ChoiceAnswers.pop_front();
    // The selection is applied even when the answer then declines the dialog; a negative index
    // leaves the preset choice.
    if (answer.Select >= 0) Dialog.Select(answer.Select);
    return answer.Ok;
}

// Shares the answer queue and the counter with RunChoice, so mixed dialogs use up one common
// sequence.
bool tScriptedBackend::RunInfoChoice(TFInfoChoice& Dialog) {
    ++ChoicesShown;
    if (ChoiceAnswers.empty()) return false;
    const tChoiceAnswer answer = ChoiceAnswers.front();
    ChoiceAnswers.pop_front();
    if (answer.Select >= 0) Dialog.Select(answer.Select);
    if (answer.TickSkipFuture) Dialog.SetSkipFuture(true);
    return answer.Ok;
}
