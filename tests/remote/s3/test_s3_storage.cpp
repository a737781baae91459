// The S3 REST client: the version 2 signature against the published example,
// the Date line, the requests it sends (seen by the recording server) and
// how it judges answers: the upload's ETag against the MD5 of the bytes
// sent, success by status code, failures with the service's reason.
#include "base/KrutilsSettings.h"
#include "remote/s3/uS3Storage.h"
#include "tests/remote/FreshStore.h"
#include "tests/remote/s3/S3Servers.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTimeZone>

namespace {

// Checks the S3 client first without a server and then against one. The signing helpers get fixed
// dates and their text is compared letter for letter; the StorageTest cases then script an answer,
// call the client and inspect the recorded request, the exception's message, LastETag or
// ErrorReply. A scripted answer stays in force until the next one, so it must be set before the
// call it is meant for. Expected signatures are computed from a string to sign that the test
// spells out, which works because the fixture pins the client's clock.
TEST(S3Signature, MatchesThePublishedExample) {
    // The GET example of the service's documentation of version 2 signing.
    const QByteArray date =
        uS3Storage::Rfc822Date(QDateTime(QDate(2007, 3, 27), QTime(19, 36, 42), QTimeZone(0)));
    EXPECT_EQ(date, "Tue, 27 Mar 2007 19:36:42 +0000");
    // The two empty lines after the verb are the places of the body's MD5 and of the content type;
    // both stay as empty lines when there is nothing to put there.
    const QByteArray text = TS3Storage::StringToSign("GET", "", date, false, "/johnsmith/photos/puppy.jpg");
    EXPECT_EQ(text, "GET\n\n\nTue, 27 Mar 2007 19:36:42 +0000\n/johnsmith/photos/puppy.jpg");
    EXPECT_EQ(uS3Storage::Signature("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", text),
              "bWq2s1WEIj+Ydj0vQ697zp+IXMU=");
}

TEST(S3Signature, DatesCarryOneDigitDaysAndTheOffset) {
    struct TCase {
        QDateTime Time;
        const char* Text;
    };
    // The time is written as it reads in its own zone, not converted to UTC: 14:05:09 at 3600
    // seconds stays 14:05:09 with +0100. The last offset is -19800 seconds, which must split into
    // hours and minutes as -0530.
    const TCase cases[] = {
        {QDateTime(QDate(2009, 3, 1), QTime(0, 0, 5), QTimeZone(0)), "Sun, 1 Mar 2009 00:00:05 +0000"},
        {QDateTime(QDate(2008, 3, 4), QTime(14, 5, 9), QTimeZone(3600)), "Tue, 4 Mar 2008 14:05:09 +0100"},
        {QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59), QTimeZone(-(5 * 3600 + 30 * 60))),
         "Tue, 31 Dec 2024 23:59:59 -0530"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(uS3Storage::Rfc822Date(c.Time), c.Text);
    // The public flag adds the acl line between date and resource, without a space after the
    // colon, just as the header itself is sent.
    EXPECT_EQ(TS3Storage::StringToSign("PUT", "binary/octet-stream", "D", true, "/b/k"),
              "PUT\n\nbinary/octet-stream\nD\nx-amz-acl:public-read\n/b/k");
}

class StorageTest : public s3test::TRecordedTest {
protected:
    void SetUp() override {
        TRecordedTest::SetUp();
        storage = std::make_unique<TS3Storage>("AKID", "SECRET");
        // With the time pinned, the Date line reads "Sun, 1 Mar 2009 12:00:00 +0000" in each
        // request, so a test can work out the signature beforehand.
        storage->Clock = [] { return QDateTime(QDate(2009, 3, 1), QTime(12, 0, 0), QTimeZone(0)); };
    }

