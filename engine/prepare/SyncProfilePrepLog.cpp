// The run log: whether a run logs, the file's name by logging mode, part and
// pass, opening it (append only, never through a link) and its header.
#include "base/KrutilsDates.h"
#include "base/KrutilsPaths.h"
#include "base/RunLogHook.h"
#include "base/Standard.h"
#include "base/SysUtilsW.h"
#include "engine/prepare/RunLogFile.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "kit/FolderSelection.h"
#include "platform/ErrorCodes.h"
#include "profile/LoggablePath.h"
#include "profile/StateFiles.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncProfileBaseClassTime.h"

using SyncProfileBaseClass::longTimeText;
using SyncProfileBaseClass::shortDateText;

namespace SyncProfilePrep {

// Turns the profile's logging settings into an open run log and writes the first lines of it.
// OpenRunLog works out the path, takes the file from an inherited descriptor or opens it by folder
// and name, and then publishes it as RunLogFile, as the writer in RunContext and as the thread's
// hook. Lines pass through WriteLog only while RunLogOn and RunLogFile both hold. A failed opening
// leaves its reason in RunLogProblem and the run goes on without a log. CloseRunLogFile withdraws
// those references again, and ReopenRunLog takes up the stored path without a new header.
QString RunLogFileName(const QString& Folder, std::int32_t Mode, const QString& ProfileName, TDateTime Now,
                       std::int32_t Part, std::int32_t Pass) {
    const QString sep{QChar(PathDelim)};
    switch (Mode) {
    case 1:
        return Krutils::NormalizePath(Folder + sep + QStringLiteral("tmx.log"));
    case 2:
        return Krutils::NormalizePath(Folder + sep + Krutils::MakeValidFileName(ProfileName) +
                                      QStringLiteral(".log"));
    case 3: {
        QString suffix;
        // The first pass and the first part add nothing. Pass 3 of part 2 ends in " (Durchlauf Nr.
        // 3) TEIL 2.log".
        if (Pass == 2)
            suffix = QStringLiteral(" (Zweiter Durchlauf)");
        else if (Pass >= 3)
            suffix = QStringLiteral(" (Durchlauf Nr. %1)").arg(Pass);
        if (Part >= 2) suffix += QStringLiteral(" TEIL %1").arg(Part);
        const QString name =
            Krutils::MakeValidFileName(ProfileName + QStringLiteral(" - ") + Krutils::FormatDateISO(Now) +
                                       QLatin1Char(' ') + longTimeText(Now));
        return Krutils::NormalizePath(Folder + sep + name + suffix + QStringLiteral(".log"));
    }
    default:
        // OpenRunLog passes the low two bits of the level, so from there only mode 0 gets here;
        // the folder comes back without a file name.
        return Folder;
    }
}

} // namespace SyncProfilePrep

using namespace SyncProfilePrep;

void tSyncProfilePrep::WriteLog(const QByteArray& Line) {
    // Lines that arrive while the log is closed are dropped silently, so callers need not test
    // first.
    if (RunLogOn && RunLogFile) RunLogFile->WriteLine(Line);
}

// Goes to Write instead of WriteLine, so the text has to bring its own line ends.
void tSyncProfilePrep::WriteLogText(const QByteArray& Text) {
    if (RunLogOn && RunLogFile) RunLogFile->Write(Text);
}

void tSyncProfilePrep::CloseRunLogFile() {
    // The hook holds the address of this member. It is withdrawn before the member is emptied, and
    // only if it is this run's, so that another run's hook stays in place.
    if (RunLogHook::CurrentRunLog == &RunContext.RunLog) RunLogHook::CurrentRunLog = nullptr;
    // The writer owns a share of the file object; emptying it gives that share back, while copies
    // of the context may still hold theirs.
    RunContext.RunLog = nullptr;
    if (RunLogFile) RunLogFile->Close();
    RunLogFile.reset();
    RunLogOn = false;
}

