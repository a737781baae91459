/*
 * Keeps three thread-local values, the code, the errno it came from and a detail sentence, and
 * builds German messages from them. A failed system call passes its errno through the switch into
 * this record; callers read the code and may later ask for its text. Each setter writes all three
 * values, so a message never mixes the errno of one failure with the detail of another. errorText
 * adds errno text or detail only while the requested code is still the recorded one, so to include
 * them it has to run on the failing thread before another error is recorded there.
 */
#include "platform/ErrorCodes.h"
#include "platform/Service.h"

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Reading does not reset it: the value stays until a setter runs on this thread, and a new thread
// starts with ERROR_SUCCESS.
thread_local std::uint32_t tLastError = 0;
// Nonzero only while the current code came from an errno; 0 keeps errorText from adding a strerror
// text.
thread_local int tLastErrno = 0;
thread_local QString tLastDetail;

// One code with its sentence in UTF-8. The lookup takes the first match from the top, so row order
// would matter only if a code stood in two rows.
struct TextEntry {
    std::uint32_t code;
    const char* text;
};

// German texts for the codes the system reports; worded for users of a sync tool.
constexpr TextEntry kTexts[] = {
    {ERROR_SUCCESS, "Der Vorgang wurde erfolgreich beendet."},
    {ERROR_INVALID_FUNCTION, "Unzulässige Funktion."},
    {ERROR_FILE_NOT_FOUND, "Die Datei wurde nicht gefunden."},
    {ERROR_PATH_NOT_FOUND, "Der Pfad wurde nicht gefunden."},
    {ERROR_TOO_MANY_OPEN_FILES, "Zu viele offene Dateien."},
    {ERROR_ACCESS_DENIED, "Zugriff verweigert."},
    {ERROR_INVALID_HANDLE, "Das Handle ist ungültig."},
    {ERROR_NOT_ENOUGH_MEMORY, "Nicht genügend Speicher verfügbar."},
    {ERROR_OUTOFMEMORY, "Nicht genügend Speicher verfügbar."},
    {ERROR_NOT_SAME_DEVICE, "Die Datei kann nicht auf ein anderes Laufwerk verschoben werden."},
    {ERROR_NO_MORE_FILES, "Es sind keine weiteren Dateien vorhanden."},
    {ERROR_WRITE_PROTECT, "Das Medium ist schreibgeschützt."},
    {ERROR_NOT_READY, "Das Gerät ist nicht bereit."},
    {ERROR_WRITE_FAULT, "Fehler beim Schreiben."},
    {ERROR_READ_FAULT, "Fehler beim Lesen."},
    {ERROR_GEN_FAILURE, "Ein an das System angeschlossenes Gerät funktioniert nicht."},
    {ERROR_SHARING_VIOLATION,
     "Der Prozess kann nicht auf die Datei zugreifen, da sie von einem anderen Prozess verwendet wird."},
    {ERROR_LOCK_VIOLATION, "Ein anderer Prozess hat einen Teil der Datei gesperrt."},
    {ERROR_HANDLE_EOF, "Das Dateiende wurde erreicht."},
    {ERROR_HANDLE_DISK_FULL, "Der Datenträger ist voll."},
    {ERROR_NOT_SUPPORTED, "Die Anforderung wird nicht unterstützt."},
    {ERROR_BAD_NETPATH, "Der Netzwerkpfad wurde nicht gefunden."},
    {ERROR_NETWORK_BUSY, "Das Netzwerk ist ausgelastet."},
    {ERROR_UNEXP_NET_ERR, "Unerwarteter Netzwerkfehler."},
    {ERROR_BAD_NET_NAME, "Der Netzwerkname wurde nicht gefunden."},
    {ERROR_FILE_EXISTS, "Die Datei ist vorhanden."},
    {ERROR_INVALID_PARAMETER, "Falscher Parameter."},
    {ERROR_BROKEN_PIPE, "Die Pipe wurde beendet."},
    {ERROR_OPEN_FAILED, "Das System kann das angegebene Gerät oder die angegebene Datei nicht öffnen."},
    {ERROR_BUFFER_OVERFLOW, "Der Dateiname ist zu lang."},
    {ERROR_DISK_FULL, "Auf dem Datenträger ist nicht genügend Speicherplatz vorhanden."},
    {ERROR_CALL_NOT_IMPLEMENTED, "Diese Funktion wird auf diesem System nicht unterstützt."},
    {ERROR_INSUFFICIENT_BUFFER, "Der an einen Systemaufruf übergebene Datenbereich ist zu klein."},
    {ERROR_INVALID_NAME, "Die Syntax für den Dateinamen, Verzeichnisnamen oder die Datenträgerbezeichnung ist falsch."},
    {ERROR_NEGATIVE_SEEK, "Es wurde versucht, den Dateizeiger vor den Anfang der Datei zu setzen."},
    {ERROR_DIR_NOT_EMPTY, "Das Verzeichnis ist nicht leer."},
    {ERROR_BUSY, "Die angeforderte Ressource wird bereits verwendet."},
    {ERROR_ALREADY_EXISTS, "Eine Datei kann nicht erstellt werden, wenn sie bereits vorhanden ist."},
    {ERROR_FILENAME_EXCED_RANGE, "Der Dateiname oder die Erweiterung ist zu lang."},
    {ERROR_FILE_TOO_LARGE, "Die Dateigröße überschreitet die zulässige Grenze."},
    {ERROR_NO_DATA, "Die Pipe wird geschlossen."},
    {ERROR_DIRECTORY, "Der Verzeichnisname ist ungültig."},
    {ERROR_OPERATION_ABORTED, "Der E/A-Vorgang wurde abgebrochen."},
    {ERROR_NOACCESS, "Ungültiger Zugriff auf einen Speicherbereich."},
    {ERROR_CANTOPEN, "Der Konfigurationsschlüssel kann nicht geöffnet werden."},
    {ERROR_CANCELLED, "Der Vorgang wurde vom Benutzer abgebrochen."},
    {ERROR_CONNECTION_REFUSED, "Die Verbindung wurde vom Remotesystem abgelehnt."},
    {ERROR_REQUEST_ABORTED, "Die Anforderung wurde abgebrochen."},
    {ERROR_PRIVILEGE_NOT_HELD, "Der Client besitzt nicht das erforderliche Recht."},
    {ERROR_NONE_MAPPED, "Zwischen Kontennamen und Sicherheitskennungen wurde keine Zuordnung durchgeführt."},
    {ERROR_FILE_CORRUPT, "Die Datei oder das Verzeichnis ist beschädigt und nicht lesbar."},
    {ERROR_TIMEOUT, "Der Vorgang wurde wegen Zeitüberschreitung beendet."},
    {ERROR_SERVICE_REQUEST_TIMEOUT,
     "Der Dienst antwortete nicht rechtzeitig auf die Start- oder Steueranforderung."},
    {ERROR_SERVICE_ALREADY_RUNNING, "Eine Instanz des Dienstes wird bereits ausgeführt."},
    {ERROR_INVALID_SERVICE_ACCOUNT, "Das Konto des Dienstes ist ungültig oder nicht vorhanden."},
    {ERROR_SERVICE_DOES_NOT_EXIST, "Der angegebene Dienst ist kein installierter Dienst."},
    {ERROR_SERVICE_NOT_ACTIVE, "Der Dienst wurde nicht gestartet."},
    {ERROR_LOGON_TYPE_NOT_GRANTED,
     "Anmeldefehler: Dem Benutzer wurde der angeforderte Anmeldetyp auf diesem Computer nicht erteilt."},
    {ERROR_CANT_RESOLVE_FILENAME, "Der Name der Datei kann vom System nicht aufgelöst werden."},
};

} // namespace

