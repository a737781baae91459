// Path macros, URL splitting and ISO 8601 texts.
#include "profile/SyncFileStuff.h"

#include "base/KrutilsDates.h"
#include "platform/Locations.h"
#include "platform/Volumes.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cstdlib>

using namespace SyncFileStuff;

namespace {

// A TDateTime counts days from 30 December 1899, with the time of day as a fraction. For 5 March
// 2024, 10:00, that is 45356 days plus 36000/86400, about 45356.4167.
TDateTime at(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
    return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d))) + (hh * 3600 + mm * 60 + ss) / 86400.0;
}

} // namespace

TEST(PathMacros, DateMacrosAndTheFirstOccurrenceRule) {
    // 5 March 2024 is a Tuesday in the first week of its month, which is where "Dienstag", the
    // weekday number 2 and the week number 1 come from.
    const TDateTime tuesday = at(2024, 3, 5, 10, 0);
    ::setenv("TMX_MACRO_TEST", "/home/t", 1);
    struct Case {
        const char* path;
        const char* expanded;
    };
    // Numbers are written without leading zeros and macro names match in either case. Only the
    // first place where a name occurs is looked at: a second "$YEAR" stays as text, and so does a
    // name that runs on into another letter, as in "$YEARS". An environment variable that is not
    // set leaves its "%...%" untouched.
    const Case cases[] = {
        {"/b/$YEAR/$MONTHNUM", "/b/2024/3"},
        {"/b/$WEEKDAY-$WEEKDAYNUM", "/b/Dienstag-2"},
        {"/b/$weekday", "/b/Dienstag"},
        {"/b/$DATE", "/b/2024-03-05"},
        {"/b/$2WEEKSDAYS", "/b/B Dienstag"},
        {"/b/$MONTHWEEKNUM", "/b/1"},
        {"/b/$DAYOFMONTH.$MONTH", "/b/$DAYOFMONTH.März"}, // "." may not follow a macro
        {"/b/$MONTH", "/b/März"},
        {"/b/$MONTHDAY/$MONTH", "/b/5/$MONTH"}, // the first "$MONTH" is not one
        {"/b/$YEAR-$YEAR", "/b/2024-$YEAR"},
        {"/b/$YEARS", "/b/$YEARS"},
        {"/b/$DWMQ", "/b/Dienstag"},
        {"%TMX_MACRO_TEST%/x", "/home/t/x"},
        {"%TMX_NO_SUCH_VARIABLE%/x", "%TMX_NO_SUCH_VARIABLE%/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandPathMacros(QString::fromUtf8(c.path), tuesday), QString::fromUtf8(c.expanded))
            << c.path;
}

TEST(PathMacros, DriveRotation) {
    const TDateTime tuesday = at(2024, 3, 5);
    // The expected letter comes from the rotation function itself, so this test checks that the
    // list is read and applied correctly, not which letter belongs to which day.
    const char letter = Krutils::DWMQLetter("EFGH", tuesday);
    // Two things happen at once: the drive letter at the start of the path is exchanged for one
    // from the list, and "$DWMQ" with its list becomes the weekday alone.
    EXPECT_EQ(ExpandPathMacros(QStringLiteral("D:\\Backup\\$DWMQ[E:,F:,G:,H:]\\data"), tuesday),
              QString(QLatin1Char(letter)) + QStringLiteral(":\\Backup\\Dienstag\\data"));
    // A POSIX path has no drive letter to rotate; the list still goes.
    EXPECT_EQ(ExpandPathMacros(QStringLiteral("/media/b/$DWMQ[E:F:]/data"), tuesday),
              QStringLiteral("/media/b/Dienstag/data"));
    // An unclosed list stays as written.
    EXPECT_EQ(ExpandPathMacros(QStringLiteral("/b/$DWMQ[E:,F:"), tuesday),
              QStringLiteral("/b/Dienstag[E:,F:"));
    // 1 January 2024 is a Monday and also the first day of a quarter. The quarter wins, so the
    // macro gives "Quartal 1" and not "Montag".
    const TDateTime firstMonday = at(2024, 1, 1);
    EXPECT_EQ(ExpandPathMacros(QStringLiteral("/b/$DWMQ"), firstMonday), QStringLiteral("/b/Quartal 1"));
}

TEST(PathMacros, FoldersAndTime) {
    EXPECT_EQ(ExpandPathMacros(QStringLiteral("$MYDOCUMENTS/x"), at(2024, 3, 5)),
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/x"));
    ::setenv("USERNAME", "tina", 1);
    // The user name in this fixed network path is taken from the environment, so USERNAME has to
    // be set before the call.
    EXPECT_EQ(ExpandPathMacros(QStringLiteral("$MYNOTEBOOKDOCUMENTS/x"), at(2024, 3, 5)),
              QStringLiteral("//NOTEBOOK/C/Documents and Settings/tina/My Documents/x"));
    ::setenv("APPDATA", "/home/tina/.local/share", 1);
    EXPECT_EQ(ExpandPathMacros(QStringLiteral("$APPDATA/tmx"), at(2024, 3, 5)),
              QStringLiteral("/home/tina/.local/share/tmx"));

    platform::MountEntry mount;
    ASSERT_TRUE(platform::mountOf(platform::programDir(), mount));
    // The mount point loses its trailing slashes before the comparison. If the program lies on
    // "/", drive becomes empty and the expected text is "/backup", not "//backup".
    QString drive = mount.mountPoint;
    while (drive.endsWith(u'/'))
        drive.chop(1);
    EXPECT_EQ(ExpandPathMacros(QStringLiteral("$PROGDRIVE/backup"), at(2024, 3, 5)),
              drive + QStringLiteral("/backup"));

    // The time of day is that of the call, written as a valid file name.
    const QString time = ExpandPathMacros(QStringLiteral("/b/$TIME"), at(2000, 1, 1));
    // The clock keeps running, so only the shape can be checked, for example "9.05.30" or
    // "10.15.30". The date passed in has no influence on it.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^/b/\\d{1,2}\\.\\d\\d\\.\\d\\d")).match(time).hasMatch())
        << qPrintable(time);
}

TEST(Urls, SplitUrl) {
    struct Case {
        // The URL is a QString, unlike the other texts, because one row contains the single
        // character 0xFF, which is put in as a QChar.
        QString url;
        bool leadingSlash;
        const char *scheme, *host, *path, *user, *password;
    };
    // A port stays part of the host. A text without a scheme counts as ftp, unless it starts with
    // "/": then it is a plain path with empty scheme and host. An "@" behind the first slash
    // belongs to the path. The character 0xFF can end the login in place of "@", which allows a
    // password such as "p@ss". Backslashes turn into slashes only in the path; without a real
    // slash they stay in the host.
    const Case cases[] = {
        {QStringLiteral("ftp://user:pw@host:21/dir/sub"), false, "ftp://", "host:21", "dir/sub", "user",
         "pw"},
        {QStringLiteral("ftp://user:pw@host:21/dir/sub"), true, "ftp://", "host:21", "/dir/sub", "user",
         "pw"},
        {QStringLiteral("host/a@b"), false, "ftp://", "host", "a@b", "", ""},
        {QStringLiteral("/srv/x"), false, "", "", "/srv/x", "", ""},
        {QStringLiteral("sftp://us:p@ss") + QChar(0xFF) + QStringLiteral("host/x"), false, "sftp://", "host",
         "x", "us", "p@ss"},
        {QStringLiteral("https://anna@web.example"), false, "https://", "web.example", "", "anna", ""},
        {QStringLiteral("https://anna@web.example"), true, "https://", "web.example", "/", "anna", ""},
        {QStringLiteral("  s3://bucket\\a\\b "), false, "s3://", "bucket\\a\\b", "", "", ""},
        {QStringLiteral("s3://bucket/a\\b"), false, "s3://", "bucket", "a/b", "", ""},
    };
    for (const Case& c : cases) {
        // The strings are new in each round, so a part that SplitUrl failed to set could not pass
        // with a value from the previous row.
        QString scheme, host, path, user, password;
        SplitUrl(c.url, c.leadingSlash, scheme, host, path, user, password);
        EXPECT_EQ(scheme, QString::fromUtf8(c.scheme)) << qPrintable(c.url);
        EXPECT_EQ(host, QString::fromUtf8(c.host)) << qPrintable(c.url);
        EXPECT_EQ(path, QString::fromUtf8(c.path)) << qPrintable(c.url);
        EXPECT_EQ(user, QString::fromUtf8(c.user)) << qPrintable(c.url);
        EXPECT_EQ(password, QString::fromUtf8(c.password)) << qPrintable(c.url);
    }

    QString scheme, rest;
    SplitUrlScheme(QStringLiteral("bucket/x"), false, true, scheme, rest);
    EXPECT_EQ(scheme, QStringLiteral("S3://"));
    EXPECT_EQ(rest, QStringLiteral("bucket/x"));
    SplitUrlScheme(QStringLiteral("server"), true, true, scheme, rest);
    EXPECT_EQ(scheme, QStringLiteral("http://"));
}

TEST(Urls, SmallHelpers) {
    // Scheme, login and host are dropped first. The rest is then cleaned: "/a//b/../c" loses the
    // doubled slash, and ".." removes "b", which leaves "/a/c".
    EXPECT_EQ(NormalizeAnyPath(QStringLiteral("ftp://u:p@host/a//b/../c")), QStringLiteral("/a/c"));
    EXPECT_EQ(NormalizeAnyPath(QStringLiteral("/data//x")), QStringLiteral("/data/x"));
    EXPECT_EQ(PathDelimiterFor(true), QChar(u'/'));
    EXPECT_EQ(PathDelimiterFor(false), QChar(u'/'));
    EXPECT_EQ(UrlFileName("ftp://host/dir/a.txt"), QByteArray("a.txt"));
    // A colon ends the folder part just as a slash does, so a drive letter without a slash is cut
    // off too.
    EXPECT_EQ(UrlFileName("c:name"), QByteArray("name"));
    // Blanks and "#" are reported, while "%", "/" and "." pass. A text that is already
    // percent-encoded therefore does not count as unsafe.
    EXPECT_TRUE(HasUnsafeUrlChars("a b"));
    EXPECT_TRUE(HasUnsafeUrlChars("a#b"));
    EXPECT_FALSE(HasUnsafeUrlChars("a%20b/c.txt"));
}

TEST(Iso8601, FormatAndParse) {
    // The formatter writes the time it is given and does no zone conversion. The time has "-"
    // where ISO 8601 has ":", and 0.4 seconds more do not change the second.
    EXPECT_EQ(FormatIso8601Utc(at(2024, 1, 31, 12, 34, 56)), QStringLiteral("2024-01-31T12-34-56Z"));
    EXPECT_EQ(FormatIso8601Utc(at(2024, 1, 31, 12, 34, 56) + 0.4 / 86400),
              QStringLiteral("2024-01-31T12-34-56Z"));

    // Tests run in Europe/Berlin: UTC+1 in January, UTC+2 in July.
    auto near = [](TDateTime a, TDateTime b) { return std::abs(a - b) < 0.5 / 86400; };
    // Parsing turns UTC into local time, while the formatter above leaves the time alone.
    // Formatting a value and parsing the text therefore gives a time shifted by the zone's offset.
    EXPECT_TRUE(near(ParseIso8601(QStringLiteral("2024-01-31T12:34:56.789Z")), at(2024, 1, 31, 13, 34, 56)));
    EXPECT_TRUE(near(ParseIso8601(QStringLiteral("2024-01-31T12-34-56Z")), at(2024, 1, 31, 13, 34, 56)));
    EXPECT_TRUE(near(ParseIso8601(QStringLiteral("2024-07-01T12:00:00.5Z")), at(2024, 7, 1, 14, 0, 0)));
    EXPECT_TRUE(near(ParseIso8601(QStringLiteral("2024-07-01T12:00:00.50Z")), at(2024, 7, 1, 14, 0, 0)));
    // A readable text needs the "T", a closing "Z", two digits for each part of the time, a date
    // that exists and at most three digits of fraction.
    const char* unreadable[] = {
        "2024-01-31 12:34:56Z",      "2024-02-30T00:00:00Z",
        "0000-01-01T00:00:00Z",      "2024-00-10T00:00:00Z",
        "2024-01-31T12:34:56",       "2024-01-31T12:34:5Z",
        "2024-01-31T12:34:56.7890Z", "2024-01-31T25:00:00Z",
        "20x4-01-31T12:34:56Z",      "",
    };
    // Failure is reported as exactly 0.0, so the comparison needs no tolerance. The same number
    // stands for midnight on 30 December 1899.
    for (const char* t : unreadable)
        EXPECT_EQ(ParseIso8601(QString::fromUtf8(t)), 0.0) << t;
}