bool tSyncProfilePrep::ReopenRunLog() {
    if (RunLogOn && RunLogFile && RunLogFile->IsOpen()) return true;
    // A failed opening clears the path, so it is not tried again from here.
    if (!LoggingEnabled() || RunLogFilePath.isEmpty()) return false;
    std::shared_ptr<TRunLogFile> file;
    if (const int stream = RunLogStream.load(); stream >= 0) {
        file = TRunLogFile::OnDescriptor(stream);
    } else {
        // A log that someone removed meanwhile is not made afresh.
        const QString dir = Krutils::StripTrailingSlashW(SysUtilsW::ExtractFilePathW(RunLogFilePath));
        const QString name = SysUtilsW::ExtractFileNameW(RunLogFilePath);
        if (!dir.isEmpty() && !name.isEmpty() && StateFiles::runLogPresent(dir, name))
            file = TRunLogFile::Open(dir, name);
    }
    if (!file) return false;
    file->TimeStamps = RunLogTimeStamps;
    RunLogFile = file;
    RunLogOn = true;
    return true;
}

void tSyncProfilePrep::OpenRunLog() {
    RunLogAbbreviated = false;
    RunLogTimeStamps = false;
    if (RunLogFile) RunLogFile->TimeStamps = false;
    RunLogOn = LoggingEnabled();
    // The security routines of this thread write nowhere until the log is open.
    if (RunLogHook::CurrentRunLog == &RunContext.RunLog) RunLogHook::CurrentRunLog = nullptr;

    if (RunLogOn && !(RunLogFile && RunLogFile->IsOpen())) {
        RunLogProblem.clear();
        // The folder's macros take the run's start time, while a dated file name takes the current
        // time.
        const QString folder = SyncFileStuff::ExpandPathMacros(QString::fromUtf8(GetLogFolder()), StartTime);
        const std::int32_t level = GetLoggingLevel();
        // The level packs three settings: 51 is 32 + 16 + 3, which gives mode 3, abbreviated, with
        // time stamps.
        const std::int32_t mode = level & 3;
        const bool abbreviated = (level & 16) != 0;
        const bool stamps = (level & 32) != 0;
        const QString path = RunLogFileName(folder, mode, ProfileName, SyncProfileBaseClass::CurrentTime(),
                                            PartNumber, PassNumber);
        SetCheckpoint("Opening log file:" + Loggable::PathA(path));
        QString dir = Krutils::StripTrailingSlashW(SysUtilsW::ExtractFilePathW(path));
        // For a log directly in the root, stripping the slash can leave nothing; the root is put
        // back so that the test for an empty folder does not refuse it.
        if (dir.isEmpty() && path.startsWith(QChar(PathDelim))) dir = QString(QChar(PathDelim));
        const QString name = SysUtilsW::ExtractFileNameW(path);
        std::int32_t created = 0;
        std::shared_ptr<TRunLogFile> file;
        if (const int stream = RunLogStream.load(); stream >= 0) {
            // The process that started this one keeps the log in its own
            // folder, which this one may not even reach.
            file = TRunLogFile::OnDescriptor(stream);
        } else if (name.isEmpty() || dir.isEmpty()) {
            // No system call has failed at this point, so the code that the message below reads is
            // set by hand.
            platform::setLastError(platform::ERROR_INVALID_NAME);
        } else if (SyncMakeSurePathExists(dir, created)) {
            file = TRunLogFile::Open(dir, name);
        }
        if (!file) {
            // Logging is off for this run; the run goes on. Why is kept for
            // the host, since nothing can go into the log itself.
            const std::uint32_t code = platform::lastError();
            // The error code was fetched first, before the calls that build this text could change
            // it.
            RunLogProblem = "Das Logbuch kann nicht geschrieben werden: " + Loggable::PathA(path) + " (" +
                            platform::errorText(code).toUtf8() + ")";
            RunLogOn = false;
            RunLogFilePath.clear();
        } else {
            RunLogFile = file;
            // Kept for ReopenRunLog, which opens the same name even if a newly derived one would
            // carry a later time.
            RunLogFilePath = path;
            RunLogAbbreviated = abbreviated;
            RunLogTimeStamps = stamps;
            RunLogFile->TimeStamps = stamps;
            // The writer of the run context keeps the file alive for copies
            // of the context in other threads.
            RunContext.RunLog = [file](const QByteArray& Line) { file->WriteLine(Line); };
        }
    }

    if (RunLogOn && RunLogFile) {
        // Set also when the file was still open from before, because the hook was withdrawn above
        // in either case.
        RunLogHook::CurrentRunLog = &RunContext.RunLog;
        writeLogHeaderBlock();
    }
    Standard::IOResultCached();
    platform::setLastError(0);
    // These messages were collected before the log was open. They are cleared afterwards even if
    // logging is off, so they never turn up in a later log.
    if (!LogonMessages.isEmpty()) WriteLog(LogonMessages);
    LogonMessages.clear();
    Standard::IOResultCached();
    platform::setLastError(0);
}

