#pragma once
// Connection settings of one remote side of a profile. A plain record,
// copied by value; the profile keeps one per side and its option record
// stores each member in columns of its own. The remote back-ends read it
// when they connect (remote/ConnectionSettings.h fills, checks and applies
// it).
//
// A record that was never filled is all zeros. New sides start from the
// defaults of the stored profile instead (ConnectionSettings::NewSettings).
#include <QByteArray>
#include <cstdint>

struct TInternetProtocolSettings {
    // Protocol and library codes (member Protocol). Codes outside 0..7 select
    // the back-end of FtpLibrary2.
    enum : std::int32_t {
        FtpLibrary1 = 0, // "1 (Standard)"
        FtpLibrary2 = 1,
        FtpLibrary3 = 2, // also MODE Z
        Sftp = 3,
        WebDav1 = 4, // "1 (http & https)"
        WebDav2 = 5, // "2 (nur http)"; read from stored settings only
        AmazonS3 = 6,
        Http = 7, // read-only web source
    };
    // Bits of Options.
    enum : std::int32_t {
        OptionUtf8Names = 1,      // names in UTF-8 (forced for S3)
        OptionNoSizeCheck = 2,    // no destination size check after transfers
        OptionCertNoPassword = 4, // the client certificate needs no password
    };
    // Bits of AuthOptions.
    enum : std::int32_t {
        AuthBasic = 1,     // WebDAV method 1: basic authentication
        AuthPassword = 4,  // SFTP: password
        AuthKeyboard = 16, // SFTP: keyboard-interactive
    };
    // Values of Security.
    enum : std::int32_t { SecurityNone = 0, SecurityImplicit = 1, SecurityExplicit = 2 };

    bool Passive = false;      // FTP passive mode
    bool ASCII = false;        // FTP ASCII transfers; S3: uploads publicly readable
    bool AbsolutePath = false; // the URL's folder is absolute from the server root
    // FTP: 0 auto-detect, 1 force setting times; WebDAV: the kind of server
    // that sets times (0 not specified ... 4 WebSafe).
    std::int32_t TimeStampMode = 0;
    std::int32_t Protocol = 0;    // protocol and library code 0..7
    std::int32_t ListCommand = 0; // 0 "LIST", 1 "LIST -al", ... 5 setting "FTPCommand"
    std::int32_t AuthOptions = 0;
    std::int32_t Options = 0;
    std::int32_t Port = 0; // below 1 means 21
    std::int32_t ProxyType = 0;
    std::int32_t ProxyPort = 0; // below 1 means 21
    // Short strings of at most 50 characters.
    QByteArray ProxyHost;
    QByteArray ProxyUser;
    QByteArray ProxyPassword;
    std::int32_t Security = 0;
    // 0 SSL v2, 1 SSL v2/3, 2 SSL v3, 3 TLS v1 (kept, but every connection
    // uses TLS 1.2 or later); WebDAV method 1: authentication retries + 10.
    std::int32_t SslVersion = 0;
    std::int32_t AuthCommand = 0; // 0 automatic, 1 TLS, 2 SSL, 3 TLSC, 4 TLSP
    std::int32_t TimeZoneHours = 0;
    QByteArray ClientCertificate; // reference name in the certificate list
    QByteArray CertificatePassword;

    bool operator==(const TInternetProtocolSettings&) const = default;
};
