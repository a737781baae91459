/*
 * Turns a protocol code into a new back-end object or into that class's name. Both answers come
 * from the same row lookup, so they cannot drift apart. Create first consults a replaceable hook
 * guarded by a mutex and falls back to the table when the hook is unset or returns null;
 * ClassNameFor looks at the table alone.
 */
#include "remote/BackEndFactory.h"

#include "remote/ftp/SyncFTP_CISDM.h"
#include "remote/ftp/SyncFTP_ICSDM.h"
#include "remote/ftp/SyncFTP_Indy10DM.h"
#include "remote/http/SyncFTP_CIShttpDM.h"
#include "remote/s3/SyncFTP_AmazonDM.h"
#include "remote/sftp/SyncFTP_SecureBlackBoxDM.h"
#include "remote/webdav/SyncFTP_CISWebDAVDM.h"

#include <mutex>

namespace BackEndFactory {

namespace {

std::mutex overrideMutex;
// A local static is built on first use, so SetOverride also works while other static objects are
// still being initialised. Callers must hold overrideMutex.
TOverride& overrideSlot() {
    static TOverride o;
    return o;
}

// Gives each class a plain function with the same signature, so that a row can hold its address.
template <typename T> std::unique_ptr<TdmSyncFTP_Base> make() {
    return std::make_unique<T>();
}

struct TRow {
    const char* className;
    std::unique_ptr<TdmSyncFTP_Base> (*create)();
};

// The table itself: one row per code; unknown codes share library 2's.
const TRow& rowFor(std::int32_t Protocol) {
    static const TRow cis{"TdmSyncFTP_CIS", &make<TdmSyncFTP_CIS>};
    static const TRow ics{"TdmSyncFTP_ICS", &make<TdmSyncFTP_ICS>};
    static const TRow indy{"TdmSyncFTP_Indy10", &make<TdmSyncFTP_Indy10>};
    static const TRow sftp{"TdmSyncFTP_SecureBlackBox", &make<TdmSyncFTP_SecureBlackBox>};
    static const TRow webdav{"TdmCISWebDAV", &make<TdmCISWebDAV>};
    static const TRow s3{"TdmAmazon", &make<TdmAmazon>};
    static const TRow http{"TdmCIShttp", &make<TdmCIShttp>};
    switch (Protocol) {
    case TInternetProtocolSettings::FtpLibrary1:
        return cis;
    case TInternetProtocolSettings::FtpLibrary3:
        return indy;
    case TInternetProtocolSettings::Sftp:
        return sftp;
    case TInternetProtocolSettings::WebDav1:
    case TInternetProtocolSettings::WebDav2:
        return webdav;
    case TInternetProtocolSettings::AmazonS3:
        return s3;
    case TInternetProtocolSettings::Http:
        return http;
    default:
        return ics;
    }
}

} // namespace

void SetOverride(TOverride Override) {
    std::lock_guard<std::mutex> lock(overrideMutex);
    overrideSlot() = std::move(Override);
}

const char* ClassNameFor(std::int32_t Protocol) {
    return rowFor(Protocol).className;
}

std::unique_ptr<TdmSyncFTP_Base> Create(std::int32_t Protocol) {
    // The hook is copied under the lock and called after its release. A slow hook then blocks no
    // other thread, and one that calls SetOverride does not deadlock.
    TOverride o;
    {
        std::lock_guard<std::mutex> lock(overrideMutex);
        o = overrideSlot();
    }
    if (o)
        if (auto b = o(Protocol)) return b;
    return rowFor(Protocol).create();
}

} // namespace BackEndFactory
