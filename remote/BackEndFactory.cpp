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
TOverride& overrideSlot() {
    static TOverride o;
    return o;
}

} // namespace

void SetOverride(TOverride Override) {
    std::lock_guard<std::mutex> lock(overrideMutex);
    overrideSlot() = std::move(Override);
}

const char* ClassNameFor(std::int32_t Protocol) {
    switch (Protocol) {
    case TInternetProtocolSettings::FtpLibrary1:
        return "TdmSyncFTP_CIS";
    case TInternetProtocolSettings::FtpLibrary3:
        return "TdmSyncFTP_Indy10";
    case TInternetProtocolSettings::Sftp:
        return "TdmSyncFTP_SecureBlackBox";
    case TInternetProtocolSettings::WebDav1:
    case TInternetProtocolSettings::WebDav2:
        return "TdmCISWebDAV";
    case TInternetProtocolSettings::AmazonS3:
        return "TdmAmazon";
    case TInternetProtocolSettings::Http:
        return "TdmCIShttp";
    default:
        return "TdmSyncFTP_ICS";
    }
}

std::unique_ptr<TdmSyncFTP_Base> Create(std::int32_t Protocol) {
    {
        TOverride o;
        {
            std::lock_guard<std::mutex> lock(overrideMutex);
            o = overrideSlot();
        }
        if (o)
            if (auto b = o(Protocol)) return b;
    }
    switch (Protocol) {
    case TInternetProtocolSettings::FtpLibrary1:
        return std::make_unique<TdmSyncFTP_CIS>();
    case TInternetProtocolSettings::FtpLibrary3:
        return std::make_unique<TdmSyncFTP_Indy10>();
    case TInternetProtocolSettings::Sftp:
        return std::make_unique<TdmSyncFTP_SecureBlackBox>();
    case TInternetProtocolSettings::WebDav1:
    case TInternetProtocolSettings::WebDav2:
        return std::make_unique<TdmCISWebDAV>();
    case TInternetProtocolSettings::AmazonS3:
        return std::make_unique<TdmAmazon>();
    case TInternetProtocolSettings::Http:
        return std::make_unique<TdmCIShttp>();
    default:
        return std::make_unique<TdmSyncFTP_ICS>();
    }
}

} // namespace BackEndFactory
