/*
 * Performs HTTP requests, one at a time, over a libcurl handle that is kept between them, and
 * turns the outcome into a response or an exception. Perform sets the options and hands the
 * callbacks a TCall on its stack: received bytes go to the request's sink or into the response,
 * and upload bytes come from a stream or a byte array. A callback that has to stop the transfer
 * leaves a flag there, which Perform weighs together with libcurl's result code. PerformRetrying
 * repeats a request after a connection reset, and the HttpClient functions build settings, URL
 * prefixes and status exceptions.
 */
#include "remote/http/HttpClient.h"

#include "base/KrutilsMessages.h"
#include "platform/FileDevice.h"
#include "remote/ProtocolLog.h"
#include "remote/TlsTrust.h"
#include "remote/TransferLimits.h"
#include "remote/http/CurlLibrary.h"

#include <QBuffer>
#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

namespace {

// The longest error body kept for messages and logs.
constexpr qsizetype MaxErrorBody = 64 * 1024;

// State of one transfer, living on Perform's stack until libcurl returns. The flags tell apart
// causes that libcurl reports with one code: TooLarge and SinkFailed both end as
// CURLE_WRITE_ERROR.
struct TCall {
    THttpClient* Client = nullptr;
    const THttpRequest* Request = nullptr;
    THttpResponse* Response = nullptr;
    bool SinkFailed = false;
    bool SourceFailed = false;
    bool SinkBegun = false;
    qint64 MaxBody = -1;   // of a 2xx body; -1: none
    bool TooLarge = false; // the 2xx body passed MaxBody
    qint64 SourceStart = 0;
    qint64 SourceSize = 0; // bytes of the body
    qint64 SourceDone = 0;
    std::exception_ptr Raised; // from a progress handler
    QByteArray SentHeaders;    // for the protocol log
    std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
    // Starting at Start makes the first progress call ask for a cancel at once.
    std::chrono::steady_clock::time_point NextCancelCheck = Start;
    bool TooSlow = false; // a listing passed its time
    qint64 ElapsedMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start)
            .count();
    }
};

size_t onHeader(char* Data, size_t Size, size_t Count, void* User) {
    auto* call = static_cast<TCall*>(User);
    // libcurl's header data has no terminating zero, so the length must be given. The blank line
    // that ends the headers becomes empty here and is not stored.
    QByteArray line(Data, qsizetype(Size * Count));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    THttpResponse& r = *call->Response;
    if (line.startsWith("HTTP/")) {
        // A new answer (after 100 Continue or an authentication round trip).
        r.HeaderLines.clear();
        // Drops the page that came with the answer before, such as a 401 challenge, so that only
        // the last answer's bytes are kept and counted.
        r.Body.clear();
        r.BodyBytes = 0;
        const QList<QByteArray> parts = line.split(' ');
        r.Status = parts.size() > 1 ? parts[1].toInt() : 0;
        // Finds the second space: "HTTP/1.1 404 Not Found" gives status 404 and reason "Not
        // Found". A line that ends after the number has no second space and leaves the reason
        // empty.
        const qsizetype sp = line.indexOf(' ', line.indexOf(' ') + 1);
        r.Reason = sp > 0 ? line.mid(sp + 1).trimmed() : QByteArray();
    }
    if (!line.isEmpty()) r.HeaderLines.append(line);
    return Size * Count;
}

