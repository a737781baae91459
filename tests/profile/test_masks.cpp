// Wide file masks and the mask lists of a profile.
#include "profile/SyncFileStuff.h"
#include "profile/WideMasks.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using WideMasks::MatchesMask;

namespace {

// Each repetition adds one star and one letter that has to be present: a count of 3 gives
// "*a*a*a", which needs at least three times "a" in the name.
QString manyStars(int count) {
    QString m;
    for (int i = 0; i < count; ++i)
        m += QStringLiteral("*a");
    return m;
}

} // namespace

// A mask is tried twice, first with brackets as ordinary characters and then as sets. Either match
// is enough, which is why "file[1].txt" matches the file of that very name.
TEST(WideMasks, MatchesMaskTable) {
    struct Case {
        const char* name;
        const char* mask;
        bool result;
    };
    // A "?" right after a star needs no character of its own, so "*?" matches even the empty name;
    // elsewhere it stands for exactly one. For "abcab" and "*ab" the first "ab" leaves "cab" over,
    // so the star has to grow to "abc" before the rest fits. A mask with an invalid set gives
    // false, not an exception. Case is compared character by character, so "ß" does not equal
    // "SS".
    const Case cases[] = {
        {"Report.TXT", "*.txt", true},
        {"Report.TXT", "*.doc", false},
        {"", "*?", true},
        {"abc", "*?", true},
        {"a", "a*?", true},
        {"ab", "?", false},
        {"ab", "??", true},
        {"abcab", "*ab", true}, // needs backtracking
        {"abcabd", "*ab", false},
        {"xaybzc", "*a*b*c", true},
        {"file[1].txt", "file[1].txt", true}, // literal pass
        {"file1.txt", "file[0-9].txt", true}, // set pass
        {"fileA.txt", "file[0-9].txt", false},
        {"fileQ.txt", "file[a-z].txt", true}, // sets ignore case too
        {"bcd", "[!a]*", true},
        {"abc", "[!a]*", false},
        {"[]", "[]", true},
        {"x", "[]", false},
        {"z", "[z-a]", true}, // the first character is in, the empty range adds nothing
        {"Größe.TXT", "GRÖSSE.txt", false},
        {"größe.txt", "GRÖßE.*", true},
        {"ЖУРНАЛ.log", "журнал.*", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesMask(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.result)
            << c.name << " / " << c.mask;
}

// The compiled form has to give the same answer for all 70 pairs, including the invalid set "[]".
// One object serves all ten names, so a match must not leave anything behind that affects the
// next.
TEST(WideMasks, CompiledMaskAgreesWithMatchesMask) {
    const char* masks[] = {"*.txt", "file[0-9].txt", "[!a]*", "[]", "*?", "file[1].txt", "a[b-]c]"};
    const char* names[] = {"a.txt", "file1.txt", "file[1].txt", "bcd",  "abc",
                           "[]",    "",          "A.TXT",       "a]c]", "abc]"};
    for (const char* m : masks) {
        const WideMasks::CompiledMask compiled(QString::fromUtf8(m));
        for (const char* n : names)
            EXPECT_EQ(compiled.Matches(QString::fromUtf8(n)),
                      MatchesMask(QString::fromUtf8(n), QString::fromUtf8(m)))
                << n << " / " << m;
    }
}

TEST(WideMasks, ThirtyStarsAreTheLimit) {
    // Thirty times "a" is the shortest name this mask accepts: each star matches nothing and each
    // letter is used once.
    const QString ok = manyStars(30);
    EXPECT_NO_THROW(TWideMask(ok, false));
    EXPECT_TRUE(MatchesMask(QString(30, u'a'), ok));

    const QString tooMany = manyStars(31);
    EXPECT_THROW(TWideMask(tooMany, false), EWideMaskException);
    // MatchesMask turns the exception of the constructor into a plain "no match". Forty letters
    // would satisfy the mask if it were evaluated, yet the result is false.
    EXPECT_FALSE(MatchesMask(QStringLiteral("aaa"), tooMany));
    EXPECT_FALSE(MatchesMask(QString(40, u'a'), tooMany));
    EXPECT_TRUE(MatchesMask(tooMany, tooMany)); // equal text still matches
    // "**" and "*?" count once; a "*" at the end counts too.
    EXPECT_NO_THROW(TWideMask(manyStars(29) + QStringLiteral("**?*b"), false));
    EXPECT_THROW(TWideMask(manyStars(30) + QStringLiteral("*"), false), EWideMaskException);
}

// Positions count from 1. A mask that ends too early is reported one place behind its last
// character: "ab[" has three characters and gives 4, "x[a-" has four and gives 5.
TEST(WideMasks, InvalidSetsNameMaskAndPosition) {
    struct Case {
        const char* mask;
        int position;
    };
    const Case cases[] = {
        {"[-a]", 2}, // "-" with nothing before it
        {"ab[", 4},  // not closed
        {"x[a-", 5}, // range without its end
        {"[]", 2},   // empty set
        {"[!]", 3},
    };
    for (const Case& c : cases) {
        try {
            // The second argument switches sets on; only then can these masks be invalid. The line
            // after it is reached only if the constructor did not throw.
            TWideMask mask(QString::fromUtf8(c.mask), true);
            ADD_FAILURE() << c.mask << " compiled";
        } catch (const EWideMaskException& e) {
            // The mask is filled in first and the position second. This works because none of the
            // masks contains a "%" that the second call could take for a placeholder.
            EXPECT_EQ(e.message(), QStringLiteral("'%1' is an invalid mask at (%2)")
                                       .arg(QString::fromUtf8(c.mask))
                                       .arg(c.position));
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^'.*' is an invalid mask at \\(\\d+\\)$"))
                            .match(e.message())
                            .hasMatch());
        }
    }
    // Without sets the same masks are ordinary text.
    EXPECT_TRUE(TWideMask(QStringLiteral("[-a]"), false).Matches(QStringLiteral("[-A]")));
}

TEST(MaskLists, KeywordsNameAndPathMasks) {
    struct Case {
        const char* name;
        const char* path;
        const char* list;
        const char* fallback;
        bool result;
    };
    const Case cases[] = {
        {"a.txt", "", ";;.txt", "", true},
        {"a.txt", "", "(keine);*.txt", "", false},
        {"a.txt", "", "*.txt;(keine)", "", true},
        {"a.txt", "", "", "*.*", true},
        {"a.txt", "", "  ", "(none)", false},
        {"a.txt", "", "*.doc;(alle)", "", true},
        {"a.txt", "", "*.doc;(all)", "", true},
        {"a.txt", "", "(ALLE)", "", false}, // keywords keep their case
        {"a.txt", "", "*.doc", "*.txt", false},
        {"a.txt", "", "*.doc\r\n*.txt", "", true},
        {"a.txt", "", " .TXT ", "", true},
        {"a.txt", "", ".t?t", "", false}, // a "?" keeps the dot mask as it is
        {"x.log", "/temp/x.log", "/temp/*", "", true},
        {"x.log", "/temp/x.log", "/TEMP/*", "", true},
        {"x.log", "/temp/x.log", "\\temp\\*", "", true}, // Windows form of the mask
        {"x.log", "/temp2/x.log", "/temp/*", "", false},
        {"x.log", "/temp/x.log", "/temp/x.log", "", true},
        {"x.log", "/temp/sub/x.log", "/temp/*.log", "", true},
        {"x.log", "/temp/x.log", "/temp/*.txt", "", false},
        {"x.log", "", "", "", false},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name), path = QString::fromUtf8(c.path);
        const QString list = QString::fromUtf8(c.list), fallback = QString::fromUtf8(c.fallback);
        EXPECT_EQ(SyncFileStuff::MatchesMaskList(name, path, list, fallback), c.result)
            << c.list << " " << c.name;
        // The compiled list takes list and fallback once and then only name and path. It has to
        // agree with the direct call in every row.
        EXPECT_EQ(SyncFileStuff::CompiledMaskList(list, fallback).Matches(name, path), c.result) << c.list;
    }
}
