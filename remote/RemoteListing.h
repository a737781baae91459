#pragma once
// The common listing collection that every back-end fills (FTP, SFTP,
// WebDAV, S3 and HTTP alike), and the parsers of FTP directory replies
// behind TdmSyncFTP_Base::ParseListing: Unix "ls -l" (recursive listings
// included), DOS/IIS, VMS, and MLSD/MLST facts.
//
// Names are wide text made from the wire bytes by the lossless name mapping,
// so that any name a server lists can be sent back byte for byte.
#include "base/BaseTypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <vector>

// Values of TRemoteListItem::ItemType.
enum TRemoteItemType : int {
    ItemFolder = 0,
    ItemFile = 1,
    ItemSymLink = 2,
    ItemSpecial = 3, // devices, pipes, sockets
};

struct TRemoteListItem {
    // The entry's name; for back-ends whose listings hold paths, the path
    // ("/"-separated).
    QString FileName;
    std::int64_t Size = -1;     // negative: not available
    TDateTime ModifiedDate = 0; // local time of the server
    int ItemType = ItemFile;
};

class TRemoteListing {
public:
    std::vector<TRemoteListItem> Items;

    int Count() const { return int(Items.size()); }
    TRemoteListItem& operator[](int I) { return Items[size_t(I)]; }
    const TRemoteListItem& operator[](int I) const { return Items[size_t(I)]; }
    void Add(TRemoteListItem Item) { Items.push_back(std::move(Item)); }
};

// The parser a listing was read with (the back-end keeps the last one).
enum class TListFormat { None, Unix, Dos, Vms, Mlsd };
const char* ListFormatName(TListFormat Format);

namespace RemoteListing {

// A listed name that may become a local name: not empty, not "." or "..",
// no NUL; with AllowPaths every "/"- or "\"-separated component must be such
// a name (one leading "/" allowed), without it no "/" at all.
bool IsSafeListedName(const QString& Name, bool AllowPaths);

// The format of the first line that a parser recognises among the first
// lines; Kept (the format of an earlier listing) is tried first.
TListFormat DetectFormat(const std::vector<QByteArrayView>& Lines, TListFormat Kept);

// Parses Lines in Format into Target and answers how many lines were
// recognised (entries, headers and totals alike); lines that cannot be read
// are left out. Names are as listed: ParseListing tidies and checks them. ListedRoot is the folder that was
// listed: recursive Unix listings that name it in their folder headers give
// names relative to it. Times without a year take the year that puts them
// at most one day after Now.
int ParseLines(const std::vector<QByteArrayView>& Lines, TListFormat Format, TRemoteListing& Target,
               const QString& ListedRoot, TDateTime Now);

// Splits a reply into lines (LF or CR LF; a lone trailing CR is dropped).
std::vector<QByteArrayView> SplitLines(const QByteArray& Reply);

// Local date-time of the calendar fields; 0 when they are not a valid date.
TDateTime MakeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int Millisecond = 0);

} // namespace RemoteListing
