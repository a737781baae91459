#pragma once
// The FTP Method 1 back-end. Until its protocol is built it stands in as an
// unavailable back-end that fails every server operation cleanly.
#include "remote/UnavailableBackEnd.h"

class TdmSyncFTP_CIS : public TUnavailableBackEnd {
public:
    TdmSyncFTP_CIS() : TUnavailableBackEnd(QStringLiteral("FTP Method 1")) {}
};
