#pragma once
// The WebDAV back-end. Until its protocol is built it stands in as an
// unavailable back-end that fails every server operation cleanly.
#include "remote/UnavailableBackEnd.h"

class TdmCISWebDAV : public TUnavailableBackEnd {
public:
    TdmCISWebDAV() : TUnavailableBackEnd(QStringLiteral("WebDAV")) {}
};