// Taking fewer bytes than were offered makes libcurl stop with CURLE_WRITE_ERROR, so returning 0
// is how the limit and a failing sink end the transfer.
size_t onWrite(char* Data, size_t Size, size_t Count, void* User) {
    auto* call = static_cast<TCall*>(User);
    const qint64 n = qint64(Size * Count);
    THttpResponse& r = *call->Response;
    THttpSink* sink = call->Request->Sink;
    // With a limit of 100 and 90 bytes received, a block of 10 still fits and one of 11 stops the
    // transfer. Error pages are not held to this limit but cut to MaxErrorBody further down.
    if (r.Ok() && call->MaxBody >= 0 && n > call->MaxBody - r.BodyBytes) {
        // Nothing of it is written: the body stays within the limit.
        call->TooLarge = true;
        return 0;
    }
    if (sink && r.Ok()) {
        // The sink starts at the first byte of a 2xx body, so a 401 or 404 page never touches the
        // destination. Perform starts it itself when such a body is empty.
        if (!call->SinkBegun) {
            call->SinkBegun = true;
            if (!sink->BeginAnswer(r)) {
                call->SinkFailed = true;
                return 0;
            }
        }
        if (!sink->Write(Data, n)) {
            call->SinkFailed = true;
            return 0;
        }
    } else if (r.Ok()) {
        r.Body.append(Data, qsizetype(n));
    } else if (r.Body.size() < MaxErrorBody) {
        r.Body.append(Data, qsizetype(std::min<qint64>(n, MaxErrorBody - r.Body.size())));
    }
    // Counts the bytes of an error page that were not kept too, so BodyBytes can be larger than
    // Body.
    r.BodyBytes += n;
    return size_t(n);
}

size_t onRead(char* Buffer, size_t Size, size_t Count, void* User) {
    auto* call = static_cast<TCall*>(User);
    const THttpRequest& q = *call->Request;
    // Never offers more than the announced size, even if the source has grown meanwhile. Once all
    // of it is sent, the 0 returned below tells libcurl that the body is complete.
    const qint64 want = std::min<qint64>(qint64(Size * Count), call->SourceSize - call->SourceDone);
    if (want <= 0) return 0;
    qint64 got = 0;
    if (q.Source) {
        got = q.Source->read(Buffer, want);
        if (got <= 0) {
            // The stream ended before the announced size: never send a
            // shorter body as if it were complete.
            call->SourceFailed = true;
            return CURL_READFUNC_ABORT;
        }
    } else {
        got = want;
        memcpy(Buffer, q.Bytes.constData() + call->SourceDone, size_t(got));
    }
    call->SourceDone += got;
    return size_t(got);
}

// libcurl calls this to send a body again, for example after an authentication challenge. Offset
// counts from the start of the body: for a source that stood at 1000, offset 0 seeks to 1000.
// SourceDone has to follow, or onRead would work out the wrong remainder.
int onSeek(void* User, curl_off_t Offset, int Origin) {
    auto* call = static_cast<TCall*>(User);
    if (Origin != SEEK_SET || Offset < 0 || Offset > call->SourceSize) return CURL_SEEKFUNC_CANTSEEK;
    const THttpRequest& q = *call->Request;
    if (q.Source && !q.Source->seek(call->SourceStart + Offset)) return CURL_SEEKFUNC_FAIL;
    call->SourceDone = Offset;
    return CURL_SEEKFUNC_OK;
}

// A return value other than 0 makes libcurl stop with CURLE_ABORTED_BY_CALLBACK. Perform then uses
// Raised and TooSlow to tell a handler's exception and a slow listing from a cancel.
int onProgress(void* User, curl_off_t, curl_off_t DownNow, curl_off_t, curl_off_t UpNow) {
    auto* call = static_cast<TCall*>(User);
    if (call->Client->Aborted() || call->Raised) return 1;
    if (call->Request->Listing && TransferLimits::ListingTimeLeftMs(call->Client->Config().TimeoutMs,
                                                                    call->ElapsedMs(), DownNow) <= 0) {
        call->TooSlow = true;
        return 1;
    }
    // libcurl calls in at least once a second while nothing moves, and far
    // more often while much does.
    const auto now = std::chrono::steady_clock::now();
    if (call->Client->Cancelled && now >= call->NextCancelCheck) {
        // Limits the question to about five times a second, however often libcurl calls in.
        call->NextCancelCheck = now + std::chrono::milliseconds(200);
        try {
            if (call->Client->Cancelled()) call->Client->Abort();
        } catch (...) {
            // A handler that throws counts as a cancel, because no exception may unwind through
            // libcurl's C code.
            call->Client->Abort();
        }
        if (call->Client->Aborted()) return 1;
    }
    if (call->Client->Progress) {
        try {
            // One figure serves both directions: the body's direction normally has the larger
            // count.
            call->Client->Progress(std::max<qint64>(DownNow, UpNow));
        } catch (...) {
            // Kept until libcurl has returned; Perform then throws it again to its caller.
            call->Raised = std::current_exception();
            return 1;
        }
    }
    // Asks once more because the handler just called may have aborted the client.
    return call->Client->Aborted() ? 1 : 0;
}

