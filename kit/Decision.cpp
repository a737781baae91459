/*
 * Gets a yes/no/cancel answer from a window, a remembered answer or the default. AskDecision hands
 * plain questions to AskYesNo, and those with a countdown or a number to a fresh TFDecision, whose
 * Ask fills the fields, lets the backend run the window and reads the result from the flags.
 * AskYesNo sends countdown questions back to AskDecision; the two cannot loop, because AskDecision
 * calls it only with a countdown of 0. Remembered answers are one process-wide object behind a
 * mutex, and cancel travels beside the bool result in Krutils::LastAnswerWasCancel.
 */
#include "kit/Decision.h"

#include "base/ErrMsgs.h"
#include "base/Exceptions.h"
#include "base/KrGenericTextConsts.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "base/QuestionHooks.h"
#include "kit/KitBackend.h"

#include <exception>
#include <mutex>

namespace {

constexpr char SettingsSection[] = "Main";
constexpr char SkippedQuestionsKey[] = "SkippedQuestions";
constexpr char SkippedAnswersKey[] = "SkippedQuestionsAnswers";
// A question holding this gets "Ende" on its Cancel button.
constexpr char EscEndsMarker[] = "Esc=Ende";
constexpr char EndCaption[] = "Ende";

// The remembered answers: read once per process, on the first numbered
// question; changed in memory and written back when the user ticks the box.
struct RememberedAnswers {
    // Guards the three fields below. The methods do not lock it themselves: the caller holds it
    // across ensureLoaded, pad and its own access, and a second lock on the same thread would
    // deadlock.
    std::mutex mutex;
    bool loaded = false;
    QByteArray skipped;
    QByteArray answers;

    void ensureLoaded() {
        if (loaded) return;
        // Set before reading, so a store that throws is not tried again at each question; only
        // ReloadRememberedAnswers allows another attempt.
        loaded = true;
        try {
            Krutils::ReadSetting(SkippedQuestionsKey, SettingsSection, skipped);
            Krutils::ReadSetting(SkippedAnswersKey, SettingsSection, answers);
        } catch (...) {
            // A store that cannot be read means: every question is asked.
        }
    }
    // Makes both strings at least n characters long, one character per question, and never
    // shortens them. With n = 4, "NY" becomes "NYNN" and empty answers become "****"; 'N' means
    // the question is still asked, '*' that no answer is stored.
    void pad(int n) {
        while (skipped.size() < n)
            skipped += 'N';
        while (answers.size() < n)
            answers += '*';
    }
};

RememberedAnswers& remembered() {
    // A function-local static is constructed on first use, and C++ guarantees that this happens
    // once even if several threads arrive together.
    static RememberedAnswers r;
    return r;
}

// Writes one value without retries; a failure is logged (by the store or
// here), never raised, so that the answer still reaches the caller.
bool writeRemembered(const QByteArray& key, const QByteArray& value) {
    try {
        return Krutils::WriteSetting(key, value, SettingsSection, true, false, 1);
    } catch (...) {
        ErrMsgs::LogErrorLine("AskDecision: \"" + key +
                              "\" was not stored: " + ExceptionMessage(std::current_exception()));
        return false;
    }
}

// The record of a question nobody could see, in the run log of this thread.
void logUnattended(const QByteArray& question, bool answer) {
    QByteArray flat = question;
    // The pair goes first, so that a Windows line end becomes one space and not two; the log entry
    // must stay on one line.
    flat.replace("\r\n", " ");
    flat.replace('\n', ' ');
    flat.replace('\r', ' ');
    Krutils::WriteRunLogLine(QByteArray(KrGenericTextConsts::QuestionCaption) + ": " + flat + " -> " +
                             KrGenericTextConsts::AnswerTexts[answer ? 1 : 0]);
}

bool unattended() {
    return Krutils::AnswerQuestionsWithDefault.load();
}

} // namespace

QString TFDecision::CountdownText(std::int32_t Seconds, bool DefaultYes) {
    return QString::fromUtf8(KrGenericTextConsts::CountdownNoticeStart) + QString::number(Seconds) +
           QString::fromUtf8(KrGenericTextConsts::CountdownNoticeMiddle) +
           KrGenericTextConsts::txtYesNo(DefaultYes) +
           QString::fromUtf8(KrGenericTextConsts::CountdownNoticeEnd);
}

