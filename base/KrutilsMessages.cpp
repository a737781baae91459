/*
 * Brings warnings, yes/no questions and text prompts to the installed hooks or, without a window
 * hook, to a line on stderr. AskQuestion goes through OnAskQuestion, while AskYesNoBox and
 * AskYesNoW use the plain box unless a timeout level is set and another question hook is
 * installed. In silent mode warnings are dropped, the plain questions take their default and
 * prompts count as cancelled. The hooks and the level are shared by all threads, but
 * LastAnswerWasCancel and PasswordInput belong to the calling thread. The last routines turn
 * system error codes into texts and some texts back into codes.
 */
#include "base/KrutilsMessages.h"

#include "base/ErrMsgs.h"
#include "base/Exceptions.h"
#include "base/Hex.h"
#include "base/KrGenericTextConsts.h"
#include "base/LogAppend.h"
#include "base/QuestionHooks.h"
#include "platform/AppendFile.h"
#include "platform/ErrorCodes.h"

#include <cerrno>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace Krutils {

std::atomic<TBeforeMessageBoxHook> OnBeforeMessageBox{nullptr};
// The initial value doubles as a marker: countdownQuestion takes it to mean that no question
// dialog is installed.
std::atomic<TAskQuestionHook> OnAskQuestion{&AskYesNoBox};
// Above 0 it is handed to the question dialog as the countdown, in place of the one the caller
// gave.
std::atomic<int> QuestionTimeoutLevel{0};
// Tells cancel from no, which both return false. Read it on the asking thread before that thread's
// next question.
thread_local bool LastAnswerWasCancel = false;
// Carries the Password argument of AskForText to the dialog hook, whose parameters have no place
// for it.
thread_local bool PasswordInput = false;
std::atomic<TMessageBoxHook> MessageBoxHook{nullptr};
std::atomic<TInputDialogHook> InputDialogHook{nullptr};

namespace {

void callBeforeHook() {
    if (TBeforeMessageBoxHook hook = OnBeforeMessageBox.load()) hook();
}

// A box's text on one line.
QByteArray flattened(const QString& text) {
    QString flat = text;
    // The pair goes first, so that a CRLF becomes one blank; replacing the single characters first
    // would leave two.
    flat.replace(QLatin1String("\r\n"), QLatin1String(" "));
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return flat.toUtf8();
}

// Without a window: one line on stderr ("Caption: text"), written at once so
// that lines of several threads do not mix.
void headlessLine(const char* caption, const QString& text, const char* answer = nullptr) {
    QByteArray line = QByteArray(caption) + ": " + flattened(text);
    if (answer) line += QByteArray(" -> ") + answer;
    line += '\n';
    LogAppend::KeepErrorState keep;
    platform::appendData(platform::StandardErrorFd, line);
}

void warningBox(const QString& msg) {
    if (TMessageBoxHook box = MessageBoxHook.load()) {
        box(msg, QString::fromUtf8(KrGenericTextConsts::WarningCaption), TBoxKind::Warning);
        return;
    }
    headlessLine(KrGenericTextConsts::WarningCaption, msg);
}

// The plain yes/no(/cancel) box shared by the 8-bit and the wide question.
bool questionBox(const QString& question, bool defaultYes, bool withCancel) {
    int answer;
    if (TMessageBoxHook box = MessageBoxHook.load()) {
        answer = box(question, QString::fromUtf8(KrGenericTextConsts::MessageBoxQuestionCaption),
                     withCancel ? TBoxKind::YesNoCancel : TBoxKind::YesNo);
    } else {
        // Nobody can cancel here, so the default is the answer even when withCancel is set.
        answer = defaultYes ? 1 : 0;
        headlessLine(KrGenericTextConsts::MessageBoxQuestionCaption, question,
                     KrGenericTextConsts::AnswerTexts[defaultYes ? 1 : 0]);
    }
    // A box answers above 0 for yes, 0 for no and below 0 for cancel.
    LastAnswerWasCancel = answer < 0;
    return answer > 0;
}

bool silent() {
    return SilentBoxes.load();
}

// A question nobody can see: its default, recorded in the run log.
bool silentAnswer(const QString& question, bool defaultYes) {
    // Cleared so that a cancel from an earlier question on this thread is not taken for the answer
    // to this one.
    LastAnswerWasCancel = false;
    WriteRunLogLine(QByteArray(KrGenericTextConsts::MessageBoxQuestionCaption) + ": " + flattened(question) +
                    " -> " + KrGenericTextConsts::AnswerTexts[defaultYes ? 1 : 0]);
    return defaultYes;
}

// The countdown question of the question dialog, once it has replaced the
// plain box as question hook; none before.
TAskQuestionHook countdownQuestion() {
    TAskQuestionHook hook = OnAskQuestion.load();
    // Handing out AskYesNoBox here would make it call itself without end, since it asks through
    // this result.
    return hook == &AskYesNoBox ? nullptr : hook;
}

QByteArray className(const std::exception& e) {
    // The reference is polymorphic, so typeid gives the class actually thrown, not std::exception.
    const char* mangled = typeid(e).name();
    int status = 0;
    // The demangler returns a malloc buffer that must go to free, hence the custom deleter. If
    // demangling fails, the mangled name is used.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    return status == 0 && demangled ? QByteArray(demangled.get()) : QByteArray(mangled);
}

} // namespace

