/*
 * Sends signed S3 REST requests and judges the answers. Each public operation fills a TOperation
 * and hands it to run, which signs it, has a THTTPSend carry it out and returns that request only
 * if the expected status came back; a failed exchange or another status fills ErrorReply and
 * throws. PutObject and GetObjectRange go on to examine the response headers of the returned
 * request. While a request runs, request_ points to it under requestMutex_, so that another thread
 * can abort it or ask whether it is transferring.
 */
#include "remote/s3/uS3Storage.h"

#include "base/KrMD5Utils.h"
#include "base/KrutilsSettings.h"
#include "remote/ProtocolLog.h"
#include "remote/TransferLimits.h"

#include <QBuffer>
#include <limits>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace uS3Storage {

// A value of nothing but whitespace counts as unset and gives DefaultEndpoint.
QString ReadEndpoint() {
    QByteArray v;
    Krutils::ReadSetting(EndpointKey, "Main", v);
    v = v.trimmed();
    return v.isEmpty() ? QString::fromLatin1(DefaultEndpoint) : QString::fromUtf8(v);
}

// Time must be valid: weekday and month count from 1, hence the minus 1, and an invalid date
// yields 0, which would index before the tables. The offset is cut to whole minutes and split
// without its sign, so -12600 seconds become -210 and are written as -0330.
QByteArray Rfc822Date(const QDateTime& Time) {
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate d = Time.date();
    const QTime t = Time.time();
    const int offset = Time.offsetFromUtc() / 60;
    const int abs = offset < 0 ? -offset : offset;
    return QByteArray(days[d.dayOfWeek() - 1]) + ", " + QByteArray::number(d.day()) + ' ' +
           months[d.month() - 1] + ' ' + QByteArray::number(d.year()) + ' ' +
           QByteArray::number(t.hour()).rightJustified(2, '0') + ':' +
           QByteArray::number(t.minute()).rightJustified(2, '0') + ':' +
           QByteArray::number(t.second()).rightJustified(2, '0') + ' ' + (offset < 0 ? '-' : '+') +
           QByteArray::number(abs / 60).rightJustified(2, '0') +
           QByteArray::number(abs % 60).rightJustified(2, '0');
}

// HMAC-SHA1 yields 20 bytes, so the Base64 text has 28 characters.
QByteArray Signature(const QByteArray& Secret, const QByteArray& StringToSign) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha1(), Secret.constData(), int(Secret.size()),
         reinterpret_cast<const unsigned char*>(StringToSign.constData()), size_t(StringToSign.size()), mac,
         &len);
    return QByteArray(reinterpret_cast<const char*>(mac), int(len)).toBase64();
}

} // namespace uS3Storage

TS3Storage::TS3Storage(const QByteArray& AccessKeyId, const QByteArray& SecretKey)
    : AccessKeyId(AccessKeyId), SecretKey(SecretKey), Endpoint(uS3Storage::ReadEndpoint()) {}

TS3Storage::~TS3Storage() = default;

// The constructor reads the endpoint from the settings again; the assignment below replaces it, so
// the copy talks to the same host even if the setting has changed. OnStatus and the results of the
// last request are not carried over, and Abort on one object does not reach a request of the
// other.
std::unique_ptr<TS3Storage> TS3Storage::Clone() const {
    auto c = std::make_unique<TS3Storage>(AccessKeyId, SecretKey);
    c->Scheme = Scheme;
    c->Endpoint = Endpoint;
    c->ProxyHost = ProxyHost;
    c->ProxyPort = ProxyPort;
    c->ProxyUser = ProxyUser;
    c->ProxyPass = ProxyPass;
    c->Clock = Clock;
    return c;
}

// The lock is held during the call, so run cannot unregister and destroy the request meanwhile.
// With no request running this does nothing, and a later request is not affected.
void TS3Storage::Abort() {
    std::lock_guard<std::mutex> lock(requestMutex_);
    if (request_) request_->Abort();
}

bool TS3Storage::IsTransferring() {
    std::lock_guard<std::mutex> lock(requestMutex_);
    return request_ && request_->Transferring.load();
}

// The empty second line is the place of Content-MD5, which is not sent. A public upload of k to
// bucket b signs PUT, an empty line, the content type, the date, x-amz-acl:public-read and /b/k,
// each on its own line. The ACL text must match the header that run adds.
QByteArray TS3Storage::StringToSign(const QByteArray& Verb, const QByteArray& ContentType,
                                    const QByteArray& Date, bool PublicRead, const QByteArray& Resource) {
    return Verb + "\n\n" + ContentType + '\n' + Date + '\n' +
           (PublicRead ? QByteArray("x-amz-acl:public-read\n") : QByteArray()) + Resource;
}

