#pragma once
// Connection settings of one remote side of a profile. A plain record,
// copied by value; the profile keeps one per side and its option record
// stores each member in columns of its own. The remote back-ends read it
// when they connect.
#include <QByteArray>
#include <cstdint>

struct TInternetProtocolSettings {
    bool Passive = false;      // FTP passive mode
    bool ASCII = false;        // FTP ASCII transfers; S3: uploads publicly readable
    bool AbsolutePath = false; // the URL's folder is absolute from the server root
    std::int32_t TimeStampMode = 0;
    std::int32_t Protocol = 0;    // protocol and library code 0..7
    std::int32_t ListCommand = 0; // 0 "LIST", 1 "LIST -al", ... 5 setting "FTPCommand"
    std::int32_t AuthOptions = 0;
    std::int32_t Options = 0;
    std::int32_t Port = 0; // below 1 means 21
    std::int32_t ProxyType = 0;
    std::int32_t ProxyPort = 0;
    // Short strings of at most 50 characters.
    QByteArray ProxyHost;
    QByteArray ProxyUser;
    QByteArray ProxyPassword;
    std::int32_t Security = 0;
    std::int32_t SslVersion = 0;
    std::int32_t AuthCommand = 0;
    std::int32_t TimeZoneHours = 0;
    QByteArray ClientCertificate;
    QByteArray CertificatePassword;

    bool operator==(const TInternetProtocolSettings&) const = default;
};