// The checks run from strongest to weakest: unattended mode, a remembered answer, no window
// available, application ending, then the real window. An unattended run therefore takes the
// call's default even when another answer is remembered.
int TFDecision::Ask(const QByteArray& Question_, bool DefaultYes_, bool WithCancel,
                    const QByteArray& Caption_, std::int32_t CountdownSecs, std::int32_t QuestionNo,
                    std::uint8_t Kind) {
    if (unattended()) {
        logUnattended(Question_, DefaultYes_);
        return DefaultYes_ ? 1 : 0;
    }
    const bool numbered = QuestionNo > 0;
    if (numbered) {
        RememberedAnswers& r = remembered();
        // The lock ends with this block, before a window opens, so other threads can use the
        // remembered answers while the user is thinking.
        std::lock_guard<std::mutex> lock(r.mutex);
        r.ensureLoaded();
        // Question n lives at index n - 1, so padding to n makes the accesses below valid even for
        // a number never seen before.
        r.pad(QuestionNo);
        if (r.skipped.at(QuestionNo - 1) == 'Y') {
            switch (Kind) {
            case 2:
                // Everything but 'Y' counts as No, including the '*' that pad puts in where no
                // answer was stored.
                return r.answers.at(QuestionNo - 1) == 'Y' ? 1 : 0;
            case 3:
                return 1;
            case 4:
                return 0;
            default:
                return DefaultYes_ ? 1 : 0;
            }
        }
    }
    // TimerTick takes this member as the answer when the time runs out, so it has to be set before
    // the window runs.
    DefaultYes = DefaultYes_;

    KitBackend::tKitBackend& backend = KitBackend::Current();
    if (!backend.ShowsWindows()) {
        logUnattended(Question_, DefaultYes_);
        AnsweredYes = DefaultYes_;
        return DefaultYes_ ? 1 : 0;
    }
    const QString question = QString::fromUtf8(Question_);
    const QString frage = QString::fromUtf8(KrGenericTextConsts::QuestionCaption);
    // While the application is ending, a plain question box replaces the decision window; there is
    // no countdown and no check box, so nothing new is remembered on this path.
    if (backend.ApplicationTerminating()) {
        const int answer = backend.QuestionBox(question, frage, WithCancel, DefaultYes_, false);
        AnsweredYes = answer == 1;
        Cancelled = answer < 0;
        return AnsweredYes ? 1 : Cancelled ? -1 : 0;
    }

    Caption = Caption_.isEmpty() ? frage : QString::fromUtf8(Caption_);
    Question = question;
    CancelVisible = WithCancel;
    if (CountdownSecs > 0) {
        CountDownLabel = CountdownText(CountdownSecs, DefaultYes_);
        // A countdown hides the check box even for a numbered question, so an answer given under a
        // countdown is not remembered. One remembered earlier has already been returned above.
        SkipBoxVisible = false;
    } else {
        CountDownLabel.clear();
        SkipBoxVisible = numbered;
    }
    YesIsDefault = DefaultYes_;
    SkipTicked = false;
    // Negative values become 0, which TimerTick treats as no countdown and answers with Stop.
    Countdown = CountdownSecs > 0 ? CountdownSecs : 0;
    YesCaption = KrGenericTextConsts::txtButtonYes();
    NoCaption = KrGenericTextConsts::txtButtonNo();
    CancelCaption = question.contains(QLatin1String(EscEndsMarker)) ? QString::fromUtf8(EndCaption)
                                                                    : KrGenericTextConsts::txtButtonCancel();
    // Both flags carry the result out of the window, so values from an earlier run must not
    // survive. If neither is set when the window closes, the answer is 0, that is No.
    AnsweredYes = false;
    Cancelled = false;

    backend.RunDecision(*this);
    const int answer = AnsweredYes ? 1 : Cancelled ? -1 : 0;

    if (numbered && SkipBoxVisible && SkipTicked) {
        // Only the answer the user gave is remembered: a kind that always
        // answers Yes (3) or No (4), or the call's default, is remembered
        // only when the user gave exactly that answer.
        bool remember = true;
        // Example: Kind 3 would answer Yes from now on, so a user who ticked the box but said No
        // is asked again next time. For kinds other than 2 a cancel (-1) matches none of the
        // comparisons and is not remembered.
        if (Kind == 3)
            remember = answer == 1;
        else if (Kind == 4)
            remember = answer == 0;
        else if (Kind != 2)
            remember = answer == (DefaultYes_ ? 1 : 0);
        if (remember) {
            // The strings are copied under the lock and written after it is released, so a slow
            // store does not block other threads' questions.
            QByteArray skipped, answers;
            {
                RememberedAnswers& r = remembered();
                std::lock_guard<std::mutex> lock(r.mutex);
                // Loading and padding are repeated because ReloadRememberedAnswers may have
                // emptied the strings while the window was open.
                r.ensureLoaded();
                r.pad(QuestionNo);
                r.skipped[QuestionNo - 1] = 'Y';
                if (Kind == 2) r.answers[QuestionNo - 1] = answer == 1 ? 'Y' : 'N';
                skipped = r.skipped;
                answers = r.answers;
            }
            // A store that refused the first value is not asked again: one
            // error-log line is enough, the memory copy keeps the answer.
            if (writeRemembered(SkippedQuestionsKey, skipped)) writeRemembered(SkippedAnswersKey, answers);
        }
    }
    return answer;
}

