// The HTTP transport of the S3 side against the recording server: the bytes
// it sends (header order, one send below 64 KiB, streaming above, the MD5 of
// exactly the body), and how it reads answers: bodies by length, by chunks
// or to the end, none for HEAD, 204 and 304, and never a success for an
// answer that ends early.
#include "base/KrutilsSettings.h"
#include "remote/ProtocolLog.h"
#include "remote/TlsTrust.h"
#include "remote/s3/httpsend.h"
#include "tests/remote/FreshStore.h"
#include "tests/remote/TestCertificates.h"
#include "tests/remote/s3/S3Servers.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <random>

namespace {

// Exercises THTTPSend over real connections: the recorder keeps the raw request and plays back a
// scripted answer, so both directions can be compared byte by byte. The mode given with an answer
// says how the connection ends: closed, held open, reset or, over TLS, cut without notice. The
// fixture's tests share one transport and one receive buffer, and loops that reuse them call
// ResetRequest before the next request. Failures show in two ways: ExecuteRequest returns false
// when connecting or reading fails, and throws on a cancel or a missing receive stream. Large
// bodies come from a seeded generator and are the same on each run.
QByteArray content(qint64 Size, unsigned Seed) {
    QByteArray d(Size, Qt::Uninitialized);
    std::mt19937 rng(Seed);
    for (qint64 i = 0; i < Size; ++i)
        d[i] = char(rng() & 0xFF);
    return d;
}

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(server.Start(error)) << error.toStdString();
        // Opened for both directions, since the transport writes the body into it and rewinds it
        // for the reader.
        received.open(QIODevice::ReadWrite);
        http.ReceiveStream = &received;
    }
    QByteArray url(const QByteArray& Path = "/b/k") const {
        return "http://" + server.Endpoint().toUtf8() + Path;
    }

    s3test::TRecorder server;
    // The order of these members matters: the buffer points at receivedData, and the transport
    // holds a pointer to the buffer. Destruction runs in reverse, so the transport goes first and
    // the bytes last.
    QByteArray receivedData;
    QBuffer received{&receivedData};
    THTTPSend http;
};

TEST_F(TransportTest, SendsTheHeaderLinesInItsOwnOrderBeforeTheCallersLines) {
    QByteArray body = "0123456789";
    QBuffer send(&body);
    send.open(QIODevice::ReadOnly);
    http.SendStream = &send;
    http.MimeType = "binary/octet-stream";
    http.Cookies = {"a=1", "b=2"};
    http.Headers = {"Date: Tue, 4 Mar 2008 14:05:09 +0100", "x-amz-acl:public-read",
                    "Authorization: AWS id:sig"};
    // The method is given in lower case but must go out as PUT.
    ASSERT_TRUE(http.ExecuteRequest("put", url(), nullptr));
    const QByteArray expected = "PUT /b/k HTTP/1.0\r\n"
                                "Host: " +
                                server.Endpoint().toUtf8() +
                                "\r\n"
                                "Cookie: a=1; b=2\r\n"
                                "User-Agent: Mozilla/4.0 (compatible; Synapse)\r\n"
                                "Content-Type: binary/octet-stream\r\n"
                                "Content-Length: 10\r\n"
                                "Date: Tue, 4 Mar 2008 14:05:09 +0100\r\n"
                                "x-amz-acl:public-read\r\n"
                                "Authorization: AWS id:sig\r\n"
                                "\r\n0123456789";
    EXPECT_EQ(server.LastRequest(), expected);
    EXPECT_EQ(http.ResultCode, 200);
    EXPECT_EQ(http.ResultString, "OK");
}

