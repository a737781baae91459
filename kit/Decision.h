#pragma once
// Yes/no (optionally cancel) questions for the whole program: the question
// hook of the base library, a countdown after which the default answer is
// taken, and numbered questions that the user may choose not to be asked
// again ("Dies nicht noch einmal fragen"); their answers are remembered in
// the settings store (section Main, SkippedQuestions and
// SkippedQuestionsAnswers).
//
// Where nothing can be shown (no display, the service, a thread other than
// the GUI thread) or Krutils::AnswerQuestionsWithDefault is set, a question
// takes its default at once, even with a countdown, and leaves one line in
// the current run log.
#include <QByteArray>
#include <QString>
#include <cstdint>

// One question window: the state and the rules; the backend shows it.
class TFDecision {
public:
    // Seconds left until the default answer is taken; 0 = no countdown.
    std::int32_t Countdown = 0;
    bool DefaultYes = false;
    // The Cancel button (or Esc) was pressed.
    bool Cancelled = false;
    // Set by Yes, cleared by No, the default when the countdown ends.
    bool AnsweredYes = false;

    // What the window shows.
    QString Caption;
    QString Question;
    QString CountDownLabel;
    QString YesCaption;
    QString NoCaption;
    QString CancelCaption;
    bool CancelVisible = false;
    // The check box "Dies nicht noch einmal fragen" and whether it is ticked.
    bool SkipBoxVisible = false;
    bool SkipTicked = false;
    // The Yes button is the default button (else No).
    bool YesIsDefault = false;

    // The work of Decision::AskDecision on this window: 1 = Yes, 0 = No,
    // -1 = Cancel.
    int Ask(const QByteArray& Question, bool DefaultYes, bool WithCancel, const QByteArray& Caption,
            std::int32_t CountdownSecs, std::int32_t QuestionNo, std::uint8_t Kind);

    // One tick of the countdown timer (the first 100 ms after showing, then
    // every second). Close: take AnsweredYes and close with OK.
    enum class TTick { Stop, Continue, Close };
    TTick TimerTick();
    // Button handlers.
    void YesClick() { AnsweredYes = true; }
    void NoClick() { AnsweredYes = false; }
    void CancelClick() { Cancelled = true; }

    // "HINWEIS: in N Sekunden wird automatisch Ja/Nein als Antwort angenommen."
    static QString CountdownText(std::int32_t Seconds, bool DefaultYes);
};

namespace Decision {

// Asks Question. Caption empty = "Frage"; CountdownSecs 0 = no countdown;
// QuestionNo 0 or below = not numbered. Kind says how a question the user
// chose not to be asked again is answered: 2 its remembered answer, 3 Yes,
// 4 No, anything else the call's default. Sets Krutils::LastAnswerWasCancel.
int AskDecision(const QByteArray& Question, bool DefaultYes, bool WithCancel, const QByteArray& Caption = {},
                std::int32_t CountdownSecs = 0, std::int32_t QuestionNo = 0, std::uint8_t Kind = 0);
// The program's question hook (Krutils::OnAskQuestion): true = Yes. A "?"
// is appended when the question does not end with one.
bool AskYesNo(const QByteArray& Question, bool DefaultYes, bool WithCancel, int CountdownSecs);

// Installs AskYesNo as the base library's question hook (program start).
void Install();

// The remembered-answer strings as this process holds them (read from the
// store on the first numbered question).
QByteArray SkippedQuestions();
QByteArray SkippedQuestionsAnswers();
// Forgets the memory copy, so that the next numbered question reads the
// store again (a new settings store was chosen).
void ReloadRememberedAnswers();

} // namespace Decision
