#pragma once
// How much a server may send: a listing answer (held in memory whole, or,
// for WebDAV, read as it arrives) stops at one cap for every back-end, and a download stops at the size the
// listing told, so that a server that never ends its answer (on purpose or
// not) can fill neither the memory nor the disk. A listing also has a time
// that grows with what it brought, so that one that trickles in ends too.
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

// A listing that arrived slower than a listing may (ListingTimeLeftMs):
// asked again, the server would only trickle again, so it is never retried
// either.
class EKrFTPTooSlow : public EKrFTPTooLarge {
public:
    using EKrFTPTooLarge::EKrFTPTooLarge;
    const char* ClassName() const override { return "EKrFTPTooSlow"; }
};

namespace TransferLimits {

// A listing answer has the connection's timeout plus one second for every
// ListingBytesPerSecond bytes it brought, however its bytes trickle in: a
// server that sends a few bytes a second (each within the timeout of a
// read) ends within the timeout, and a long listing at a modest rate still
// arrives whole.
constexpr std::int64_t ListingBytesPerSecond = 4096;
// Milliseconds a listing may still take after ElapsedMs with Bytes
// received; 0 or less: it is too slow.
inline std::int64_t ListingTimeLeftMs(std::int64_t TimeoutMs, std::int64_t ElapsedMs, std::int64_t Bytes) {
    return TimeoutMs + Bytes * 1000 / ListingBytesPerSecond - ElapsedMs;
}
// "Verzeichnisliste des Servers kommt zu langsam (N Bytes in S s)"
QString ListingTooSlowText(std::int64_t Bytes, std::int64_t ElapsedMs);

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
