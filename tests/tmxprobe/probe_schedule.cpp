// schedule: the allowed moment, the missed-launch test and the next run of a
// profile given by its fields, at a fixed moment.
// logs: append lines to the timer log or the deletions log, as a run would.
//
// Moments are "yyyy-MM-ddTHH:mm[:ss]" (local time), "HH:mm[:ss]" (a time of
// day) or a plain TDateTime number.
#include "tests/tmxprobe/Probe.h"

#include "base/KrutilsSettings.h"
#include "profile/SyncFileStuffRunContext.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/SyncProfileBaseClassTime.h"
#include "tests/support/ProfileFields.h"

#include <QDateTime>

#include <cstdio>

namespace {

using namespace SyncProfileBaseClass;

// Turns command-line text into profile fields, a fixed clock and log settings, then prints what
// the profile class decides about its schedule or has it write log lines. Moments are tried as a
// plain number first, then as a date with time, then as a time of day, which becomes a fraction of
// a day: "06:00" is 21600000 / 86400000 = 0.25. In both commands the settings key path and the log
// file setting have to be in place before the global logs are opened. The schedule results are
// printed as name=value lines for a script to pick out.
bool parseMoment(const QString& text, TDateTime& value) {
    bool ok = false;
    value = text.toDouble(&ok);
    if (ok) return true;
    for (const char* format : {"yyyy-MM-ddTHH:mm:ss", "yyyy-MM-ddTHH:mm"}) {
        const QDateTime d = QDateTime::fromString(text, QLatin1String(format));
        if (d.isValid()) {
            value = Krutils::EncodeDateTime(d.date(), d.time());
            return true;
        }
    }
    for (const char* format : {"HH:mm:ss", "HH:mm"}) {
        const QTime t = QTime::fromString(text, QLatin1String(format));
        if (t.isValid()) {
            value = t.msecsSinceStartOfDay() / 86400000.0;
            return true;
        }
    }
    return false;
}

QString momentText(TDateTime value) {
    // Zero stands for "no moment" in the output and is printed bare, so that it cannot be mistaken
    // for a calendar date.
    if (value == 0) return QStringLiteral("0");
    return Krutils::DateTimeFields(value).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QString flag(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

const char* ScheduleUsage =
    "schedule --now MOMENT [--at MOMENT] [--min MOMENT] [--accept-near] [--timer-log FILE] [FIELD=VALUE ...]";

int scheduleCmd(const QStringList& args) {
    TDateTime now = 0, at = 0, minTime = 0;
    bool haveNow = false, haveAt = false, acceptNear = false;
    tSyncProfileBase profile(QByteArray("Probe"));
    // Set before the arguments are read, so that field arguments are applied on top of it.
    profile.Scheduled = true;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // An option that needs a value but stands last fails this test, falls through to the field
        // branch and is reported there as an unknown argument.
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--now") && hasValue) {
            if (!parseMoment(args.at(++i), now)) return probe::fail("bad moment: " + args.at(i));
            haveNow = true;
        } else if (a == QLatin1String("--at") && hasValue) {
            if (!parseMoment(args.at(++i), at)) return probe::fail("bad moment: " + args.at(i));
            haveAt = true;
        } else if (a == QLatin1String("--min") && hasValue) {
            if (!parseMoment(args.at(++i), minTime)) return probe::fail("bad moment: " + args.at(i));
        } else if (a == QLatin1String("--accept-near")) {
            acceptNear = true;
        } else if (a == QLatin1String("--timer-log") && hasValue) {
            // The key path is needed before WriteSetting here; it is set again after the loop for
            // calls without --timer-log.
            Krutils::RegistryKeyPath = "Software\\Tallowmere";
            Krutils::WriteSetting("TimerLogFile", args.at(++i).toUtf8(), "Main");
        } else {
            // Splits at the first "=", so "A=b=c" is field A with the value "b=c". Text with no
            // name before the sign is rejected.
            const qsizetype eq = a.indexOf(QLatin1Char('='));
            const testsupport::ProfileField* f = eq > 0 ? testsupport::findProfileField(a.left(eq)) : nullptr;
            if (!f) return probe::fail(QStringLiteral("unknown argument: ") + a + "\n" + ScheduleUsage);
            QString value = a.mid(eq + 1);
            TDateTime moment = 0;
            // Moments are handed to the field setter as numbers, with 17 digits so that the double
            // survives the trip through text: "06:00" arrives as "0.25". Text that is no moment
            // goes through unchanged.
            if (parseMoment(value, moment)) value = QString::number(moment, 'g', 17);
            if (!f->set(profile, value)) return probe::fail("bad value: " + a);
        }
    }
    if (!haveNow) return probe::fail(ScheduleUsage);
    // Done after the loop, so --at and --now may come in either order.
    if (!haveAt) at = now;
    // The clock returns a captured copy of the moment, so time stands still and repeated calls
    // give the same answers.
    SetClock([now] { return now; });
    Krutils::RegistryKeyPath = "Software\\Tallowmere";
    OpenGlobalLogs();

    TDateTime next = 0;
    const bool allowed = profile.IsRunTimeAllowed(at, next);
    probe::out("allowed=" + flag(allowed));
    // The next allowed moment is printed just for a refused run, the case in which it tells
    // something.
    if (!allowed) probe::out("allowednext=" + momentText(next));
    probe::out("missed=" + flag(profile.LaunchWasMissed(at)));
    bool launchMissed = false;
    // NextRun is handed over to receive the result. Without --min the lower limit is 0. The
    // scheduled flag is printed after this call, so it shows the state the search left behind.
    profile.FindNextProfileTime(profile.NextRun, false, launchMissed, acceptNear, minTime);
    probe::out("next=" + momentText(profile.NextRun));
    probe::out("scheduled=" + flag(profile.Scheduled));
    probe::out("launchmissed=" + flag(launchMissed));
    return 0;
}

const char* LogsUsage = "logs timer|deletion [--log FILE] [--count N] [--thread-mode] TEXT";

int logsCmd(const QStringList& args) {
    if (args.size() < 2) return probe::fail(LogsUsage);
    const QString verb = args.at(0);
    if (verb != QLatin1String("timer") && verb != QLatin1String("deletion")) return probe::fail(LogsUsage);
    Krutils::RegistryKeyPath = "Software\\Tallowmere";
    int count = 1;
    QByteArray text;
    // Starts at 1 because argument 0 is the verb checked above.
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--log") && i + 1 < args.size()) {
            // Configures the log for this and every later process.
            Krutils::WriteSetting(verb == QLatin1String("timer") ? "TimerLogFile" : "DeletionsLogFile",
                                  args.at(++i).toUtf8(), "Main");
        } else if (a == QLatin1String("--count") && i + 1 < args.size()) {
            count = args.at(++i).toInt();
        } else if (a == QLatin1String("--thread-mode")) {
            ThreadMode = true;
        } else {
            // Each further plain argument replaces the one before, so a text of several words has
            // to be quoted.
            text = a.toUtf8();
        }
    }
    SetProgramVersion("0.1");
    // Opened after the loop, so that a log file named by --log in this same call is already
    // configured.
    OpenGlobalLogs();
    // The run log of the "deleting run" goes to stdout.
    SyncFileStuff::TRunContext context;
    context.RunLog = [](const QByteArray& line) {
        // Written as raw bytes and flushed line by line, so that a reader of the pipe sees a line
        // as soon as it is logged.
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    // Declared after the context it refers to: locals are destroyed in reverse order, so the scope
    // ends while the context still exists.
    SyncFileStuff::TRunContextScope scope(context);
    tSyncProfileBase profile(QByteArray("Probe"));
    for (int i = 0; i < count; ++i) {
        // Lines are numbered from 0 when more than one is asked for: "x" with --count 3 gives "x
        // 0", "x 1" and "x 2", while a single line stays as given.
        const QByteArray line = count > 1 ? text + ' ' + QByteArray::number(i) : text;
        if (verb == QLatin1String("timer"))
            AppendTimerLog(line);
        else
            profile.LogDeletion(line);
    }
    return 0;
}

} // namespace

TMX_PROBE("schedule",
          "--now MOMENT [--at MOMENT] [--min MOMENT] [--accept-near] [--timer-log FILE] [FIELD=VALUE ...]",
          scheduleCmd);
TMX_PROBE("logs", "timer|deletion [--log FILE] [--count N] [--thread-mode] TEXT", logsCmd);