std::unique_ptr<THTTPSend> TS3Storage::run(const TOperation& Op) {
    auto req = std::make_unique<THTTPSend>();
    req->ProxyHost = ProxyHost;
    if (!ProxyPort.isEmpty()) req->ProxyPort = ProxyPort;
    req->ProxyUser = ProxyUser;
    req->ProxyPass = ProxyPass;
    req->OnStatus = [this](THttpSocket::TReason Reason, std::int64_t Value) {
        if (OnStatus) OnStatus(Reason, Value);
    };
    QByteArray ownData;
    QBuffer own(&ownData);
    // Takes the answer when the operation supplies no stream, so that fail can still quote the
    // error document. It ends with this call, so callers must not touch ReceiveStream of the
    // returned request.
    own.open(QIODevice::ReadWrite);
    QIODevice* receive = Op.Receive ? Op.Receive : &own;
    req->ReceiveStream = receive;
    // Every answer is held in memory or goes to a file: none may go on for ever.
    req->MaxBody = Op.MaxBody >= 0 ? Op.MaxBody : TransferLimits::MaxListingBytes();
    req->SendStream = Op.Send;
    if (Op.Send) req->MimeType = Op.ContentType;
    if (Op.RangeLast >= 0) {
        req->RangeStart = Op.RangeFirst;
        req->RangeEnd = Op.RangeLast;
    }

    // Taken once, because the Date header and the signed text must carry the same value. The query
    // is left out of the signature and joins the URL only when the request is sent.
    const QByteArray date = uS3Storage::Rfc822Date(Clock());
    const QByteArray sig =
        uS3Storage::Signature(SecretKey, StringToSign(Op.Verb, Op.ContentType, date, Op.PublicRead, Op.Path));
    req->Headers.append("Date: " + date);
    if (Op.PublicRead) req->Headers.append("x-amz-acl:public-read");
    req->Headers.append("Authorization: AWS " + AccessKeyId + ':' + sig);

    {
        std::lock_guard<std::mutex> lock(requestMutex_);
        request_ = req.get();
    }
    bool ok = false;
    LastResultCode = 0;
    // ExecuteRequest can throw, for instance when the abort hook cancels. The pointer must be
    // cleared before unwinding destroys req, or Abort would reach a dead object.
    try {
        ok = req->ExecuteRequest(Op.Verb, Scheme + Endpoint.toUtf8() + Op.Path + Op.Query, Op.Digest);
    } catch (...) {
        std::lock_guard<std::mutex> lock(requestMutex_);
        request_ = nullptr;
        throw;
    }
    {
        std::lock_guard<std::mutex> lock(requestMutex_);
        request_ = nullptr;
    }
    if (!req->Headers.isEmpty()) LastResultCode = req->ResultCode;
    if (Op.LogPrefix && ProtocolLog::IsOn()) ProtocolLog::Write(QByteArray(Op.LogPrefix) + req->ResultString);
    // Tested before the general failure, because an oversized body also makes ok false but needs
    // its own exception type. The partial body is not quoted in ErrorReply.
    if (!ok && req->BodyTooLarge) {
        ErrorReply = {"Http Result: " + req->Sock().LastErrorText().toUtf8()};
        throw EKrFTPTooLarge(Op.TooLargeText.isEmpty() ? TransferLimits::ListingTooLargeText(req->MaxBody)
                                                       : Op.TooLargeText);
    }
    if (!ok) {
        const THttpSocket& s = req->Sock();
        fail(*req, QStringLiteral("SOCKET ERROR %1 (%2)").arg(s.LastError()).arg(s.LastErrorText()), receive);
    }
    // Any answer with the expected code succeeds, whatever its reason phrase.
    if (req->ResultCode != Op.SuccessCode) {
        QString text = QString::fromLatin1(req->ResultString);
        if (text.isEmpty()) text = QStringLiteral("HTTP %1").arg(req->ResultCode);
        fail(*req, text, receive);
    }
    ErrorReply.clear();
    return req;
}

// Does not return: it always ends in the throw. ErrorReply gets the result line first, then the
// non-empty lines of the reply without their line ends. A stream opened for writing only
// contributes nothing beyond the result line.
void TS3Storage::fail(const THTTPSend& Request, const QString& Text, QIODevice* Reply) {
    Q_UNUSED(Request);
    ErrorReply.clear();
    ErrorReply.append("Http Result: " + Text.toUtf8());
    if (Reply && Reply->isReadable()) {
        Reply->seek(0);
        // The error document, not an object of any size.
        const QByteArray body = Reply->read(64 * 1024);
        for (const QByteArray& l : body.split('\n'))
            if (!l.isEmpty()) ErrorReply.append(l.endsWith('\r') ? l.chopped(1) : l);
    }
    throw EAmazonS3Exception(Text);
}

bool TS3Storage::CreateBucket(const QByteArray& Bucket) {
    TOperation op;
    op.Verb = "PUT";
    op.Path = '/' + Bucket;
    run(op);
    return true;
}

bool TS3Storage::DeleteObject(const QByteArray& Bucket, const QByteArray& Key) {
    TOperation op;
    op.Verb = "DELETE";
    // With an empty Key the path is the bucket alone, so the request deletes the bucket itself.
    op.Path = '/' + Bucket + (Key.isEmpty() ? QByteArray() : '/' + Key);
    op.SuccessCode = 204;
    run(op);
    return true;
}

