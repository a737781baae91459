/*
 * Fixes the results of path and URL functions that work on plain text, in tables and single
 * checks. Local paths and URLs follow different rules: a backslash or colon is an ordinary
 * character in a local name, while in a URL backslashes become slashes. Many functions are checked
 * with and without regard to case, since the caller chooses this. The expected values describe
 * edge cases such as roots, empty texts, missing trailing slashes and bytes that are not valid
 * UTF-8.
 */
#include "base/Exceptions.h"
#include "base/KrutilsPaths.h"
#include "platform/ErrorCodes.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Krutils;

namespace {
const QString kCred = QString(CredentialSeparator);
}

TEST(NormalizePath, Table) {
    // 300 characters are more than a 255-character string could hold.
    const QString longName(300, u'x');
    // Components are undone from left to right: "/a/../../x" first loses "a", then the second ".."
    // meets the root and is dropped, which leaves "/x". A relative path has no root to stop at, so
    // its leading ".." parts are kept.
    const struct {
        QString in, out;
    } cases[] = {
        {"/a//b///c", "/a/b/c"},
        {"/a/b/../c", "/a/c"},
        {"/a/b/..", "/a"},
        {"../../b", "../../b"},
        // The root stays: ".." never climbs above it.
        {"/a/..", "/"},
        {"/a/b/../..", "/"},
        {"/a/../..", "/"},
        {"/a/../../x", "/x"},
        {"/..", "/"},
        {"/../x", "/x"},
        {"/../../x/y/..", "/x"},
        {"a/..", ""},
        {"/a/.../../b", "/a/.../../b"}, // a component of dots is not undone
        {"a/../c", "c"},                // stays relative
        {"//srv/share", "//srv/share"},
        {"//srv//share", "//srv/share"},
        {"/" + longName + "//y", "/" + longName + "/y"}, // no length limit
        // Local names: "\" and ":" are ordinary characters.
        {"/x/a\\\\b", "/x/a\\\\b"},
        {"/man/File::Spec", "/man/File::Spec"},
        {"/a:b//c", "/a:b/c"},
        // URLs.
        {"ftp://h//x\\y", "ftp://h/x/y"},
        {"FTP://H//X", "FTP://H/X"},
        {"ftp:///x", "ftp://x"},
        {"https://h/a/b/../c?q", "https://h/a/c?q"},
        {"ftp://h/a::b", "ftp://h/a:b"},
        {"sftp://u@h//x\\y", "sftp://u@h/x/y"},
        {"SFTP://U@H:22/X", "SFTP://U@H:22/X"},
        {"s3://b//k", "s3://b/k"},
        {"sftp://u:p//w" + kCred + "host//x", "sftp://u:p//w" + kCred + "host/x"},
        // The credential part stays as it is, whatever it holds.
        {"ftp://u:p//w" + kCred + "host//x", "ftp://u:p//w" + kCred + "host/x"},
        {"ftp://u:a::b/../c\\d" + kCred + "h/d/../e", "ftp://u:a::b/../c\\d" + kCred + "h/e"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalizePath(c.in), c.out) << c.in.toStdString();
}

TEST(NormalizePath, EightBit) {
    EXPECT_EQ(NormalizePathA("/a//b/../c"), "/a/c");
    // Every "\" of a URL becomes "/" before doubled ones are removed.
    EXPECT_EQ(NormalizePathA("ftp:\\\\h\\x//y"), "ftp://h/x/y");
    // Without a URL scheme the backslashes belong to the name and stay doubled.
    EXPECT_EQ(NormalizePathA("/x/a\\\\b"), "/x/a\\\\b");
    // The 8-bit text carries the credential separator as UTF-8.
    EXPECT_EQ(NormalizePathA("ftp://u:p\\//w\xC3\xBFhost//x"), "ftp://u:p\\//w\xC3\xBFhost/x");
    // FF FE is not valid UTF-8, so a detour through QString would have replaced these bytes.
    EXPECT_EQ(NormalizePathA("/d/\xFF\xFE//x"), "/d/\xFF\xFE/x"); // bytes survive
    EXPECT_EQ(NormalizePathA("/a/b/../.."), "/");
}

TEST(ResolveDotDot, OtherSeparator) {
    EXPECT_EQ(ResolveDotDot("A\\B\\..\\C", u'\\'), "A\\C");
    EXPECT_EQ(ResolveDotDot("A\\B\\..", u'\\'), "A");
    EXPECT_EQ(ResolveDotDot("..\\..\\b", u'\\'), "..\\..\\b");
    // With the backslash as separator, "/" is an ordinary character and the whole text is one
    // component.
    EXPECT_EQ(ResolveDotDot("a/b/../c", u'\\'), "a/b/../c");
    EXPECT_EQ(ResolveDotDotA("/a/b/c/../../d", '/'), "/a/d");
}

TEST(PathHash, StoredValues) {
    EXPECT_EQ(PathHash(""), 0);
    EXPECT_EQ(PathHash("\x01"), 256);
    // The expected values fit this sum: the bytes fill little-endian 32-bit words from the second
    // byte of the first word on. "abc" gives 0x63626100 = 1667391744. The words count as signed,
    // so FF on top makes the next value negative.
    EXPECT_EQ(PathHash("abc"), 1667391744);
    EXPECT_EQ(PathHash("xy\xFF"), -8816640);
    // Sums beyond 32 bits: truncating remainder with the sign of the sum.
    EXPECT_EQ(PathHash(QByteArray("\xFF\xFF\x7F\x00\xFF\xFF\x7F", 7)), 2147483136);
    EXPECT_EQ(PathHash(QByteArray(11, '\x80')), -2122219264);
}

TEST(PathTests, WithinAndTopFolder) {
    EXPECT_TRUE(IsPathWithin("/data/x", "/data"));
    // A trailing slash is enough to count as inside, while the folder is not inside itself.
    // "/data2" fails because the match has to end at a separator.
    EXPECT_TRUE(IsPathWithin("/data/", "/data"));
    EXPECT_FALSE(IsPathWithin("/data", "/data"));
    EXPECT_FALSE(IsPathWithin("/data2", "/data"));
    EXPECT_FALSE(IsPathWithin("/x", ""));
    EXPECT_FALSE(IsPathWithin("/DATA/x", "/data"));
    EXPECT_TRUE(IsPathWithin("/DATA/x", "/data/", Qt::CaseInsensitive));

    EXPECT_TRUE(SameTopFolder("/a/b", "/a/z"));
    EXPECT_FALSE(SameTopFolder("/a/b", "/A/z"));
    EXPECT_TRUE(SameTopFolder("/a/b", "/A/z", Qt::CaseInsensitive));
    EXPECT_FALSE(SameTopFolder("/a/b", "/ab/z"));
    EXPECT_FALSE(SameTopFolder("/", "/a"));
    EXPECT_TRUE(SameTopFolder("/", "/"));
    // An empty path matches any top folder here, unlike "/", which matches only another root.
    EXPECT_TRUE(SameTopFolder("", "/x"));
    // For network paths the server name decides, and the share after it may differ.
    EXPECT_TRUE(SameTopFolder("//srv/s1/x", "//srv/s2"));
    EXPECT_FALSE(SameTopFolder("//srv/s1", "//other/s1"));
}

TEST(PathTests, Urls) {
    EXPECT_TRUE(IsRemoteURL("Ftp://h"));
    EXPECT_TRUE(IsRemoteURL(QStringLiteral("HTTPS://h")));
    EXPECT_TRUE(IsRemoteURL(QByteArray("s3://b")));
    EXPECT_FALSE(IsRemoteURL(QByteArray("ftp:h")));
    EXPECT_TRUE(IsSubURL("ftp://h/a", "ftp://h/a/b"));
    EXPECT_TRUE(IsSubURL("ftp://h/a/", "ftp://h/a/b"));
    EXPECT_FALSE(IsSubURL("ftp://h/a", "ftp://h/ab"));
    EXPECT_FALSE(IsSubURL("ftp://h/a", "ftp://h/a"));
    // An empty base contains everything here, whereas IsPathWithin refuses an empty folder.
    EXPECT_TRUE(IsSubURL("", "x"));

    // The last slash is looked for before the "?", so the one inside the query does not split the
    // name. The query stays part of the file name but not of the extension.
    EXPECT_EQ(ExtractURLFileName("http://h/p/f.php?x=/y"), "f.php?x=/y");
    EXPECT_EQ(ExtractURLFileName("http://h/p/f.txt"), "f.txt");
    EXPECT_EQ(ExtractURLPath("http://h/p/f.php?x=/y"), "http://h/p/");
    EXPECT_EQ(ExtractURLPath("f.txt"), "");
    EXPECT_EQ(ExtractURLExt("http://h/p.d/f"), "");
    EXPECT_EQ(ExtractURLExt("http://h/p/f.HTML?a.b"), ".HTML");
    EXPECT_TRUE(IsWebPage("http://h/p/f.HTML?a.b"));
    EXPECT_TRUE(IsDynamicWebPage("x/y.Php"));
    EXPECT_FALSE(IsWebPage("x/y.txt"));
}

TEST(PathTests, RootsAndParts) {
    EXPECT_THROW(ExtractPathRoot("ab"), Exception);
    EXPECT_EQ(ExtractPathRoot("C:"), "C:");
    EXPECT_EQ(ExtractPathRoot("/data/x"), "/");
    EXPECT_EQ(ExtractPathRoot("//srv/share/x"), "//srv/share/");
    EXPECT_EQ(ExtractPathRoot("//srv/share"), "//srv/share/");
    // The root ends in a slash even where the input has none and names no share.
    EXPECT_EQ(ExtractPathRoot("//srv"), "//srv/");

    EXPECT_EQ(StripDriveOrShare("//srv/share/x/y"), "/x/y");
    EXPECT_EQ(StripDriveOrShare("//srv/share"), "/");
    EXPECT_EQ(StripDriveOrShare("/da:ta/x"), "/da:ta/x");

    QString a = "/x/a/b/c", b = "/y/b/c";
    // Whole components are taken off from the end while they are equal: "c", then "b", until "a"
    // meets "y".
    StripCommonTail(a, b);
    EXPECT_EQ(a, "/x/a");
    EXPECT_EQ(b, "/y");
    a = "/s/File", b = "/t/file";
    StripCommonTail(a, b);
    EXPECT_EQ(a, "/s/File");
    // The same two strings are used again, which works because the call before found no common
    // tail and changed nothing.
    StripCommonTail(a, b, Qt::CaseInsensitive);
    EXPECT_EQ(a, "/s");

    EXPECT_TRUE(PathContainsFolderName("/a/tmp/b", "tmp"));
    EXPECT_FALSE(PathContainsFolderName("/a/tmpx/b", "tmp"));
    EXPECT_EQ(CountBackslashes("/a/b"), 2);
    EXPECT_EQ(StripTrailingBackslashW("/a/"), "/a");
    EXPECT_EQ(StripLeadingSlashW("/a/"), "a/");
}

TEST(PathTests, ValidNames) {
    EXPECT_EQ(MakeValidFileName("a:b/c"), "a.b-c");
    EXPECT_EQ(MakeValidFileName("x\\y"), "x-y");
    // Of the invalid characters the double quote becomes a single one and the others are removed.
    // The slash stays, so this function takes whole paths, unlike MakeValidFileName above.
    EXPECT_EQ(ReplaceInvalidFileNameChars("a<b>*?|\"c/d"), "ab'c/d");
}

TEST(PathTests, ExpandEnvVars) {
    setenv("TMX_TEST_VAR", "/val", 1);
    // Clears the name in case the surrounding environment defines it.
    unsetenv("TMX_NOT_SET");
    // In the last case the unknown name stays as text, but its closing "%" is not used up and
    // opens the next name, so "%TMX_TEST_VAR%" is still replaced.
    const struct {
        QString in, out;
    } cases[] = {
        {"%TMX_TEST_VAR%/x", "/val/x"},
        {"%TMX_NOT_SET%/y", "%TMX_NOT_SET%/y"},
        {"50% off", "50% off"},
        {"%%", "%%"},
        {"%TMX_NOT_SET%TMX_TEST_VAR%", "%TMX_NOT_SET/val"},
    };
    for (const auto& c : cases) {
        QString p = c.in;
        // The result is true even when nothing was replaced, so it does not tell whether the text
        // changed.
        EXPECT_TRUE(ExpandEnvVars(p));
        EXPECT_EQ(p, c.out) << c.in.toStdString();
    }
}

TEST(PathTests, JoinChildNameRefusesEscapes) {
    EXPECT_EQ(JoinChildName("/d", "x"), "/d/x");
    EXPECT_EQ(JoinChildName("/d/", "..."), "/d/...");
    EXPECT_EQ(JoinChildName("/d", "a\\b"), "/d/a\\b");
    // Each of these would name the folder itself, its parent, something deeper, or a name cut off
    // at the zero character. Three dots or a backslash are ordinary names and are accepted above.
    for (const QString& bad : {QString(), QString("."), QString(".."), QString("a/b"), QString("/"),
                               QString("a") + QChar(u'\0') + "b"}) {
        // The error is cleared first, so the code checked below must come from this call and not
        // from the previous name.
        platform::setLastError(0);
        EXPECT_TRUE(JoinChildName("/d", bad).isEmpty()) << bad.toStdString();
        EXPECT_EQ(platform::lastError(), platform::ERROR_INVALID_NAME);
    }
}
