#pragma once
// Certificates and keys for the TLS tests, made once per test process with
// the openssl command in the test's home folder.
#include <QString>

namespace testcerts {

struct TFiles {
    QString Dir;
    QString CaCert;     // the test CA (trust this)
    QString ServerCert; // for 127.0.0.1, ::1 and localhost, signed by the CA
    QString ServerKey;
    QString ClientCert;   // signed by the CA
    QString ClientKey;    // plain PEM
    QString ClientKeyEnc; // PEM, encrypted with "keypass"
    QString ClientBoth;   // certificate and key in one PEM file
    QString ClientP12;    // PKCS#12, password "p12pass"
    QString OtherKey;     // a key that belongs to no certificate here
    bool Ok = false;
    QString Error;
};

const TFiles& Files();

} // namespace testcerts
