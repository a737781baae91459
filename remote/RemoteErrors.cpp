/*
 * Sorts failures into classes that tell a caller whether another attempt makes sense. Classify
 * looks at the exception's type first and falls back on its masked text, which MessageOf fetches
 * and ClassifyText searches for known words. Masking runs both when an exception of the family is
 * built and when a message is read.
 */
#include "remote/RemoteErrors.h"

#include "remote/ProtocolLog.h"

#include <initializer_list>

// Masking here still holds after the back-end's TSecret is gone, when MessageOf could no longer
// find the secret.
EKrFTPError::EKrFTPError(const QString& Message) : Exception(ProtocolLog::Mask(Message)) {}

namespace RemoteErrors {

namespace {

// Words must be in capitals, as Upper is already upper-cased.
bool holdsAny(const QString& Upper, std::initializer_list<const char*> Words) {
    for (const char* w : Words)
        if (Upper.contains(QLatin1String(w))) return true;
    return false;
}

} // namespace

const char* ClassName(TRemoteErrorClass Class) {
    switch (Class) {
    case TRemoteErrorClass::Retry:
        return "retry";
    case TRemoteErrorClass::Fatal:
        return "fatal";
    case TRemoteErrorClass::NotFound:
        return "not-found";
    case TRemoteErrorClass::Denied:
        return "denied";
    case TRemoteErrorClass::Full:
        return "full";
    case TRemoteErrorClass::Cancelled:
        return "cancelled";
    }
    return "?";
}

bool IsPermanentFTPError(const QString& Text) {
    return holdsAny(Text.toUpper(), {"NO SUCH", "NOT FOUND", "404", "505", "550", "FORBIDDEN", "CANCEL",
                                     "ABORT", "ILLEGAL", "ACCESS DENIED"});
}

TRemoteErrorClass ClassifyText(const QString& Text) {
    const QString u = Text.toUpper();
    // A full destination first: its replies may also say "not allowed".
    if (holdsAny(u,
                 {"552 ", "EXCEEDED STORAGE", "QUOTA", "DISK FULL", "NO SPACE LEFT", "INSUFFICIENT STORAGE"}))
        return TRemoteErrorClass::Full;
    if (holdsAny(u, {"DENIED", "PERMISSION", "NOT ALLOWED", "FORBIDDEN", "NOT AUTHORI"}))
        return TRemoteErrorClass::Denied;
    if (holdsAny(u, {"NO SUCH", "NOT FOUND", "NO FILES", "DOES NOT EXIST", "404"}))
        return TRemoteErrorClass::NotFound;
    // "550 Permission denied" and "550 No such file" were caught above; a bare "550 Failed" ends
    // here as Fatal.
    if (IsPermanentFTPError(Text)) return TRemoteErrorClass::Fatal;
    return TRemoteErrorClass::Retry;
}

TRemoteErrorClass Classify(const std::exception& E) {
    // The type has to decide: CanceledText holds none of the searched words and would come out as
    // Retry.
    if (dynamic_cast<const EKrFTPCanceled*>(&E)) return TRemoteErrorClass::Cancelled;
    if (dynamic_cast<const EKrFTPAllocationExceeded*>(&E)) return TRemoteErrorClass::Full;
    if (dynamic_cast<const EKrFTPAccessDenied*>(&E)) return TRemoteErrorClass::Denied;
    if (dynamic_cast<const EKrFTPFolderNotEmpty*>(&E) || dynamic_cast<const EKrFTPNoRedirection*>(&E) ||
        dynamic_cast<const EKrFTPIncomplete*>(&E))
        return TRemoteErrorClass::Fatal;
    const QString text = MessageOf(E);
    // For the connection types below, Fatal by text becomes Retry, so "Connection aborted" is
    // tried again, while Denied, NotFound and Full stand.
    const TRemoteErrorClass byText = ClassifyText(text);
    // A lost connection is worth another attempt unless its text names a
    // permanent condition.
    if (dynamic_cast<const EKrFTPConnClosedGracefully*>(&E) || dynamic_cast<const EKrFTPNotConnected*>(&E) ||
        dynamic_cast<const EKrFTPReadTimeout*>(&E) || dynamic_cast<const EKrFTPSocketError*>(&E))
        return byText == TRemoteErrorClass::Fatal ? TRemoteErrorClass::Retry : byText;
    return byText;
}

QString MessageOf(const std::exception& E) {
    if (const auto* ex = dynamic_cast<const Exception*>(&E)) return ProtocolLog::Mask(ex->message());
    // For exceptions not derived from Exception, what() is read as UTF-8.
    return ProtocolLog::Mask(QString::fromUtf8(E.what()));
}

} // namespace RemoteErrors
