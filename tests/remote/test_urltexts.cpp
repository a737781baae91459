// URL coding and the HTML text routines.
#include "remote/UrlHtmlUtils.h"

#include <gtest/gtest.h>

using namespace UrlHtmlUtils;

namespace {

// With a stop character, coding ends where that character first appears: in "a b?c d" with '?',
// the space before it turns into %20 and the one after it stays. Of the control characters, 0x01
// is coded and 0x7F passes as it is.
TEST(UrlTexts, EncodeURL) {
    EXPECT_EQ(EncodeURL("a b?c d", '?'), QByteArray("a%20b?c d"));
    EXPECT_EQ(EncodeURL("a b?c d"), QByteArray("a%20b?c%20d"));
    EXPECT_EQ(EncodeURL("\xC3\xBC"), QByteArray("%C3%BC"));
    EXPECT_EQ(EncodeURL("#%&*+<>\x01\x7F"), QByteArray("%23%25%26%2A%2B%3C%3E%01\x7F"));
    EXPECT_EQ(EncodeURL("/?=:;@\"'"), QByteArray("/?=:;@\"'"));
}

TEST(UrlTexts, PathSegmentsNeverAddressAnotherName) {
    EXPECT_EQ(EncodePathSegments("dir/a?b"), QByteArray("dir/a%3Fb"));
    EXPECT_EQ(EncodePathSegments("x#y;z=1&w+v %"), QByteArray("x%23y%3Bz%3D1%26w%2Bv%20%25"));
    EXPECT_EQ(EncodePathSegments("\xC3\xBC/A-z_0.~"), QByteArray("%C3%BC/A-z_0.~"));
    // With false the slash counts as part of one name and is coded too.
    EXPECT_EQ(EncodePathSegments("a/b", false), QByteArray("a%2Fb"));
    // Back again.
    EXPECT_EQ(DecodeURL(EncodePathSegments("dir/a?b c")), QByteArray("dir/a?b c"));
}

TEST(UrlTexts, DecodeURL) {
    // A % followed by two characters that are not hex digits becomes one space.
    EXPECT_EQ(DecodeURL("a%zzb"), QByteArray("a b"));
    // %00 stays as text, so decoding puts no NUL into the result.
    EXPECT_EQ(DecodeURL("a%00b"), QByteArray("a%00b"));
    // One pass only: %25 gives '%', and the 41 behind it is not read again as part of a new code.
    EXPECT_EQ(DecodeURL("%2541"), QByteArray("%41"));
    EXPECT_EQ(DecodeURL("%C3%BC"), QByteArray("\xC3\xBC"));
    EXPECT_EQ(DecodeURL("a%20b?c%20d", '?'), QByteArray("a b?c%20d"));
    EXPECT_EQ(DecodeURL("end%"), QByteArray("end%"));
    // Entities first, then the trimming: a trailing &nbsp; goes too.
    EXPECT_EQ(DecodeURL(" \t&quot;x&quot; &lt;&gt; &apos;&nbsp;\r\n"), QByteArray("\"x\" <> '"));
    // Entities are replaced once as well: the & that comes out of &amp; starts no new entity.
    EXPECT_EQ(DecodeURL("&amp;quot;"), QByteArray("&quot;"));
}

TEST(UrlTexts, ParseSizeText) {
    // The suffixes are powers of 1024, and a comma serves as a decimal point: "3,4M" is 3.4 *
    // 1048576 = 3565158.4, given as 3565158. Any suffix marks the size as approximate; -1 means no
    // size.
    struct Case {
        const char* text;
        std::int64_t size;
        bool approx;
    } cases[] = {{"812", 812, false},
                 {"1.5K", 1536, true},
                 {"3,4M", 3565158, true},
                 {"-", -1, false},
                 {"", -1, false},
                 {"  2G ", 2147483648LL, true},
                 {"1 T", 1099511627776LL, true},
                 {"12 KB", -1, false},
                 {"0.5k", 512, true}};
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so a call that leaves approx unset fails,
        // for the unreadable texts too.
        bool approx = !c.approx;
        EXPECT_EQ(ParseSizeText(c.text, approx), c.size) << c.text;
        EXPECT_EQ(approx, c.approx) << c.text;
    }
}

TEST(UrlTexts, SmallHelpers) {
    EXPECT_EQ(NormalizeUrlPath("./a/./b/."), QByteArray("a/b"));
    EXPECT_EQ(NormalizeUrlPath("/x/y/../z/././w"), QByteArray("/x/z/w"));
    EXPECT_EQ(TrimChars("--a-b--", "-"), QByteArray("a-b"));
    EXPECT_EQ(RemoveControlChars("a\tb\r\nc\x7F"), QByteArray("abc\x7F"));
    EXPECT_TRUE(IsRefusalStatus(300));
    EXPECT_TRUE(IsRefusalStatus(550));
    EXPECT_FALSE(IsRefusalStatus(299));
    EXPECT_FALSE(IsRefusalStatus(551));
    const QByteArray zero("abc\0def", 7);
    // The position counts from 1, and copying ends at the NUL although ten characters were asked
    // for.
    EXPECT_EQ(CopyChars(zero, 2, 10), QByteArray("bc"));
    EXPECT_EQ(CopyChars("abcdef", 3, 2), QByteArray("cd"));
}

TEST(UrlTexts, FindAttribute) {
    const QByteArray html = "<a class=x HREF =\t\"page.html\">";
    const TAttributeMatch m = FindAttribute(html, "SRC=", "href=");
    ASSERT_TRUE(m.Found);
    // Start counts from 1, while After is a zero-based index: the character just before it is the
    // opening quote, so After is where the value begins.
    EXPECT_EQ(m.Start, html.indexOf("HREF") + 1);
    EXPECT_EQ(html.at(m.After - 1), '"');
    EXPECT_FALSE(FindAttribute("<img alt=x>", "SRC=").Found);
    // The keywords are tried in the order given at each position.
    const TAttributeMatch first = FindAttribute("src=1 href=2", "HREF=", "SRC=");
    // The earlier position wins over the earlier keyword: SRC= matches at the first character,
    // before HREF= gets a chance further on.
    EXPECT_EQ(first.Start, 1);
    // The text ends at its first NUL.
    EXPECT_FALSE(FindAttribute(QByteArray("ab\0href=x", 9), "href=").Found);
}

} // namespace
