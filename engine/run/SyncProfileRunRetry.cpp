// Retries after errors of the copy engine: which errors are worth waiting
// for, the waiting read, the wait after a failed operation, the run-log line
// of a result code, the route of error messages to the host, and the hint
// about network errors.
#include "base/KrutilsFiles.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "base/SysUtilsW.h"
#include "engine/run/RunTexts.h"
#include "engine/run/SyncProfileRun.h"
#include "platform/ErrorCodes.h"
#include "platform/Processes.h"

using RunTexts::errorText;

namespace {

// Gives "/data/x" for "/data/x/a.txt". A file directly under the root ("/a.txt", cut at 0) and a
// name without any slash (cut at -1) both give "/", so the result is never empty.
QString folderOf(const QString& Path) {
    const qsizetype cut = Path.lastIndexOf(QLatin1Char('/'));
    return cut > 0 ? Path.left(cut) : QStringLiteral("/");
}

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole text.
QString nameOf(const QString& Path) {
    return Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Start and Now are in seconds, the limit in minutes. The end is inclusive: with WaitMinutes 5 a
// wait of exactly 300 seconds still counts as inside. A limit of 0 is over as soon as any time has
// passed.
bool withinWaitTime(double Start, double Now, std::int32_t WaitMinutes) {
    return double(WaitMinutes) * 60.0 >= Now - Start;
}

} // namespace

// True means that waiting is pointless and the error is final. A code that is not listed, 0
// included, counts as worth a retry, so a new permanent error has to be added here or the callers
// will wait for it.
bool tSyncProfileRun::IsNonRetryableError(std::uint32_t Code, const KrFile::tKrFile* File) const {
    switch (Code) {
    case 5:
    case 23:
    case 32:
    case 33:
    case 87:
    case 108:
    case 123:
        return true;
    // Without a File there is no folder to test, so the error is final as well.
    case 2:
        // A vanished folder (a lost connection) may come back; a missing
        // file in a folder that is there will not.
        return !File || LocalFolderThere(QString(), folderOf(File->FileName));
    default:
        return false;
    }
}

// Returns the number of bytes read, or 0 at the end of the data. A read that failed for good
// returns the result of its last try, so File.LastError has to be looked at too: it is 0 at the
// end of the data and holds the error code otherwise. While waiting, the file is closed and opened
// again in a loop, and the read then starts over at Position.
std::int32_t tSyncProfileRun::ReadWithRetry(KrFile::tKrFile& File, void* Buffer,
                                            const std::function<bool()>& ReopenForWriting,
                                            bool ForceSeek, std::int32_t Count, std::int64_t Position,
                                            bool ReopenDenyWrite) {
    bool force = ForceSeek;
    // -1 means that no read has failed yet in this call.
    double waitStart = -1;
    std::uint32_t firstError = 0;
    bool reopened = false;
    std::int32_t n = -1;
    // Reports the error that started the wait, not that of a later reopening, both in
    // File.LastError and as the platform's last error. Each use comes after File.Close(), so the
    // caller must not count on an open file afterwards.
    const auto giveUp = [&]() {
        if (detailedLogging() && !reopened) WriteLog(TimeOfDay() + ": Lesefehler, " + errorText(firstError));
        File.LastError = firstError;
        platform::setLastError(firstError);
        return n;
    };
    for (;;) {
        n = -1;
        // Clears an error left by an earlier call. Without this, a plain end of data would be
        // taken for a failure below, because only the error code tells the two apart.
        platform::setLastError(0);
        // The seek is skipped only if the file already stands at Position and nothing forces it.
        const bool positioned = (!force && File.Position == Position) || File.Seek(Position);
        if (positioned) n = File.Read(Buffer, Count);
        if (n > 0) {
            if (waitStart >= 0 && detailedLogging()) WriteLog(TimeOfDay() + ": Neuversuch erfolgreich");
            return n;
        }
        std::uint32_t err = platform::lastError();
        // The end of the file can also be reported as an error code. It is turned into 0 so that
        // both forms take the same way out.
        if (err == platform::ERROR_HANDLE_EOF) err = 0;
        File.LastError = err;
        // Nothing more to read: the end of the data.
        if (err == 0) return n < 0 ? 0 : n;
        // Tested before the file is closed, so on this way out, unlike with giveUp, it stays open.
        if (IsNonRetryableError(err, &File)) {
            File.LastError = err;
            platform::setLastError(err);
            return n;
        }
        // Set at the first failure only and not reset by a successful reopening, so one limit
        // covers all failures of this read. With 10 minutes, a file that is back after 4 and fails
        // again after 7 has 3 left.
        if (waitStart < 0) {
            waitStart = Now();
            firstError = err;
        }
        File.Close();
        const QByteArray text = errorText(err);
        for (;;) {
            // Once the limit has passed, this holds in each further round, so an attended run is
            // asked again before each new try.
            if (!TolerateDisconnections || !withinWaitTime(waitStart, Now(), WaitMinutes)) {
                if (IsUnattendedRun()) return giveUp();
                // The first ten questions (counter 0 to 9) have Yes as default, later ones No. The
                // counter is a member, so it goes on counting over several reads.
                const bool defaultYes = ReadQuestionsAsked < 10;
                ++ReadQuestionsAsked;
                if (!Krutils::AskQuestion("Lesefehler: " + text + "\r\nErneut versuchen", defaultYes, false,
                                          120))
                    return giveUp();
            }
            // Silent after the first successful reopening, so a connection that keeps dropping
            // does not fill the log.
            if (detailedLogging() && !reopened)
                WriteLog(TimeOfDay() + ": Lesefehler, Warten/Neuversuch(" + text + ")");
            ShowProgressText(QStringLiteral("NEUVERSUCH (") + QString::fromUtf8(text) + QLatin1Char(')'),
                             false);
            if (!WaitRetryPause()) return giveUp();
            // Never by the name in FileName: the way the file was first
            // reached, which refuses another file put at its name.
            const bool ok = ReopenForWriting ? ReopenForWriting() : File.ReopenFd(ReopenDenyWrite);
            if (ok) {
                reopened = true;
                ShowCopying(nameOf(File.FileName));
                // After a reopening File.Position cannot be relied on, so the next round has to
                // seek even if the numbers match.
                force = true;
                break;
            }
            // Judges the error of the reopening, not that of the read. A ReopenForWriting callback
            // must therefore leave its error in File.LastError, or the old code is tested again.
            if (IsNonRetryableError(File.LastError, &File)) return giveUp();
        }
    }
}

// Meant to be called after each try of an operation. False asks the caller to repeat the operation
// and call again; true ends the loop, after a success as well as after giving up. LastRetryError
// tells these apart: 0 after a success, otherwise the error code.
bool tSyncProfileRun::RetryAfterError(KrFile::tKrFile* File, bool Succeeded, const QByteArray& OperationText,
                                      bool ReopenDenyWrite, std::uint32_t ErrorCode) {
    if (Succeeded) {
        // A value other than 0 means that a wait is running. Only a success ends it here; giving
        // up leaves it running for the next operation.
        if (RetryWaitStart != 0) {
            if (File) ShowCopying(nameOf(File->FileName));
            RetryWaitStart = 0;
            if (detailedLogging()) WriteLog(TimeOfDay() + ": Neuversuch erfolgreich");
        }
        LastRetryError = 0;
        return true;
    }
    // Without an ErrorCode the platform's last error is used, so the caller must not make other
    // system calls between the failure and this call.
    const std::uint32_t code = ErrorCode != 0 ? ErrorCode : platform::lastError();
    LastRetryError = code;
    const QByteArray text = errorText(code);
    if (IsNonRetryableError(code, File)) {
        if (detailedLogging()) WriteLog(TimeOfDay() + ": " + OperationText + ", " + text);
        platform::setLastError(code);
        return true;
    }
    // A wait left running by an earlier operation goes on from its start, so
    // the time limit covers the whole run of failures.
    const bool starting = RetryWaitStart == 0;
    if (starting) {
        RetryWaitStart = Now();
        // 0 stands for "no wait running", so a clock that reads 0 is replaced by a tiny value.
        if (RetryWaitStart == 0) RetryWaitStart = 1e-9;
    }
    for (;;) {
        const bool open = File && File->IsOpen();
        // With an open file only TolerateDisconnections permits waiting. If nothing is open,
        // WaitForFileAccess is enough too. If neither applies, the question comes at once, without
        // a wait before it.
        const bool allowed =
            open ? TolerateDisconnections : (TolerateDisconnections || tSyncProfileBase::WaitForFileAccess);
        if (!allowed || !withinWaitTime(RetryWaitStart, Now(), WaitMinutes)) {
            if (IsUnattendedRun()) return true;
            if (!Krutils::AskQuestion(OperationText + ": " + text + "\r\nErneut versuchen", false, false,
                                      120))
                return true;
        }
        ShowProgressText(QStringLiteral("NEUVERSUCH (") + QString::fromUtf8(text) + QLatin1Char(')'), false);
        // Only the call that began the wait writes this, so repeated calls within the same wait
        // stay silent.
        if (detailedLogging() && starting)
            WriteLog(TimeOfDay() + ": " + OperationText + ", Warten/Neuversuch(" + text + ")");
        // The pause was broken off. The original code is restored because the pause may have
        // changed the last error.
        if (!WaitRetryPause()) {
            platform::setLastError(code);
            return true;
        }
        // There is nothing to reopen here: the caller repeats its own operation after the pause.
        if (!open) return false;
        File->Close();
        // Never by the name in FileName (see ReadWithRetry); a file with no
        // such way cannot be reopened, however long it is waited for.
        if (File->ReopenFd(ReopenDenyWrite)) return false;
        // Two results make further waiting useless: the file has no way to be reopened, or it is
        // gone while its folder is there. The error of the operation is reported, not that of the
        // reopening.
        if (File->LastError == platform::ERROR_INVALID_PARAMETER ||
            (File->LastError == platform::ERROR_FILE_NOT_FOUND &&
             LocalFolderThere(QString(), folderOf(File->FileName)))) {
            platform::setLastError(code);
            if (detailedLogging()) WriteLog(TimeOfDay() + ": " + OperationText + ", " + text);
            return true;
        }
    }
}

void tSyncProfileRun::LogErrorCode(std::int64_t Code) {
    if (RunLogOn) WriteLogText(ErrorCodeLine(Code));
}

// Builds the end of a log line: a result of 0 gives just the line break, any other an indented
// line of its own followed by the break.
QByteArray tSyncProfileRun::ErrorCodeLine(std::int64_t Code) {
    // errorText takes an unsigned 32-bit code, in which -1 would turn into 4294967295. All
    // negative codes therefore share one fixed number.
    if (Code < 0) Code = 32767;
    const QByteArray indent = "\r\n" + QByteArray(20, ' ');
    QByteArray line;
    switch (Code) {
    case 0:
        break;
    case CopyResult::ZipFailure:
    case CopyResult::RemoteFailure: {
        // Line breaks are taken out so that the message stays on one log line between its stars.
        QByteArray message = LastMessage;
        message.replace("\r", "").replace("\n", "");
        line = indent + (Code == CopyResult::ZipFailure ? "** ZIP FEHLER: " : "** FTP FEHLER: ") + message +
               " **";
        break;
    }
    case CopyResult::ReadError:
        line = indent + "** FEHLER: Lesefehler **";
        break;
    case CopyResult::DestinationUnwritable:
        line = indent + "** FEHLER: Ziel voll, geschützt, oder Zieldatei ist geöffnet **";
        break;
    case CopyResult::Aborted:
        // Only a stop requested through UserCancelled or AbortFlag is logged as a cancelled
        // operation; the same result without them appears as an error.
        line = indent + (UserCancelled || AbortFlag != 0 ? "* OPERATION ABGEBROCHEN *" : "* FEHLER 217 *");
        break;
    default:
        line = indent + "* FEHLER " + QByteArray::number(Code) + ", " + errorText(std::uint32_t(Code));
        break;
    }
    return line + "\r\n";
}

// Each text goes to the message lines, but only those with ToList set also go to ErrorList. The
// list is created with its first entry, so code that reads it has to expect null.
void tSyncProfileRun::ReportError(const QString& Text, bool Flag, bool ToList, std::uint32_t ErrorCode) {
    AddMessageLine(Text, Flag, ErrorCode);
    if (!ToList) return;
    if (!ErrorList) ErrorList = std::make_unique<QStringList>();
    ErrorList->append(Text);
}

void tSyncProfileRun::ShowNetworkErrorHint(std::uint32_t Code) {
    if (NetworkHintShown) return;
    if (Code != 55 && Code != 64 && Code != 121 && Code != 1231) return;
    // Set before the question, so the hint comes once for this object whatever the answer is.
    NetworkHintShown = true;
    QByteArray address;
    Krutils::ReadSetting("NetworkErrorInfoURL", "Main", address);
    address = address.trimmed();
    // Only a web page is ever opened from this setting.
    const bool usable = address.startsWith("https://");
    if (!IsUnattendedRun() && usable &&
        Krutils::AskQuestion("Es ist ein Netzwerkfehler aufgetreten.\r\nVon Microsoft gibt es weitere "
                             "Informationen dazu.\r\nMöchten Sie die Informationsseite im Internet einsehen?",
                             true, false, 0))
        platform::openDocument(QString::fromUtf8(address));
    if (RunLogOn) {
        const QByteArray stars(72, '*');
        WriteLogText(
            "\r\n" + stars + "\r\n" +
            "Es ist ein Netzwerkfehler aufgetreten.\r\nBitte besuchen Sie folgende Seite von Microsoft zu "
            "diesem Thema:\r\n" +
            address + "\r\n" + stars + "\r\n");
    }
}