    std::unique_ptr<TS3Storage> storage;
};

TEST_F(StorageTest, SignsAPublicUploadAndChecksItsETag) {
    // The server puts the MD5 of the body it received in place of {MD5}, so this answer passes the
    // upload check.
    server.Answer("HTTP/1.0 200 OK\r\nETag: \"{MD5}\"\r\nContent-Length: 0\r\n\r\n");
    QByteArray data = "some object bytes";
    QBuffer source(&data);
    source.open(QIODevice::ReadOnly);
    ASSERT_TRUE(storage->PutObject("bucket", "docs/a%20b.txt", true, true, source));
    // The key is handed over already percent-encoded and must be signed in the same form as it
    // stands in the request line; a second encoding would turn %20 into %2520.
    const QByteArray sig = uS3Storage::Signature(
        "SECRET", "PUT\n\nbinary/octet-stream\nSun, 1 Mar 2009 12:00:00 +0000\nx-amz-acl:public-read\n"
                  "/bucket/docs/a%20b.txt");
    const QList<QByteArray> expected = {"PUT /bucket/docs/a%20b.txt HTTP/1.0",
                                        "Host: " + server.Endpoint().toUtf8(),
                                        "User-Agent: Mozilla/4.0 (compatible; Synapse)",
                                        "Content-Type: binary/octet-stream",
                                        "Content-Length: 17",
                                        "Date: Sun, 1 Mar 2009 12:00:00 +0000",
                                        "x-amz-acl:public-read",
                                        "Authorization: AWS AKID:" + sig};
    // The whole list is compared, so an additional header line or another order fails too. The
    // length 17 is that of "some object bytes".
    EXPECT_EQ(s3test::HeaderLines(server.LastRequest()), expected);
    EXPECT_FALSE(server.LastRequest().contains("Connection"));
    EXPECT_EQ(storage->LastETag, QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
    EXPECT_TRUE(storage->ErrorReply.isEmpty());

    // The service stored something else.
    server.Answer(
        "HTTP/1.0 200 OK\r\nETag: \"0123456789abcdef0123456789abcdef\"\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(s3test::MessageOf([&] { storage->PutObject("bucket", "k", false, true, source); }),
              QStringLiteral("MD5 Checksum Mismatch After Upload"));
    // The service's ETag is kept even though the upload ended in an exception.
    EXPECT_EQ(storage->LastETag, "0123456789abcdef0123456789abcdef");
}

TEST_F(StorageTest, TheETagLineIsFoundInAnyCaseButOnlyInItsExactForm) {
    QByteArray data = "x";
    QBuffer source(&data);
    source.open(QIODevice::ReadOnly);
    // A well-formed digest that does not match the body makes the check visible: where the line is
    // recognised the upload fails, where it is not the upload passes unchecked. Two spaces after
    // the colon or missing quotes are enough for that.
    const QByteArray wrong = "0123456789abcdef0123456789abcdef";
    struct TCase {
        QByteArray Line;
        bool Checked;
    };
    for (const TCase& c : {TCase{"etag: \"" + wrong + "\"", true}, TCase{"ETAG:  \"" + wrong + "\"", false},
                           TCase{"ETag: " + wrong, false}}) {
        SCOPED_TRACE(c.Line.toStdString());
        server.Answer("HTTP/1.0 200 OK\r\n" + c.Line + "\r\nContent-Length: 0\r\n\r\n");
        EXPECT_EQ(s3test::MessageOf([&] { storage->PutObject("b", "k", false, true, source); }),
                  c.Checked ? QStringLiteral("MD5 Checksum Mismatch After Upload")
                            : QStringLiteral("<no failure>"));
    }
}

TEST_F(StorageTest, AnEmptyUploadIsSignedWithTheTypeItSends) {
    server.Answer("HTTP/1.0 200 OK\r\nETag: \"{MD5}\"\r\nContent-Length: 0\r\n\r\n");
    QByteArray empty;
    QBuffer source(&empty);
    source.open(QIODevice::ReadOnly);
    ASSERT_TRUE(storage->PutObject("b", "empty.txt", false, true, source));
    // The type is part of the signed text, so leaving its line out for an empty body would make
    // the signature disagree with the request.
    EXPECT_TRUE(s3test::HeaderLines(server.LastRequest()).contains("Content-Type: binary/octet-stream"));
    EXPECT_TRUE(s3test::HeaderLines(server.LastRequest()).contains("Content-Length: 0"));
    EXPECT_EQ(storage->LastETag, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(StorageTest, SucceedsByStatusCodeAndReportsTheReasonOtherwise) {
    QByteArray sink;
    QBuffer stream(&sink);
    stream.open(QIODevice::ReadWrite);
    // Any 200 succeeds, whatever its reason phrase.
    server.Answer("HTTP/1.0 200 Fine\r\nContent-Length: 5\r\n\r\nbytes");
    EXPECT_TRUE(storage->GetObject("b", "k", stream));
    EXPECT_EQ(sink, "bytes");
    // Deleting succeeds on 204 only.
    server.Answer("HTTP/1.0 204 No Content\r\n\r\n");
    EXPECT_TRUE(storage->DeleteObject("b", "k"));
    EXPECT_EQ(s3test::HeaderLines(server.LastRequest()).first(), "DELETE /b/k HTTP/1.0");
    server.Answer("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
    // A 200 is a failure here, and the message is just the reason phrase, hence "OK". With an
    // empty key the request goes to the bucket itself, without a trailing slash.
    EXPECT_EQ(s3test::MessageOf([&] { storage->DeleteObject("b", ""); }), QStringLiteral("OK"));
    EXPECT_EQ(s3test::HeaderLines(server.LastRequest()).first(), "DELETE /b HTTP/1.0");
    // The service's reason and its error document.
    server.Answer("HTTP/1.0 403 Forbidden\r\nContent-Length: 58\r\n\r\n"
                  "<Error>\n<Code>SignatureDoesNotMatch</Code>\n</Error>\n\n\n\n\n\n\n");
    EXPECT_EQ(s3test::MessageOf([&] { storage->ListBuckets(stream); }), QStringLiteral("Forbidden"));
    ASSERT_GE(storage->ErrorReply.size(), 2);
    // The reason comes first, followed by the lines of the error document.
    EXPECT_EQ(storage->ErrorReply[0], "Http Result: Forbidden");
    EXPECT_EQ(storage->ErrorReply[2], "<Code>SignatureDoesNotMatch</Code>");
    // A reply cut short is a failure even after "200 OK".
    server.Answer("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nshort", "reset");
    EXPECT_TRUE(s3test::MessageOf([&] {
                    storage->GetObject("b", "k", stream);
                }).startsWith(QLatin1String("SOCKET ERROR ")));
}

TEST_F(StorageTest, BuildsTheListingQueryFromWhatIsGiven) {
    server.Answer("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
    QByteArray sink;
    QBuffer stream(&sink);
    stream.open(QIODevice::ReadWrite);
    struct TCase {
        int MaxKeys;
        QByteArray Prefix, Marker, RequestLine;
    };
    // A MaxKeys of 0 and empty strings leave their parameter out; the others come in the order
    // marker, prefix, max-keys. Values go into the query as given, so the caller encodes them, as
    // in z%C3%BC.
    const TCase cases[] = {
        {0, "", "", "GET /b HTTP/1.0"},
        {0, "docs/", "", "GET /b?prefix=docs/ HTTP/1.0"},
        {1, "", "", "GET /b?max-keys=1 HTTP/1.0"},
        {1, "docs/a.txt", "", "GET /b?prefix=docs/a.txt&max-keys=1 HTTP/1.0"},
        {0, "docs/", "docs/z%C3%BC", "GET /b?marker=docs/z%C3%BC&prefix=docs/ HTTP/1.0"},
    };
    for (const TCase& c : cases) {
        storage->ListObjects("b", stream, c.MaxKeys, c.Prefix, c.Marker);
        EXPECT_EQ(s3test::HeaderLines(server.LastRequest()).first(), c.RequestLine);
    }
    // The listing query is not signed: the resource is the bucket.
    const QByteArray sig = uS3Storage::Signature("SECRET", "GET\n\n\nSun, 1 Mar 2009 12:00:00 +0000\n/b");
    // The last request carried both marker and prefix, yet its signature matches the one for plain
    // "/b".
    EXPECT_TRUE(s3test::HeaderLines(server.LastRequest()).contains("Authorization: AWS AKID:" + sig));
}

} // namespace