// Keeps only the headers libcurl really sent, including those it adds itself. Several round trips
// in one transfer are appended one after the other.
int onDebug(CURL*, curl_infotype Type, char* Data, size_t Size, void* User) {
    if (Type == CURLINFO_HEADER_OUT) static_cast<TCall*>(User)->SentHeaders.append(Data, qsizetype(Size));
    return 0;
}

// libcurl calls this while it sets up a TLS connection, before the handshake. Any result but
// CURLE_OK fails the connection; the detailed reason goes to the protocol log, as libcurl does not
// get to see it.
CURLcode onSslContext(CURL*, void* Context, void*) {
    QString error;
    if (!TlsTrust::ConfigureClientContext(static_cast<SSL_CTX*>(Context), error)) {
        ProtocolLog::Write(QStringLiteral("TLS: ") + error);
        return CURLE_SSL_CERTPROBLEM;
    }
    return CURLE_OK;
}

QByteArray logTime() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toLatin1();
}

} // namespace

// ---- sinks ----

bool THttpSink::BeginAnswer(const THttpResponse&) {
    // Sinks that do not care about status or headers need to implement Begin only.
    return Begin();
}

// The position at construction is where the download starts; whatever lies before it in the stream
// is left alone.
TStreamSink::TStreamSink(QIODevice& Stream) : stream_(Stream), start_(Stream.pos()) {}

bool TStreamSink::Begin() {
    // A second Begin means the answer starts over, so the stream goes back to start_. A sequential
    // device cannot do that and fails instead of appending a second copy to a partial one.
    if (begun_ && !stream_.isSequential()) {
        if (auto* buffer = qobject_cast<QBuffer*>(&stream_)) buffer->buffer().resize(start_);
        if (!stream_.seek(start_)) {
            Error = QStringLiteral("Cannot rewind the destination");
            return false;
        }
    } else if (begun_) {
        Error = QStringLiteral("Cannot rewind the destination");
        return false;
    }
    begun_ = true;
    // highest_ is not reset: Finish needs the longest attempt to find leftovers of it.
    written_ = 0;
    return true;
}

bool TStreamSink::Write(const char* Data, qint64 Size) {
    if (stream_.write(Data, Size) != Size) {
        Error = QStringLiteral("Cannot write the destination: ") + stream_.errorString();
        return false;
    }
    written_ += Size;
    highest_ = std::max(highest_, written_);
    return true;
}

// Deals with a later attempt that was shorter than an earlier one. With start_ 0, 500 bytes first
// and 300 after the rewind, a QBuffer is cut to 300. Another device that still holds 500 fails,
// since its last 200 bytes belong to the old attempt.
bool TStreamSink::Finish() {
    if (highest_ <= written_ || stream_.isSequential()) return true;
    if (auto* buffer = qobject_cast<QBuffer*>(&stream_)) {
        buffer->buffer().resize(start_ + written_);
        return true;
    }
    if (stream_.size() <= start_ + written_) return true;
    Error = QStringLiteral("Übertragung unvollständig, dest size=") + QString::number(stream_.size()) +
            QStringLiteral(", src size=") + QString::number(start_ + written_);
    return false;
}

