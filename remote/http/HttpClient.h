#pragma once
// One HTTP/HTTPS client over libcurl for the WebDAV back-end and the HTTP
// source: any method, extra header lines, a request body from a stream or
// from bytes, the response body into a sink, redirects never followed,
// TLS under the program's one trust rule, Basic or automatically detected
// authentication, an HTTP proxy, progress, an abort that ends the running
// request, and the protocol log (authorization values masked).
//
// Transport failures become the EKrFTPError family; an answer with any
// status is returned, and RaiseForStatus turns an unwanted one into the
// family's class. Nothing throws through libcurl: callbacks only note what
// went wrong and stop the transfer.
#include "profile/InternetProtocolSettings.h"
#include "remote/RemoteErrors.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

// A connection that broke in the middle of a request (reset, closed without
// an answer, a garbled answer): worth another attempt at once.
class EKrHttpConnectionReset : public EKrFTPSocketError {
public:
    using EKrFTPSocketError::EKrFTPSocketError;
};

// The HTTP status behind an exception raised for an unwanted answer; each
// is also the family's class that fits the status.
class THttpStatusInfo {
public:
    explicit THttpStatusInfo(int Status) : status_(Status) {}
    virtual ~THttpStatusInfo() = default;
    int Status() const { return status_; }

private:
    int status_;
};

template <typename Family> class EKrHttpStatus : public Family, public THttpStatusInfo {
public:
    EKrHttpStatus(const QString& Message, int Status) : Family(Message), THttpStatusInfo(Status) {}
};

struct THttpResponse;

// Where a response body goes. Begin is called when a successful (2xx) body
// starts, once per attempt, so that a retry starts the destination afresh;
// an answer that is not 2xx never reaches the sink.
class THttpSink {
public:
    virtual ~THttpSink() = default;
    // False with Error set when the destination cannot be (re)started.
    virtual bool Begin() = 0;
    // Begin with the answer's status and header lines at hand (the body's
    // size, whether the server serves byte ranges); Begin by default.
    virtual bool BeginAnswer(const THttpResponse& Answer);
    // False with Error set when the bytes cannot be written, or false with
    // Enough set to end the transfer early on purpose: the answer is then
    // returned as received so far, with Cut set.
    virtual bool Write(const char* Data, qint64 Size) = 0;
    QString Error;
    bool Enough = false;
};

// A sink over a stream: every attempt starts again at the position the
// stream had at the first one and cuts off what an earlier attempt wrote
// beyond it (a buffer is cut; any other stream must not end up longer than
// what the last attempt wrote, see Finish).
class TStreamSink : public THttpSink {
public:
    explicit TStreamSink(QIODevice& Stream);
    bool Begin() override;
    bool Write(const char* Data, qint64 Size) override;
    // After the last attempt: false with Error when bytes of an earlier,
    // longer attempt remain behind the end and cannot be cut.
    bool Finish();
    qint64 Written() const { return written_; }

private:
    QIODevice& stream_;
    qint64 start_;
    qint64 written_ = 0;
    qint64 highest_ = 0;
    bool begun_ = false;
};

// A download into a local file that is opened (and emptied) only when a
// successful answer starts, and again for every attempt, so that a failed
// request leaves an existing file as it was.
class TLocalFileSink : public THttpSink {
public:
    explicit TLocalFileSink(QString Path);
    ~TLocalFileSink() override;
    bool Begin() override;
    bool Write(const char* Data, qint64 Size) override;

private:
    QString path_;
    std::unique_ptr<QIODevice> file_;
};

struct THttpRequest {
    QByteArray Method = "GET";
    QByteArray Url;            // complete and encoded
    QList<QByteArray> Headers; // "Name: value"
    // Body: Bytes, or Source from its position at the call (BodySize bytes,
    // -1 = up to its end). Sources are rewound for every attempt and for
    // the authentication round trips of libcurl.
    QByteArray Bytes;
    QIODevice* Source = nullptr;
    qint64 BodySize = -1;
    bool HasBody = false;
    // The 2xx response body; none: kept in THttpResponse::Body.
    THttpSink* Sink = nullptr;
    bool Head = false; // no response body at all
    // The most bytes a 2xx body may have (-1: none); a body kept in
    // THttpResponse::Body is held to the listing cap without it. A longer
    // one ends the request with EKrFTPTooLarge and TooLargeText (the
    // listing text when empty).
    qint64 MaxBody = -1;
    QString TooLargeText;
    // The answer is a listing: it must arrive within the timeout plus the
    // time its bytes allow (TransferLimits::ListingTimeLeftMs), else the
    // request ends with EKrFTPTooSlow.
    bool Listing = false;
};

