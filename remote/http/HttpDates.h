#pragma once
// Dates of the web: the HTTP date the WebDAV back-end sends
// ("Thu, 04 Mar 2010 05:06:07 GMT", always from a fixed English table, so
// nothing depends on or changes the process's month names), and a lenient
// reader for the dates servers send in headers, properties and the columns
// of index pages.
#include "base/BaseTypes.h"

#include <QByteArray>

namespace HttpDates {

// The UTC file time as an HTTP date.
QByteArray FormatHttpDate(FileTime64 Utc);

// RFC 1123 ("Thu, 04 Mar 2010 05:06:07 GMT"), RFC 850
// ("Thursday, 04-Mar-10 05:06:07 GMT"), asctime ("Thu Mar  4 05:06:07 2010"),
// and the index-page forms "04-Mar-2010 05:06" and "2010-03-04 05:06"; a
// zone ("GMT", "UTC", "Z", "+0100") moves the time to UTC, a text without
// one is read as UTC, as web servers write them. 0 when unreadable.
FileTime64 ParseInternetDate(const QByteArray& Text);

// The same as a local date-time (the listing's form); 0 when unreadable.
TDateTime InternetDateToLocal(const QByteArray& Text);

} // namespace HttpDates