TLocalFileSink::TLocalFileSink(QString Path) : path_(std::move(Path)) {}

TLocalFileSink::~TLocalFileSink() = default;

bool TLocalFileSink::Begin() {
    auto file = std::make_unique<platform::FileDevice>();
    // Closes the file of an earlier attempt first, so that it does not still hold the path when
    // that is opened again.
    file_.reset();
    // A link put where the download goes is never written through.
    platform::OpenOptions o;
    o.access = platform::Access::Write;
    o.share = platform::Share::Read;
    o.disposition = platform::Disposition::CreateAlways;
    o.noFollow = true;
    if (!file->openFile(path_, o, QIODevice::ReadWrite)) {
        Error = QStringLiteral("Cannot open ") + path_ + QStringLiteral(": ") +
                QString::fromUtf8(Krutils::LastErrorText(true, 0));
        return false;
    }
    // Set only after a successful open. Write uses file_ without a check, so it must follow a
    // Begin that returned true.
    file_ = std::move(file);
    return true;
}

bool TLocalFileSink::Write(const char* Data, qint64 Size) {
    // A partial write counts as a failure too.
    if (file_->write(Data, Size) != Size) {
        Error = QStringLiteral("Cannot write ") + path_ + QStringLiteral(": ") +
                QString::fromUtf8(Krutils::LastErrorText(true, 0));
        return false;
    }
    return true;
}

// ---- response ----

QByteArray THttpResponse::Header(const QByteArray& Name) const {
    // The name is compared without regard to case, and the last of several matching lines wins.
    // The result is empty when the header is absent.
    QByteArray value;
    for (const QByteArray& line : HeaderLines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(Name, Qt::CaseInsensitive) == 0)
            value = line.mid(colon + 1).trimmed();
    }
    return value;
}

// ---- client ----

THttpClient::THttpClient() {
    // Does not throw when libcurl cannot be loaded: the handle stays null, and Perform reports the
    // reason.
    curl_ = CurlLibrary::EasyInit();
}

THttpClient::~THttpClient() {
    if (curl_) CurlLibrary::EasyCleanup(static_cast<CURL*>(curl_));
}

void THttpClient::Configure(const THttpConfig& Config) {
    // Only stores the settings; Perform passes them to the handle when the next request starts.
    config_ = Config;
}

// Dropping the handle also drops its open connections and remembered authentication, so the next
// request connects afresh. The configuration stays.
void THttpClient::Close() {
    if (curl_) CurlLibrary::EasyCleanup(static_cast<CURL*>(curl_));
    curl_ = CurlLibrary::EasyInit();
}