bool TS3Storage::PutObject(const QByteArray& Bucket, const QByteArray& Key, bool PublicRead, bool OctetStream,
                           QIODevice& Stream) {
    LastETag.clear();
    QCryptographicHash md5(QCryptographicHash::Md5);
    TOperation op;
    op.Verb = "PUT";
    op.Path = '/' + Bucket + '/' + Key;
    op.ContentType = OctetStream ? "binary/octet-stream" : "text/html";
    op.PublicRead = PublicRead;
    op.Send = &Stream;
    op.Digest = &md5;
    const std::unique_ptr<THTTPSend> req = run(op);
    const QByteArray digest = md5.result();
    // Entry 0 is the status line. The seven characters compared include the opening quote, so the
    // 32 after them are the hex MD5, which must equal the digest of the bytes sent. Without such a
    // line no comparison takes place and LastETag stays empty.
    for (qsizetype i = 1; i < req->Headers.size(); ++i) {
        const QByteArray& l = req->Headers[i];
        if (l.left(7).toUpper() != "ETAG: \"") continue;
        LastETag = l.mid(7, 32);
        if (!KrMD5Utils::DigestMatchesHex(digest, LastETag)) {
            ErrorReply = {"Http Result: " + uS3Storage::ChecksumMismatchText.toUtf8()};
            throw EAmazonS3Exception(uS3Storage::ChecksumMismatchText);
        }
        break;
    }
    if (ProtocolLog::IsOn()) {
        QByteArray text = "REPLY: " + req->ResultString + "\r\n";
        for (qsizetype i = 1; i < req->Headers.size(); ++i)
            text += req->Headers[i] + "\r\n";
        ProtocolLog::Write(text);
    }
    return true;
}

bool TS3Storage::GetObject(const QByteArray& Bucket, const QByteArray& Key, QIODevice& Stream,
                           std::int64_t MaxBytes) {
    TOperation op;
    op.Verb = "GET";
    op.Path = '/' + Bucket + '/' + Key;
    op.Receive = &Stream;
    if (MaxBytes >= 0) {
        op.MaxBody = MaxBytes;
        op.TooLargeText = TransferLimits::DownloadTooLargeText(MaxBytes);
    } else {
        // A negative MaxBody would make run apply the listing limit, so "no limit" has to be
        // passed as the largest value.
        op.MaxBody = std::numeric_limits<std::int64_t>::max();
    }
    run(op);
    return true;
}

bool TS3Storage::GetObjectRange(const QByteArray& Bucket, const QByteArray& Key, QIODevice& Stream,
                                std::int64_t First, std::int64_t Last, std::int64_t& Total, QByteArray& ETag) {
    TOperation op;
    op.Verb = "GET";
    op.Path = '/' + Bucket + '/' + Key;
    op.Receive = &Stream;
    op.SuccessCode = 206;
    op.RangeFirst = First;
    op.RangeLast = Last;
    // A server that sends the whole object instead writes no further than
    // the range would have.
    op.MaxBody = Last - First + 1;
    const std::unique_ptr<THTTPSend> req = run(op);
    Total = -1;
    ETag.clear();
    // For 0 to 99 the header value must begin with "bytes 0-99/". With "bytes 0-99/250" Total
    // becomes 250 and the result is true; a total of "*" does not parse, so the result is false
    // although Stream already holds the body.
    const QByteArray asked =
        "bytes " + QByteArray::number(qint64(First)) + '-' + QByteArray::number(qint64(Last)) + '/';
    bool exact = false;
    for (qsizetype i = 1; i < req->Headers.size(); ++i) {
        const QByteArray& l = req->Headers[i];
        const qsizetype colon = l.indexOf(':');
        if (colon < 0) continue;
        const QByteArray name = l.left(colon).trimmed().toLower();
        const QByteArray value = l.mid(colon + 1).trimmed();
        if (name == "content-range" && value.startsWith(asked)) {
            bool ok = false;
            Total = value.mid(asked.size()).toLongLong(&ok);
            exact = ok && Total > Last;
        } else if (name == "etag") {
            ETag = value;
        }
    }
    return exact;
}

bool TS3Storage::ListBuckets(QIODevice& Stream) {
    TOperation op;
    op.Verb = "GET";
    op.Path = "/";
    op.Receive = &Stream;
    // Makes run log the status text, even when the listing then fails.
    op.LogPrefix = "Mhttp Result: ";
    run(op);
    return true;
}

bool TS3Storage::ListObjects(const QByteArray& Bucket, QIODevice& Stream, int MaxKeys,
                             const QByteArray& Prefix, const QByteArray& Marker) {
    TOperation op;
    op.Verb = "GET";
    op.Path = '/' + Bucket;
    if (!Marker.isEmpty()) op.Query += "?marker=" + Marker;
    if (!Prefix.isEmpty()) op.Query += "&prefix=" + Prefix;
    if (MaxKeys > 0) op.Query += "&max-keys=" + QByteArray::number(MaxKeys);
    // Whichever parameter comes first gets the question mark: prefix a with 10 keys builds
    // "&prefix=a&max-keys=10", which becomes "?prefix=a&max-keys=10".
    if (!op.Query.isEmpty()) op.Query[0] = '?';
    op.Receive = &Stream;
    run(op);
    return true;
}