// Several errno values can share one code, so the mapping cannot be reversed: EPERM and EACCES
// both become 5. setLastErrorFromErrno keeps the errno beside the code, which lets errorText still
// tell such cases apart.
std::uint32_t errorFromErrno(int err) {
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    // Linux gives EISDIR when a folder is opened for writing; it counts as refused access, the
    // code NamedFile::open also sets when it finds a folder.
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EROFS: return ERROR_WRITE_PROTECT;
    // A busy file or the file of a running program counts as a sharing violation (32), not as
    // ERROR_BUSY (170), which this switch does not return.
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EAGAIN: return ERROR_LOCK_VIOLATION;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EFBIG: return ERROR_HANDLE_DISK_FULL;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EILSEQ: return ERROR_INVALID_NAME;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EIO: return ERROR_GEN_FAILURE;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case ENOSYS: return ERROR_CALL_NOT_IMPLEMENTED;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case ECONNREFUSED: return ERROR_CONNECTION_REFUSED;
    case EHOSTUNREACH:
    case ENETUNREACH: return ERROR_BAD_NETPATH;
    case ECONNRESET:
    case ECONNABORTED: return ERROR_UNEXP_NET_ERR;
    case ECANCELED: return ERROR_OPERATION_ABORTED;
    case ENXIO:
    case ENODEV: return ERROR_NOT_READY;
    case EFAULT: return ERROR_NOACCESS;
    default: return ERROR_GEN_FAILURE;
    }
}

