#pragma once
// The FTP Method 2 back-end. Until its protocol is built it stands in as an
// unavailable back-end that fails every server operation cleanly.
#include "remote/UnavailableBackEnd.h"

class TdmSyncFTP_ICS : public TUnavailableBackEnd {
public:
    TdmSyncFTP_ICS() : TUnavailableBackEnd(QStringLiteral("FTP Method 2")) {}
};
