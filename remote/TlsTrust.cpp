/*
 * Applies one set of certificate rules to OpenSSL contexts and connections, and words the related
 * messages. A context is prepared first by ConfigureClientContext, which loads the system
 * certificates and adds those of the optional PEM file. ExpectPeer then ties a single connection
 * to its host and has to run before the handshake, while VerifyFailure explains the outcome
 * afterwards. The version-setting functions only produce log text and change no connection.
 */
#include "remote/TlsTrust.h"

#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "platform/FileDevice.h"
#include "remote/ConnectionSettings.h"
#include "remote/ProtocolLog.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace TlsTrust {

QString TrustedCAFile() {
    QByteArray v;
    Krutils::ReadSetting(TrustedCAFileKey, "Main", v);
    // Trimmed, so a setting of blanks counts as empty and no additional file is loaded.
    return QString::fromUtf8(v.trimmed());
}

namespace {

QString openSslError() {
    const unsigned long e = ERR_get_error();
    // Only the first queued error is reported; the rest are dropped so that they are not taken for
    // the cause of a later failure.
    ERR_clear_error();
    if (e == 0) return QString();
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

bool addPemFile(X509_STORE* Store, const QString& File, QString& Error) {
    platform::FileDevice f;
    if (!f.openFile(File, platform::FileDevice::Mode::Read)) {
        Error = QStringLiteral("Trusted CA file ") + File + QStringLiteral(": ") +
                QString::fromUtf8(Krutils::LastErrorText(true, 0));
        return false;
    }
    const QByteArray pem = f.readAll();
    // The BIO reads directly from the memory of pem without copying it, so pem must outlive the
    // BIO.
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    int added = 0;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(Store, cert) == 1) ++added;
        // The store holds its own reference to an added certificate, so the one obtained by
        // reading is released here in either case.
        X509_free(cert);
    }
    BIO_free(bio);
    ERR_clear_error(); // the end of the file reads as an error
    if (added == 0) {
        Error = QStringLiteral("Trusted CA file ") + File + QStringLiteral(" holds no PEM certificate");
        return false;
    }
    return true;
}

} // namespace

bool ConfigureClientContext(SSL_CTX* Ctx, QString& Error) {
    SSL_CTX_set_min_proto_version(Ctx, TLS1_2_VERSION);
    // On a client this makes the handshake itself fail when the chain or the expected name does
    // not verify.
    SSL_CTX_set_verify(Ctx, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(Ctx) != 1) {
        Error = QStringLiteral("System CA certificates: ") + openSslError();
        return false;
    }
    const QString extra = TrustedCAFile();
    // The file's certificates join the system ones in the same store and do not replace them.
    // Without a setting the context is ready as it is.
    return extra.isEmpty() || addPemFile(SSL_CTX_get_cert_store(Ctx), extra, Error);
}

bool ExpectPeer(SSL* Ssl, const QString& Host) {
    QString name = Host;
    // Addresses taken from a URL may be bracketed: "[::1]" becomes "::1", the form the OpenSSL
    // calls below accept.
    if (name.startsWith(u'[') && name.endsWith(u']')) name = name.mid(1, name.size() - 2);
    const QByteArray ascii = name.toUtf8();
    // Parsed only to tell an address from a DNS name; the value itself is not used, and freeing
    // null is allowed.
    ASN1_OCTET_STRING* ip = a2i_IPADDRESS(ascii.constData());
    const bool isAddress = ip != nullptr;
    ASN1_OCTET_STRING_free(ip);
    // SNI is defined for DNS names only, and an address is matched against the certificate's IP
    // entries, so the two cases need different calls.
    if (!isAddress) {
        SSL_set_tlsext_host_name(Ssl, ascii.constData());
        return SSL_set1_host(Ssl, ascii.constData()) == 1;
    }
    return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(Ssl), ascii.constData()) == 1;
}

QString VerifyFailure(const SSL* Ssl) {
    const long r = SSL_get_verify_result(Ssl);
    if (r == X509_V_OK) return QString();
    return QStringLiteral("certificate verify failed: ") +
           QString::fromUtf8(X509_verify_cert_error_string(r));
}

QString VersionSettingNote(const TInternetProtocolSettings& S) {
    const bool tlsWithVersion =
        S.Security != TInternetProtocolSettings::SecurityNone &&
        (ConnectionSettings::IsFtp(S.Protocol) || S.Protocol == TInternetProtocolSettings::AmazonS3);
    if (!tlsWithVersion) return QString();
    static const char* const names[] = {"SSL v2", "SSL v2/3", "SSL v3", "TLS v1"};
    // The setting is an index into names: 3 gives "TLS v1", while a value outside 0 to 3, such as
    // 7, is shown as the number.
    const QString asked = S.SslVersion >= 0 && S.SslVersion <= 3 ? QString::fromLatin1(names[S.SslVersion])
                                                                 : QString::number(S.SslVersion);
    return QStringLiteral("SSL/TLS version setting \"") + asked +
           QStringLiteral("\" not used: the connection uses TLS 1.2 or later");
}

void NoteVersionSetting(const TInternetProtocolSettings& S) {
    const QString note = VersionSettingNote(S);
    if (note.isEmpty()) return;
    ProtocolLog::Write(note);
    ProtocolLog::WriteRunLog(note);
}

} // namespace TlsTrust
