/*
 * Runs stored profiles in sequence and turns their outcomes into one exit code. RunAll expands
 * Main's run list, compares the names with StoredProfileNames and calls RunProfile for those it
 * finds, ReportNotStored for the others. RunProfile loads a tProfile, registers it with Main while
 * RunSeam::Execute works, then stores the result, flushes the settings, reports to the scheduler,
 * verifies and writes the summary. Main carries the shared state: the silent and unattended
 * switches, the position in the list and the running profile that a cancel reaches.
 */
#include "app/CommandLineRuns.h"

#include "app/RunSeam.h"
#include "app/SyncMultiCom.h"
#include "app/TerminalProgress.h"
#include "app/TmxMainFormCommon.h"
#include "app/TmxProfile.h"
#include "base/ErrMsgs.h"
#include "base/Exceptions.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "base/SysUtilsW.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "kit/Progress.h"
#include "platform/AppendFile.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/SyncProfileBaseClassTime.h"

#include <QSet>

namespace CommandLineRuns {

namespace {

// The entry begins with its own line break, and Text follows the time directly, so callers start
// it with a space.
void timerLog(const QByteArray& Text) {
    const TDateTime now = SyncProfileBaseClass::CurrentTime();
    SyncProfileBaseClass::AppendTimerLog("\r\n" + SyncProfileBaseClass::dateTimeText(now).toUtf8() + Text);
}

} // namespace

QString NotStoredText(const QString& Name) {
    return QStringLiteral("Das in der Kommandozeile angegebene Profil, \"") + Name +
           QStringLiteral(
               "\", ist nicht vorhanden.\r\n\r\nBitte beachten Sie, dass Profilnamen case-sensitive "
               "sind.\r\n\r\nUm einen Profilnamen mit Leerzeichen anzugeben, können Sie "
               "Anführungszeichen verwenden:\r\n/RUN=\"Mein Lieblingsprofil\"");
}

void ReportNotStored(const TFSyncMainCommon& Main, const QString& Name) {
    const QString text = NotStoredText(Name);
    if (!Main.SilentRuns) {
        Krutils::ShowWarningW(text);
        return;
    }
    // Nobody sees a box under "/S", and a script only sees exit code 51:
    // the reason goes where it can be read afterwards.
    QStringList lines = text.split(QStringLiteral("\r\n"));
    // Blank lines between paragraphs come out of split as empty strings. Without them "a\r\n\r\nb"
    // becomes "a b" in the error log and two messages on the terminal.
    lines.removeAll(QString());
    ErrMsgs::LogErrorLine(lines.join(QLatin1Char(' ')).toUtf8());
    if (TTerminalProgress* t = Main.Terminal()) {
        for (const QString& line : std::as_const(lines))
            t->Message(line);
    } else {
        platform::appendData(platform::StandardErrorFd, lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    }
}

namespace {

// Does nothing without an INI file or with read-only settings. A failed write shows a box unless
// the runs are unattended.
void flushSettings(const TFSyncMainCommon& Main) {
    if (!Krutils::SettingsIniFile || TmxMainFormCommon::SettingsReadOnly.load()) return;
    if (!SyncProfileBaseClass::FlushIniFile() && !Main.UnattendedRuns)
        Krutils::ShowWarning("Die Einstellungen konnten nicht in der INI-Datei gespeichert werden.");
}

} // namespace

QSet<QByteArray> StoredProfileNames() {
    QSet<QByteArray> names;
    tSyncMainFormBase::ForEachStoredProfile(
        [&](const QByteArray& Name, const QByteArray&) { names.insert(Name); }, false);
    return names;
}

bool RunProfile(TFSyncMainCommon& Main, const QString& Name, bool& Cancelled) {
    TRunMode mode;
    mode.Unattended = Main.UnattendedRuns;
    // A pipe worker counts as scheduled unless its runs are interactive.
    mode.Scheduled = Main.PipeWorker && !Main.InteractiveRuns;
    return RunProfile(Main, Name, Cancelled, mode);
}

bool RunProfile(TFSyncMainCommon& Main, const QString& Name, bool& Cancelled, const TRunMode& Mode) {
    Cancelled = false;
    TTerminalProgress* terminal = Main.Terminal();
    timerLog(" Running from command line: " + Name.toUtf8());

    tProfile profile(&Main, Name.toUtf8());
    if (!profile.LoadFromStorage()) {
        const QByteArray text = "Das Profil \"" + Name.toUtf8() + "\" kann nicht geladen werden.";
        ErrMsgs::LogErrorLine(text);
        // The last result must not go on telling of an earlier success.
        if (Krutils::IniWritable.load()) {
            Krutils::WriteSetting("rep_" + profile.ProfileKey(), text, "Reports");
            flushSettings(Main);
        }
        if (!Main.SilentRuns) Krutils::ShowWarningW(QString::fromUtf8(text));
        if (terminal) terminal->EndRun({Name + QStringLiteral(": nicht geladen")});
        return false;
    }

    if (terminal) terminal->BeginRun(Name);
    profile.StartTime = SyncProfileBaseClass::CurrentTime();
    // Main now points to an object on this function's stack. It must be set back to nullptr before
    // the function returns, which both the normal path and the handler for Exception do.
    Main.SetRunningProfile(&profile);
    // A quit signal that came before the run stops it at its first check.
    if (Progress::AbortAll.load()) Main.CancelRunningProfile();
    bool ok = false;
    try {
        ok = RunSeam::Execute(profile, Mode.Unattended, Mode.Scheduled, true);
    } catch (const Exception& e) {
        Main.SetRunningProfile(nullptr);
        profile.RunState = 2;
        // Filled in before NotifyAfterRun and the stored report, so both work with the reason of
        // the failure and not with an earlier result.
        profile.LastResult = e.message().toUtf8();
        profile.NotifyAfterRun();
        Krutils::WriteSetting("rep_" + profile.ProfileKey(), profile.LastResult, "Reports");
        if (!Main.SilentRuns) Krutils::ShowExceptionError(e, nullptr);
        ok = false;
    }
    Main.SetRunningProfile(nullptr);
    // A scheduled run leaves its result to the one who scheduled it: here.
    if (Mode.Scheduled && !SyncProfileBaseClass::WorkerProcess.load() && Krutils::IniWritable.load())
        Krutils::WriteSetting("rep_" + profile.ProfileKey(), profile.LastResult, "Reports");

    // This test has to come before SetPathOverrides clears the two paths further down; a run with
    // either override skips the flush here.
    if (SyncProfilePrep::LeftPathOverride().isEmpty() && SyncProfilePrep::RightPathOverride().isEmpty())
        flushSettings(Main);
    // A worker's run that ended before its last step (its account not
    // taken, say) never told the scheduler that it has finished, nor how.
    if (SyncProfileBaseClass::WorkerProcess.load() && !profile.CompletedStatusSent)
        SyncMultiCom::SendWorkerStatus(Name.toUtf8(), profile.LastResult, false, true);
    if (profile.VerifyResults && !(Mode.VerifyOnlyUnstopped && profile.UserCancelled))
        RunSeam::VerifyAfterRun(profile, Mode.Unattended);

    // Evaluated after the verification, so the state the profile has then decides. A run for which
    // Execute returned true can still be incomplete.
    const bool incomplete = !ok || profile.RunIncomplete();
    if (incomplete && !Main.SilentRuns && (!profile.LastMessage.isEmpty() || !profile.LastResult.isEmpty()) &&
        !profile.FailureAlreadyShown())
        Krutils::ShowWarning("Die folgende Meldung entstand bei der Ausführung des Profils:\r\n\r\n" +
                             profile.LastMessage + "\r\n" + profile.LastResult +
                             "\r\nSie können diese Meldung mit dem Kommandozeilenparameter /S vermeiden");
    // Copied out because the profile ends with this function.
    Cancelled = profile.UserCancelled;

    if (terminal) {
        QStringList summary;
        QString result = QString::fromUtf8(profile.LastResult);
        if (result.isEmpty())
            result = incomplete ? QStringLiteral("unvollständig") : QStringLiteral("fertig");
        summary << Name + QStringLiteral(": ") + result;
        const QString log = profile.RunLogPath();
        if (!log.isEmpty() && SysUtilsW::FileExistsW(log)) summary << QStringLiteral("Logbuch: ") + log;
        terminal->EndRun(summary);
    }
    // "/LEFT=" and "/RIGHT=" apply to the first run only.
    SyncProfilePrep::SetPathOverrides(QString(), QString());
    timerLog(" Completed running from command line: " + Name.toUtf8());
    return !incomplete;
}

int RunAll(TFSyncMainCommon& Main) {
    Main.ExpandRunList();
    if (Main.RunList.isEmpty()) {
        Main.RunListGiven = Main.AutoRun = Main.WorkerRun = false;
        if (!Main.SilentRuns) Krutils::ShowWarning("Profil nicht gefunden.");
        return FailedRunExitCode;
    }
    const QSet<QByteArray> stored = StoredProfileNames();
    // A missing first name stops everything, while a later one counts as one failed entry. With A,
    // X, B and no stored X, A runs, X is reported, and under "/S" B still runs; the exit code is
    // 51.
    if (!stored.contains(Main.RunList.first().toUtf8())) {
        // As the window does: a first name that is not stored runs nothing.
        Main.AutoRun = false;
        ReportNotStored(Main, Main.RunList.first());
        return FailedRunExitCode;
    }

    // Any failed run fails the process, not only the last one: a script that
    // runs several profiles must learn that one of them failed.
    bool anyFailed = false;
    // The index advances in the body, directly after a profile, so it already names the next entry
    // when the checks for quitting and continuing run.
    for (Main.RunListIndex = 0; Main.RunListIndex < Main.RunList.size();) {
        const QString name = Main.RunList.at(Main.RunListIndex);
        bool cancelled = false, ok = false;
        if (stored.contains(name.toUtf8())) {
            ok = RunProfile(Main, name, cancelled);
        } else {
            ReportNotStored(Main, name);
        }
        anyFailed = anyFailed || !ok;
        ++Main.RunListIndex;
        if (Main.RunListIndex >= Main.RunList.size()) break;
        // A quit signal ends the sequence; no further profile starts.
        if (Progress::AbortAll.load()) {
            anyFailed = true;
            break;
        }
        // A failure asks only when boxes are allowed; under "/S" the list simply goes on. A
        // cancelled run asks in either case. The last entry never gets here, since the loop has
        // ended before the question.
        if ((!ok || cancelled) && (!Main.SilentRuns || cancelled) &&
            !Krutils::AskQuestion("Mit den anderen Profilen fortfahren?", true, false, 30)) {
            anyFailed = true;
            break;
        }
    }
    return anyFailed ? FailedRunExitCode : 0;
}

} // namespace CommandLineRuns
