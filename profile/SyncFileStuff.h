#pragma once
// Profile path texts: the date and folder macros of base paths, the file
// mask lists of a profile, splitting of remote URLs, and the ISO 8601 texts
// of remote time stamps.
#include "base/BaseTypes.h"
#include "profile/WideMasks.h"

#include <QByteArray>
#include <QChar>
#include <QString>

#include <memory>
#include <vector>

namespace SyncFileStuff {

// ---- Path macros ----

// Expands "$YEAR", "$WEEKDAY", "$DWMQ[E:,F:]", "$MYDOCUMENTS", ... for Date
// (0 = now), then %NAME% from the environment. Each macro is replaced only
// at its first occurrence, and only when the character after it (if any)
// may follow a macro; stored profiles rely on both rules.
QString ExpandPathMacros(const QString& Path, TDateTime Date);

// Fixed computer name of the "$MYNOTEBOOKDOCUMENTS" network path.
inline constexpr const char* NotebookComputerName = "NOTEBOOK";

// ---- Mask lists ----

// A mask list ("*.txt;.doc;(alle)", items cut at ";" or CR) compiled once.
// Name masks match the name; items with "/" (or "\", read as "/") are path
// masks matched against the path. Matching is const and thread-safe.
class CompiledMaskList {
public:
    // MaskList, or DefaultList when MaskList is blank.
    CompiledMaskList(const QString& MaskList, const QString& DefaultList);
    ~CompiledMaskList();
    CompiledMaskList(CompiledMaskList&&) noexcept;
    CompiledMaskList& operator=(CompiledMaskList&&) noexcept;

    bool Matches(const QString& Name, const QString& Path) const;

private:
    struct Item;
    std::vector<Item> items_;
};

// The same for a single test; the thread keeps the lists it compiled last,
// so repeated calls with the same lists do not compile again.
bool MatchesMaskList(const QString& Name, const QString& Path, const QString& MaskList,
                     const QString& DefaultList);

// ---- URLs ----

// Scheme defaults to "http://" (IsHttp), "S3://" (IsS3) or "ftp://"; a Url
// with "://" gives its own scheme (up to and including "://") and the rest.
void SplitUrlScheme(const QString& Url, bool IsHttp, bool IsS3, QString& Scheme, QString& Rest);

// scheme://user:password<U+00FF or @>host:port/path. A Url that begins with
// "/" is a bare server path. Path has "\" turned into "/"; with LeadingSlash
// it always begins with "/", without it never does.
void SplitUrl(const QString& Url, bool LeadingSlash, QString& Scheme, QString& Host, QString& Path,
              QString& User, QString& Password);

// A local path normalised; of a URL only its server path, with a leading "/".
QString NormalizeAnyPath(const QString& Path);
// The separator of a side: "/" for both remote and local sides here.
QChar PathDelimiterFor(bool IsRemote);
// The part after the last "/" or ":".
QByteArray UrlFileName(const QByteArray& Text);
// A blank, "*", "#", "<" or ">".
bool HasUnsafeUrlChars(const QByteArray& Text);

// ---- ISO 8601 ----

// "2024-01-31T12-34-56Z" ("-" between the time fields); Time is UTC already.
QString FormatIso8601Utc(TDateTime Time);
// Texts of 20, 22, 23 or 24 characters, "T" at position 11 and "Z" last;
// either "-" or ":" between the fields, fractions ignored. The UTC time
// moved into local time; 0 when the text cannot be read.
TDateTime ParseIso8601(const QString& Text);

} // namespace SyncFileStuff