THttpResponse THttpClient::Perform(const THttpRequest& Request) {
    if (abort_) throw EKrFTPCanceled(RemoteErrors::CanceledText);
    if (!curl_) curl_ = CurlLibrary::EasyInit();
    if (!curl_) {
        QString why;
        // Load gives its stored answer here. If it succeeded, the null handle came from
        // curl_easy_init itself, which the second message covers.
        if (!CurlLibrary::Load(why)) throw EKrFTPError(QStringLiteral("HTTP: ") + why);
        throw EKrFTPError(QStringLiteral("HTTP: cannot start a transfer"));
    }
    CURL* h = static_cast<CURL*>(curl_);
    // No curl_easy_reset: the handle keeps what authentication the server
    // asked for, so later requests do not pay another challenge round trip
    // (and uploads are not sent twice). What one request set is undone here.
    CurlLibrary::EasySetopt(h, CURLOPT_HTTPGET, 1L);
    CurlLibrary::EasySetopt(h, CURLOPT_UPLOAD, 0L);
    CurlLibrary::EasySetopt(h, CURLOPT_NOBODY, 0L);
    // Null brings back libcurl's own method names. Otherwise a method such as DELETE set by the
    // last request would be sent again.
    CurlLibrary::EasySetopt(h, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
    CurlLibrary::EasySetopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(-1));
    // Logging may have been switched off since the last request.
    CurlLibrary::EasySetopt(h, CURLOPT_VERBOSE, 0L);

    THttpResponse response;
    TCall call;
    call.Client = this;
    call.Request = &Request;
    call.Response = &response;
    // A body collected in memory falls back to the listing limit when the request names none. With
    // a sink, -1 stays and means no limit.
    call.MaxBody = Request.MaxBody >= 0 || Request.Sink ? Request.MaxBody : TransferLimits::MaxListingBytes();
    if (Request.HasBody) {
        if (Request.Source) {
            // The upload starts where the source stands. Without a BodySize it runs to the end: a
            // 1000-byte source at position 200 gives 800 bytes.
            call.SourceStart = Request.Source->pos();
            call.SourceSize = Request.BodySize >= 0
                                  ? Request.BodySize
                                  : std::max<qint64>(0, Request.Source->size() - call.SourceStart);
        } else {
            call.SourceSize = Request.Bytes.size();
        }
    }

    // libcurl writes here during the transfer, so the buffer must last as long. It starts empty so
    // that a missing message can be recognised later.
    char errorText[CURL_ERROR_SIZE] = {0};
    // libcurl copies string options, so these buffers need to last only for the calls that pass
    // them.
    const QByteArray user = config_.User.toUtf8(), password = config_.Password.toUtf8();
    CurlLibrary::EasySetopt(h, CURLOPT_URL, Request.Url.constData());
    CurlLibrary::EasySetopt(h, CURLOPT_ERRORBUFFER, errorText);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    CurlLibrary::EasySetopt(h, CURLOPT_NOSIGNAL, 1L);
    // A 3xx answer comes back to the caller as it is; RaiseForStatus has its own exception for it.
    CurlLibrary::EasySetopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    CurlLibrary::EasySetopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    CurlLibrary::EasySetopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    if (!config_.UserAgent.isEmpty()) CurlLibrary::EasySetopt(h, CURLOPT_USERAGENT, config_.UserAgent.constData());
    // At least 1, because libcurl takes 0 as its own default timeout and not as none.
    CurlLibrary::EasySetopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(std::max(1, config_.TimeoutMs)));
    // A stalled transfer fails after the timeout; a long one that moves
    // does not.
    CurlLibrary::EasySetopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Rounded up to whole seconds: 1500 ms gives 2. A 0 would switch the stall check off.
    CurlLibrary::EasySetopt(h, CURLOPT_LOW_SPEED_TIME, long(std::max(1, (config_.TimeoutMs + 999) / 1000)));
    // Large blocks: far fewer callbacks and writes for big files.
    CurlLibrary::EasySetopt(h, CURLOPT_BUFFERSIZE, 512L * 1024);
    CurlLibrary::EasySetopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
    CurlLibrary::EasySetopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate's name matches the host.
    CurlLibrary::EasySetopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    CurlLibrary::EasySetopt(h, CURLOPT_SSL_CTX_FUNCTION, &onSslContext);
    if (!user.isEmpty()) {
        CurlLibrary::EasySetopt(h, CURLOPT_USERNAME, user.constData());
        CurlLibrary::EasySetopt(h, CURLOPT_PASSWORD, password.constData());
        // With ANY, libcurl first asks the server what it accepts, which costs a round trip; Basic
        // alone is sent with the first request.
        CurlLibrary::EasySetopt(h, CURLOPT_HTTPAUTH, config_.BasicOnly ? long(CURLAUTH_BASIC) : long(CURLAUTH_ANY));
    }
    QByteArray proxy;
    if (!config_.ProxyHost.isEmpty()) {
        // The proxy itself is spoken to over plain HTTP; for https URLs libcurl asks it for a
        // tunnel with CONNECT.
        proxy = "http://" + config_.ProxyHost + ':' + QByteArray::number(config_.ProxyPort);
        CurlLibrary::EasySetopt(h, CURLOPT_PROXY, proxy.constData());
        if (!config_.ProxyUser.isEmpty()) {
            CurlLibrary::EasySetopt(h, CURLOPT_PROXYUSERNAME, config_.ProxyUser.constData());
            CurlLibrary::EasySetopt(h, CURLOPT_PROXYPASSWORD, config_.ProxyPassword.constData());
            CurlLibrary::EasySetopt(h, CURLOPT_PROXYAUTH,
                             config_.ProxyBasicOnly ? long(CURLAUTH_BASIC) : long(CURLAUTH_ANY));
        }
    } else {
        CurlLibrary::EasySetopt(h, CURLOPT_PROXY, "");
    }

    if (Request.Head) {
        CurlLibrary::EasySetopt(h, CURLOPT_NOBODY, 1L);
    } else if (Request.HasBody) {
        // UPLOAD makes libcurl send a PUT. For another method with a body, CUSTOMREQUEST below
        // changes just the word in the request line.
        CurlLibrary::EasySetopt(h, CURLOPT_UPLOAD, 1L);
        CurlLibrary::EasySetopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(call.SourceSize));
        CurlLibrary::EasySetopt(h, CURLOPT_READFUNCTION, &onRead);
        CurlLibrary::EasySetopt(h, CURLOPT_READDATA, &call);
        CurlLibrary::EasySetopt(h, CURLOPT_SEEKFUNCTION, &onSeek);
        CurlLibrary::EasySetopt(h, CURLOPT_SEEKDATA, &call);
        if (Request.Method != "PUT") CurlLibrary::EasySetopt(h, CURLOPT_CUSTOMREQUEST, Request.Method.constData());
    } else if (Request.Method != "GET") {
        CurlLibrary::EasySetopt(h, CURLOPT_CUSTOMREQUEST, Request.Method.constData());
    }
    curl_slist* headers = nullptr;
    for (const QByteArray& line : Request.Headers)
        headers = CurlLibrary::SlistAppend(headers, line.constData());
    // A header name with nothing after the colon removes libcurl's own header. Without "Expect:
    // 100-continue" an upload does not wait for the server's go-ahead.
    if (Request.HasBody) headers = CurlLibrary::SlistAppend(headers, "Expect:");
    // libcurl keeps only the pointer, so the list must live until the transfer ends. A null list
    // clears the one from the request before.
    CurlLibrary::EasySetopt(h, CURLOPT_HTTPHEADER, headers);
    CurlLibrary::EasySetopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    CurlLibrary::EasySetopt(h, CURLOPT_HEADERDATA, &call);
    CurlLibrary::EasySetopt(h, CURLOPT_WRITEFUNCTION, &onWrite);
    CurlLibrary::EasySetopt(h, CURLOPT_WRITEDATA, &call);
    // libcurl calls the progress function only while this is 0; cancelling and the listing time
    // limit depend on it.
    CurlLibrary::EasySetopt(h, CURLOPT_NOPROGRESS, 0L);
    CurlLibrary::EasySetopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    CurlLibrary::EasySetopt(h, CURLOPT_XFERINFODATA, &call);
    const bool logging = ProtocolLog::IsOn();
    if (logging) {
        CurlLibrary::EasySetopt(h, CURLOPT_DEBUGFUNCTION, &onDebug);
        CurlLibrary::EasySetopt(h, CURLOPT_DEBUGDATA, &call);
        CurlLibrary::EasySetopt(h, CURLOPT_VERBOSE, 1L);
    }

    const CURLcode rc = CurlLibrary::EasyPerform(h);
    // Freed before the first throw below, so no path leaks it.
    CurlLibrary::SlistFreeAll(headers);

    // Written before the outcome is judged, so that failed requests appear in the log as well.
    if (logging) {
        ProtocolLog::Write(logTime() + ' ' + config_.LogName + " REQUEST METHOD " + Request.Method + "\r\n" +
                           Request.Url + "\r\n" + call.SentHeaders);
        QByteArray in = logTime() + ' ' + config_.LogName + " RESPONSE RECEIVED, Method: " + Request.Method +
                        ", URL=" + Request.Url;
        for (const QByteArray& l : response.HeaderLines)
            in += "\r\n" + l;
        ProtocolLog::Write(in + "\r\n");
    }

    // Has to come before the result code, which would make a handler's exception look like a
    // cancel.
    if (call.Raised) std::rethrow_exception(call.Raised);
    if (rc == CURLE_OK) {
        // A HEAD answer has no body, so it must not empty the destination.
        if (Request.Sink && response.Ok() && !call.SinkBegun && !Request.Head) {
            // An empty body still starts (and empties) the destination.
            if (!Request.Sink->BeginAnswer(response)) throw EKrFTPError(Request.Sink->Error);
        }
        return response;
    }
    const QString detail = QString::fromUtf8(errorText[0] ? errorText : CurlLibrary::EasyStrerror(rc));
    long connectCode = 0;
    CurlLibrary::EasyGetinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    // Checked ahead of the switch because libcurl can report a refused tunnel as a receive error,
    // which would become a connection reset and be retried. A 407 from the proxy ends as access
    // denied here.
    if (connectCode >= 300) {
        // The proxy refused the tunnel: a refusal, not a broken connection.
        THttpResponse refusal;
        refusal.Status = int(connectCode);
        refusal.Reason = "(proxy CONNECT)";
        HttpClient::RaiseForStatus(refusal);
    }
    switch (rc) {
    case CURLE_ABORTED_BY_CALLBACK:
        if (call.TooSlow)
            throw EKrFTPTooSlow(TransferLimits::ListingTooSlowText(response.BodyBytes, call.ElapsedMs()));
        throw EKrFTPCanceled(RemoteErrors::CanceledText);
    case CURLE_WRITE_ERROR:
        if (call.TooLarge)
            throw EKrFTPTooLarge(Request.TooLargeText.isEmpty()
                                     ? TransferLimits::ListingTooLargeText(call.MaxBody)
                                     : Request.TooLargeText);
        // The sink stopped because it had what it wanted, so this is a success with a shortened
        // body.
        if (call.SinkFailed && Request.Sink && Request.Sink->Enough) {
            // libcurl closes a connection whose answer was not read to its
            // end: the next request opens a new one.
            response.Cut = true;
            return response;
        }
        if (call.SinkFailed && Request.Sink) throw EKrFTPError(Request.Sink->Error);
        break;
    case CURLE_OPERATION_TIMEDOUT:
        throw EKrFTPReadTimeout(QStringLiteral("Read timeout: ") + detail);
    // These codes mean that the connection broke while in use, for instance a kept one the server
    // had closed. Their exception is the one PerformRetrying catches.
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        throw EKrHttpConnectionReset(QStringLiteral("Connection reset: ") + detail);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        throw EKrFTPError(QStringLiteral("Cannot resolve the host name: ") + detail);
    case CURLE_COULDNT_CONNECT:
        throw EKrFTPSocketError(QStringLiteral("Cannot connect: ") + detail);
    default:
        break;
    }
    if (call.SourceFailed)
        throw EKrFTPError(QStringLiteral("The source ended before ") + QString::number(call.SourceSize) +
                          QStringLiteral(" bytes"));
    throw EKrFTPError(QStringLiteral("HTTP transfer failed: ") + detail);
}

