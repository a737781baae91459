#pragma once
// SMTP servers for the e-mail tests: one aiosmtpd server per object, run by
// /usr/bin/python3 on 127.0.0.1, recording every connection and every
// message it accepted. TLS servers use the test CA of
// tests/remote/TestCertificates.h; UseTestCa points "TrustedCAFile" at it.
#include "app/SyncEmail.h"
#include "tests/support/ServerProcess.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

namespace smtptest {

enum class TMode {
    StartTls,    // STARTTLS offered; AUTH LOGIN only after it
    Plain,       // no TLS; AUTH LOGIN offered in clear
    ImplicitTls, // TLS from the first byte (port 465 needs root)
    WrongHost,   // STARTTLS with a certificate for another host, signed by the test CA
    Silent,      // accepts the connection and never answers
};

// One message as the server received it.
struct TReceived {
    int Session = 0;
    QString From;
    QStringList To;
    QByteArray Data; // as it came after DATA, CR LF line ends
    bool Tls = false;
    QString Login;     // the user that logged in, empty without login
    QString Mechanism; // "LOGIN", ...
    // The value of the first header Name (unfolded, undecoded), or a null
    // string when there is none.
    QString Header(const QByteArray& Name) const;
    QByteArray Headers() const; // up to the empty line
    QByteArray Body() const;    // after the empty line
    // Header Name with its RFC 2047 words decoded.
    QString DecodedHeader(const QByteArray& Name) const;
    // The text part, transfer encoding undone (UTF-8, CR LF line ends).
    QByteArray Text() const;
    // The attached file's bytes and name; empty without attachment.
    QByteArray Attachment() const;
    QString AttachmentName() const;
};

// RFC 2047 words of a header value decoded (B and Q, UTF-8).
QString DecodeWords(const QString& Value);

// One connection: when it opened and closed (seconds since the epoch;
// Closed 0 while it is open).
struct TSession {
    int Number = 0;
    bool Tls = false;
    double Opened = 0;
    double Closed = 0;
};

class TSmtpServer {
public:
    TSmtpServer() = default;
    ~TSmtpServer();
    TSmtpServer(const TSmtpServer&) = delete;
    TSmtpServer& operator=(const TSmtpServer&) = delete;

    // Starts the server on Port (0: a free one). False with Error when the
    // server or the certificates cannot be made.
    bool Start(TMode Mode, QString& Error, std::uint16_t Port = 0);
    void Stop();

    TMode Mode = TMode::StartTls;
    std::uint16_t Port = 0;
    QString Dir;
    // The account the server accepts.
    QString User = QStringLiteral("mailer");
    QString Password = QStringLiteral("s3cr\u00e9t pass");

    // Everything received so far. With Count, waits (up to TimeoutMs) until
    // that many messages are there.
    QList<TReceived> Messages(int Count = 0, int TimeoutMs = 5000) const;
    // Connections so far; with Closed, waits until every one has closed.
    QList<TSession> Sessions(bool Closed = false, int TimeoutMs = 5000) const;
    int Connections() const { return Sessions().size(); }

    // Settings that send to this server: recipients "one@example.test" and
    // "two@example.test", sender "Sync Test" <sync@example.test>, with or
    // without the server's login; short time-outs.
    void Configure(TFSyncEmail& Form, bool Login) const;
    std::unique_ptr<TFSyncEmail> MakeForm(bool Login) const;
    // The transport settings of Configure, for SendMail.
    SyncEmail::TSmtpSettings Settings(bool Login) const;

private:
    QList<QByteArray> events() const;
    testsupport::TServerProcess process_;
};

// Points "TrustedCAFile" of section "Main" at the test CA. False with
// Error when the certificates cannot be made.
bool UseTestCa(QString& Error);
QString TestCaFile();

} // namespace smtptest
