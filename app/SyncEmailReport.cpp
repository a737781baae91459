// The report e-mail after a profile run: whether it goes out, what it says,
// and what the run log keeps of it.
#include "app/SyncEmailReport.h"

#include "app/ProfileGrid.h"
#include "app/HostPolicy.h"
#include "app/RunWindows.h"
#include "app/SyncEmail.h"
#include "app/SyncMainFormBase.h"
#include "app/SyncScheduler.h"
#include "app/TmxMainFormCommon.h"
#include "app/TmxProfile.h"
#include "base/ErrMsgs.h"
#include "base/KrutilsFiles.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "base/SysUtilsW.h"
#include "engine/prepare/RunLogFile.h"
#include "engine/run/SyncResults.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/SyncProfileBaseClassTime.h"

#include <QRegularExpression>

#include <algorithm>
#include <exception>

namespace SyncEmail {

// ---- The run log, reopened ----

TReportRunLog::TReportRunLog(const tProfile& Profile)
    : path_(Profile.RunLogPath().trimmed()), timeStamps_(Profile.RunLogTimeStamps) {}

// Lets SendReportEmail return early without closing the log itself.
TReportRunLog::~TReportRunLog() {
    Close();
}

bool TReportRunLog::Exists() const {
    return !path_.isEmpty() && SysUtilsW::FileExistsW(path_);
}

bool TReportRunLog::Open() {
    // Calling Open again on an open log keeps the current file object, so callers need not track
    // the state.
    if (IsOpen()) return true;
    if (path_.isEmpty()) return false;
    // The trailing slash is cut from the folder, but a lone "/" stays: "/var/log/" becomes
    // "/var/log", while the root keeps its one character.
    QString dir = SysUtilsW::ExtractFilePathW(path_);
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/'))) dir.chop(1);
    file_ = SyncProfilePrep::TRunLogFile::Open(dir, SysUtilsW::ExtractFileNameW(path_));
    // The reopened log gets the profile's own time stamp setting, so appended lines look like
    // those of the run.
    if (file_) file_->TimeStamps = timeStamps_;
    return file_ != nullptr;
}

// May be called repeatedly or on a log that was not opened. Dropping the object makes the next
// Open start afresh.
void TReportRunLog::Close() {
    if (file_) file_->Close();
    file_.reset();
}

bool TReportRunLog::IsOpen() const {
    return file_ && file_->IsOpen();
}

// Does nothing while the log is closed. SendReportEmail relies on this where a reopening may have
// failed.
void TReportRunLog::Line(const QByteArray& Text) {
    if (IsOpen()) file_->WriteLine(Text);
}

void TReportRunLog::Text(const QByteArray& Text) {
    if (IsOpen()) file_->Write(Text);
}

// ---- The scheduler's state ----

QString ScheduledProfilesText(const TdmScheduler* Scheduler, bool& Important) {
    // A missing scheduler and an inactive one are reported alike. This is the one branch that sets
    // Important; the others leave the caller's value alone.
    if (!Scheduler || !Scheduler->SchedulerActive) {
        Important = true;
        return QStringLiteral("Der Timer ist AUS.\r\n");
    }
    const TProfileGrid* grid = Scheduler->Grid;
    // Row 0 is the heading, so fewer than two rows means no scheduled profile and the text is
    // empty.
    if (!grid || grid->RowCount() < 2) return {};
    // The first profile's date cell sets the column width. Character 1 separates its parts and
    // becomes " um ": ten characters, the separator and five more give 10 + 4 + 5 = 19, so
    // "Termin" is padded with 13 blanks. Rows with a longer or shorter cell are not aligned to it.
    const QString first = QString::fromUtf8(grid->Cell(0, 1)).replace(QChar(1), QStringLiteral(" um "));
    QString text = QStringLiteral("Diese Profile werden zur Zeit per Timer gesteuert:\r\n");
    const qsizetype width = std::min<qsizetype>(first.size(), 255);
    text += QStringLiteral("Termin").leftJustified(width, QLatin1Char(' '), true) +
            QStringLiteral("  Profilname\r\n");
    for (int row = 1; row < grid->RowCount(); ++row)
        text += QString::fromUtf8(grid->Cell(0, row)).replace(QChar(1), QStringLiteral(" um ")) +
                QStringLiteral("  ") + QString::fromUtf8(grid->Cell(1, row)) + QStringLiteral("\r\n");
    return text;
}

QString ScheduledProfilesText(bool& Important) {
    // Without a scheduler at hand the timer counts as off.
    return ScheduledProfilesText(nullptr, Important);
}

} // namespace SyncEmail

