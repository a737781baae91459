#pragma once
// The protocol-code table: which back-end class serves which code of
// TInternetProtocolSettings::Protocol.
//
//   0            FTP, library 1 ("1 (Standard)")
//   1 and any    FTP, library 2
//   code not listed
//   2            FTP, library 3
//   3            SFTP
//   4, 5         WebDAV (methods 1 and 2)
//   6            Amazon S3
//   7            HTTP (read-only)
#include "remote/SyncFTP_BaseDM.h"

#include <functional>
#include <memory>

namespace BackEndFactory {

std::unique_ptr<TdmSyncFTP_Base> Create(std::int32_t Protocol);
// The class name Create uses for Protocol.
const char* ClassNameFor(std::int32_t Protocol);

// Tests only: while set, Create asks this first; a null answer falls back
// to the table. Lets the end-to-end tests put the in-memory back-end behind
// a profile's remote side.
using TOverride = std::function<std::unique_ptr<TdmSyncFTP_Base>(std::int32_t Protocol)>;
void SetOverride(TOverride Override);

} // namespace BackEndFactory
