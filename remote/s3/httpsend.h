#pragma once
// The HTTP client under the S3 REST client: HTTP/1.0 by default, one object
// per request, with what sets it apart from an ordinary client:
// - request and response bodies live in two streams that the caller
//   supplies and keeps owning;
// - a request body below 64 KiB goes out in one send together with the
//   header block, a larger one is streamed in 64 KiB pieces, and every body
//   byte sent passes through the caller's MD5 context, so that the digest of
//   the upload comes from the very bytes sent;
// - while a body without a length arrives, the process-wide abort hook is
//   asked after every packet;
// - Transferring tells observers whether body bytes are moving;
// - with the protocol log on, every header block (authorization values
//   masked) and the size of every received body are written to it.
//
// A request fails (ExecuteRequest answers false) when the connection cannot
// be made or verified, on any socket error, and when a body ends before the
// length it announced (64-bit), before its last chunk, or with a reset.
#include "remote/s3/HttpSocket.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QIODevice>
#include <QList>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

#include "base/Exceptions.h"

class EHTTPSendException : public Exception {
public:
    using Exception::Exception;
};

namespace httpsend {

// Asked after every packet of a body without a length; true cancels the
// request with EHTTPSendException "Operation abgebrochen". Unset at start.
using TAbortHook = bool (*)();
extern std::atomic<TAbortHook> AbortHook;

inline const QString NoSendDocumentText = QStringLiteral("HTTP: No Send Document Specified.");
inline const QString NoReceiveDocumentText = QStringLiteral("HTTP: No Receive Document Specified.");
inline const QString AbortedText = QStringLiteral("Operation abgebrochen");

} // namespace httpsend

class THTTPSend {
public:
    enum class TBodyMode { ToClose, Identity, Chunked };

    THTTPSend();
    ~THTTPSend();
    THTTPSend(const THTTPSend&) = delete;
    THTTPSend& operator=(const THTTPSend&) = delete;

    // Before a request: the caller's extra header lines. After it: the
    // status line and the response's header lines, ending with the empty
    // line.
    QList<QByteArray> Headers;
    // "name=value" lines sent as Cookie; filled from Set-Cookie lines.
    QList<QByteArray> Cookies;
    QIODevice* SendStream = nullptr;    // not owned
    QIODevice* ReceiveStream = nullptr; // not owned
    // Sent as Content-Type with a body; after a response its Content-Type.
    QByteArray MimeType = "text/html";
    QByteArray Protocol = "1.0"; // also "0.9" and "1.1"
    bool KeepAlive = true;
    bool Status100 = false; // "Expect: 100-continue" with HTTP/1.1
    QByteArray UserAgent = "Mozilla/4.0 (compatible; Synapse)";
    int Timeout = 90000; // ms
    QString ProxyHost;
    QString ProxyPort = QStringLiteral("8080");
    QString ProxyUser, ProxyPass;
    QString UserName, Password; // Basic authorization when the URL has no user
    QString IPInterface;        // local address to bind
    QString AliveHost, AlivePort;
    std::int64_t RangeStart = 0, RangeEnd = 0;
    int ResultCode = 500;
    QByteArray ResultString;
    // The last request got a status line back.
    bool Answered = false;
    std::int64_t DownloadSize = 0, UploadSize = 0;
    std::atomic<bool> Transferring{false};
    TBodyMode BodyMode = TBodyMode::ToClose;
    // The most body bytes an answer may bring (-1: any number): a longer
    // body fails the request with BodyTooLarge set, the bytes beyond it
    // unwritten, whatever length the answer announced.
    std::int64_t MaxBody = -1;
    bool BodyTooLarge = false;

    // Relayed from the socket (bytes read, bytes written).
    THttpSocket::TStatusEvent OnStatus;

    // Range 0; with NeedSend the send stream is required (and rewound),
    // with NeedReceive the receive stream is required (and emptied); the
    // header lines are cleared and MimeType becomes "text/html".
    void ResetRequest(bool NeedSend, bool NeedReceive);
    // One request; Digest (or none) takes every body byte sent. True when
    // the exchange completed; the caller judges ResultCode itself.
    bool ExecuteRequest(const QByteArray& Method, const QByteArray& URL, QCryptographicHash* Digest);
    // Makes the running request fail; safe from another thread.
    void Abort();

    THttpSocket& Sock() { return *sock_; }

private:
    bool sendBody(QCryptographicHash* Digest, std::int64_t Size, const QByteArray& HeaderBlock,
                  bool WithDigest);
    bool readStatusLine(QByteArray& Line);
    void decodeStatus(const QByteArray& Line);
    bool readHeaders(bool& CloseMark);
    bool readBody(const QByteArray& Method);
    bool readIdentity(std::int64_t Length);
    bool readChunked();
    bool readToClose();
    bool appendBody(const char* Data, std::int64_t Size);
    void takeCookies();

    std::unique_ptr<THttpSocket> sock_;
    std::int64_t contentLength_ = -1;
    std::int64_t received_ = 0; // body bytes of this answer
};