TEST_F(TransportTest, SendsSmallBodiesInOneWriteAndStreamsLargeOnes) {
    struct TCase {
        qint64 Size;
        QList<qint64> Writes; // sizes handed to the socket, header block as -1
    };
    // 65535 bytes is the largest body sent together with the headers. From 65536 on it follows in
    // blocks of 64 KiB: 200000 is three blocks, 196608 bytes, and a rest of 3392.
    for (const TCase& c :
         {TCase{65535, {-1}}, TCase{65536, {-1, 65536}}, TCase{200000, {-1, 65536, 65536, 65536, 3392}}}) {
        SCOPED_TRACE(c.Size);
        THTTPSend h;
        QByteArray sink;
        QBuffer recv(&sink);
        recv.open(QIODevice::ReadWrite);
        h.ReceiveStream = &recv;
        QByteArray body = content(c.Size, unsigned(c.Size));
        QBuffer send(&body);
        send.open(QIODevice::ReadOnly);
        h.SendStream = &send;
        QList<qint64> writes;
        // The socket reports other events through this callback too; the BytesWritten ones carry
        // the size of a write.
        h.OnStatus = [&](THttpSocket::TReason R, std::int64_t V) {
            if (R == THttpSocket::TReason::BytesWritten) writes.append(V);
        };
        QCryptographicHash digest(QCryptographicHash::Md5);
        ASSERT_TRUE(h.ExecuteRequest("PUT", url(), &digest));
        const QByteArray raw = server.LastRequest();
        // The first blank line ends the header block, so random body bytes that happen to look
        // like one cannot be found before it.
        const qint64 headerSize = raw.indexOf("\r\n\r\n") + 4;
        // This has to stop the test on a mismatch, because the lines below index writes by the
        // expected count.
        ASSERT_EQ(writes.size(), c.Writes.size());
        // A small body travels with the header block; a large one after it.
        EXPECT_EQ(writes[0], c.Writes.size() == 1 ? headerSize + c.Size : headerSize);
        // Starts at 1 because entry 0 is the -1 that stands for the header block, whose real size
        // depends on the server's port.
        for (qsizetype i = 1; i < writes.size(); ++i)
            EXPECT_EQ(writes[i], c.Writes[i]);
        // The digest covers exactly the body bytes.
        EXPECT_EQ(digest.result(), QCryptographicHash::hash(body, QCryptographicHash::Md5));
        EXPECT_TRUE(raw.mid(headerSize) == body);
    }
}

TEST_F(TransportTest, AnEmptyBodyStillCarriesItsTypeAndLength) {
    QByteArray empty;
    QBuffer send(&empty);
    send.open(QIODevice::ReadOnly);
    http.SendStream = &send;
    http.MimeType = "binary/octet-stream";
    ASSERT_TRUE(http.ExecuteRequest("PUT", url(), nullptr));
    EXPECT_TRUE(s3test::HeaderLines(server.LastRequest()).contains("Content-Type: binary/octet-stream"));
    EXPECT_TRUE(s3test::HeaderLines(server.LastRequest()).contains("Content-Length: 0"));
}

TEST_F(TransportTest, ReadsNoBodyForHeadNoContentAndNotModified) {
    // The server keeps the connection open: reading a body would time out.
    http.Timeout = 3000;
    for (const auto& [method, status] : {std::pair<QByteArray, QByteArray>{"HEAD", "200 OK"},
                                         {"GET", "204 No Content"},
                                         {"GET", "304 Not Modified"}}) {
        SCOPED_TRACE(method.toStdString() + " " + status.toStdString());
        // Ten bytes are announced but none follow. A transport that trusted the length would wait
        // for them until the timeout and return false.
        server.Answer("HTTP/1.0 " + status + "\r\nContent-Length: 10\r\n\r\n", "hold");
        http.ResetRequest(false, false); // the object holds the last answer's lines
        EXPECT_TRUE(http.ExecuteRequest(method, url(), nullptr)) << http.Sock().LastErrorText().toStdString();
        EXPECT_EQ(receivedData.size(), 0);
    }
}

