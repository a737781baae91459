/*
 * Keeps a numbered list of certificate references in the settings store and loads a certificate
 * with its key into an OpenSSL context. The list's three vectors run in parallel and have Count
 * elements each; adding or removing an entry changes all three and saves at once. StoredCount
 * remembers how far the store was filled, so that saving a shorter list can delete the leftovers.
 * Loading into a context decides by content between PEM and PKCS#12 and reports a failure as text
 * that names the file.
 */
#include "remote/Certificates.h"

#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "platform/FileDevice.h"
#include "remote/ConnectionSettings.h"

#include <algorithm>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>

TCertificates ClientCertificates;

namespace Certificates {

namespace {

const QByteArray Section = QByteArrayLiteral("Certificates");

QByteArray read(const QByteArray& Key) {
    QByteArray v;
    Krutils::ReadSetting(Key, Section, v);
    return v;
}

void write(const QByteArray& Key, const QByteArray& Value) {
    // No retries and nothing raised: a failed write is logged by the store.
    Krutils::WriteSetting(Key, Value, Section, true, false, 1);
}

// Changes ASCII letters alone; bytes of multi-byte characters pass through, so accented letters
// must agree exactly.
QByteArray asciiUpper(QByteArray S) {
    for (char& c : S)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return S;
}

// Brings all three vectors to the length Count says; Count must be set first.
void resize(TCertificates& L) {
    L.Names.resize(size_t(L.Count));
    L.CertFiles.resize(size_t(L.Count));
    L.KeyFiles.resize(size_t(L.Count));
}

// Empties OpenSSL's error queue of the calling thread, so a second call for the same failure has
// nothing left to report and gives the fallback text.
QString sslError() {
    QString text;
    while (const unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        text = QString::fromUtf8(buf); // the last one is the most specific
    }
    return text.isEmpty() ? QStringLiteral("not readable") : text;
}

bool readFile(const QString& File, QByteArray& Data, QString& Error) {
    platform::FileDevice f;
    if (!f.openFile(File, platform::FileDevice::Mode::Read)) {
        Error = File + QStringLiteral(": ") + QString::fromUtf8(Krutils::LastErrorText(true, 0));
        return false;
    }
    Data = f.readAll();
    return true;
}

// OpenSSL goes by the returned length, so no terminating zero is written. A password longer than
// the buffer is cut to Size.
int passwordCallback(char* Buf, int Size, int, void* User) {
    const QByteArray* pw = static_cast<const QByteArray*>(User);
    const int n = std::min<int>(Size, int(pw->size()));
    std::copy_n(pw->constData(), n, Buf);
    return n;
}

// Searches the whole content, since a PEM file may carry explanatory text before its first block.
bool isPem(const QByteArray& Data) {
    return Data.contains("-----BEGIN ");
}

bool usePkcs12(SSL_CTX* Ctx, const QString& File, const QByteArray& Data, const QByteArray& Password,
               QString& Error) {
    // d2i_PKCS12 advances the pointer it is given, hence a separate variable.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(Data.constData());
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, long(Data.size()));
    if (!p12) {
        Error = File + QStringLiteral(": neither PEM nor PKCS#12 (") + sslError() + u')';
        return false;
    }
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* chain = nullptr;
    const bool parsed = PKCS12_parse(p12, Password.constData(), &key, &cert, &chain) == 1;
    PKCS12_free(p12);
    bool ok = false;
    if (!parsed) {
        Error = File + QStringLiteral(": ") + sslError();
    } else if (!cert || !key) {
        // Parsing can succeed for a file that holds just a certificate or just a key, so both are
        // checked before use.
        Error = File + QStringLiteral(": the PKCS#12 file lacks the certificate or the key");
    } else if (SSL_CTX_use_cert_and_key(Ctx, cert, key, chain, 1) != 1) {
        Error = File + QStringLiteral(": ") + sslError();
    } else {
        ok = true;
    }
    // The context takes its own references to certificate, key and chain, so the local ones are
    // released on success and failure alike. These functions accept null, which covers a failed
    // parse.
    X509_free(cert);
    EVP_PKEY_free(key);
    sk_X509_pop_free(chain, X509_free);
    return ok;
}

} // namespace

// Entries are numbered from 1 and reading stops at the first empty name, so entries behind a gap
// are not loaded.
void LoadCertificates(TCertificates& List) {
    List.Count = 0;
    List.Names.clear();
    List.CertFiles.clear();
    List.KeyFiles.clear();
    for (;;) {
        const QByteArray n = QByteArray::number(List.Count + 1);
        const QByteArray name = ConnectionSettings::CutTo(read("name" + n), MaxNameLength);
        if (name.isEmpty()) break;
        ++List.Count;
        List.Names.push_back(name);
        List.CertFiles.push_back(read("cert" + n));
        List.KeyFiles.push_back(read("key" + n));
    }
    List.StoredCount = List.Count;
}

