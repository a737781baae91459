/*
 * Runs an external command and, unless told otherwise, waits for it under a time limit with
 * progress, cancel and skip. The ExecuteAndWait overloads all end in run, which strips the
 * prefixes, separates program and parameters, fills in placeholders, starts the process and polls
 * it about every 100 ms. What ends the wait decides the result and the log text, and an optional
 * delay follows. LastExitCode belongs to the calling thread, while the hooks and the installed
 * progress object are shared by all threads.
 */
#include "base/KrExecAndWait.h"

#include "base/KrutilsDates.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Processes.h"

#include <QElapsedTimer>
#include <chrono>
#include <cmath>
#include <thread>

namespace KrExecAndWait {

std::atomic<TActivityStepHook> OnActivityStep{nullptr};
std::atomic<TNowHook> NowHook{nullptr};
thread_local std::uint32_t LastExitCode = 0;

namespace {

// Used whenever no progress object is installed, so run can call its progress without testing for
// null.
tWaitProgress headless;
std::atomic<tWaitProgress*> installed{nullptr};

const QByteArray CRLF = QByteArrayLiteral("\r\n");

TDateTime now() {
    // The hook is loaded once into a local, so the pointer tested is the one called even when
    // another thread changes NowHook in between.
    if (TNowHook hook = NowHook.load()) return hook();
    return Krutils::NowLocalDateTime();
}

void reportActivity(unsigned polls) {
    // Polls are about 100 ms apart, so the hook is called roughly once a second.
    if (polls % 10 != 0) return;
    if (TActivityStepHook hook = OnActivityStep.load()) hook(QString::fromUtf8(WaitCaption));
}

void writeLog(const TLogLine& log, const QByteArray& text) {
    if (log) log(text);
}

// Three characters read as a decimal number of seconds; 0 when they are not
// one (leading blanks and a sign are allowed, as the number conversion of
// the original allowed them).
int delaySeconds(const QByteArray& digits) {
    QByteArray d = digits;
    while (d.startsWith(' '))
        d.remove(0, 1);
    // Blanks are allowed only in front: "  5" gives 5 seconds, "5  " gives 0.
    if (d.isEmpty() || d.endsWith(' ')) return 0;
    bool ok = false;
    const int n = d.toInt(&ok, 10);
    return ok ? n : 0;
}

struct Prefixes {
    bool noTimeout = false;
    bool noWait = false;
    int delay = 0;
};

// Removes the prefixes; false when the weekday list excludes today.
bool takePrefixes(QByteArray& cmd, Prefixes& p) {
    bool removed = true;
    // Prefixes may come in any order, so a pass that removed something is followed by another.
    // "*010*!cmd" loses its delay in the first pass and its "!" in the second. Each removal
    // shortens the text, so the loop ends.
    while (removed) {
        removed = false;
        if (cmd.startsWith('!')) {
            cmd.remove(0, 1);
            p.noTimeout = true;
            removed = true;
        }
        if (cmd.startsWith('#')) {
            cmd.remove(0, 1);
            p.noWait = true;
            removed = true;
        }
        // This prefix is dropped without setting anything.
        if (cmd.startsWith('&')) {
            cmd.remove(0, 1);
            removed = true;
        }
        if (cmd.startsWith('[')) {
            const qsizetype close = cmd.indexOf(']');
            // Without a closing bracket the "[" stays and becomes part of the command.
            if (close >= 1) {
                const int today = WeekdayNumber(now());
                bool match = false;
                for (qsizetype i = 1; i < close; ++i) {
                    const char c = cmd.at(i);
                    // Other characters count 0, which is no weekday number, so "[1,3,5]" works
                    // like "[135]". An empty list matches no day.
                    const int digit = (c >= '0' && c <= '9') ? c - '0' : 0;
                    if (digit == today) match = true;
                }
                cmd.remove(0, close + 1);
                removed = true;
                if (!match) return false;
            }
        }
        if (cmd.size() >= 5 && cmd.at(0) == '*' && cmd.at(4) == '*') {
            const int seconds = delaySeconds(cmd.mid(1, 3));
            // A count below 1 leaves the text in the command. When several delays are given, the
            // last one read counts.
            if (seconds >= 1) {
                p.delay = seconds;
                cmd.remove(0, 5);
                removed = true;
            }
        }
    }
    return true;
}

// Lets splitProgram stop at a name that was not found as a file: "setup.exe /s" ends the program
// after the first word.
bool hasProgramSuffix(const QString& name) {
    if (name.size() < 4) return false;
    const QString ext = name.right(4).toUpper();
    return ext == QLatin1String(".EXE") || ext == QLatin1String(".COM") || ext == QLatin1String(".BAT") ||
           ext == QLatin1String(".CMD");
}

QString expanded(const QString& s) {
    QString e = s;
    Krutils::ExpandEnvVars(e);
    return e;
}

// A program path in double quotes at the start is taken whole. Otherwise
// the program is the words joined by single blanks until they name an
// existing executable file (or end in a program suffix, or no words are
// left). The rest of the text is the parameter text.
void splitProgram(const QString& command, QString& program, QString& parameters) {
    const QString text = command.trimmed();
    program.clear();
    parameters.clear();
    if (text.startsWith(QLatin1Char('"'))) {
        const qsizetype close = text.indexOf(QLatin1Char('"'), 1);
        // The closing quote must end the text or be followed by a blank, and something must stand
        // between the quotes. Otherwise the text goes through the word search below, quotes
        // included.
        if (close > 1 && (close + 1 == text.size() || text.at(close + 1) == QLatin1Char(' '))) {
            program = text.mid(1, close - 1);
            parameters = text.mid(close + 1).trimmed();
            return;
        }
    }
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (pos < n) {
        while (pos < n && text.at(pos) == QLatin1Char(' '))
            ++pos;
        if (pos >= n) break;
        qsizetype end = pos;
        while (end < n && text.at(end) != QLatin1Char(' '))
            ++end;
        if (!program.isEmpty()) program += QLatin1Char(' ');
        program += text.mid(pos, end - pos);
        pos = end;
        // With an existing "/opt/my tool", the text "/opt/my tool -x" is tried as "/opt/my", then
        // as "/opt/my tool", and leaves "-x" as parameters. If nothing matches, the whole text
        // becomes the program. Variables are expanded for the test only; run expands the program
        // itself later.
        if (platform::programFileExists(expanded(program)) || hasProgramSuffix(program)) break;
    }
    parameters = text.mid(pos).trimmed();
}

// Used only for the text shown in logs and warnings; the process gets its arguments as a list.
QByteArray quotedArgs(const QStringList& args) {
    QByteArray out;
    for (const QString& a : args)
        out += " \"" + platform::encodeFileName(a) + '"';
    return out;
}

// Closes the progress operation also when an exception leaves the loop.
struct ProgressScope {
    // Stays null when no progress is shown, and the destructor then stops nothing.
    tWaitProgress* progress = nullptr;
    ProgressScope(tWaitProgress& p, bool show, int max, bool cancel, const char* caption) {
        if (!show) return;
        progress = &p;
        p.StartCount(max, cancel, true, QString::fromUtf8(caption));
    }
    ~ProgressScope() {
        if (progress) progress->StopProgress();
    }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;
};

// Gives the process up (never ends it) unless it was reaped.
struct ProcessScope {
    pid_t pid = 0;
    // Must be set once processEnded has reported the end, so that the process is not released as
    // well.
    bool reaped = false;
    ~ProcessScope() {
        if (pid > 0 && !reaped) platform::releaseProcess(pid);
    }
};

// Starts the document or program of a "#" command without waiting.
bool startUnwaited(const QString& program, const QStringList& args) {
    // A document (or folder): its desktop application opens it.
    if (platform::isDocumentPath(program)) return platform::openDocument(program);
    // A pid of 0 means the start failed. Otherwise the process is released at once, because nobody
    // will ask for its exit code.
    const pid_t pid = platform::spawnProcess(program, args);
    if (pid == 0) return false;
    platform::releaseProcess(pid);
    return true;
}

bool run(const QByteArray& CommandLine, const QStringList& Args, const QList<TPlaceholder>& Placeholders,
         bool NoUI, int TimeoutSecs, bool ShowProgress, bool SplitProgram, const TLogLine& Log,
         bool ShowCancel);

} // namespace

// Only the pointer is stored, and a run keeps the object it found at its start, so the object must
// outlive every run that uses it. Null brings back the headless one.
void SetWaitProgress(tWaitProgress* Progress) {
    installed.store(Progress);
}

tWaitProgress& WaitProgress() {
    tWaitProgress* p = installed.load();
    return p ? *p : headless;
}

// Gives 1 to 7. Day 0 gives 6 and day 2 gives 1. The remainder of a negative number is negative in
// C++, hence the correction: day -6 gives -1, then 6, and returns 7.
int WeekdayNumber(TDateTime Now) {
    const long long days = (long long)std::floor(Now);
    long long r = (days + 5) % 7;
    if (r < 0) r += 7;
    return int(r) + 1;
}

bool ExecuteAndWait(const QByteArray& CommandLine, bool NoUI, int TimeoutSecs, bool ShowProgress,
                    bool SplitProgram, const TLogLine& Log, bool ShowCancel) {
    return ExecuteAndWait(CommandLine, QStringList(), NoUI, TimeoutSecs, ShowProgress, SplitProgram, Log,
                          ShowCancel);
}

// Goes through Text once from left to right. Inserted values are not searched again, so a value
// that contains a placeholder name stays as it is.
QString ReplacePlaceholders(const QString& Text, const QList<TPlaceholder>& Placeholders) {
    if (Placeholders.isEmpty()) return Text;
    QString out;
    out.reserve(Text.size());
    qsizetype i = 0;
    while (i < Text.size()) {
        bool replaced = false;
        for (const TPlaceholder& p : Placeholders) {
            // The first match in list order wins, so a name that begins another name must come
            // after the longer one. An empty name would match without moving i forward and the
            // loop would not end.
            if (!p.Name.isEmpty() && QStringView(Text).mid(i).startsWith(p.Name, Qt::CaseInsensitive)) {
                out += p.Value;
                i += p.Name.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += Text.at(i++);
    }
    return out;
}

bool ExecuteAndWait(const QByteArray& CommandLine, const QStringList& Args, bool NoUI, int TimeoutSecs,
                    bool ShowProgress, bool SplitProgram, const TLogLine& Log, bool ShowCancel) {
    return run(CommandLine, Args, {}, NoUI, TimeoutSecs, ShowProgress, SplitProgram, Log, ShowCancel);
}

bool ExecuteAndWait(const QByteArray& CommandLine, const QList<TPlaceholder>& Placeholders, bool NoUI,
                    int TimeoutSecs, bool ShowProgress, bool SplitProgram, const TLogLine& Log,
                    bool ShowCancel) {
    return run(CommandLine, QStringList(), Placeholders, NoUI, TimeoutSecs, ShowProgress, SplitProgram, Log,
               ShowCancel);
}

namespace {

// True when the process ended with code 0, when the user skipped the wait, or when an unwaited
// start succeeded. An excluded weekday, an empty command, a failed start, a cancel, a timeout and
// any other exit code give false.
bool run(const QByteArray& CommandLine, const QStringList& Args, const QList<TPlaceholder>& Placeholders,
         bool NoUI, int TimeoutSecs, bool ShowProgress, bool SplitProgram, const TLogLine& Log,
         bool ShowCancel) {
    LastExitCode = 0;
    QByteArray cmd = CommandLine;
    Prefixes pre;
    if (!takePrefixes(cmd, pre)) return false;
    if (cmd.trimmed().isEmpty()) return false;
    const QString command = platform::decodeFileName(cmd);
    // The command as logs and warnings show it: prefixes removed, placeholders filled in,
    // environment variables left unexpanded.
    const QByteArray shown =
        (Placeholders.isEmpty() ? cmd
                                : platform::encodeFileName(ReplacePlaceholders(command, Placeholders))) +
        quotedArgs(Args);

    QString program, parameters;
    if (SplitProgram)
        splitProgram(command, program, parameters);
    else
        program = command;
    program = expanded(ReplacePlaceholders(program, Placeholders));
    // The text is split before the placeholders are filled in, so a value such as "my file.txt"
    // stays inside one argument despite its blank.
    QStringList args = platform::splitCommandLine(parameters);
    for (QString& a : args)
        a = ReplacePlaceholders(a, Placeholders);
    // The caller's Args come last and are passed on as they are, neither split nor searched for
    // placeholders.
    args += Args;

    tWaitProgress& progress = WaitProgress();
    bool result = true;
    unsigned polls = 0;

    // LastExitCode stays 0 on this path, and a delay prefix still takes effect below.
    if (pre.noWait) {
        if (!startUnwaited(program, args)) {
            writeLog(Log, "Fehler beim Ausführen von " + shown + CRLF +
                              Krutils::GetLastErrorText(QByteArray(), QByteArray(), false, 0) + CRLF);
            return false;
        }
    } else {
        ProcessScope proc;
        proc.pid = platform::spawnProcess(program, args);
        if (proc.pid == 0) {
            writeLog(Log, "Fehler beim Ausführen von " + shown + CRLF +
                              Krutils::GetLastErrorText(QByteArray(), QByteArray(), false, 0) + CRLF);
            return false;
        }
        // One step for each poll of about 100 ms: a limit of 5 seconds gives 50 steps.
        ProgressScope scope(progress, ShowProgress, TimeoutSecs * 10, ShowCancel, WaitCaption);
        std::uint32_t code = StillActive;
        bool ended = false, cancelled = false, skipped = false;
        QElapsedTimer started;
        started.start();
        // Callbacks that run on this thread during the wait see the process as still active.
        LastExitCode = StillActive;
        for (;;) {
            // When the wait at the bottom of the loop has already seen the end, ended keeps the
            // process from being queried again and code keeps its value. The end is tested before
            // cancel and timeout, so a finished process counts as finished.
            if (ended || platform::processEnded(proc.pid, code, 0)) {
                ended = true;
                break;
            }
            if (ShowProgress) progress.StepProgress();
            progress.Pump();
            reportActivity(++polls);
            if (ShowProgress && progress.Cancelled()) {
                result = false;
                cancelled = true;
                break;
            }
            // With a limit of 0 or less and no "!" prefix, the wait is given up in the first
            // round, after a single look at the process.
            if (!pre.noTimeout && (TimeoutSecs <= 0 || started.elapsed() > qint64(TimeoutSecs) * 1000)) {
                result = false;
                break;
            }
            if (ShowProgress && progress.Skipped()) {
                skipped = true;
                break;
            }
            // Sleeps the poll interval, waking at once when the process ends.
            if (platform::processEnded(proc.pid, code, 100)) ended = true;
        }
        // After a cancel, skip or timeout the process runs on, and ProcessScope only releases it.
        proc.reaped = ended;
        LastExitCode = ended ? code : StillActive;
        // A skip keeps result true, while a cancel has already set it to false.
        if (cancelled || skipped) {
            writeLog(Log, CRLF + "Ausgeführt: " + shown + CRLF);
        } else if (ended) {
            result = code == 0;
            if (code == 0) {
                writeLog(Log, CRLF + "Erfolgreich ausgeführt: " + shown + CRLF);
            } else {
                const QByteArray number = QByteArray::number(code);
                writeLog(Log, CRLF + "Ausgeführt " + shown + ", Exit Code=" + number + CRLF);
                if (!NoUI) Krutils::ShowWarning("Exit code of external command: " + number);
            }
        } else {
            result = false;
            writeLog(Log, CRLF + "Ausgeführt " + shown + CRLF +
                              "Das ausgeführte Prozess läuft noch, die Wartezeit wurde überschritten." +
                              CRLF);
            // NoUI suppresses the warning only; the log line is written either way.
            if (!NoUI)
                Krutils::ShowWarning("The external command is taking longer than expected: \r\n\r\n" + shown);
        }
    }

    // The delay also follows a cancelled, timed-out or failed command, but not one that could not
    // be started. Ending it early does not change result.
    if (pre.delay >= 1) {
        // Cancel is offered here whatever ShowCancel says. A delay of 30 seconds gives 300 steps.
        ProgressScope scope(progress, ShowProgress, pre.delay * 10, true, DelayCaption);
        // A skip that ended the wait above must not end the delay too.
        if (ShowProgress) progress.ClearSkipped();
        QElapsedTimer started;
        started.start();
        for (;;) {
            if (ShowProgress) progress.StepProgress();
            progress.Pump();
            if (ShowProgress && progress.Cancelled()) break;
            if (started.elapsed() > qint64(pre.delay) * 1000) break;
            reportActivity(++polls);
            if (ShowProgress && progress.Skipped()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    return result;
}

} // namespace

} // namespace KrExecAndWait
