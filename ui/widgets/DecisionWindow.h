#pragma once
// The question window: the question, Yes, No and (optionally) Cancel, the
// countdown notice or the box "Dies nicht noch einmal fragen". The countdown
// itself is the dialog object's (TimerTick); the window runs its timer and
// shows what the object says.
#include "ui/widgets/KrForm.h"

class QCheckBox;
class QLabel;
class TKrButton;
class QTimer;
class TFDecision;

class tDecisionWindow : public tKrForm {
    Q_OBJECT
public:
    explicit tDecisionWindow(TFDecision& Dialog);

    // One tick of the countdown timer; tests call it in place of waiting.
    void OnTimer();
    QTimer* Timer() const { return timer_; }

    QLabel* QuestionLabel() const { return question_; }
    QLabel* CountDownLabel() const { return countdown_; }
    TKrButton* YesButton() const { return yes_; }
    TKrButton* NoButton() const { return no_; }
    TKrButton* CancelButton() const { return cancel_; }
    QCheckBox* SkipBox() const { return skip_; }

public slots:
    // Esc presses Cancel when it is shown; the close box answers No.
    void reject() override;
    void done(int Result) override;

protected:
    void FormShow() override;
    void showEvent(QShowEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void layOut();
    void place();

    TFDecision& dialog_;
    QLabel* question_;
    QLabel* countdown_;
    TKrButton* yes_;
    TKrButton* no_;
    TKrButton* cancel_;
    QCheckBox* skip_;
    QTimer* timer_;
    bool firstTick_ = true;
};
