#pragma once
// The exception family that every remote back-end raises, and the one place
// where a failure is classified (retry, fatal, not found, denied, full,
// cancelled), so that the traverser and the transfer engine act on a class
// instead of repeating text tests.
//
// Every message is masked on construction (ProtocolLog::Mask): a password
// given to a back-end never reaches an error text, a run log or a window
// through an exception of this family.
#include "base/Exceptions.h"

#include <QString>
#include <exception>

class EKrFTPError : public Exception {
public:
    explicit EKrFTPError(const QString& Message);
    // The class name for log lines ("FTP Exception: " + class name + text).
    virtual const char* ClassName() const { return "EKrFTPError"; }
};

#define TMX_FTP_ERROR_CLASS(Name)                                                                            \
    class Name : public EKrFTPError {                                                                        \
    public:                                                                                                  \
        using EKrFTPError::EKrFTPError;                                                                      \
        const char* ClassName() const override { return #Name; }                                             \
    }

TMX_FTP_ERROR_CLASS(EKrFTPConnClosedGracefully); // the server closed the connection
TMX_FTP_ERROR_CLASS(EKrFTPNotConnected);         // no connection
TMX_FTP_ERROR_CLASS(EKrFTPCanceled);             // the run was cancelled
TMX_FTP_ERROR_CLASS(EKrFTPIncomplete);           // destination size wrong after the last attempt
TMX_FTP_ERROR_CLASS(EKrFTPProtocolReplyError);   // an error reply of the server
TMX_FTP_ERROR_CLASS(EKrFTPReadTimeout);          // no answer within the timeout
TMX_FTP_ERROR_CLASS(EKrFTPSocketError);          // a socket error
TMX_FTP_ERROR_CLASS(EKrFTPAllocationExceeded);   // the server's storage is full
TMX_FTP_ERROR_CLASS(EKrFTPFolderNotEmpty);       // removing a folder that is not empty
TMX_FTP_ERROR_CLASS(EKrFTPAccessDenied);         // access refused
TMX_FTP_ERROR_CLASS(EKrFTPNoRedirection);        // an HTTP redirection that is not followed

#undef TMX_FTP_ERROR_CLASS

namespace RemoteErrors {

// Fixed texts of the family.
inline const QString CanceledText = QStringLiteral("OPERATION ABGEBROCHEN");
inline const QString FolderNotEmptyText = QStringLiteral("Ordner ist nicht leer");
inline const QString NoRedirectionText = QStringLiteral("Redirection not supported.");
inline const QString NotConnectedText = QStringLiteral("not connected");

enum class TRemoteErrorClass {
    Retry,     // transient: recover the connection and try again
    Fatal,     // try no more; pass the error on
    NotFound,  // the file or folder does not exist
    Denied,    // the server refuses access
    Full,      // the destination has no room; no retry
    Cancelled, // the run was cancelled
};
const char* ClassName(TRemoteErrorClass Class);

// Reply texts that are never retried: "NO SUCH", "NOT FOUND", "404", "505",
// "550", "FORBIDDEN", "CANCEL", "ABORT", "ILLEGAL", "ACCESS DENIED" (any case).
bool IsPermanentFTPError(const QString& Text);

// The class of a failure by its text alone (for library errors that no
// class of the family fits, and for the generic classes).
TRemoteErrorClass ClassifyText(const QString& Text);
// The class of any exception: the family's classes first, then the text.
TRemoteErrorClass Classify(const std::exception& E);

// The message of any exception, masked.
QString MessageOf(const std::exception& E);

} // namespace RemoteErrors
