#pragma once
// Running an external command: the commands before and after a profile run,
// opening a file with its application and starting the compare program.
//
// A command line may start with prefixes, read and removed in any order:
//   "!"      wait without a time-out;
//   "#"      do not wait (a document is opened with its desktop application);
//   "&"      no meaning here (callers read it before the call);
//   "[1357]" run only on the listed weekdays (Monday = 1 .. Sunday = 7);
//   "*nnn*"  after the start, wait nnn further seconds.
//
// Programs run without a shell. With SplitProgram the program is a path in
// double quotes at the start of the command, else the first words of the
// command that name an existing executable file (a bare name is looked up in
// PATH, never in the current folder); the rest is split into arguments by
// the rules of platform::splitCommandLine. Values from outside (file and
// profile names) go through the Args overload, each as one argument.
#include "base/BaseTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>

namespace KrExecAndWait {

// What the wait and the delay show of the shared progress window. The
// default shows nothing and is never cancelled or skipped; the UI kit
// installs the window version (which also pumps the window messages).
class tWaitProgress {
public:
    virtual ~tWaitProgress() = default;
    // Opens a bar operation from 0 to Max with the given caption.
    virtual void StartCount(int Max, bool ShowCancel, bool ShowSkip, const QString& Caption) {
        (void)Max, (void)ShowCancel, (void)ShowSkip, (void)Caption;
    }
    // Advances the bar by one; the maximum grows when passed.
    virtual void StepProgress() {}
    virtual bool Cancelled() { return false; }
    virtual bool Skipped() { return false; }
    virtual void ClearSkipped() {}
    // Closes the operation opened by StartCount (not forced).
    virtual void StopProgress() {}
    // The program's message pump, run every 100 ms while waiting (also
    // without ShowProgress).
    virtual void Pump() {}
};
// nullptr restores the headless default. The object must outlive its use.
void SetWaitProgress(tWaitProgress* Progress);
tWaitProgress& WaitProgress();

// The application shell's activity report ("the main form is told the
// activity step"); none does nothing.
using TActivityStepHook = void (*)(const QString& Step);
extern std::atomic<TActivityStepHook> OnActivityStep;

// The clock of the weekday test; none is the local time.
using TNowHook = TDateTime (*)();
extern std::atomic<TNowHook> NowHook;

// Receives one outcome text; the sink ends it with a line end.
using TLogLine = std::function<void(const QByteArray& Text)>;

// Exit code of the calling thread's last waited-for command (259 while it
// still ran when the wait ended).
inline constexpr std::uint32_t StillActive = 259;
extern thread_local std::uint32_t LastExitCode;

inline constexpr const char WaitCaption[] = "Warten auf externen Befehl";
inline constexpr const char DelayCaption[] = "Delay as specified";

// True when the command was started and either not waited for, skipped by
// the user, or ended with exit code 0. Log may be empty (nothing written).
bool ExecuteAndWait(const QByteArray& CommandLine, bool NoUI, int TimeoutSecs, bool ShowProgress,
                    bool SplitProgram, const TLogLine& Log, bool ShowCancel);
// The same with Args appended to the program's arguments, each unchanged as
// one argument (the log shows them quoted after the command).
bool ExecuteAndWait(const QByteArray& CommandLine, const QStringList& Args, bool NoUI, int TimeoutSecs,
                    bool ShowProgress, bool SplitProgram, const TLogLine& Log, bool ShowCancel);

// A placeholder of a command and the text that replaces it.
struct TPlaceholder {
    QString Name; // "$LEFT"; matched in any letter case
    QString Value;
};
// The same with placeholders: the command is split into its program and
// arguments first, then every placeholder is replaced inside each of them,
// so that a value stays within its one argument whatever characters it
// holds (blanks, quotes, ";"); nothing is split after the replacement.
bool ExecuteAndWait(const QByteArray& CommandLine, const QList<TPlaceholder>& Placeholders, bool NoUI,
                    int TimeoutSecs, bool ShowProgress, bool SplitProgram, const TLogLine& Log,
                    bool ShowCancel);
// Text with every placeholder replaced in one pass (a replaced value is
// never searched again).
QString ReplacePlaceholders(const QString& Text, const QList<TPlaceholder>& Placeholders);

// Today's weekday number as the weekday prefix counts it: Monday = 1 to
// Sunday = 7.
int WeekdayNumber(TDateTime Now);

} // namespace KrExecAndWait