struct THttpResponse {
    int Status = 0;
    QByteArray Reason;
    QList<QByteArray> HeaderLines; // as received, without CR LF
    QByteArray Body;               // when no sink took it (error bodies cut at 64 KiB)
    qint64 BodyBytes = 0;          // bytes of the body received
    bool Cut = false;              // the sink ended the body early on purpose (Enough)
    // The value of the last header line of that name (case-insensitive).
    QByteArray Header(const QByteArray& Name) const;
    bool Ok() const { return Status >= 200 && Status <= 299; }
};

struct THttpConfig {
    QByteArray UserAgent;
    QString User, Password;
    bool BasicOnly = false; // else automatic detection (Basic, Digest, ...)
    int TimeoutMs = 20000;  // connecting, and the longest stall of a transfer
    // An HTTP proxy when ProxyHost is not empty.
    QByteArray ProxyHost;
    int ProxyPort = 0;
    QByteArray ProxyUser, ProxyPassword;
    bool ProxyBasicOnly = false;
    // Protocol log: prefix of the request and response lines ("WEBDAV", "HTTP").
    QByteArray LogName = "HTTP";
};

class THttpClient {
public:
    THttpClient();
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    void Configure(const THttpConfig& Config);
    const THttpConfig& Config() const { return config_; }

    // One request. Raises EKrFTPCanceled after Abort or when Cancelled
    // says so, EKrFTPTooSlow for a listing that trickles, EKrFTPReadTimeout,
    // EKrHttpConnectionReset for a broken connection, and EKrFTPError for
    // anything else that kept an answer from arriving. Any answer (3xx, 4xx
    // and 5xx too) is returned.
    THttpResponse Perform(const THttpRequest& Request);

    // Perform, made again after a broken connection (EKrHttpConnectionReset)
    // up to Attempts in all, 100 ms apart on a new connection, with the
    // source rewound and the sink restarted each time. Who is the prefix of
    // the protocol-log line of each new attempt.
    THttpResponse PerformRetrying(const THttpRequest& Request, int Attempts, const QString& Who);
    void SetTimeout(int TimeoutMs) { config_.TimeoutMs = TimeoutMs; }

    // Ends the running request (from a progress callback or another
    // thread); the next request starts anew after ClearAbort.
    void Abort() { abort_ = true; }
    void ClearAbort() { abort_ = false; }
    bool Aborted() const { return abort_; }
    // Closes the connection; the next request opens a new one.
    void Close();
    // Bytes moved so far in the running request (upload or download).
    std::function<void(qint64 Bytes)> Progress;
    // Asked a few times a second while a request runs, also while nothing
    // arrives: true ends the request with EKrFTPCanceled.
    std::function<bool()> Cancelled;

private:
    void* curl_ = nullptr;
    THttpConfig config_;
    std::atomic<bool> abort_{false};
};

namespace HttpClient {

// Raises the family's class for an answer that is not wanted: 401, 403 and
// 407 EKrFTPAccessDenied, 3xx EKrFTPNoRedirection ("Redirection not
// supported."), 507 EKrFTPAllocationExceeded, anything else
// EKrFTPProtocolReplyError; each carries the status (StatusOf). The text is the status and its reason ("404
// Not Found"), never the URL, whose names could read like a failure class.
[[noreturn]] void RaiseForStatus(const THttpResponse& Response);

// The client settings of a side: Basic only when AuthOptions is 1 or more
// (else detected), the proxy when ProxyType is above 0 (type 1 detects its
// authentication, the others use Basic).
THttpConfig ConfigFor(const TInternetProtocolSettings& Settings, const QString& User, const QString& Password,
                      int TimeoutMs, const QByteArray& UserAgent, const QByteArray& LogName);

// Status of an exception raised for an answer (0 for other failures).
int StatusOf(const std::exception& E);

// Scheme + host (+ ":" + port) of an http or https side: a port in the host
// wins; otherwise https uses 443, http 80 when Port is below 1, 21 or 22
// (the FTP and SSH defaults), else Port. The scheme's own port is left out.
QByteArray ServerPrefix(const QString& Scheme, const QString& Host, int Port);

} // namespace HttpClient
