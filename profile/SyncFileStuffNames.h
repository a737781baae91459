#pragma once
// Encoded destination names: a destination file may carry in its name the
// source's time stamp (or a custom tag), the size inside a ZIP package, the
// encryption method and the size before encryption, a version number and
// the state of an incomplete upload. The grammar is a stored format; names
// written by older versions must keep decoding.
//
// The run's UTC switch and custom tag come from the thread's run context
// (profile/SyncFileStuffRunContext.h).
#include "base/BaseTypes.h"
#include "base/SysUtilsW.h"

#include <QChar>
#include <QString>

#include <cstdint>

namespace SyncFileStuff {

// ---- Encoding ----

// The destination name for Name under the entry's flag words: incomplete
// form, or stamp and ZIP marker; then size and encryption suffix; a stamp
// after the suffix (flags2 0x8000); the version; sizes as plain decimals.
// Empty when decoding the result would not give Name back (a name that
// already ends like a marker, such as "report.s2" before an encryption
// suffix): no destination file may take such a name.
QString EncodeDestinationName(const QString& Name, std::uint32_t Flags, std::uint32_t Flags2,
                              std::int64_t Size, FileTime64 FileTime, QChar Delimiter, std::int64_t FullSize);
// Puts ".dYYYYMMDD-tHHMMSS" (or the custom tag) before the extension of the
// last component of Name (split at its last Delimiter).
void AppendTimestampSuffix(QString& Name, FileTime64 FileTime, QChar Delimiter);
// Name + ".dYYYYMMDD-tHHMMSS" + ".s" + FullSize + ".incomplete"; parts that
// Name already carries are not added twice.
QString EncodeIncompleteName(const QString& Name, FileTime64 FileTime, std::int64_t FullSize);

// ---- Decoding a listed item ----
// Each returns true when it changed something. The new name goes into both
// Name and the find data's name; findings go into the find data's
// attribute bits above 16 and into Marker (the listing's flag word, which
// becomes the entry's flags2). Empty names and names over 255 UTF-16 units
// are never decoded.

// ";" + 1..4095 at the end: removed, the number into bits 16-27 of Marker.
bool DecodeVersionNumber(SysUtilsW::TSearchRecW& Item, std::uint32_t& Marker);
// "." + digit + "crypt" (and ".s" + size before it).
bool DecodeCryptSuffix(SysUtilsW::TSearchRecW& Item);
// ".s" + size before ".zip" or ".incomplete"; a right-side package of at
// most 32 bytes only sets TinyZip.
bool DecodeSizeSuffix(SysUtilsW::TSearchRecW& Item, bool& TinyZip, std::uint32_t& Marker, bool IsRight);
// The stamp (its time becomes the last write time) or the custom tag.
bool DecodeTimestampSuffix(SysUtilsW::TSearchRecW& Item, bool WithExtension);
// The side's rule "from=to" on a file name (folders are left alone).
bool ApplyNameReplacement(SysUtilsW::TSearchRecW& Item, const QString& Rule, bool IsRight,
                          std::uint32_t& Marker);
// The rule on the last name of Path: a name that starts with "from"
// (ignoring case) gets "to" instead; Reverse swaps the two.
bool ReplaceByRule(QString& Path, const QString& Rule, bool Reverse);
// Version (when asked), encryption suffix, size suffix, then the stamp; the
// result is whether a stamp (or tag) was decoded.
bool DecodeDestinationName(SysUtilsW::TSearchRecW& Item, std::uint32_t& Marker, bool DecodeVersion,
                           bool IsRight);

// A listed item as the decoders expect it: Name in both name fields, the
// listed size in both size words and Size, the given last write time.
SysUtilsW::TSearchRecW MakeListedItem(const QString& Name, std::int64_t ListedSize, FileTime64 LastWrite);

// ---- Single names ----
// Decoded on an item with size -1, listed size 1000 (never a tiny package)
// and no time.
QString DecodeDestinationFileName(const QString& Name, bool DecodeVersion, bool IsRight);
// Time receives the time carried by the name, 0 when there is none.
QString DecodeDestinationFileNameAndTime(const QString& Name, FileTime64& Time, bool DecodeVersion,
                                         bool IsRight);
// "name - <local time> - Größe: <size>;<version>" for the parts decoded;
// Matches when the decoded size equals Size and the decoded time equals
// FileTime (precise comparison).
QString DescribeDestinationName(const QString& Name, FileTime64 FileTime, std::int64_t Size,
                                bool DecodeVersion, bool IsRight, bool& Matches);
// ";" + 1 to 5 digits at the end (0 counts too).
bool HasVersionNumber(const QString& Name);
QString StripVersionNumber(const QString& Name);

} // namespace SyncFileStuff