TEST_F(TransportTest, ReadsBodiesByLengthChunksOrToTheEnd) {
    struct TCase {
        const char* Name;
        QByteArray Response;
        QByteArray Mode;
        bool Ok;
        QByteArray Body;
    };
    const QByteArray big = content(150000, 9);
    // In the chunked case the sizes 5 and 6 give the 11 bytes of "hello world", and the extension
    // ";x=1" after the first size is skipped. 3000000000 does not fit a signed 32-bit integer and
    // would wrap to -1294967296.
    const TCase cases[] = {
        {"length", "HTTP/1.0 200 OK\r\nContent-Length: 150000\r\n\r\n" + big, "close", true, big},
        {"length, no reason phrase", "HTTP/1.0 200\r\nContent-Length: 2\r\n\r\nok", "close", true, "ok"},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
         "close", true, "hello world"},
        {"to the end", "HTTP/1.0 200 OK\r\n\r\n" + big, "close", true, big},
        // A body that ends before its announced length is a failure.
        {"short", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", "close", false, "0123456789"},
        // The length is 64-bit: beyond 2 GiB it is not read as "no length".
        {"beyond 2 GiB", "HTTP/1.0 200 OK\r\nContent-Length: 3000000000\r\n\r\nabc", "close", false, "abc"},
        {"chunked, cut off", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", "close", false,
         "hel"},
        {"reset before the end", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", "reset", false,
         ""},
        {"reset while read to the end", "HTTP/1.0 200 OK\r\n\r\n0123456789", "reset", false, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        server.Answer(c.Response, c.Mode);
        http.ResetRequest(false, false);
        EXPECT_EQ(http.ExecuteRequest("GET", url(), nullptr), c.Ok);
        // A failed case with an empty Body leaves the content unchecked: a reset may discard bytes
        // that had arrived but were not yet read, so how many get through is not fixed.
        if (c.Ok || !c.Body.isEmpty()) {
            EXPECT_TRUE(receivedData == c.Body) << receivedData.left(40).toStdString();
        }
        // The status stays 200 even when the body fails, so a caller must go by the return value
        // and not by the code alone.
        EXPECT_EQ(http.ResultCode, 200);
        // The stream is back at its start after a failure as well as after a success.
        EXPECT_EQ(received.pos(), 0);
    }
    server.Answer("HTTP/1.0 200 OK\r\nContent-Length: 3000000000\r\n\r\nabc");
    http.ResetRequest(false, false);
    http.ExecuteRequest("GET", url(), nullptr);
    // This is the announced length, not the three bytes that came.
    EXPECT_EQ(http.DownloadSize, 3000000000LL);
}

TEST_F(TransportTest, TheAbortHookCancelsABodyWithoutLength) {
    server.Answer("HTTP/1.0 200 OK\r\n\r\npartial", "hold");
    // The body has no length and the connection stays open, so without the hook the read could end
    // only by timing out. The hook is shared by the whole process and is cleared below, or later
    // requests would be cancelled too.
    httpsend::AbortHook = [] { return true; };
    try {
        http.ExecuteRequest("GET", url(), nullptr);
        ADD_FAILURE() << "not cancelled";
    } catch (const EHTTPSendException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Operation abgebrochen"));
    }
    httpsend::AbortHook = nullptr;
    // What arrived before the cancel stays in the receive stream.
    EXPECT_EQ(receivedData, "partial");
}

TEST_F(TransportTest, AnAnswerNeedsAReceiveStreamButTheRequestWentOut) {
    http.ReceiveStream = nullptr;
    // The missing stream is noticed only once an answer is to be read, after the request has been
    // sent.
    EXPECT_THROW(http.ExecuteRequest("GET", url(), nullptr), EHTTPSendException);
    // The exception may come before the server has counted the request, so the count is polled for
    // up to five seconds.
    QDeadlineTimer deadline(5000);
    while (server.Count() == 0 && !deadline.hasExpired())
        QThread::msleep(10);
    EXPECT_EQ(server.Count(), 1);
}

TEST_F(TransportTest, ExpectContinueSendsTheBodyAfterTheInterimAnswer) {
    QByteArray body = content(70000, 5);
    QBuffer send(&body);
    send.open(QIODevice::ReadOnly);
    http.SendStream = &send;
    http.Protocol = "1.1";
    http.Status100 = true;
    // HTTP/1.1 keeps connections open by default, so the answer says that this one closes.
    server.Answer("HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(http.ExecuteRequest("PUT", url(), nullptr));
    // The interim 100 must not be left as the result; the code is that of the final answer.
    EXPECT_EQ(http.ResultCode, 201);
    const QByteArray raw = server.LastRequest();
    EXPECT_TRUE(raw.contains("\r\nExpect: 100-continue\r\n"));
    EXPECT_TRUE(raw.endsWith(body));
}

TEST_F(TransportTest, KeepsCookiesAndMasksAuthorizationInTheProtocolLog) {
    ASSERT_TRUE(ProtocolLog::Open());
    // Both lines set the cookie s: the later value replaces the earlier one, and attributes such
    // as Path are not kept.
    server.Answer(
        "HTTP/1.0 200 OK\r\nSet-Cookie: s=abc; Path=/\r\nSet-Cookie: s=def\r\nContent-Length: 4\r\n\r\nbody");
    http.Headers = {"Authorization: AWS id:SIGNATURE"};
    // The credentials in the URL become a Basic authorization line. The log must hide that one as
    // well as the caller's own signature.
    ASSERT_TRUE(http.ExecuteRequest("GET", "http://user:pw@" + server.Endpoint().toUtf8() + "/x", nullptr));
    EXPECT_EQ(http.Cookies, QList<QByteArray>{"s=def"});
    EXPECT_TRUE(server.LastRequest().contains("Authorization: Basic dXNlcjpwdw=="));
    // The log is closed before it is read back, so that what was written is in the file.
    ProtocolLog::Close();
    QFile f(ProtocolLog::FileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray log = f.readAll();
    EXPECT_TRUE(log.contains("GET /x HTTP/1.0")) << log.toStdString();
    EXPECT_FALSE(log.contains("SIGNATURE"));
    EXPECT_FALSE(log.contains("dXNlcjpwdw=="));
    // Bodies by their size only.
    EXPECT_FALSE(log.contains("body"));
    EXPECT_TRUE(log.contains("4 bytes"));
}

TEST_F(TransportTest, AConnectionThatCannotBeMadeFailsWithoutStatus) {
    http.Timeout = 2000;
    EXPECT_FALSE(http.ExecuteRequest(
        "GET", "http://127.0.0.1:" + QByteArray::number(s3test::FreePort()) + "/x", nullptr));
    // No server sent this 500; the transport reports it itself when there was no answer. The empty
    // reason goes with it.
    EXPECT_EQ(http.ResultCode, 500);
    EXPECT_TRUE(http.ResultString.isEmpty());
}

// Over TLS a body read to the end is whole only when the server ended it
// with the close notice; a connection cut without it may have been cut by
// someone else.
TEST(TransportOverTls, ABodyReadToTheEndNeedsTheCloseNotice) {
    testsupport::UseFreshKeyStore();
    // The server's certificate comes from the test authority, which must be trusted before the
    // first request or the handshake fails.
    Krutils::WriteSetting(TlsTrust::TrustedCAFileKey, QFile::encodeName(testcerts::Files().CaCert), "Main");
    s3test::TRecorder server;
    QString error;
    ASSERT_TRUE(server.Start(error, true)) << error.toStdString();
    const QByteArray body = content(100000, 3);
    // Both modes send the same bytes and differ just in how the connection ends.
    for (const auto& [mode, whole] : {std::pair<QByteArray, bool>{"close", true}, {"cut", false}}) {
        SCOPED_TRACE(mode.toStdString());
        server.Answer("HTTP/1.0 200 OK\r\n\r\n" + body, mode);
        THTTPSend http;
        QByteArray data;
        QBuffer received(&data);
        received.open(QIODevice::ReadWrite);
        http.ReceiveStream = &received;
        EXPECT_EQ(http.ExecuteRequest("GET", "https://" + server.Endpoint().toUtf8() + "/b/k", nullptr),
                  whole)
            << http.Sock().LastErrorText().toStdString();
        // The body is complete in both modes, so the failure after a cut comes from the missing
        // notice and not from lost data.
        EXPECT_TRUE(data == body);
        if (!whole) {
            // The cut is reported as a connection reset, which sets it apart from an orderly end.
            EXPECT_EQ(http.Sock().LastError(), ECONNRESET) << http.Sock().LastErrorText().toStdString();
        }
    }
}

} // namespace
