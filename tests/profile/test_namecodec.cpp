// Encoded destination names: encoding under the run's settings, decoding of
// listed items, round trips, replacement rules and refused shapes.
#include "profile/EntryFlags.h"
#include "profile/SyncFileStuffNames.h"
#include "profile/SyncFileStuffRunContext.h"
#include "tests/support/TimeZone.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <thread>

using namespace SyncFileStuff;

namespace {

// File times count steps of 100 nanoseconds from the start of 1601. The constant is the number of
// seconds from there to 1970, so 1 January 1970 gives 116444736000000000.
FileTime64 utc(int y, int mo, int d, int h, int mi, int s) {
    const QDateTime t(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
    return (t.toSecsSinceEpoch() + 11'644'473'600LL) * 10'000'000;
}

// The last second of January in UTC is already 00:59:59 on 1 February in Berlin. A stamp written
// in the wrong zone would therefore differ in the date as well as in the hour.
const FileTime64 Jan31 = utc(2024, 1, 31, 23, 59, 59);

class NameCodec : public ::testing::Test {
protected:
    // UTC stamps make the expected names independent of the local zone. Tests about local time
    // switch this off before they open their scope.
    NameCodec() { context.StampTimesInUtc = true; }
    TRunContext context;
};

struct Decoded {
    QString name;
    std::int64_t size;
    std::uint32_t attr;
    std::uint32_t marker;
    FileTime64 time;
    bool changed;
};

// Attributes, marker and time are 0 before decoding, so any other value in the result was set by
// the decoder. The caller has to open a TRunContextScope first if the run's settings matter.
Decoded decode(const QString& name, std::int64_t listed, bool isRight = true, bool versions = true) {
    SysUtilsW::TSearchRecW item = MakeListedItem(name, listed, 0);
    std::uint32_t marker = 0;
    const bool changed = DecodeDestinationName(item, marker, versions, isRight);
    // The item holds its name twice, and both copies have to change together.
    EXPECT_EQ(item.Name, item.FindData.cFileName);
    return {item.Name, item.Size, item.FindData.dwFileAttributes, marker, item.FindData.ftLastWriteTime,
            changed};
}

} // namespace

TEST_F(NameCodec, EncodesEveryMarker) {
    struct Case {
        const char* name;
        std::uint32_t flags, flags2;
        std::int64_t size, fullSize;
        const char* expected;
    };
    // In flags, 0x8 adds the stamp, 0x10 the size with ".zip", 0x80 the size alone, and the bits
    // of 0x700 the digit before "crypt": 0x280 gives 2, 0x388 gives 3. In flags2, the upper half
    // is the version number, so 0x70000 gives ";7". 0x8000 moves the stamp behind extension and
    // size, and 0x200 writes the incomplete form with fullSize in place of size. A leading dot, as
    // in ".profile", does not begin an extension.
    const Case cases[] = {
        {"report.txt", 0x8, 0, 0, 0, "report.d20240131-t235959.txt"},
        {"README", 0x8, 0, 0, 0, "README.d20240131-t235959"},
        {".profile", 0x8, 0, 0, 0, ".profile.d20240131-t235959"},
        {"sub/report.txt", 0x8, 0, 0, 0, "sub/report.d20240131-t235959.txt"},
        {"a.txt", 0x18, 0, 12345, 0, "a.d20240131-t235959.txt.s12345.zip"},
        {"a.txt", 0x280, 0, 100, 0, "a.txt.s100.2crypt"},
        {"a.txt", 0x388, 0x8000, 100, 0, "a.txt.s100.d20240131-t235959.3crypt"},
        {"a.txt", 0x108, 0, 0, 0, "a.d20240131-t235959.txt.1crypt"},
        {"a.txt", 0, 0x70000, 0, 0, "a.txt;7"},
        {"a.txt", 0, 0x200, 0, 5000, "a.txt.d20240131-t235959.s5000.incomplete"},
        {"a.txt", 0x8, 0x30000, 0, 0, "a.d20240131-t235959.txt;3"},
    };
    const TRunContextScope scope(context);
    for (const Case& c : cases)
        EXPECT_EQ(EncodeDestinationName(QString::fromUtf8(c.name), c.flags, c.flags2, c.size, Jan31, u'/',
                                        c.fullSize),
                  QString::fromUtf8(c.expected))
            << c.name << " " << c.flags;
}

TEST_F(NameCodec, StampFollowsRunSettings) {
    // Tests run in Europe/Berlin: 22:59:59 UTC is 23:59:59 local in winter.
    context.StampTimesInUtc = false;
    const FileTime64 t = utc(2024, 1, 31, 22, 59, 59);
    {
        const TRunContextScope scope(context);
        EXPECT_EQ(EncodeDestinationName(QStringLiteral("report.txt"), 8, 0, 0, t, u'/', 0),
                  QStringLiteral("report.d20240131-t235959.txt"));
        // Decoding under the same setting reverses the zone shift, so the original UTC time comes
        // back.
        EXPECT_EQ(decode(QStringLiteral("report.d20240131-t235959.txt"), 10).time, t);
    }
    // The context is changed between the blocks, after one scope has ended and before the next
    // begins, so the settings do not change during a run.
    context.ManglingTag = QStringLiteral("bak");
    {
        const TRunContextScope scope(context);
        EXPECT_EQ(EncodeDestinationName(QStringLiteral("report.txt"), 8, 0, 0, t, u'/', 0),
                  QStringLiteral("report.bak.txt"));
        const Decoded d = decode(QStringLiteral("report.bak.txt"), 10);
        EXPECT_EQ(d.name, QStringLiteral("report.txt"));
        // The tag counts as a stamp in the attributes although it carries no time. For that reason
        // the time stays 0 here.
        EXPECT_EQ(d.attr, EntryFlags::AttrStampDecoded);
        EXPECT_EQ(d.time, 0);
        // A stamp is not decoded while a tag is set, and the tag is case-sensitive.
        EXPECT_FALSE(decode(QStringLiteral("report.d20240131-t235959.txt"), 10).changed);
        EXPECT_FALSE(decode(QStringLiteral("report.BAK.txt"), 10).changed);
    }
    context.TagAfterExt = true;
    const TRunContextScope scope(context);
    // With TagAfterExt the tag follows the extension: "report.txt.bak" where it was
    // "report.bak.txt" before.
    EXPECT_EQ(EncodeDestinationName(QStringLiteral("report.txt"), 8, 0, 0, t, u'/', 0),
              QStringLiteral("report.txt.bak"));
    EXPECT_EQ(decode(QStringLiteral("report.txt.bak"), 10).name, QStringLiteral("report.txt"));
}

TEST_F(NameCodec, LocalStampsThroughDaylightSavingChangesNeverRunBackwards) {
    // Only a hand-made name holds a local time the zone skips: it reads as
    // the moment of the change. A repeated hour reads as its second
    // occurrence (standard time).
    struct Zone {
        const char* name;
        QDate spring, autumn;
        FileTime64 change;     // the spring day's "-t023000", inside the gap
        const char* repeated;  // a time of the autumn day's repeated hour
        FileTime64 secondTime; // its second occurrence
    };
    // Berlin changes at 01:00 UTC on both days. New York goes from 02:00 to 03:00 at 07:00 UTC in
    // spring and repeats the hour from 01:00 in autumn, so the two zones need different times for
    // the repeated hour.
    const Zone zones[] = {
        {"Europe/Berlin", QDate(2024, 3, 31), QDate(2024, 10, 27), utc(2024, 3, 31, 1, 0, 0), "-t023000",
         utc(2024, 10, 27, 1, 30, 0)},
        {"America/New_York", QDate(2024, 3, 10), QDate(2024, 11, 3), utc(2024, 3, 10, 7, 0, 0), "-t013000",
         utc(2024, 11, 3, 6, 30, 0)},
    };
    context.StampTimesInUtc = false;
    const TRunContextScope scope(context);
    for (const Zone& z : zones) {
        const testsupport::ScopedTimeZone zone(z.name);
        for (const QDate& day : {z.spring, z.autumn}) {
            FileTime64 previous = 0;
            // The first five hours of the day cover the change in both zones. Steps of 29 seconds
            // give 621 names per day and do not keep landing on the same second of a minute.
            for (int s = 0; s < 5 * 3600; s += 29) {
                const QString name =
                    QStringLiteral("a.d") + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("-t") +
                    QTime(0, 0).addSecs(s).toString(QStringLiteral("HHmmss")) + QStringLiteral(".txt");
                const Decoded d = decode(name, 1);
                ASSERT_TRUE(d.changed) << z.name << " " << name.toStdString();
                // Equal times are allowed because all skipped local times read as one moment. In
                // autumn the time jumps ahead by an extra hour at the start of the repeated hour,
                // which keeps the order too.
                ASSERT_GE(d.time, previous) << z.name << " " << name.toStdString();
                previous = d.time;
            }
        }
        // In Berlin the clock goes from 02:00 to 03:00 on this day, so 02:30 does not exist and
        // reads as 01:00 UTC.
        EXPECT_EQ(decode(QStringLiteral("a.d") + z.spring.toString(QStringLiteral("yyyyMMdd")) +
                             QStringLiteral("-t023000.txt"),
                         1)
                      .time,
                  z.change)
            << z.name;
        // Berlin has 02:30 twice on this day, at 00:30 and at 01:30 UTC. The later one is
        // expected.
        EXPECT_EQ(decode(QStringLiteral("a.d") + z.autumn.toString(QStringLiteral("yyyyMMdd")) +
                             QLatin1String(z.repeated) + QStringLiteral(".txt"),
                         1)
                      .time,
                  z.secondTime)
            << z.name;
        // Every moment outside the repeated hour comes back from its stamp.
        const FileTime64 summer = utc(2024, 7, 1, 12, 0, 7);
        // The added 9,999,999 steps are one short of a full second. A stamp holds whole seconds,
        // so the fraction has to be cut off: rounding up would give 12:00:08 and not 12:00:07.
        EXPECT_EQ(
            decode(EncodeDestinationName(QStringLiteral("b.txt"), 8, 0, 0, summer + 9'999'999, u'/', 0), 1)
                .time,
            summer)
            << z.name;
    }
}

TEST_F(NameCodec, DecodesListedItems) {
    struct Case {
        const char* listed;
        std::int64_t listedSize;
        bool isRight;
        const char* name;
        std::int64_t size;
        std::uint32_t attr, marker;
        FileTime64 time;
    };
    const FileTime64 noon = utc(2024, 1, 1, 12, 0, 0);
    // The decoded attributes are the encoder's flags moved up by 16 bits: 0x8 becomes 0x80000, and
    // 0x380 becomes 0x3800000. The marker uses the same bits as flags2. On the left side a package
    // loses its suffix but keeps the listed size, and the marker gets 0x100 in place of an
    // attribute. A package of only 32 bytes keeps its name. For an incomplete file the size in the
    // name is removed but not taken over, so the listed 10 stays.
    const Case cases[] = {
        {"report.d20240131-t235959.txt", 10, true, "report.txt", 10, 0x80000, 0, Jan31},
        {"report.D20240131-T235959.txt", 10, true, "report.txt", 10, 0x80000, 0, Jan31},
        {"README.d20240131-t235959", 10, true, "README", 10, 0x80000, 0, Jan31},
        {"a.txt.s12345.zip", 2000, true, "a.txt", 12345, 0x100000, 0, 0},
        {"a.txt.s12345.zip", 2000, false, "a.txt", 2000, 0, 0x100, 0},
        {"a.txt.s12345.zip", 32, true, "a.txt.s12345.zip", 32, 0, 0, 0}, // tiny package
        {"a.txt.s100.3crypt", 150, true, "a.txt", 100, 0x3800000, 0, 0},
        {"a.txt.3CRYPT", 150, true, "a.txt", 150, 0x3000000, 0, 0},
        {"a.txt;7", 10, true, "a.txt", 10, 0, 0x70000, 0},
        {"a.txt.d20240101-t120000.s5000.incomplete", 10, true, "a.txt", 10, 0x80000, 0x200, noon},
        // The other order of the incomplete markers is read as well.
        {"a.txt.s5000.d20240101-t120000.incomplete", 10, true, "a.txt", 10, 0x80000, 0x200, noon},
        {"a.txt.s100.d20240131-t235959.3crypt", 150, true, "a.txt", 100, 0x3880000, 0x8000, Jan31},
        {"a.d20240131-t235959.txt.s12345.zip", 2000, true, "a.txt", 12345, 0x180000, 0, Jan31},
        // Only "s" marks the size before the encryption suffix; before ".zip" either case does.
        {"report.S2.1crypt", 150, true, "report.S2", 150, 0x1000000, 0, 0},
        {"a.txt.S12345.zip", 2000, true, "a.txt", 12345, 0x100000, 0, 0},
        // Every size that fits in 64 bits, and none beyond.
        {"a.txt.s1000000000000000000.3crypt", 150, true, "a.txt", 1000000000000000000, 0x3800000, 0, 0},
        {"a.txt.s9223372036854775807.zip", 2000, true, "a.txt", 9223372036854775807, 0x100000, 0, 0},
        {"a.txt.s9223372036854775808.zip", 2000, true, "a.txt.s9223372036854775808.zip", 2000, 0, 0, 0},
        {"a.txt.s09223372036854775807.zip", 2000, true, "a.txt.s09223372036854775807.zip", 2000, 0, 0, 0},
    };
    const TRunContextScope scope(context);
    for (const Case& c : cases) {
        const Decoded d = decode(QString::fromUtf8(c.listed), c.listedSize, c.isRight);
        EXPECT_EQ(d.name, QString::fromUtf8(c.name)) << c.listed;
        EXPECT_EQ(d.size, c.size) << c.listed;
        EXPECT_EQ(d.attr, c.attr) << c.listed;
        EXPECT_EQ(d.marker, c.marker) << c.listed;
        EXPECT_EQ(d.time, c.time) << c.listed;
    }
    bool tiny = false;
    std::uint32_t marker = 0;
    // Called directly, the suffix decoder succeeds for a package of 32 bytes and reports it
    // through tiny. DecodeDestinationName leaves the name of such a package as it was.
    SysUtilsW::TSearchRecW item = MakeListedItem(QStringLiteral("a.txt.s12345.zip"), 32, 0);
    EXPECT_TRUE(DecodeSizeSuffix(item, tiny, marker, true));
    EXPECT_TRUE(tiny);
}

TEST_F(NameCodec, DecodedNamesEncodeBackToTheListedName) {
    struct Case {
        std::uint32_t flags, flags2;
        std::int64_t size;
    };
    constexpr std::int64_t big = 9223372036854775807;
    // The rows cover each kind of suffix alone and combined, with sizes up to the largest signed
    // 64-bit number.
    const Case cases[] = {{0x8, 0, 0},       {0x18, 0, 12345},        {0x280, 0, 100}, {0x388, 0x8000, 100},
                          {0x8, 0x50000, 0}, {0x310, 0, 77},          {0, 0x200, 0},   {0x10, 0, big},
                          {0x280, 0, big},   {0x388, 0x8000, big / 9}};
    const TRunContextScope scope(context);
    // "report.S2" ends in something close to a size marker. Its capital "S" is what lets it
    // survive a "crypt" suffix.
    for (const QString& name : {QStringLiteral("data.txt"), QStringLiteral("report.S2")}) {
        for (const Case& c : cases) {
            const QString encoded = EncodeDestinationName(name, c.flags, c.flags2, c.size, Jan31, u'/', 5000);
            const Decoded d = decode(encoded, 2000);
            EXPECT_EQ(d.name, name) << encoded.toStdString();
            // Only 0x10 and 0x80 write the size into the name. In the other rows the decoder has
            // nothing to restore and the size stays at the listed 2000.
            if (c.flags & 0x90) {
                EXPECT_EQ(d.size, c.size) << encoded.toStdString();
            }
        }
    }
    for (const Case& c : cases) {
        const QString encoded =
            EncodeDestinationName(QStringLiteral("data.txt"), c.flags, c.flags2, c.size, Jan31, u'/', 5000);
        const Decoded d = decode(encoded, 2000);
        EXPECT_EQ(d.name, QStringLiteral("data.txt")) << encoded.toStdString();
        // These are the bits that leave a trace in the name, so only they can be expected back.
        // For 0x388 all of them return.
        const std::uint32_t nameFlags = c.flags & (0x8 | 0x10 | 0x80 | 0x700);
        // An incomplete name always carries a stamp, so decoding reports 0x8 even though the
        // encoder was called without it: flags 0 and flags2 0x200 give 0x8.
        EXPECT_EQ(d.attr >> 16, nameFlags | (c.flags2 & 0x200 ? 0x8 : 0)) << encoded.toStdString();
        EXPECT_EQ(d.marker, c.flags2) << encoded.toStdString();
        if (c.flags & 0x90) {
            EXPECT_EQ(d.size, c.size) << encoded.toStdString();
        }
        // Jan31 is a whole second, so the stamp loses nothing and the time can be compared
        // exactly.
        if (c.flags & 0x8 || c.flags2 & 0x200) {
            EXPECT_EQ(d.time, Jan31) << encoded.toStdString();
        }
    }
}

TEST_F(NameCodec, NamesThatWouldNotDecodeBackAreRefused) {
    struct Case {
        const char* name;
        std::uint32_t flags, flags2;
    };
    // The encoder refuses by returning an empty string, which a caller has to check before using
    // the name. Only the combination counts: "report.s2" becomes ambiguous once a "crypt" suffix
    // stands behind it.
    const Case refused[] = {
        {"report.s2", 0x100, 0},              // would decode to "report", size 2
        {"dir/a.d20240131-t235959", 0x10, 0}, // would lose its stamp-like ending
        {"a.txt.s5", 0x400, 0x30000},
    };
    const TRunContextScope scope(context);
    for (const Case& c : refused)
        EXPECT_EQ(EncodeDestinationName(QString::fromUtf8(c.name), c.flags, c.flags2, 7, Jan31, u'/', 5000),
                  QString())
            << c.name;
    // Nothing to encode: a name stays as it is, whatever it looks like.
    EXPECT_EQ(EncodeDestinationName(QStringLiteral("report.s2.1crypt"), 0, 0, 7, Jan31, u'/', 0),
              QStringLiteral("report.s2.1crypt"));
    // Before a "crypt" suffix only a small "s" marks a size, so this name can be encoded where
    // "report.s2" is refused.
    EXPECT_EQ(EncodeDestinationName(QStringLiteral("dir/report.S2"), 0x100, 0, 7, Jan31, u'/', 0),
              QStringLiteral("dir/report.S2.1crypt"));
}

TEST_F(NameCodec, MalformedNamesStayUndecoded) {
    // A version number has to lie between 1 and 4095 and consist of digits only, so "+5" is no
    // number here. The stamp with seven and seven digits has the right total length but the wrong
    // division. The last name has 240 + 22 = 262 units.
    const QString cases[] = {
        QStringLiteral("report.d20240231-t120000.txt"), // 31 February
        QStringLiteral("report.d20241301-t120000.txt"),
        QStringLiteral("report.d20240101-t240000.txt"),
        QStringLiteral("report.d20240101-t126000.txt"),
        QStringLiteral("report.d17991231-t120000.txt"), // before 1800
        QStringLiteral("report.d2024013-t1200000.txt"),
        QStringLiteral("a.txt;0"),
        QStringLiteral("a.txt;4096"),
        QStringLiteral("a.txt;123456"),
        QStringLiteral("a.txt;+5"),
        QStringLiteral("a.txt.sX1.zip"),
        QStringLiteral("a.txt.s-1.zip"),
        QStringLiteral("a.txt.s.zip"),
        QStringLiteral("a.txt.12crypt"),
        QStringLiteral("a.txt.xcrypt"),
        QStringLiteral(".d20240131-t235959"), // nothing would be left
        QStringLiteral(".1crypt"),
        QStringLiteral(";5"),
        QString(),
        QString(240, u'x') + QStringLiteral(".d20240131-t235959.txt"), // over 255 units
    };
    const TRunContextScope scope(context);
    for (const QString& name : cases) {
        // The listed size of 2000 is well above that of a tiny package, so it is the name alone
        // that prevents decoding.
        const Decoded d = decode(name, 2000);
        EXPECT_EQ(d.name, name);
        EXPECT_EQ(d.attr, 0u) << name.toStdString();
        EXPECT_EQ(d.marker, 0u) << name.toStdString();
        EXPECT_EQ(d.size, 2000) << name.toStdString();
        // The return value has to agree with the item: nothing altered means false.
        EXPECT_FALSE(d.changed);
    }
}

TEST_F(NameCodec, VersionNumbers) {
    struct Case {
        const char* name;
        bool has;
        const char* stripped;
    };
    // These helpers look only at the form, one to five digits behind the last ";". They accept
    // "a.txt;0" and "a.txt;12345", whose numbers the decoder does not take as versions.
    const Case cases[] = {{"a.txt;7", true, "a.txt"},     {"a.txt;0", true, "a.txt"},
                          {"a.txt;12345", true, "a.txt"}, {"a.txt;123456", false, "a.txt;123456"},
                          {"a.txt;", false, "a.txt;"},    {"a.txt", false, "a.txt"}};
    for (const Case& c : cases) {
        EXPECT_EQ(HasVersionNumber(QString::fromUtf8(c.name)), c.has) << c.name;
        EXPECT_EQ(StripVersionNumber(QString::fromUtf8(c.name)), QString::fromUtf8(c.stripped)) << c.name;
    }
    // The second argument decides whether a version number is removed. Without it, ";7" is part of
    // the name.
    EXPECT_EQ(DecodeDestinationFileName(QStringLiteral("a.txt;7"), false, true), QStringLiteral("a.txt;7"));
    EXPECT_EQ(DecodeDestinationFileName(QStringLiteral("a.txt;7"), true, true), QStringLiteral("a.txt"));
}

TEST_F(NameCodec, SingleNames) {
    const TRunContextScope scope(context);
    // The odd start value shows that the function writes the time in both cases: the stamp's time
    // for the first name, 0 for a name without a stamp.
    FileTime64 t = 123;
    EXPECT_EQ(DecodeDestinationFileNameAndTime(QStringLiteral("x.d20240131-t235959.doc"), t, false, true),
              QStringLiteral("x.doc"));
    EXPECT_EQ(t, Jan31);
    EXPECT_EQ(DecodeDestinationFileNameAndTime(QStringLiteral("x.doc"), t, false, true),
              QStringLiteral("x.doc"));
    EXPECT_EQ(t, 0);
    // A listed size of 1000 means a package is never tiny.
    EXPECT_EQ(DecodeDestinationFileName(QStringLiteral("a.txt.s5.zip"), false, true),
              QStringLiteral("a.txt"));

    bool matches = false;
    // The description starts with the decoded name and ends with the version number. matches
    // becomes true because the time and size in the name equal the ones passed in.
    const QString text = DescribeDestinationName(QStringLiteral("a.d20240131-t235959.txt.s12345.zip;2"),
                                                 Jan31, 12345, true, true, matches);
    EXPECT_TRUE(text.startsWith(QStringLiteral("a.txt - "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(" - Größe: "))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(";2"))) << text.toStdString();
    EXPECT_TRUE(matches);
    // One byte of difference in the size is enough for a mismatch. matches was true before the
    // call, so the false below was written by it.
    DescribeDestinationName(QStringLiteral("a.d20240131-t235959.txt.s12345.zip"), Jan31, 12346, false, true,
                            matches);
    EXPECT_FALSE(matches);
    // A name without any encoding has nothing that could disagree, so matches is true even for
    // time 0 and size -1.
    EXPECT_EQ(DescribeDestinationName(QStringLiteral("plain.txt"), 0, -1, false, true, matches),
              QStringLiteral("plain.txt"));
    EXPECT_TRUE(matches);
}

TEST(NameRules, ReplaceByRule) {
    struct Case {
        const char* path;
        const char* rule;
        bool reverse;
        const char* result; // nullptr: not applied
    };
    // A rule has the form "search=replacement". The search ignores case and applies to the file
    // name behind the last slash; the replacement is inserted as written. Reversed, the sides
    // swap, so "photo_001.jpg" becomes "IMG_001.jpg". A rule without "=" or with an empty search
    // does nothing.
    const Case cases[] = {
        {"img_001.jpg", "IMG_=Photo_", false, "Photo_001.jpg"},
        {"/pics/img_001.jpg", "IMG_=Photo_", false, "/pics/Photo_001.jpg"},
        {"photo_001.jpg", "IMG_=Photo_", true, "IMG_001.jpg"},
        {"dsc_001.jpg", "IMG_=Photo_", false, nullptr},
        {"x.jpg", "=x", false, nullptr},
        {"x.jpg", "noequals", false, nullptr},
        {"x.jpg", "x.jpg=", false, nullptr}, // would leave no name
    };
    for (const Case& c : cases) {
        QString path = QString::fromUtf8(c.path);
        const bool applied = ReplaceByRule(path, QString::fromUtf8(c.rule), c.reverse);
        EXPECT_EQ(applied, c.result != nullptr) << c.path << " " << c.rule;
        // If the rule was not applied, the path has to be unchanged, so the original text is
        // expected.
        EXPECT_EQ(path, QString::fromUtf8(c.result ? c.result : c.path));
    }

    std::uint32_t marker = 0;
    SysUtilsW::TSearchRecW item = MakeListedItem(QStringLiteral("img_001.jpg"), 1, 0);
    EXPECT_TRUE(ApplyNameReplacement(item, QStringLiteral("IMG_=Photo_"), true, marker));
    EXPECT_EQ(item.FindData.cFileName, QStringLiteral("Photo_001.jpg"));
    EXPECT_EQ(marker, EntryFlags::RightRenamedByRule);
    // The item is built again because the first call has renamed it. The marker is deliberately
    // kept: the second call has to add its bit to the one already there.
    item = MakeListedItem(QStringLiteral("img_001.jpg"), 1, 0);
    EXPECT_TRUE(ApplyNameReplacement(item, QStringLiteral("IMG_=Photo_"), false, marker));
    EXPECT_EQ(marker, EntryFlags::RightRenamedByRule | EntryFlags::LeftRenamedByRule);
    item = MakeListedItem(QStringLiteral("img_dir"), 0, 0);
    // Folders are left out of the renaming. The name would fit the rule, so the directory
    // attribute is the reason for the refusal.
    item.FindData.dwFileAttributes = EntryFlags::AttrDirectory;
    EXPECT_FALSE(ApplyNameReplacement(item, QStringLiteral("IMG_=Photo_"), true, marker));
    EXPECT_EQ(item.Name, QStringLiteral("img_dir"));
}

TEST(NameRunContext, RunsOnTwoThreadsKeepTheirOwnSettings) {
    // Context and scope are created inside the lambda and so belong to the thread that runs it.
    // The 200 rounds give both threads time to overlap; settings shared between them could then
    // show in the result.
    auto encodeWith = [](const QString& tag, bool utcStamps, QString& out) {
        TRunContext c;
        c.ManglingTag = tag;
        c.StampTimesInUtc = utcStamps;
        const TRunContextScope scope(c);
        for (int i = 0; i < 200; ++i)
            out = EncodeDestinationName(QStringLiteral("a.txt"), 8, 0, 0, Jan31, u'/', 0);
    };
    QString first, second;
    // std::thread copies its arguments, so std::ref is needed for the result to reach the string
    // outside. Each string is written by one thread and read only after the join.
    std::thread a(encodeWith, QStringLiteral("bak"), false, std::ref(first));
    std::thread b(encodeWith, QString(), true, std::ref(second));
    a.join();
    b.join();
    // The tag takes the place of the stamp, so the first thread's zone setting does not show. The
    // second result would contain "bak" if the tag had crossed over.
    EXPECT_EQ(first, QStringLiteral("a.bak.txt"));
    EXPECT_EQ(second, QStringLiteral("a.d20240131-t235959.txt"));
    // Nothing stays behind on this thread.
    EXPECT_FALSE(CurrentRunContext().StampTimesInUtc);
    EXPECT_TRUE(CurrentRunContext().ManglingTag.isEmpty());
}