bool ShowWarning(const QByteArray& Msg) {
    // Silent mode comes before the hook, so nothing is shown and nothing is logged; silent
    // questions, in contrast, leave a line in the run log.
    if (silent()) return true;
    callBeforeHook();
    warningBox(QString::fromUtf8(Msg));
    return true;
}

bool ShowWarningW(const QString& Msg) {
    if (silent()) return true;
    callBeforeHook();
    warningBox(Msg);
    return true;
}

bool AskYesNoBox(const QByteArray& Question, bool DefaultYes, bool WithCancel, int Countdown) {
    (void)Countdown;
    if (silent()) return silentAnswer(QString::fromUtf8(Question), DefaultYes);
    callBeforeHook();
    const int level = QuestionTimeoutLevel.load();
    if (level > 0) {
        // Handing over here means that the dialog, not this function, gives the answer.
        if (TAskQuestionHook ask = countdownQuestion()) return ask(Question, DefaultYes, WithCancel, level);
    }
    return questionBox(QString::fromUtf8(Question), DefaultYes, WithCancel);
}

bool AskQuestion(const QByteArray& Question, bool DefaultYes, bool WithCancel, int Countdown, bool CallHook) {
    if (CallHook && !silent()) callBeforeHook();
    TAskQuestionHook ask = OnAskQuestion.load();
    // An empty hook falls back to the plain box, so a question can be asked even after the hook
    // was reset.
    if (!ask) ask = &AskYesNoBox;
    return ask(Question, DefaultYes, WithCancel, Countdown);
}

bool AskQuestionW(const QString& Question, bool DefaultYes, bool WithCancel, int Countdown, bool CallHook) {
    if (CallHook && !silent()) callBeforeHook();
    // The wide question does not go through OnAskQuestion; an installed dialog gets it only when
    // QuestionTimeoutLevel is above 0.
    return AskYesNoW(Question, DefaultYes, WithCancel, Countdown, true);
}

bool AskYesNoW(const QString& Question, bool DefaultYes, bool WithCancel, int Countdown, bool CallHook) {
    (void)Countdown;
    if (silent()) return silentAnswer(Question, DefaultYes);
    if (CallHook) callBeforeHook();
    const int level = QuestionTimeoutLevel.load();
    if (level > 0) {
        if (TAskQuestionHook ask = countdownQuestion())
            return ask(Question.toUtf8(), DefaultYes, WithCancel, level);
    }
    return questionBox(Question, DefaultYes, WithCancel);
}

