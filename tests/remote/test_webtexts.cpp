// Dates of the web and the WebDAV answers, without a server.
#include "platform/Fs.h"
#include "remote/http/HttpDates.h"
#include "remote/webdav/WebDavXml.h"

#include <gtest/gtest.h>

namespace {

// File times count units of 100 ns, hence 10,000,000 for one second, added to the file time of 1
// January 1970.
FileTime64 utc(std::int64_t UnixSeconds) {
    return platform::kUnixEpochAsFileTime + FileTime64(UnixSeconds) * 10000000;
}

TEST(HttpDates, FormatsFromTheFixedTable) {
    EXPECT_EQ(HttpDates::FormatHttpDate(utc(1267679167)), QByteArray("Thu, 04 Mar 2010 05:06:07 GMT"));
    EXPECT_EQ(HttpDates::FormatHttpDate(utc(0)), QByteArray("Thu, 01 Jan 1970 00:00:00 GMT"));
}

TEST(HttpDates, ReadsTheFormsServersSend) {
    const std::int64_t t = 1267679167; // 2010-03-04 05:06:07 UTC
    struct TCase {
        const char* Text;
        std::int64_t Seconds; // 0: unreadable
    };
    // The forms without seconds read as second 0, so 05:06 is t - 7. The +0100 form is an hour
    // ahead of UTC: 06:06:07 there is 05:06:07 UTC, again t. Impossible days and hours are
    // refused, not carried over into the next month or day.
    for (const TCase c :
         {TCase{"Thu, 04 Mar 2010 05:06:07 GMT", t}, TCase{"Thursday, 04-Mar-10 05:06:07 GMT", t},
          TCase{"Thu Mar  4 05:06:07 2010", t}, TCase{"Thu, 04 Mar 2010 06:06:07 +0100", t},
          TCase{"04-Mar-2010 05:06", t - 7}, TCase{"2010-03-04 05:06", t - 7},
          TCase{"12-Mar-2008 10:15", 1205316900}, TCase{"", 0}, TCase{"yesterday", 0},
          TCase{"31-Feb-2010 05:06", 0}, TCase{"04-Mar-2010 25:06", 0}}) {
        SCOPED_TRACE(c.Text);
        // An unreadable text gives a plain 0, which differs from utc(0), the file time of 1970.
        // That is why 0 does not go through utc() here.
        EXPECT_EQ(HttpDates::ParseInternetDate(c.Text), c.Seconds ? utc(c.Seconds) : 0);
    }
}

TEST(WebDavXml, ReadsMultistatusAndRefusals) {
    const QByteArray ok = R"(<?xml version="1.0"?><D:multistatus xmlns:D="DAV:" xmlns:lp1="DAV:">
      <D:response><D:href>/dav/a%20b.txt</D:href>
        <D:propstat><D:prop><lp1:getcontentlength>12</lp1:getcontentlength>
          <D:resourcetype/></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>
        <D:propstat><D:prop><D:quota/></D:prop><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat>
      </D:response>
      <D:response><D:href>/dav/sub/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype>
        </D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>)";
    WebDavXml::TMultistatus m;
    QString error;
    ASSERT_TRUE(WebDavXml::ParseMultistatus(ok, m, error)) << error.toStdString();
    ASSERT_EQ(m.Resources.size(), 2u);
    EXPECT_EQ(m.Resources[0].Href, QByteArray("/dav/a%20b.txt"));
    ASSERT_EQ(m.Resources[0].Properties.size(), 2u); // the 404 propstat is left out
    // The name keeps the prefix the server sent, although lp1 and D stand for the same namespace.
    EXPECT_EQ(m.Resources[0].Properties[0].QualifiedName, QStringLiteral("lp1:getcontentlength"));
    EXPECT_EQ(m.Resources[0].Properties[0].Value, QStringLiteral("12"));
    // A property that holds an element instead of text takes that element's name without its
    // prefix as its value.
    EXPECT_EQ(m.Resources[1].Properties[0].Value, QStringLiteral("collection"));
    // The propstat that was left out still shows here, through its status.
    EXPECT_EQ(m.FirstFailure, 404);

    // Well-formed markup with another root element is refused, and so is a multistatus that breaks
    // off.
    EXPECT_FALSE(WebDavXml::ParseMultistatus("<html>busy</html>", m, error));
    EXPECT_FALSE(WebDavXml::ParseMultistatus(R"(<D:multistatus xmlns:D="DAV:"><D:response>)", m, error));
    // m held two resources from the first parse, so this shows that a failed parse leaves no old
    // results behind.
    EXPECT_TRUE(m.Resources.empty());
}

TEST(WebDavXml, ProppatchBodiesEscapeValues) {
    // With false, the name is put into the given namespace under the prefix X. With true, the name
    // goes into the tag as it stands, attributes included, and the closing tag takes only the part
    // before the space.
    EXPECT_TRUE(WebDavXml::ProppatchBody(QStringLiteral("urn:x"), QStringLiteral("m"), false, "a<b&c")
                    .contains(R"(<X:m xmlns:X="urn:x">a&lt;b&amp;c</X:m>)"));
    EXPECT_TRUE(
        WebDavXml::ProppatchBody(QString(), QStringLiteral("getlastmodified xmlns=\"DAV:\""), true, "v")
            .contains(R"(<getlastmodified xmlns="DAV:">v</getlastmodified>)"));
}

} // namespace
