#pragma once
// How much a server may send: a listing answer (held in memory whole, or,
// for WebDAV, read as it arrives) stops at one cap for every back-end, and a download stops at the size the
// listing told, so that a server that never ends its answer (on purpose or
// not) can fill neither the memory nor the disk.
#include "remote/RemoteErrors.h"

#include <QString>
#include <cstdint>

// A server sent more than it announced, or more than a listing may hold.
// Never retried: the server would only send the same again.
class EKrFTPTooLarge : public EKrFTPIncomplete {
public:
    using EKrFTPIncomplete::EKrFTPIncomplete;
    const char* ClassName() const override { return "EKrFTPTooLarge"; }
};

namespace TransferLimits {

// The most bytes one listing answer may have (a folder's LIST, PROPFIND
// answer, object list pages or index page): 1 GiB. The tests of this
// program lower it with TMX_TEST_MAX_LISTING (read only with
// TALLOWMERE_HOME set), so that they need not send a whole GiB.
std::int64_t MaxListingBytes();

// "Verzeichnisliste des Servers zu groß (mehr als N Bytes)"
QString ListingTooLargeText(std::int64_t Limit);
// "Übertragung abgebrochen: der Server sendet mehr als die angekündigten N Bytes"
QString DownloadTooLargeText(std::int64_t Limit);

// The most bytes a download may bring when its listing showed Size as a
// rounded figure ("1.5K", "3M"): rounding or cutting to the figure's last
// digit never halves a size that is not zero.
inline std::int64_t RoundedSizeAllowance(std::int64_t Size) {
    return Size > 0 ? 2 * Size : Size;
}

} // namespace TransferLimits
