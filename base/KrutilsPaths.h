#pragma once
// One set of rules for writing and comparing paths and URLs, so that every
// subsystem normalizes, nests and hashes them the same way.
//
// Local paths are POSIX paths with "/" as the only separator; "\" and ":" are
// ordinary characters of Linux names. URLs (ftp:, http:, https:, s3:) keep
// "/" and may carry "user:password" + CredentialSeparator right after "://";
// that credential part is never rewritten.
//
// Local name comparisons follow the file system of the side: exact by
// default, case-insensitive when the caller passes Qt::CaseInsensitive (vfat,
// exfat, ntfs, cifs mounts).
#include <QByteArray>
#include <QChar>
#include <QString>
#include <cstdint>

namespace Krutils {

// Joins the credentials of a remote URL to the rest of it (U+00FF).
inline constexpr QChar CredentialSeparator{char16_t(0x00FF)};

// Removes doubled separators (everywhere, however long the path), resolves
// ".." steps, and in URLs turns every "\" into "/".
QString NormalizePath(const QString& Path);
QByteArray NormalizePathA(const QByteArray& Path);

// Removes "<sep>name<sep>.." steps; stops at a step it cannot resolve (one
// that starts a relative text or follows a component made only of dots). An
// absolute path keeps its root: "/a/.." gives "/", and a ".." right after
// the root is dropped ("/../x" gives "/x").
QString ResolveDotDot(const QString& Path, QChar Separator);
QByteArray ResolveDotDotA(const QByteArray& Path, char Separator);

// Starts, ignoring case, with "ftp://", "sftp://", "http://", "https://" or
// "s3://". An "sftp://" side is an FTP-family side whose protocol is SFTP
// whatever its record says (ConnectionSettings::ProtocolForUrl).
bool IsRemoteURL(const QByteArray& Path);
bool IsRemoteURL(const QString& Path);
inline bool IsRemoteURL(const char* Path) {
    return IsRemoteURL(QByteArray(Path));
}

// Path lies below Base (Base itself counts only when Path ends with "/").
bool IsPathWithin(const QString& Path, const QString& Base, Qt::CaseSensitivity Cs = Qt::CaseSensitive);
// B lies in the same top folder as A (root plus first folder); true for an
// empty A.
bool SameTopFolder(const QString& A, const QString& B, Qt::CaseSensitivity Cs = Qt::CaseSensitive);
// URL lies below BaseURL (exact case, whole names only).
bool IsSubURL(const QString& BaseURL, const QString& URL);

QByteArray ExtractURLFileName(const QByteArray& URL); // the name plus the whole query
QByteArray ExtractURLPath(const QByteArray& URL);     // up to and including the last "/"
QByteArray ExtractURLExt(const QByteArray& URL);      // "" when the last name has no "."
bool IsDynamicWebPage(const QByteArray& URL);         // .cgi, .php, .aspx
bool IsWebPage(const QByteArray& URL);                // .htm, .html or dynamic

// Remove one such character at that end when present. The "Backslash"
// routine works on the local separator.
QByteArray StripTrailingSlash(const QByteArray& S);
QString StripTrailingSlashW(const QString& S);
QString StripTrailingBackslashW(const QString& S);
QString StripLeadingSlashW(const QString& S);

// URL separators to local ones; both are "/" here, so the text is unchanged.
QByteArray SlashesToBackslashes(const QByteArray& S);
QString SlashesToBackslashesW(const QString& S);
bool IsPathDelimiterChar(QChar C);
// Number of local separators.
int CountBackslashes(const QByteArray& S);

// "//server/share/" of a network path, "/" of an absolute path, the text
// before the first "/" otherwise. A 2-character path that is neither
// absolute nor "X:" raises Exception "Invalid path".
QByteArray ExtractPathRoot(const QByteArray& Path);
// A network path "//server/share/rest" loses "//server/share" ("/" when
// nothing follows); other paths are returned unchanged.
QString StripDriveOrShare(const QString& Path);
// Cuts A and B to their folders while their last names are equal.
void StripCommonTail(QString& A, QString& B, Qt::CaseSensitivity Cs = Qt::CaseSensitive);
// Some component of Path equals Name.
bool PathContainsFolderName(const QString& Path, const QString& Name,
                            Qt::CaseSensitivity Cs = Qt::CaseSensitive);

// ":" -> ".", drops < > * ? |, '"' -> "'" (names must also suit Windows
// file systems on the other side).
QString ReplaceInvalidFileNameChars(const QString& Name);
// ReplaceInvalidFileNameChars, then "\" and "/" -> "-".
QString MakeValidFileName(const QString& Name);

// 32-bit hash of a path as the reference database stores it.
std::int32_t PathHash(const QByteArray& S);

// Expands %NAME% from the environment; unknown names stay as written.
bool ExpandEnvVars(QString& Path);

// Folder + "/" + Name for a name that came from outside (remote listings,
// archives, databases, pipes). Refuses "", ".", ".." and names holding "/"
// or NUL: the result is then empty and the thread's last error is 123.
QString JoinChildName(const QString& Folder, const QString& Name);

} // namespace Krutils