// Uses RunLogFile without a test, so the caller must hold an open log, as OpenRunLog does.
void tSyncProfilePrep::writeLogHeaderBlock() {
    if (!ResumePath.isEmpty()) {
        // A further part of a split job continues the log with its part line.
        RunLogFile->Write("\r\n\r\nTEIL " + QByteArray::number(PartNumber) +
                          "\r\n-----------------------\r\n");
        return;
    }
    WriteLogHeader();
    WriteLog(QByteArray(RunLogAbbreviated ? "Verkürztes Logbuch für Profil " : "Logbuch für Profil ") +
             ProfileName.toUtf8() + ", gestartet um " + longTimeText(StartTime).toUtf8() + " am " +
             shortDateText(StartTime).toUtf8());
    if (PassNumber > 1)
        WriteLog("Durchlauf Nr. " + QByteArray::number(PassNumber) + " gestartet um " +
                 longTimeText(PassStartTime).toUtf8() + " am " + shortDateText(PassStartTime).toUtf8());
    WriteLog(QByteArray());

    if (LeftPath != QLatin1String("*")) {
        WriteLog("LINKS : " + Loggable::PathA(LeftPathExpanded) + LeftLogNote);
    } else {
        // A left path of "*" stands for a list of folders, which has to be built before it can be
        // printed. One folder goes on the heading's own line; several follow it line by line.
        BuildBaseFolderLists(false);
        QStringList items;
        for (const QString& item : *SelectionListA)
            if (!item.isEmpty()) items.append(item);
        if (items.size() == 1) {
            WriteLog("LINKS : " + Loggable::PathA(items.at(0)));
        } else {
            WriteLog("LINKS :");
            for (const QString& item : items)
                WriteLog(Loggable::PathA(item));
            WriteLog(QByteArray());
        }
    }
    WriteLog("RECHTS: " + Loggable::PathA(RightPathExpanded) + RightLogNote);
    WriteLog(QByteArray());

    if (!LeftToRight)
        WriteLog("Kopierrichtung: Rechts nach Links");
    else if (RightToLeft)
        WriteLog("Kopierrichtung: Bidirektional (Links nach Rechts und Rechts nach Links)");
    else
        WriteLog("Kopierrichtung: Links nach Rechts");
    if (ExactMirror) WriteLog("Modus: Exakte Spiegelung");

    const QList<QByteArray> situation = RunSituationLines();
    // Lines from RunSituationLines replace the sentences below altogether. Otherwise the first
    // match wins, so a worker process is named as such before the scheduled run is asked about.
    if (!situation.isEmpty()) {
        for (const QByteArray& line : situation)
            WriteLog(line);
    } else if (SyncProfileBaseClass::ThreadMode && SyncProfileBaseClass::StartFlag)
        WriteLog("Das Profil wird in einem separaten Prozess ausgeführt (manueller Start).");
    else if (SyncProfileBaseClass::WorkerProcess)
        WriteLog("Das Profil wird in einem separaten Prozess vom Timer ausgeführt.");
    else if (IsScheduledRun())
        WriteLog("Das Profil wird vom internen Timer ausgeführt.");
    else if (RunUnattended)
        WriteLog("Das Profil wird im unbeaufsichtigten Modus ausgeführt.");
    else
        WriteLog("Das Profil wird im beaufsichtigten Modus ausgeführt.");
    WriteLog(QByteArray());
}
