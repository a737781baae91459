#pragma once
// The Amazon S3 back-end. Until its protocol is built it stands in as an
// unavailable back-end that fails every server operation cleanly.
#include "remote/UnavailableBackEnd.h"

class TdmAmazon : public TUnavailableBackEnd {
public:
    TdmAmazon() : TUnavailableBackEnd(QStringLiteral("Amazon S3")) {}
};