std::uint32_t lastError() { return tLastError; }

// Clears errno and detail too, so that text from an earlier failure cannot attach itself to the
// new one, even when both have the same code.
void setLastError(std::uint32_t code) {
    tLastError = code;
    tLastErrno = 0;
    tLastDetail.clear();
}

void setLastError(std::uint32_t code, const QString& detail) {
    tLastError = code;
    tLastErrno = 0;
    tLastDetail = detail;
}

// Taking err as an argument lets a caller save errno before cleanup calls change it; 0 records
// ERROR_SUCCESS.
void setLastErrorFromErrno(int err) {
    tLastError = errorFromErrno(err);
    tLastErrno = err;
    tLastDetail.clear();
}

// Must come right after the failing call, since a library call in between may overwrite errno.
std::uint32_t setLastErrorFromErrno() {
    setLastErrorFromErrno(errno);
    return tLastError;
}

// Reads no thread state, so a code gives the same text on every thread. ERROR_IO_PENDING (997) has
// an enum value but no row, and so gives the null string like an unknown number.
QString errorTableText(std::uint32_t code) {
    for (const auto& e : kTexts)
        if (e.code == code) return QString::fromUtf8(e.text);
    return QString();
}

// After setLastErrorFromErrno(EACCES), errorText(5) gives "Zugriff verweigert." plus the system's
// text in parentheses, while errorText(2) on the same thread gives only its table sentence.
QString errorText(std::uint32_t code) {
    QString text = errorTableText(code);
    if (text.isEmpty()) text = QStringLiteral("Fehler %1").arg(code);
    // Comparing with tLastError ties the errno to its own code: a text requested for a different,
    // earlier code gets nothing added.
    if (tLastErrno != 0 && code == tLastError && code != ERROR_SUCCESS) {
        char buf[256];
        // The GNU strerror_r may return a constant string and leave buf untouched, so the returned
        // pointer has to be used. Its text follows the process locale, hence fromLocal8Bit.
        const char* s = strerror_r(tLastErrno, buf, sizeof buf);
        text += QStringLiteral(" (") + QString::fromLocal8Bit(s) + QLatin1Char(')');
    }
    // At most one of the two additions appears, because no setter leaves both an errno and a
    // detail.
    if (!tLastDetail.isEmpty() && code == tLastError && code != ERROR_SUCCESS)
        text += QLatin1Char(' ') + tLastDetail;
    return text;
}

} // namespace platform
