#pragma once
// The one trust rule for every TLS client of the program (our own TCP/TLS
// stream and libcurl alike):
// - TLS 1.2 at least, OpenSSL's default ciphers; the stored SSL/TLS version
//   of a side is kept but not used (VersionSettingNote says so in the logs);
// - the server's certificate chain is verified against the system CA bundle
//   plus the PEM file named by the setting "TrustedCAFile" of section "Main"
//   (a private CA; the tests point it at their test CA);
// - the certificate must name the host (DNS name or IP address) that was
//   asked for.
//
// Our own stream: ConfigureClientContext once per context, ExpectPeer per
// connection, then a handshake that fails unless SSL_get_verify_result is
// X509_V_OK. libcurl: CURLOPT_SSL_CTX_FUNCTION calls ConfigureClientContext;
// CURLOPT_SSL_VERIFYPEER 1 and CURLOPT_SSL_VERIFYHOST 2 stay on.
#include "profile/InternetProtocolSettings.h"

#include <QString>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace TlsTrust {

inline constexpr const char* TrustedCAFileKey = "TrustedCAFile";

// The setting (empty: the system CAs only).
QString TrustedCAFile();

// Minimum version, verification mode and the trusted certificates. False
// with Error when the file of the setting cannot be read or holds no
// certificate; the context must then not be used.
bool ConfigureClientContext(SSL_CTX* Ctx, QString& Error);

// The name the server's certificate must carry, and the SNI name for a
// DNS host. False when OpenSSL refuses the name.
bool ExpectPeer(SSL* Ssl, const QString& Host);

// Why the verification of the peer failed ("" when it passed).
QString VerifyFailure(const SSL* Ssl);

// The log line that says that the side's SSL/TLS version setting is not
// used, or empty when the side uses no version setting (no TLS, SFTP, and
// the WebDAV and HTTP sides, whose field holds something else).
QString VersionSettingNote(const TInternetProtocolSettings& S);
// Writes that line to the protocol log and the run log when it is not empty.
void NoteVersionSetting(const TInternetProtocolSettings& S);

} // namespace TlsTrust