// Entries are written first, then surplus keys removed. With StoredCount 5 and Count 3, entries 1
// to 3 are written and the keys of 4 and 5 deleted.
void SaveCertificates(TCertificates& List) {
    for (std::int32_t i = 1; i <= List.Count; ++i) {
        const QByteArray n = QByteArray::number(i);
        write("name" + n, List.Names[size_t(i - 1)]);
        write("cert" + n, List.CertFiles[size_t(i - 1)]);
        write("key" + n, List.KeyFiles[size_t(i - 1)]);
    }
    // At least the keys of entry Count + 1 go, which keeps the list
    // terminated even when the store holds more than StoredCount knows of.
    const std::int32_t last = std::max(List.StoredCount, List.Count + 1);
    for (std::int32_t i = List.Count + 1; i <= last; ++i) {
        const QByteArray n = QByteArray::number(i);
        Krutils::DeleteSetting("name" + n, Section);
        Krutils::DeleteSetting("cert" + n, Section);
        Krutils::DeleteSetting("key" + n, Section);
    }
    List.StoredCount = List.Count;
}

// Name must not be empty, because the next load would take it for the end of the list and drop
// this entry and those after it.
void AddCertificate(TCertificates& List, const QByteArray& Name, const QByteArray& CertFile,
                    const QByteArray& KeyFile) {
    ++List.Count;
    resize(List);
    List.Names.back() = Name;
    List.CertFiles.back() = CertFile;
    List.KeyFiles.back() = KeyFile;
    SaveCertificates(List);
}

// A number outside 1 to Count changes nothing and saves nothing. Removing entry 2 of 3 moves the
// third into its place; StoredCount is still 3 at that moment, which makes the save delete the old
// third keys.
void RemoveCertificate(TCertificates& List, std::int32_t N) {
    if (N < 1 || N > List.Count) return;
    const auto at = size_t(N - 1);
    List.Names.erase(List.Names.begin() + qsizetype(at));
    List.CertFiles.erase(List.CertFiles.begin() + qsizetype(at));
    List.KeyFiles.erase(List.KeyFiles.begin() + qsizetype(at));
    --List.Count;
    SaveCertificates(List);
}

// Where several names are equal, the first entry wins.
std::int32_t FindCertificate(const TCertificates& List, const QByteArray& Name) {
    const QByteArray wanted = asciiUpper(Name);
    for (std::int32_t i = 0; i < List.Count; ++i)
        if (asciiUpper(List.Names[size_t(i)]) == wanted) return i + 1;
    return 0;
}

bool UseClientCertificate(SSL_CTX* Ctx, const QString& CertFile, const QString& KeyFile,
                          const QByteArray& Password, QString& Error) {
    // Errors left in the queue by earlier calls on this thread would otherwise appear in this
    // call's message.
    ERR_clear_error();
    QByteArray certData;
    if (!readFile(CertFile, certData, Error)) return false;
    // A PKCS#12 file carries the key itself; a key file beside it is not read.
    if (!isPem(certData)) return usePkcs12(Ctx, CertFile, certData, Password, Error);

    // The memory BIO reads from certData without copying it, so the array must stay unchanged
    // until the BIO is freed.
    BIO* bio = BIO_new_mem_buf(certData.constData(), int(certData.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, passwordCallback, const_cast<QByteArray*>(&Password));
    if (!cert) {
        BIO_free(bio);
        Error = CertFile + QStringLiteral(": no certificate (") + sslError() + u')';
        return false;
    }
    const bool certUsed = SSL_CTX_use_certificate(Ctx, cert) == 1;
    // The context holds its own reference, so the local one goes. The add0 call below instead
    // takes over the reference it is given, so an extra certificate is freed here just when it is
    // refused.
    X509_free(cert);
    // Intermediate certificates after the first one form the chain.
    while (X509* extra = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr))
        if (SSL_CTX_add0_chain_cert(Ctx, extra) != 1) X509_free(extra);
    BIO_free(bio);
    // The loop above ends on a failed read at the end of the data, which leaves an error in the
    // queue; without this a key failure could report it.
    ERR_clear_error();
    if (!certUsed) {
        Error = CertFile + QStringLiteral(": ") + sslError();
        return false;
    }

    // The key: in the key file, or after the certificate in the same file.
    QString keyFile = KeyFile.isEmpty() ? CertFile : KeyFile;
    QByteArray keyData = certData;
    if (keyFile != CertFile && !readFile(keyFile, keyData, Error)) return false;
    // A new BIO starts at the beginning again, as the first one was read to its end. Reading a
    // private key skips blocks of other kinds, so a key after the certificate is found.
    BIO* kb = BIO_new_mem_buf(keyData.constData(), int(keyData.size()));
    EVP_PKEY* key =
        PEM_read_bio_PrivateKey(kb, nullptr, passwordCallback, const_cast<QByteArray*>(&Password));
    BIO_free(kb);
    if (!key) {
        Error = keyFile + QStringLiteral(": no usable private key (") + sslError() + u')';
        return false;
    }
    // The certificate is already in the context, so the key can be checked against it.
    const bool keyUsed = SSL_CTX_use_PrivateKey(Ctx, key) == 1;
    EVP_PKEY_free(key);
    if (!keyUsed || SSL_CTX_check_private_key(Ctx) != 1) {
        Error =
            keyFile + QStringLiteral(": the key does not belong to the certificate (") + sslError() + u')';
        return false;
    }
    return true;
}

} // namespace Certificates
