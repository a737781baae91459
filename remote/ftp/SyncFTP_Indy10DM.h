#pragma once
// The FTP Method 3 back-end. Until its protocol is built it stands in as an
// unavailable back-end that fails every server operation cleanly.
#include "remote/UnavailableBackEnd.h"

class TdmSyncFTP_Indy10 : public TUnavailableBackEnd {
public:
    TdmSyncFTP_Indy10() : TUnavailableBackEnd(QStringLiteral("FTP Method 3")) {}
};