bool AskForText(const QByteArray& Prompt, int Width, bool Password, QByteArray& Value) {
    // Emptied before anything can fail, so Value holds text only after a confirmed entry. The
    // result tells a confirmed empty entry from a cancel.
    Value.clear();
    if (silent()) return false;
    callBeforeHook();
    // Must be set before the dialog runs and is reset afterwards, so that the next prompt on this
    // thread does not start as a password prompt.
    PasswordInput = Password;
    bool confirmed = false;
    if (TInputDialogHook dialog = InputDialogHook.load()) {
        QString entered;
        confirmed = dialog(QString::fromUtf8(Prompt), Width, entered);
        if (confirmed) Value = entered.toUtf8();
    } else {
        // Only the prompt is written; nothing is read, so no secret passes.
        headlessLine(KrGenericTextConsts::InputPromptDefault, QString::fromUtf8(Prompt),
                     KrGenericTextConsts::InputCancelButton);
    }
    PasswordInput = false;
    return confirmed;
}

void ShowExceptionError(const std::exception& E, const void* Address) {
    const auto* own = dynamic_cast<const Exception*>(&E);
    // The library's own exceptions carry their text as a QString, which is converted to UTF-8;
    // others supply what().
    const QByteArray message = own ? own->message().toUtf8() : QByteArray(E.what());
    const QByteArray where = className(E) + " at " + Hex::PointerToHex(Address);
    ShowWarning("Error\r\n\r\n" + message + "\r\n\r\n" + where);
    // Logged in silent mode too, where the warning above returns without showing anything.
    ErrMsgs::LogErrorLine("Error\r\n" + message + "\r\n" + where);
}

QByteArray SysErrorText(int Code, const QByteArray& Prefix, const QByteArray& Suffix, bool Always) {
    // Code 0 gives an empty text, without Prefix or Suffix, so a caller can append the result
    // unconditionally.
    if (Code == 0 && !Always) return QByteArray();
    QByteArray text = platform::errorText(std::uint32_t(Code)).toUtf8();
    // The line end has to go before Suffix is added, or Suffix would start on a new line. A text
    // that is nothing but the line end is kept.
    if (text.size() > 2 && text.endsWith("\r\n")) text.chop(2);
    if (!Prefix.isEmpty() || !Suffix.isEmpty()) text = Prefix + text + Suffix;
    return text;
}

QByteArray GetLastErrorText(const QByteArray& Prefix, const QByteArray& Suffix, bool Always,
                            int FallbackCode) {
    int code = int(platform::lastError());
    // The fallback counts only when the thread has no error: with last error 0 and fallback 5 the
    // text is that of 5. If both are 0 the result is empty unless Always is set.
    if (code == 0) code = FallbackCode;
    return SysErrorText(code, Prefix, Suffix, Always);
}

QByteArray LastErrorText(bool Always, int FallbackCode) {
    return GetLastErrorText(QByteArray(), QByteArray(), Always, FallbackCode);
}

QByteArray LastErrorTextWithPrefix(const QByteArray& Prefix, int FallbackCode) {
    return GetLastErrorText(Prefix, QByteArray(), false, FallbackCode);
}

// Recovers a code where only the message text is at hand. The temporary file text must match
// exactly, while the two violation texts may stand anywhere in Msg; if both occur, the sharing
// violation wins.
int ErrorCodeFromMessage(const QByteArray& Msg, int Default) {
    // The copy routines report a full temporary file with this exact text.
    if (Msg == "Fehler beim Schreiben der Temp-Datei") return int(platform::ERROR_HANDLE_DISK_FULL);
    for (std::uint32_t code : {platform::ERROR_SHARING_VIOLATION, platform::ERROR_LOCK_VIOLATION}) {
        const QByteArray text = platform::errorTableText(code).toUtf8();
        // The empty test is needed because every text contains the empty one, so a code without a
        // table text would match any message.
        if (!text.isEmpty() && Msg.contains(text)) return int(code);
    }
    return Default;
}

} // namespace Krutils
