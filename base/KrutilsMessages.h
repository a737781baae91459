#pragma once
// Warnings, yes/no questions, a text prompt and error texts for every part
// of the system that has no window of its own.
//
// Without a window (no box routine installed: worker processes, tests) a box
// writes one line to stderr and answers with its default at once; in the
// service program (SilentBoxes, base/QuestionHooks.h) it writes nothing. The
// UI kit installs the window versions through MessageBoxHook and
// InputDialogHook in processes that show windows (never in thread mode or in
// the service), and the question dialog replaces OnAskQuestion.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <exception>

namespace Krutils {

// Called before every box and question; the main window sets it to bring the
// program back from the tray.
using TBeforeMessageBoxHook = void (*)();
extern std::atomic<TBeforeMessageBoxHook> OnBeforeMessageBox;

// The question hook behind AskQuestion: AskYesNoBox until the question dialog
// installs its countdown question (AskYesNo).
using TAskQuestionHook = bool (*)(const QByteArray& Question, bool DefaultYes, bool WithCancel,
                                  int Countdown);
extern std::atomic<TAskQuestionHook> OnAskQuestion;

// Seconds of countdown for the box questions while above 0 (a profile run
// sets 60 while it runs unattended).
extern std::atomic<int> QuestionTimeoutLevel;

// True when the last question of this thread was answered with Cancel.
extern thread_local bool LastAnswerWasCancel;
// Tells the input dialog that the next entry is a password (shown masked).
extern thread_local bool PasswordInput;

// Window versions of the boxes, installed by the UI kit; none = no window.
// Information and Warning boxes have OK alone.
enum class TBoxKind { Warning, YesNo, YesNoCancel, Information };
// Answer of a box: 1 = Yes, 0 = No, -1 = Cancel (ignored for warnings and
// information).
using TMessageBoxHook = int (*)(const QString& Text, const QString& Caption, TBoxKind Kind);
// True when the user confirmed; Value is the text entered.
using TInputDialogHook = bool (*)(const QString& Prompt, int Width, QString& Value);
extern std::atomic<TMessageBoxHook> MessageBoxHook;
extern std::atomic<TInputDialogHook> InputDialogHook;

// Caption "Hinweis"; always true.
bool ShowWarning(const QByteArray& Msg);
bool ShowWarningW(const QString& Msg);

// The plain question box (caption "Frage"); true = Yes. Countdown is not
// used: with QuestionTimeoutLevel > 0 the countdown question of the question
// dialog asks instead, once it is installed.
bool AskYesNoBox(const QByteArray& Question, bool DefaultYes, bool WithCancel, int Countdown);
// Through OnAskQuestion.
bool AskQuestion(const QByteArray& Question, bool DefaultYes, bool WithCancel, int Countdown = 0,
                 bool CallHook = true);
// Through AskYesNoW, never through OnAskQuestion.
bool AskQuestionW(const QString& Question, bool DefaultYes, bool WithCancel, int Countdown = 0,
                  bool CallHook = true);
bool AskYesNoW(const QString& Question, bool DefaultYes, bool WithCancel, int Countdown = 0,
               bool CallHook = true);

// Asks for a text, starting with an empty field. True when confirmed; on
// cancel (and without a window) Value is empty.
bool AskForText(const QByteArray& Prompt, int Width, bool Password, QByteArray& Value);

// Shows an unexpected exception and records it in the error log.
void ShowExceptionError(const std::exception& E, const void* Address);

// Texts of Windows error codes, framed by Prefix and Suffix when either is
// given. Code 0 gives "" unless Always.
QByteArray SysErrorText(int Code, const QByteArray& Prefix, const QByteArray& Suffix, bool Always);
// The calling thread's last error (FallbackCode when there is none); call it
// before any other system call of the thread.
QByteArray GetLastErrorText(const QByteArray& Prefix, const QByteArray& Suffix, bool Always,
                            int FallbackCode);
QByteArray LastErrorText(bool Always, int FallbackCode);
QByteArray LastErrorTextWithPrefix(const QByteArray& Prefix, int FallbackCode);

// Turns a message of the copy routines back into its error code (39, 32 or
// 33); Default for anything else.
int ErrorCodeFromMessage(const QByteArray& Msg, int Default);

} // namespace Krutils
