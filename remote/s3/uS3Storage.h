#pragma once
// The S3 REST client: creates buckets, lists buckets and objects, uploads,
// downloads and deletes objects. Requests go path-style to the service
// endpoint (bucket and key in the path) and are signed with signature
// version 2 (HMAC-SHA1 over the canonical request text). Each operation
// runs one request over a fresh THTTPSend. Uploads are verified end to end:
// the MD5 taken while the body is sent must equal the ETag the service
// answers.
//
// The endpoint is the setting "S3Endpoint" of section Main: a host name and
// an optional ":port" (default s3.amazonaws.com). Services that accept only
// signature version 4 cannot be used.
//
// The secret key is used as the HMAC key only: it is never sent, and the
// Authorization line never reaches a log (the protocol log masks it).
#include "base/Exceptions.h"
#include "remote/s3/httpsend.h"

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

class EAmazonS3Exception : public Exception {
public:
    using Exception::Exception;
};

namespace uS3Storage {

inline constexpr const char* EndpointKey = "S3Endpoint";
inline constexpr const char* DefaultEndpoint = "s3.amazonaws.com";
// The setting, or the default when it is empty.
QString ReadEndpoint();

inline const QString ChecksumMismatchText = QStringLiteral("MD5 Checksum Mismatch After Upload");

// "Tue, 4 Mar 2008 14:05:09 +0100": English names, the day without a
// leading zero, the offset of Time from UTC.
QByteArray Rfc822Date(const QDateTime& Time);
// Base64 of HMAC-SHA1 of StringToSign with Secret as key.
QByteArray Signature(const QByteArray& Secret, const QByteArray& StringToSign);

} // namespace uS3Storage

class TS3Storage {
public:
    TS3Storage(const QByteArray& AccessKeyId, const QByteArray& SecretKey);
    ~TS3Storage();
    TS3Storage(const TS3Storage&) = delete;
    TS3Storage& operator=(const TS3Storage&) = delete;

    QByteArray AccessKeyId;
    QByteArray SecretKey;
    QByteArray Scheme = "http://";
    // Host and optional ":port" every request goes to.
    QString Endpoint;
    QString ProxyHost, ProxyPort, ProxyUser, ProxyPass;
    // After a failed operation: a line naming the failure, then the lines of
    // the reply body. Empty after a successful one.
    QList<QByteArray> ErrorReply;
    // The ETag of the last successful upload.
    QByteArray LastETag;
    // The status code of the last answer (0: none came).
    int LastResultCode = 0;
    // The socket status of the request in progress.
    THttpSocket::TStatusEvent OnStatus;
    // The clock of the Date line (local time); tests set a fixed one.
    std::function<QDateTime()> Clock = [] { return QDateTime::currentDateTime(); };

    // A client of the same service with the same keys, proxy and clock, for
    // requests on another thread.
    std::unique_ptr<TS3Storage> Clone() const;

    void SetUseSSL(bool UseSSL) { Scheme = UseSSL ? "https://" : "http://"; }
    // Makes the request in progress fail; safe from another thread.
    void Abort();
    bool IsTransferring();

    // Names, keys, prefixes and markers arrive percent-encoded. Every
    // operation answers true or raises EAmazonS3Exception.
    bool CreateBucket(const QByteArray& Bucket);
    // An empty key addresses the bucket itself.
    bool DeleteObject(const QByteArray& Bucket, const QByteArray& Key);
    // The whole stream; content type "binary/octet-stream" with OctetStream,
    // else "text/html"; PublicRead adds "x-amz-acl:public-read".
    bool PutObject(const QByteArray& Bucket, const QByteArray& Key, bool PublicRead, bool OctetStream,
                   QIODevice& Stream);
    // The caller's stream is emptied and receives the object; an object
    // longer than MaxBytes (-1: any length) raises EKrFTPTooLarge.
    bool GetObject(const QByteArray& Bucket, const QByteArray& Key, QIODevice& Stream,
                   std::int64_t MaxBytes = -1);
    // Bytes First to Last (inclusive) of the object into Stream: true when
    // the answer is 206 with exactly that Content-Range, Total then the
    // object's size and ETag its ETag as the answer named them (empty:
    // none); false for a 206 of another range. Any other answer raises; one
    // of more bytes is cut at the range's length.
    bool GetObjectRange(const QByteArray& Bucket, const QByteArray& Key, QIODevice& Stream,
                        std::int64_t First, std::int64_t Last, std::int64_t& Total, QByteArray& ETag);
    bool ListBuckets(QIODevice& Stream);
    // One page of the object list (XML).
    bool ListObjects(const QByteArray& Bucket, QIODevice& Stream, int MaxKeys, const QByteArray& Prefix,
                     const QByteArray& Marker);

    // The text that the signature covers.
    static QByteArray StringToSign(const QByteArray& Verb, const QByteArray& ContentType,
                                   const QByteArray& Date, bool PublicRead, const QByteArray& Resource);

private:
    struct TOperation {
        QByteArray Verb, Path, Query, ContentType;
        bool PublicRead = false;
        QIODevice* Send = nullptr;
        QIODevice* Receive = nullptr; // none: a buffer of the operation's own
        QCryptographicHash* Digest = nullptr;
        int SuccessCode = 200;
        const char* LogPrefix = nullptr; // "Mhttp Result: " for the bucket list
        // The longest body (-1: the listing cap) and the text when it is
        // passed (empty: the listing's).
        std::int64_t MaxBody = -1;
        QString TooLargeText;
        // Bytes RangeFirst to RangeLast only (when RangeLast >= 0).
        std::int64_t RangeFirst = 0, RangeLast = -1;
    };
    // Runs the request; on success answers the request object (for the
    // upload's header check), else raises.
    std::unique_ptr<THTTPSend> run(const TOperation& Op);
    [[noreturn]] void fail(const THTTPSend& Request, const QString& Text, QIODevice* Reply);

    std::mutex requestMutex_;
    THTTPSend* request_ = nullptr;
};
