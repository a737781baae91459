#pragma once
// The SFTP back-end. Until its protocol is built it stands in as an
// unavailable back-end that fails every server operation cleanly.
#include "remote/UnavailableBackEnd.h"

class TdmSyncFTP_SecureBlackBox : public TUnavailableBackEnd {
public:
    TdmSyncFTP_SecureBlackBox() : TUnavailableBackEnd(QStringLiteral("SFTP")) {}
};