// Counts down first and then decides: from 3, the ticks show 2, then 1, and the third closes the
// window. At 0 the default overwrites whatever AnsweredYes held.
TFDecision::TTick TFDecision::TimerTick() {
    if (Countdown <= 0) return TTick::Stop;
    --Countdown;
    if (Countdown == 0) {
        AnsweredYes = DefaultYes;
        return TTick::Close;
    }
    CountDownLabel = CountdownText(Countdown, DefaultYes);
    return TTick::Continue;
}

namespace Decision {

int AskDecision(const QByteArray& Question, bool DefaultYes, bool WithCancel, const QByteArray& Caption,
                std::int32_t CountdownSecs, std::int32_t QuestionNo, std::uint8_t Kind) {
    if (unattended()) {
        Krutils::LastAnswerWasCancel = false;
        logUnattended(Question, DefaultYes);
        return DefaultYes ? 1 : 0;
    }
    if (CountdownSecs <= 0 && QuestionNo <= 0) {
        // AskYesNo returns false for both No and cancel; the flag it sets tells them apart, so it
        // must be read before another question is asked.
        if (AskYesNo(Question, DefaultYes, WithCancel, 0)) return 1;
        return Krutils::LastAnswerWasCancel ? -1 : 0;
    }
    // A new object for each question: Ask can return early without touching Cancelled, which then
    // still has its initial false when it is copied below.
    TFDecision dialog;
    const int answer = dialog.Ask(Question, DefaultYes, WithCancel, Caption, CountdownSecs, QuestionNo, Kind);
    Krutils::LastAnswerWasCancel = dialog.Cancelled;
    return answer;
}

bool AskYesNo(const QByteArray& Question, bool DefaultYes, bool WithCancel, int CountdownSecs) {
    QByteArray question = Question;
    if (!question.endsWith('?')) question += '?';
    // Number 0 keeps such a question out of the remembered answers.
    if (CountdownSecs > 0) return AskDecision(question, DefaultYes, WithCancel, {}, CountdownSecs, 0, 0) == 1;

    // Cleared before any return below, so that a cancel from an earlier question is not taken for
    // this one.
    Krutils::LastAnswerWasCancel = false;
    KitBackend::tKitBackend& backend = KitBackend::Current();
    if (unattended() || !backend.ShowsWindows()) {
        logUnattended(question, DefaultYes);
        return DefaultYes;
    }
    const int answer = backend.QuestionBox(QString::fromUtf8(question),
                                           QString::fromUtf8(KrGenericTextConsts::QuestionCaption),
                                           WithCancel, DefaultYes, true);
    if (answer < 0) Krutils::LastAnswerWasCancel = true;
    return answer == 1;
}

void Install() {
    Krutils::OnAskQuestion.store(&AskYesNo);
}

// Does not load anything: before the first numbered question, and after a reload request, the
// result is empty. The copy is made under the lock.
QByteArray SkippedQuestions() {
    RememberedAnswers& r = remembered();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.skipped;
}

QByteArray SkippedQuestionsAnswers() {
    RememberedAnswers& r = remembered();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.answers;
}

void ReloadRememberedAnswers() {
    RememberedAnswers& r = remembered();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The strings are cleared along with the flag, so that a new store that cannot be read does
    // not leave the former store's answers in force. Nothing is written here.
    r.loaded = false;
    r.skipped.clear();
    r.answers.clear();
}

} // namespace Decision