// Attempts counts all tries: 3 means the first and up to two repeats, and 1 or less means no
// repeat. Only a connection reset is retried; other exceptions pass straight through.
THttpResponse THttpClient::PerformRetrying(const THttpRequest& Request, int Attempts, const QString& Who) {
    const qint64 sourceStart = Request.Source ? Request.Source->pos() : 0;
    for (int attempt = 1;; ++attempt) {
        // Also runs before the first try, so an upload source must be seekable even if nothing
        // goes wrong.
        if (Request.Source && !Request.Source->seek(sourceStart))
            throw EKrFTPError(QStringLiteral("Cannot rewind the upload source"));
        try {
            return Perform(Request);
        } catch (const EKrHttpConnectionReset& e) {
            if (attempt >= Attempts) throw;
            ProtocolLog::Write(Who + QStringLiteral(": ") + e.message() + QStringLiteral(", attempt ") +
                               QString::number(attempt + 1) + QStringLiteral(" of ") +
                               QString::number(Attempts));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Takes the broken connection out of use before the next try.
            Close();
        }
    }
}

namespace HttpClient {

THttpConfig ConfigFor(const TInternetProtocolSettings& Settings, const QString& User, const QString& Password,
                      int TimeoutMs, const QByteArray& UserAgent, const QByteArray& LogName) {
    THttpConfig c;
    c.UserAgent = UserAgent;
    c.User = User;
    c.Password = Password;
    c.BasicOnly = Settings.AuthOptions >= 1;
    c.TimeoutMs = TimeoutMs;
    // With ProxyType 0 the host stays empty, and Perform then sets no proxy host.
    if (Settings.ProxyType > 0) {
        c.ProxyHost = Settings.ProxyHost;
        c.ProxyPort = Settings.ProxyPort < 1 ? 21 : Settings.ProxyPort;
        c.ProxyUser = Settings.ProxyUser;
        c.ProxyPassword = Settings.ProxyPassword;
        // Type 1 lets libcurl choose the proxy's authentication; higher types use Basic only.
        c.ProxyBasicOnly = Settings.ProxyType != 1;
    }
    c.LogName = LogName;
    return c;
}

// Throws for whatever status it gets, so callers must check for success first. A 404 becomes a
// protocol reply error with the text "404 Not Found". For 3xx the fixed redirection text replaces
// the server's, but the number is kept.
[[noreturn]] void RaiseForStatus(const THttpResponse& Response) {
    const int s = Response.Status;
    const QString text = QString::number(s) + u' ' + QString::fromLatin1(Response.Reason);
    if (s == 401 || s == 403 || s == 407) throw EKrHttpStatus<EKrFTPAccessDenied>(text, s);
    if (s >= 300 && s <= 399) throw EKrHttpStatus<EKrFTPNoRedirection>(RemoteErrors::NoRedirectionText, s);
    if (s == 507) throw EKrHttpStatus<EKrFTPAllocationExceeded>(text, s);
    throw EKrHttpStatus<EKrFTPProtocolReplyError>(text, s);
}

int StatusOf(const std::exception& E) {
    // Looks for the status beside the exception's own class, so it works for the different classes
    // RaiseForStatus throws. Exceptions without a status give 0.
    const auto* info = dynamic_cast<const THttpStatusInfo*>(&E);
    return info ? info->Status() : 0;
}

QByteArray ServerPrefix(const QString& Scheme, const QString& Host, int Port) {
    const QByteArray scheme = Scheme.trimmed().toLower().toLatin1();
    const QByteArray host = Host.trimmed().toUtf8();
    const qsizetype bracket = host.lastIndexOf(']');
    const qsizetype colon = host.lastIndexOf(':');
    // Tells a port from the colons of an IPv6 address. "[::1]:8080" and "nas:8080" have a port;
    // "[::1]" has its last colon before the bracket, and a bare "::1" has two colons, so neither
    // does.
    const bool hostHasPort = colon > bracket && (bracket >= 0 || host.count(':') == 1);
    if (hostHasPort || host.isEmpty() || scheme.startsWith("https")) return scheme + host;
    const int port = (Port < 1 || Port == 21 || Port == 22) ? 80 : Port;
    return port == 80 ? scheme + host : scheme + host + ':' + QByteArray::number(port);
}

} // namespace HttpClient