namespace {

using SyncEmail::TReportRunLog;

// Compared with the profile's LastResult, so it must match the engine's text exactly. A match
// affects the importance, the decision to send, the log attachment and the reporting of a failed
// send.
const QString NothingToDo = QStringLiteral("Es gab nichts zu tun.");

QString mailerName() {
    return QStringLiteral("Tallowmere v") + QLatin1String(TmxMainFormCommon::ProgramVersionText);
}

// The system's date and time format: short date, long time.
QString dateTimeText(TDateTime When) {
    return SyncProfileBaseClass::shortDateText(When) + QLatin1Char(' ') + SyncProfileBaseClass::longTimeText(When);
}

QByteArray timeNow() {
    return SyncProfileBaseClass::longTimeText(SyncProfileBaseClass::nowLocal()).toUtf8();
}

// A real date: later than day 30000 of the date scale (1982).
bool realDate(TDateTime When) {
    return When > 30000.0;
}

// The whole text of a list: every line with its line end.
QString listText(const QStringList& Lines) {
    QString text;
    for (const QString& line : Lines) text += line + QStringLiteral("\r\n");
    return text;
}

// A list of at most 100 lines as one item, a longer one as its first 100
// lines.
void addListItems(QStringList& Body, const QStringList& Lines) {
    // Exactly 100 lines still go out as one item. With 101, the first 100 become separate items
    // and the last one is dropped without a note.
    if (Lines.size() <= 100) {
        Body.append(listText(Lines));
        return;
    }
    for (qsizetype i = 0; i < 100; ++i) Body.append(Lines.at(i));
}

// The detailed results text with the ZIP package lines.
QString detailedResults(tProfile& P) {
    // A profile without a results object gives an empty summary; the ZIP lines below can still
    // follow.
    QString text = P.Results ? QString::fromUtf8(P.Results->GetSummaryText()) : QString();
    if (!P.UseZipPackages) return text;
    // The transfer failure is tested first because its message also covers a creation failure. The
    // branch after it is reached when creation alone failed.
    if (P.ZipTransferFailed)
        text += (P.ZipCreationFailed ? QStringLiteral("Fehler beim Erstellen der ZIP-Pakete im Ordner TEMP und beim "
                                                      "Kopieren zum Zielrechner. Vorgang vermutlich unvollständig!")
                                     : QStringLiteral("Fehler beim Kopieren der ZIP-Pakete zum Zielrechner. Vorgang "
                                                      "unvollständig!")) +
                QStringLiteral("\r\n");
    else if (P.ZipCreationFailed)
        text += QStringLiteral(
            "Fehler beim Erstellen der ZIP-Pakete im Ordner TEMP. Vorgang vermutlich unvollständig!\r\n");
    if (P.ZipPackagesTransferred >= 1)
        text += QStringLiteral("Number of ZIP packages copied to destination: %1\r\n").arg(P.ZipPackagesTransferred);
    if (P.ZipViaRemoteService && P.ZipPackagesTransferred >= 1) {
        // Packages are counted as pending only if the remote service unpacks them and at least one
        // was transferred; otherwise nothing is said about unzipping.
        const std::int32_t pending = P.CountPendingPackages();
        if (pending == 0)
            text += QStringLiteral("Unzipping on destination machine has completed.");
        else if (pending == 1)
            text += QStringLiteral("At this time, one package hasn't been unzipped yet on the destination machine.");
        else
            text += QStringLiteral("At this time, %1 packages haven't been unzipped yet on the destination machine.")
                        .arg(pending);
    }
    return text;
}

// The run will be started again after this report (a further pass after a
// failed one): the conditions under which the engine waits and retries.
bool willRestart(tProfile& P) {
    // A run that is complete, or that was cancelled or interrupted, is not repeated, whatever the
    // retry settings say.
    if (!P.IncompleteBeyondAccess() || P.PreviewCancelled || P.UserCancelled || P.BuildingInterrupted)
        return false;
    // Without RetryUntilSuccess there is one further pass: pass 1 may be followed by another, pass
    // 2 is not.
    if (!P.RetryRunningProfile || !(P.RetryUntilSuccess || P.PassNumber == 1)) return false;
    // A scheduled run that retries until success is not announced as restarting unless it runs in
    // a worker process.
    return !(P.RetryUntilSuccess && P.IsScheduledRun() && !SyncProfileBaseClass::WorkerProcess.load());
}

} // namespace

