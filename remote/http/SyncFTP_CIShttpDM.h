#pragma once
// The HTTP back-end. Until its protocol is built it stands in as an
// unavailable back-end that fails every server operation cleanly.
#include "remote/UnavailableBackEnd.h"

class TdmCIShttp : public TUnavailableBackEnd {
public:
    TdmCIShttp() : TUnavailableBackEnd(QStringLiteral("HTTP")) {}
};
