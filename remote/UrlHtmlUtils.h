#pragma once
// URL coding and the small HTML text routines of the web back-ends. All of
// them work on 8-bit text (one byte per character) and keep no state.
//
// Two encoders on purpose: EncodeURL keeps "/", "?", "=", ":", ";" and the
// like (query-carrying names of the HTTP source, and texts compared with
// stored data need exactly that form); EncodePathSegments is the one for
// addressing an object by its path, so that a file named "a?b" never
// addresses "a".
#include <QByteArray>
#include <cstdint>

namespace UrlHtmlUtils {

// Removes the leading and the trailing characters that belong to Set.
QByteArray TrimChars(const QByteArray& Text, const QByteArray& Set);

// "%" + two upper-case hex digits for bytes below 32, from 128 on, and for
// blank, "#", "%", "&", "*", "+", "<", ">". From the first Stop byte on
// (0 = none) the rest is copied unchanged.
QByteArray EncodeURL(const QByteArray& Text, char Stop = 0);

// HTML entities ("&quot;", "&amp;", "&lt;", "&gt;", "&apos;", "&nbsp;", in
// that order), trimming of TAB, LF, CR and blanks, then percent escapes up
// to the first Stop byte: an unreadable pair counts as 32, "%00" stays, a
// decoded "%" is never decoded again. Logged to the protocol log when on.
QByteArray DecodeURL(const QByteArray& Text, char Stop = 0);

// Every byte outside the unreserved set (A-Z a-z 0-9 - . _ ~) is
// percent-encoded; "/" stays as the separator of the segments unless
// KeepSlash is false.
QByteArray EncodePathSegments(const QByteArray& Path, bool KeepSlash = true);

// "/./" becomes "/", a trailing "/." and leading "./" go, then ".." steps
// are resolved.
QByteArray NormalizeUrlPath(const QByteArray& Path);

// HTTP status 300 to 550.
bool IsRefusalStatus(int Status);

// Drops every byte below 32.
QByteArray RemoveControlChars(const QByteArray& Text);

// A size column of an index page: "812" exact, "1.5K" 1536 approximate,
// "3,4M" 3,565,158 approximate (K, M, G, T); -1 for an empty or unreadable
// text.
std::int64_t ParseSizeText(const QByteArray& Text, bool& Approximate);

// Up to Count bytes from the 1-based Position, stopping before a NUL.
QByteArray CopyChars(const QByteArray& Text, int Position, int Count);

// The first place (scanning from the start, keywords in the order given,
// empty ones skipped) where a keyword matches ignoring case, blanks allowed
// before a "=" of the keyword ("HREF =" matches "HREF="). The text ends at
// its first NUL. Positions are 1-based: Start is the match, After the byte
// after the keyword and any blanks behind it.
struct TAttributeMatch {
    bool Found = false;
    int Start = 0;
    int After = 0;
};
TAttributeMatch FindAttribute(const QByteArray& Text, const QByteArray& Keyword1,
                              const QByteArray& Keyword2 = QByteArray(),
                              const QByteArray& Keyword3 = QByteArray(),
                              const QByteArray& Keyword4 = QByteArray());

} // namespace UrlHtmlUtils