// Works in four stages: find recipients and reopen the run log, decide whether a mail is due,
// compose it, then send it and log the outcome. Early returns end the first two stages. The log is
// closed and reopened several times, since it may be attached to the mail; logUsable remembers
// whether writing to it still makes sense. In thread mode EmailLock is taken before composing,
// because the sender object is shared. After an attempt a failure goes to the run log, or to the
// error log if there is none.
void TFSyncEmail::SendReportEmail(tProfile& Profile, SyncEmail::TProgressBarRef* Bar) {
    tProfile& P = Profile;
    if (P.NoEmail) return;
    const bool threadMode = SyncProfileBaseClass::ThreadMode.load();
    const bool worker = SyncProfileBaseClass::WorkerProcess.load();
    const TFSyncMainCommon* mainForm = P.OwnerMainForm();
    // Without a main form the options are 2, which sets bit 1 alone. Bits 3 to 7, tested below,
    // are then clear: no log attachment, no mail when nothing was done, and no general restriction
    // to errors.
    const std::int32_t options = mainForm ? mainForm->EmailOptions : 2;
    const auto bit = [options](int N) { return (options & (1 << N)) != 0; };
    const QString result = QString::fromUtf8(P.LastResult);
    const bool timerStarted = P.IsScheduledRun();

    // Recipients: the profile's own, else the settings'.
    QStringList recipients;
    // The profile's own list replaces the settings' list; they are not merged. A list of ","
    // counts as given, so it yields two blank entries and no fallback.
    const QString own = QString::fromUtf8(P.EmailRecipients).trimmed();
    if (!own.isEmpty())
        recipients = own.split(QLatin1Char(','));
    else if (!Recipients.trimmed().isEmpty())
        recipients = Recipients.trimmed().split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));

    TReportRunLog log(P);
    // A log that does not exist yet is not started for the mail; later messages then go to the
    // error log where there is a branch for it.
    bool logUsable = log.Exists();
    // The service program never shows a box, whatever the run says.
    const bool quiet = P.RunUnattended || P.InServiceProgram();
    if (logUsable) {
        logUsable = log.Open();
        if (logUsable) {
            log.Line(QByteArray());
            log.Line("Die Benachrichtigungs-Email wird vorbereitet.");
        }
    }

    bool anyRecipient = false;
    // Splitting can leave blank entries, so a list that is not empty may still hold no address.
    for (const QString& r : recipients) anyRecipient = anyRecipient || !r.trimmed().isEmpty();
    if (!anyRecipient) {
        const QByteArray text = "Keine Empfänger für die Email angegeben.";
        // A box would block an unattended run or the service program, so there the log entry has
        // to do.
        if (!quiet) Krutils::ShowWarning(text);
        if (logUsable) {
            log.Line("** FEHLER ** : " + text);
            log.Close();
        } else {
            ErrMsgs::LogErrorLine(P.ProfileName.toUtf8() + ": " + text);
        }
        return;
    }

    bool important = false;
    // "Nothing to do" outweighs an incomplete run here, but the two tests below can still make the
    // mail important.
    if (result != NothingToDo) important = P.IsIncomplete() || P.WithoutDeletions;
    // The timer started this run, yet the profile is no longer scheduled. Worker processes are
    // exempt, as they are for the matching warning in the body.
    if (timerStarted && !P.Scheduled && !worker) important = true;
    if (!P.InaccessiblePaths.isEmpty()) important = true;

    // This choice wins even over an important result. No reason is logged, and the destructor
    // closes the log.
    if (P.NoDriveMissingEmail && result.contains(QStringLiteral("Datenträger konnte nicht gefunden werden: "))) return;

    const auto skip = [&](const QByteArray& Line) {
        if (logUsable) log.Line(Line);
        log.Close();
    };
    bool sendAnyway = false;
    // An important run skips this test. With bit 4 set, the mail for an idle run is sent and also
    // bypasses the errors-only filter below.
    if (!important && (result == NothingToDo || result == QLatin1String("0 kopiert"))) {
        if (!bit(4)) return skip("Kein Emailversand, da das Profil nichts zu tun hatte.");
        sendAnyway = true;
    }
    // Under errors-only, replaced files (bit 6) or conflicts (bit 7) still let a mail through.
    // Both need a results object; without one they count as absent.
    if (!sendAnyway && (bit(5) || P.EmailOnlyOnError) && !important) {
        const tSyncResults* r = P.Results.get();
        const bool replaced = bit(6) && r && r->FilesReplacedLeft + r->FilesReplacedRight != 0;
        const bool conflict = bit(7) && r && r->Conflicts != 0;
        if (!replaced && !conflict) return skip("Kein Emailversand, da kein Fehler aufgetreten ist.");
    }

    // Run threads of a "/T" worker share the one sender: one after the
    // other, and the log says how long each waited.
    std::unique_lock<std::mutex> turn(SyncEmail::EmailLock, std::defer_lock);
    if (threadMode) {
        if (logUsable) {
            log.Line("Waiting to send email at " + timeNow());
            // The log is closed before waiting, so the file is not held open while other threads
            // send. It is reopened once the lock is held.
            log.Close();
        }
        turn.lock();
        if (logUsable) {
            logUsable = log.Open();
            log.Line("Now sending email at " + timeNow());
        }
    }

    // ---- Composing ----
    CurrentProgressBar = threadMode ? nullptr : Bar;
    SyncEmail::TMailMessage m;
    for (const QString& r : recipients)
        if (!r.trimmed().isEmpty()) m.Recipients.append(r.trimmed());
    m.SenderAddress = SenderEmail;
    m.SenderName = SenderName;

    QString subject = P.ProfileName + QStringLiteral(": ") + result;
    if (!P.InaccessiblePaths.isEmpty()) subject += QStringLiteral(" * PFADE NICHT VERFÜGBAR");
    // LastResult may run over several lines, and the subject keeps what stands before the first
    // CR. The notes on the pass and the restart are added after the cut, so they are not lost with
    // it.
    const qsizetype cr = subject.indexOf(QLatin1Char('\r'));
    if (cr >= 0) subject.truncate(cr);

    QStringList& body = m.BodyItems;
    const QString crlf = QStringLiteral("\r\n");
    // Each item gets its own CR LF when the body is written, so a CR LF inside an item's end or
    // start shows as a blank line.
    body << mailerName() + QStringLiteral(" Bericht") + crlf;
    body << QStringLiteral("Profil     : ") + P.ProfileName;
    const std::int32_t pass = P.PassNumber;
    if (pass <= 1) {
        // An unset start time would print as a meaningless date, so the line is left out.
        if (realDate(P.StartTime)) body << QStringLiteral("Anfangszeit: ") + dateTimeText(P.StartTime);
    } else {
        // From the second pass on, this line shows the start of the pass; the original start
        // follows after the end time.
        body << QStringLiteral("Anfangszeit: ") + dateTimeText(P.PassStartTime) +
                    QStringLiteral(" (Durchlauf Nr. %1)").arg(pass);
        subject += pass == 2 ? QStringLiteral(" (Zweiter Durchlauf)") : QStringLiteral(" (Durchlauf Nr. %1)").arg(pass);
    }
    if (willRestart(P)) subject += QStringLiteral(" - wird erneut gestartet");
    // If no end later than the start is recorded, the current time stands in for it.
    body << QStringLiteral("Endzeit    : ") +
                dateTimeText(P.EndTime > P.StartTime ? P.EndTime : SyncProfileBaseClass::nowLocal());
    if (pass >= 2 && realDate(P.StartTime)) body << QStringLiteral("Urspr.Start: ") + dateTimeText(P.StartTime);
    body << crlf + QStringLiteral("Zusammenfassung: ") + result;
    if (P.HasIncompleteReason()) {
        body << QString::fromUtf8(P.LastMessage) << QString::fromUtf8(P.StepText);
    } else if (result == QLatin1String("Nicht gestartet")) {
        body << QString::fromUtf8(P.StepText);
    }
    if (P.NetworkHintShown) {
        // The note names the page of the setting "NetworkErrorInfoURL"; the
        // lines that point there come only when one is set.
        QByteArray address;
        Krutils::ReadSetting("NetworkErrorInfoURL", "Main", address);
        address = address.trimmed();
        const QString stars(72, QLatin1Char('*'));
        QString note = crlf + stars + crlf + QStringLiteral("Es ist ein Netzwerkfehler aufgetreten.") + crlf;
        if (!address.isEmpty())
            note += QStringLiteral("Bitte besuchen Sie folgende Seite von Microsoft zu diesem Thema:") + crlf +
                    QString::fromUtf8(address) + crlf;
        body << note + stars + crlf;
    }
    if (timerStarted && !P.Scheduled && !worker)
        body << crlf + QStringLiteral("WARNUNG: Dieses Profil ist nicht mehr im Timer!") + crlf +
                    QStringLiteral("         Das kann verschiedene Ursachen haben. Bitte über-") + crlf +
                    QStringLiteral("         prüfen Sie die Termineinstellungen des Profils.") + crlf;
    if (P.StoppedForLackOfSpace) {
        body << QStringLiteral("Es konnten nicht alle Dateien in einem Durchgang auf das Medium kopiert werden.") + crlf;
        // Too late to affect whether the mail goes out, since that was decided above; it raises
        // the priority.
        important = true;
    }
    const std::int64_t found = P.FileList.size();
    if (found > 100000 && P.CacheRightFileList)
        body << crlf +
                    QStringLiteral("HINWEIS: die Einstellung \"Rechte Dateiliste nur einmal einlesen (Backupmedium)\" auf") +
                    crlf +
                    QStringLiteral("    dem Registerblatt Termin/komplex verbraucht viel Speicher, um die Dateiliste "
                                   "zwischen-") +
                    crlf +
                    QStringLiteral("    zuspeichern. Möglicherweise sollten Sie diese Einstellung ausschalten, da dieses") +
                    crlf + QStringLiteral("    Profil sehr viele Dateien verarbeitet.") + crlf;
    if (!P.InaccessiblePaths.isEmpty()) {
        body << QStringLiteral("Zugriff auf diese Pfade war nicht möglich:");
        body << P.InaccessiblePaths;
        body << QString();
    }
    if (P.WithoutDeletions)
        body << crlf + QString::fromUtf8(HostPolicy::SpecialSafetyCancelText);
    body << crlf + QStringLiteral("Detaillierte Ergebnisse") + crlf + QString(23, QLatin1Char('-')) + crlf +
                detailedResults(P);
    // The results window is consulted outside thread mode only. Its placeholder "last error msg"
    // is not a message and is left out.
    if (!threadMode && RunWindows::Host) {
        if (TResultsAccess* results = RunWindows::Host->CopyingResultForm()) {
            const QString last = results->LastMessage();
            if (!last.isEmpty() && last != QLatin1String("last error msg")) body << last + crlf + crlf;
        }
    }
    // Both lists may be null. The limit of 100 lines applies to each list separately, so the mail
    // can carry up to 200 of these lines.
    if (P.ProblemList && P.ErrorList && P.ProblemList->size() + P.ErrorList->size() >= 1) {
        body << QStringLiteral("(Zugriffs-)Fehler bei :");
        addListItems(body, *P.ProblemList);
        addListItems(body, *P.ErrorList);
    }
    body << crlf + QStringLiteral("Profilbeschreibung") + crlf + QString(23, QLatin1Char('-')) + crlf +
                P.DescribeProfile(true, false) + crlf;
    if (P.VerifyResults && !P.VerificationDone) {
        // The verification reads both sides again from a fresh state; the
        // run's outcome stays what it was.
        const std::uint8_t state = P.RunState;
        // Copies are taken before Reset and put back after VerifySides, because both work on the
        // same profile object. The mail's own result was copied at the top and is not affected.
        const QByteArray lastResult = P.LastResult;
        const QStringList inaccessible = P.InaccessiblePaths;
        P.Reset();
        QStringList lines;
        P.VerifySides(true, false, &lines);
        P.RunState = state;
        P.LastResult = lastResult;
        P.InaccessiblePaths = inaccessible;
        body << lines;
    }
    // The order matters: a manual start in a separate process is named before the worker case, and
    // the timer's table appears only for scheduled runs outside a worker.
    if (SyncProfileBaseClass::StartFlag)
        body << crlf + QStringLiteral("Das Profil wird in einem separaten Prozess ausgeführt (manueller Start).");
    else if (worker)
        body << crlf + QStringLiteral("Das Profil wird in einem separaten Prozess vom Timer ausgeführt.");
    else if (timerStarted)
        body << crlf + QStringLiteral("Timer-Status") + crlf + QString(23, QLatin1Char('-')) + crlf +
                    SyncEmail::ScheduledProfilesText(mainForm ? mainForm->Scheduler : nullptr, important) + crlf;
    else
        body << crlf + QStringLiteral("Das Profil ist manuell gestartet worden.");
    if (!P.SkippedItems.isEmpty())
        body << crlf + QStringLiteral("Gefiltert (durch Filter, nicht durch Maske)") + crlf +
                    QString(51, QLatin1Char('-')) + crlf + listText(P.SkippedItems);

    // An idle run gets no attachment even with bit 3 set, and Exists is asked again because the
    // log may have gone since the start.
    if (bit(3) && !P.NoLogFiles && result != NothingToDo && log.Exists()) {
        try {
            log.Close();
            m.AttachmentPath = log.Path();
            body << QStringLiteral("Logdatei als Anlage beigefügt.");
            // Open stands first so that it runs in either case, while a log already given up stays
            // given up. The Close before sending also covers a log opened here.
            logUsable = log.Open() && logUsable;
        } catch (...) {
            logUsable = false;
        }
    }
    m.Subject = subject;
    // Set this late because the lack of space and a stopped timer, found while composing, may have
    // raised it.
    m.HighestPriority = important;

    // ---- Sending ----
    QString error;
    const bool pump = !threadMode;
    SyncEmail::TProgressBarRef* bar = CurrentProgressBar;
    bool connectedStep = false;
    try {
        // The bar runs in fixed steps: 10 before the connection, 20 once the session stands, up to
        // 90 with the bytes sent, 95 after SendMail returns, 100 at the end.
        if (bar) bar->SetPosition(10);
        const SyncEmail::TSmtpSettings settings = ConfigureTransport();
        if (logUsable) log.Line("Verbindung mit " + settings.Host.toUtf8());
        // The log is closed while the message goes out so that the attached
        // copy is complete; the lines of the connection are appended once
        // the server has answered, before the attachment is read.
        log.Close();
        bool connected = false;
        const bool sent = SyncEmail::SendMail(
            settings, m, error,
            [&] {
                // Tells a failed connection from a later failure: without it the bar skips step
                // 95.
                connected = true;
                // Reopening is limited to a usable log; if it fails, the send goes on without
                // these lines and with the default estimate.
                const bool open = logUsable && log.Open();
                if (open) log.Line("Verbindung erfolgreich.");
                if (pump) SyncMainFormBase::ProcessMessagesUnlessThreadMode();
                if (bar) bar->SetPosition(20);
                ExpectedBytes = 1000;
                if (open) {
                    FileTime64 written = 0;
                    const std::int64_t size = Krutils::GetFileSizeAndTime(log.Path(), written);
                    // Base64 makes 4 bytes out of 3 and adds line ends, which 7/5 covers; 1000
                    // stands for the rest of the message. A log of 50000 bytes gives 71000, so
                    // 35500 bytes sent put the bar at 20 + 35 = 55.
                    if (size > 0) ExpectedBytes = size * 7 / 5 + 1000;
                    log.Line("Email wird versendet.");
                    // Must be closed again before this callback returns, since the attachment is
                    // read after it.
                    log.Close();
                }
            },
            [&](std::int64_t Sent) {
                if (threadMode) return;
                if (bar && ExpectedBytes >= 1 && Sent > 1000) {
                    const std::int64_t position = 20 + Sent * 70 / ExpectedBytes;
                    if (position <= 90) bar->SetPosition(std::int32_t(position));
                }
                SyncMainFormBase::ProcessMessagesUnlessThreadMode();
            });
        connectedStep = connected;
        // The callback may have closed the log or may not have run at all, so it is reopened here
        // for the outcome.
        if (logUsable) logUsable = log.Open();
        if (sent) {
            if (logUsable) log.Line("Email-Versand erfolgreich.");
        } else {
            // The prefix makes the error non-empty even if the transport gave no text; the failure
            // block below depends on that.
            error = QStringLiteral("Sending email failed! \r\n") + error;
            if (logUsable) log.Line(error.toUtf8());
        }
    } catch (const std::exception& e) {
        error = QStringLiteral("Sending email failed! \r\n") + QString::fromUtf8(e.what());
        // The exception may have struck while the callback had the log open, so it is reopened
        // only if it is closed.
        if (!log.IsOpen() && logUsable) logUsable = log.Open();
        if (logUsable) log.Line(error.toUtf8());
    }
    if (bar && connectedStep && bar->Position() < 95) bar->SetPosition(95);
    if (pump) SyncMainFormBase::ProcessMessagesUnlessThreadMode();
    if (bar) {
        if (pump) SyncMainFormBase::ProcessMessagesUnlessThreadMode();
        // Reached after failures too, so the bar does not stop halfway.
        bar->SetPosition(100);
    }
    // Marks that an attempt was made, whatever its outcome; the early returns above leave the flag
    // unchanged.
    P.ReportEmailSent = true;

    // For a run with nothing to do, a failed send gets no block, error log entry or box, just the
    // line written above if the log is usable.
    if (!error.isEmpty() && result != NothingToDo) {
        QString flat = error;
        // Joins the text into one line for the quoted message, the error log and the box: "Sending
        // email failed! \r\nX" becomes "Sending email failed! X".
        flat.remove(QStringLiteral("\r\n"));
        if (logUsable) {
            // Failing to write the block must not end the report: the box, the unlocking and the
            // closing of the log still follow.
            try {
                QString block = crlf + QStringLiteral("*** DER EMAIL-VERSAND IST FEHLGESCHLAGEN ***") + crlf +
                                QStringLiteral("Absender : ") + SenderEmail + crlf + QStringLiteral("Empfänger: ") +
                                crlf;
                for (const QString& r : recipients) block += r + crlf;
                block += crlf + QStringLiteral("Fehlermeldung: \"") + flat + QStringLiteral("\"") + crlf;
                log.Text(block.toUtf8());
            } catch (...) {
            }
        } else {
            // Without a run log the failure would leave no trace at all.
            ErrMsgs::LogErrorLine(P.ProfileName.toUtf8() + ": " +
                                  QStringLiteral("Fehler beim Versenden der Email: ").toUtf8() + flat.toUtf8());
        }
        if (!quiet) Krutils::ShowWarningW(QStringLiteral("Fehler beim Versenden der Email: ") + flat);
    }
    if (turn.owns_lock()) turn.unlock();
    if (logUsable) {
        // A ruled line and blank lines set this run's entries apart from whatever is appended
        // next.
        log.Text("\r\n" + QByteArray(66, '-') + "\r\n\r\n\r\n");
        log.Close();
    }
    CurrentProgressBar = nullptr;
}
