#pragma once
// The program-wide list of client certificates that TLS and SSH connections
// may present to a server: a reference name joined with a certificate (or
// private key) file and a key (or public key) file, kept in section
// "Certificates" of the settings store as name<n>, cert<n> and key<n>
// (n from 1, contiguous; the first missing or empty name ends the list).
// A side's settings hold only the reference name and the key's password.
//
// The files are PEM, or PKCS#12 (certificate and key in one file, the key
// file left empty or naming the same file); UseClientCertificate loads them
// into an OpenSSL context.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

struct TCertificates {
    std::vector<QByteArray> Names; // at most 20 bytes each when loaded
    std::vector<QByteArray> CertFiles;
    std::vector<QByteArray> KeyFiles;
    // Entries the store held after the last load or save.
    std::int32_t StoredCount = 0;
    std::int32_t Count = 0;
};

// Loaded once at start-up with the program options; changed only by the
// settings dialog, which saves after every change.
extern TCertificates ClientCertificates;

namespace Certificates {

inline constexpr int MaxNameLength = 20;

void LoadCertificates(TCertificates& List);
// Writes every entry and deletes the keys of entry Count + 1 up to the
// larger of StoredCount and Count + 1.
void SaveCertificates(TCertificates& List);
void AddCertificate(TCertificates& List, const QByteArray& Name, const QByteArray& CertFile,
                    const QByteArray& KeyFile);
// Entry N (1-based) goes, the gap closes, the list is saved.
void RemoveCertificate(TCertificates& List, std::int32_t N);
// 1-based number of the entry whose name equals Name ignoring the case of
// ASCII letters; 0 when none (always for "").
std::int32_t FindCertificate(const TCertificates& List, const QByteArray& Name);

// Loads certificate and private key into Ctx and checks that they belong
// together. Password unlocks an encrypted key or a PKCS#12 file (empty for
// none). False with Error naming the file and the reason.
bool UseClientCertificate(SSL_CTX* Ctx, const QString& CertFile, const QString& KeyFile,
                          const QByteArray& Password, QString& Error);

} // namespace Certificates
