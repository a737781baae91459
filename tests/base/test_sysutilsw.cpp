/*
 * Pins down the text helpers of SysUtilsW by fixed examples: the packed form of wide strings, path
 * splitting, comparison, token cutting, replacing, and number and date formatting. Many
 * expectations are exact bytes, because packed strings have to be read back by the matching Unpack
 * functions. Some helpers leave a side result of their last call, such as LastSeparator,
 * TextWasCut or LastPos, which must be read before the next call. Comparison and number formatting
 * follow the default locale, so those tests set one through LocaleScope.
 */
#include "base/SysUtilsW.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <random>

using namespace SysUtilsW;

namespace {

// Takes ints so that values above 0x7F can be written in a braced list without a narrowing error;
// each is cut to one byte here.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// Sets the default locale for one test and puts the old one back.
struct LocaleScope {
    // Initialised before the constructor body runs, so it holds the default locale as it was
    // before the change.
    QLocale old;
    explicit LocaleScope(const char* name) { QLocale::setDefault(QLocale(QString::fromLatin1(name))); }
    ~LocaleScope() { QLocale::setDefault(old); }
};

} // namespace

TEST(SysUtilsWPacking, StoredBytes) {
    // Text with no character above U+00FF is stored as one byte per character, here ü as FC.
    EXPECT_EQ(PackWide(u"Zürich"_qs), bytes({0x5A, 0xFC, 0x72, 0x69, 0x63, 0x68}));
    // One character beyond that range switches the whole text to the raw form: two zero bytes as a
    // marker, then each unit with its low byte first. Ω is U+03A9 and becomes A9 03.
    EXPECT_EQ(PackWide(u"aΩ"_qs), bytes({0, 0, 0x61, 0, 0xA9, 0x03}));
    EXPECT_EQ(PackWide(QString()), QByteArray());
    EXPECT_EQ(PackWide(u"€"_qs), bytes({0, 0, 0xAC, 0x20})); // not the ANSI 0x80
    // The raw variant uses the marker even where single bytes would do. Only the empty text stays
    // empty.
    EXPECT_EQ(PackWideRaw(u"a"_qs), bytes({0, 0, 0x61, 0}));
    EXPECT_EQ(PackWideRaw(QString()), QByteArray());
    // A leading U+0000 takes the raw form with its marker.
    EXPECT_EQ(PackWide(QString(QChar(0)) + QChar(u'a')), bytes({0, 0, 0, 0, 0x61, 0}));
}

TEST(SysUtilsWPacking, Reading) {
    EXPECT_EQ(UnpackWide(bytes({0x80})), QString(QChar(0x80)));
    // Raw form needs at least two bytes, so a lone zero is the character U+0000.
    EXPECT_EQ(UnpackWide(bytes({0})), QString(QChar(0)));
    EXPECT_EQ(UnpackWide(bytes({0, 0, 0x61, 0, 0x62})), u"a"_qs); // odd byte ignored
    EXPECT_EQ(UnpackWide(bytes({0, 0, 0x61})), QString());
    EXPECT_EQ(UnpackWide(bytes({0, 0})), QString());
    // The first byte is zero but the second is not, so nothing is skipped: 00 41 gives U+4100 and
    // 62 00 gives U+0062.
    EXPECT_EQ(UnpackWide(bytes({0, 0x41, 0x62, 0})), QString(QChar(0x4100)) + QChar(0x62)); // no marker
    EXPECT_EQ(UnpackWide(bytes({0, 0x41, 0x62})), QString(QChar(0x4100)));
    // Ω has no single-byte form and becomes a question mark, while U+00FC fits and becomes FC.
    EXPECT_EQ(UnpackToAnsi(bytes({0, 0, 0x61, 0, 0xA9, 0x03, 0xFC, 0})), QByteArray("a?\xFC"));
    EXPECT_EQ(UnpackToAnsi("plain\xE9"), QByteArray("plain\xE9"));
    EXPECT_TRUE(IsRawPacked(bytes({0, 5})));
    EXPECT_FALSE(IsRawPacked(bytes({0})));
    EXPECT_TRUE(HasHighChars("caf\xE9"));
    EXPECT_FALSE(HasHighChars("cafe"));
    EXPECT_TRUE(HasNonLatin1(u"aΩ"_qs));
    EXPECT_EQ(WideToLatin1(u"aΩé"_qs), QByteArray("a?\xE9"));
    EXPECT_EQ(Latin1ToWide("\x80\xFF"), QString(QChar(0x80)) + QChar(0xFF));
}

TEST(SysUtilsWPacking, RandomTextsSurvive) {
    // The fixed seed repeats the same texts on every run, so the round number in a failure message
    // is enough to find the case again.
    std::mt19937 rng(20240601);
    for (int n = 0; n < 10000; ++n) {
        const int len = int(rng() % 40);
        // Kinds 2 and 3 both fall to the default branch, so about half of the texts use the full
        // 16-bit range.
        const int kind = int(rng() % 4);
        QString s;
        for (int i = 0; i < len; ++i) {
            char16_t c;
            switch (kind) {
            case 0:
                c = char16_t(rng() % 0x100);
                break; // Latin-1 only
            case 1:
                c = char16_t(0xD800 + rng() % 0x800);
                break; // surrogates, mostly unpaired
            default:
                c = char16_t(rng() % 0x10000);
                break;
            }
            s.append(QChar(c));
        }
        // About every fifth text that is not empty starts with U+0000, the case where the short
        // form would be misread.
        if (len > 0 && rng() % 5 == 0) s[0] = QChar(0);
        ASSERT_EQ(UnpackWide(PackWide(s)), s) << n;
        ASSERT_EQ(UnpackWide(PackWideRaw(s)), s) << n;
    }
}

TEST(SysUtilsWPaths, Local) {
    const QString p = u"/data/sub.d/report.old.txt"_qs;
    EXPECT_EQ(ExtractFilePathW(p), u"/data/sub.d/"_qs);
    EXPECT_EQ(ExtractFileNameW(p), u"report.old.txt"_qs);
    EXPECT_EQ(ExtractFileExtW(p), u".txt"_qs);
    // The dot belongs to the folder name; after the last slash there is none, so there is no
    // extension.
    EXPECT_EQ(ExtractFileExtW(u"/data/sub.d/x"_qs), QString());
    EXPECT_EQ(ExtractFileDirW(p), u"/data/sub.d"_qs);
    // The root keeps its slash, whereas "/data/sub.d/" loses it; without it the result would be
    // empty, as for a bare name.
    EXPECT_EQ(ExtractFileDirW(u"/x"_qs), u"/"_qs);
    EXPECT_EQ(ExtractFileDirW(u"x"_qs), QString());
    EXPECT_EQ(ExtractFileDriveW(u"//srv/share/dir"_qs), u"//srv/share"_qs);
    EXPECT_EQ(ExtractFileDriveW(u"//srv/share"_qs), u"//srv/share"_qs);
    EXPECT_EQ(ExtractFileDriveW(u"/data/x"_qs), QString());
    EXPECT_EQ(ChangeFileExtW(p, u".bak"_qs), u"/data/sub.d/report.old.bak"_qs);
    EXPECT_EQ(ChangeFileExtW(u"/a.b/c"_qs, u".x"_qs), u"/a.b/c.x"_qs);
    // Positions count from 1, so the dot in "a/b.c" is at 4, and 0 means not found.
    EXPECT_EQ(LastDelimiterW(u"/."_qs, u"a/b.c"_qs), 4);
    EXPECT_EQ(LastDelimiterW(u"/"_qs, u"abc"_qs), 0);
    const char16_t text[] = u"abc";
    EXPECT_EQ(WideStrScan(text, u'b'), text + 1);
    EXPECT_EQ(WideStrScan(text, u'z'), nullptr);
}

TEST(SysUtilsWPaths, RemoteGoToTheUrlRoutines) {
    // The query contains a slash and a dot, which plain path rules would take for the last
    // separators. The name keeps the query, while the extension stops before it.
    const QString url = u"ftp://host/dir/file.php?x=/y.z"_qs;
    EXPECT_EQ(ExtractFileNameW(url), u"file.php?x=/y.z"_qs);
    EXPECT_EQ(ExtractFilePathW(url), u"ftp://host/dir/"_qs);
    EXPECT_EQ(ExtractFileExtW(url), u".php"_qs);
}

TEST(SysUtilsWCompare, OrdinalAndStrict) {
    EXPECT_EQ(WideCompareOrdinal(u"ab"_qs, u"abc"_qs), -1);
    EXPECT_EQ(WideCompareOrdinal(u"b"_qs, u"abc"_qs), 1);
    EXPECT_EQ(WideCompareOrdinal(u"x"_qs, u"x"_qs), 0);
    LocaleScope de("de_DE");
    // Whether ß equals SS is left open; the two functions just have to agree.
    EXPECT_EQ(WideCompareText(u"straße"_qs, u"STRASSE"_qs) == 0, WideSameText(u"straße"_qs, u"STRASSE"_qs));
    EXPECT_TRUE(WideSameText(u"Äpfel"_qs, u"äPFEL"_qs));
    // By code units ä (U+00E4) comes after z (U+007A) and the result would be 1.
    EXPECT_EQ(WideCompareStr(u"äpfel"_qs, u"zebra"_qs), -1); // the locale, not the code units
    EXPECT_NE(WideCompareStr(u"a"_qs, u"A"_qs), 0);
    EXPECT_NE(WideCompareStrStrict(u"a"_qs, u"A"_qs), 0);
    // Swapping the operands must flip the sign, or sorting with this comparison would be
    // inconsistent.
    EXPECT_EQ(WideCompareStrStrict(u"a"_qs, u"A"_qs), -WideCompareStrStrict(u"A"_qs, u"a"_qs));
    EXPECT_EQ(WideCompareTextStrict(u"a"_qs, u"A"_qs), 0); // upper-cased for the tie-break
    EXPECT_EQ(WideCompareStrStrict(u"x"_qs, u"x"_qs), 0);
    EXPECT_EQ(CompareStrStrictP(nullptr, u""), 0);
    EXPECT_TRUE(SameWideBufferText(u"Abc", u"aBC"));
    EXPECT_FALSE(SameWideBuffer(u"Abc", u"aBC"));
    EXPECT_TRUE(WideStartsWith(u"abc"_qs, QString()));
    EXPECT_FALSE(WideStartsWith(u"abc"_qs, u"B"_qs));
}

TEST(SysUtilsWBuffers, FixedBuffer) {
    // One element longer than the count of 4 passed below, so that a write past the end shows up
    // in buf[4].
    char16_t buf[5] = {9, 9, 9, 9, 9};
    WideToFixedBuffer(u"abc"_qs, buf, 4, 0);
    EXPECT_EQ(WideFromBuffer(buf), u"abc"_qs);
    EXPECT_FALSE(TextWasCut());
    EXPECT_EQ(buf[4], 9); // nothing past Count
    WideToFixedBuffer(u"abcdef"_qs, buf, 4, 0);
    EXPECT_TRUE(TextWasCut());
    // Text that fills the buffer gets no terminator, so it is read back with an explicit length.
    EXPECT_EQ(QString::fromUtf16(buf, 4), u"abcd"_qs);
    EXPECT_EQ(WideStrLenP(nullptr), 0);
    EXPECT_EQ(WideStrCount(u"xy"), 2);
}

TEST(SysUtilsWTokens, CutWord) {
    QByteArray text = "  abc;def ";
    // Leading blanks are skipped, the separator is removed, and the rest comes back without its
    // trailing blank.
    EXPECT_EQ(CutWord(text), QByteArray("abc"));
    EXPECT_EQ(LastSeparator(), ';');
    EXPECT_EQ(text, QByteArray("def"));

    text = ";abc";
    EXPECT_EQ(CutWord(text), QByteArray(";abc"));
    EXPECT_EQ(text, QByteArray());
    EXPECT_EQ(LastSeparator(), '\0');

    text = "abc(def";
    // Unlike the semicolon above, an opening parenthesis ends the word but stays at the start of
    // the rest.
    EXPECT_EQ(CutWord(text), QByteArray("abc"));
    EXPECT_EQ(text, QByteArray("(def"));
    EXPECT_EQ(LastToken(), QByteArray("abc"));

    // The earliest separator wins; one that first occurs at position 1 does not count.
    text = ",a,b c";
    // The comma is first found at position 1 and thereby drops out altogether, even though another
    // stands at 3. The blank at 5 makes the cut.
    EXPECT_EQ(CutWord(text), QByteArray(",a,b"));
    EXPECT_EQ(text, QByteArray("c"));

    QString wide = u" x|y "_qs;
    EXPECT_EQ(CutTokenW(wide, u'|', u'|', u'|', u'|', u'|', u'|'), u"x"_qs);
    EXPECT_EQ(wide, u"|y"_qs); // the fourth separator stays
    EXPECT_EQ(LastSeparatorW(), QChar(u'|'));
}

TEST(SysUtilsWReplace, KeepCase) {
    QString s = u"$Year and $YEAR and $year"_qs;
    // The last two arguments limit the call to the first hit and to whole words. Neither is set
    // here, so every spelling is replaced.
    EXPECT_TRUE(ReplaceKeepCaseW(s, u"$YEAR"_qs, u"x"_qs, false, false));
    EXPECT_EQ(s, u"x and x and x"_qs);
    // The first letter follows the text found: "Foo" gives "Abc", "foo" gives "abc".
    EXPECT_EQ(WideStringReplaceKeepCase(u"Foo foo"_qs, u"FOO"_qs, u"abc"_qs), u"Abc abc"_qs);
    s = u"ab.c ab c"_qs;
    // The first hit, in "ab.c", is no whole word. The call then reports false and leaves the later
    // free-standing "ab" as it is, too.
    EXPECT_FALSE(ReplaceKeepCaseW(s, u"ab"_qs, u"x"_qs, false, true));
    EXPECT_EQ(s, u"ab.c ab c"_qs);
    s = u"ab c ab"_qs;
    EXPECT_TRUE(ReplaceKeepCaseW(s, u"AB"_qs, u"xy"_qs, false, true));
    EXPECT_EQ(s, u"xy c xy"_qs);
    s = u"a a"_qs; // replacement contains the pattern: once only
    EXPECT_TRUE(ReplaceKeepCaseW(s, u"a"_qs, u"AA"_qs, false, false));
    EXPECT_EQ(s, u"aA a"_qs);
    s = u"Maß und maß"_qs; // ß keeps its place when upper-casing for the search
    // If ß became SS in the search copy, UND would be found at 6 instead of 5 and the wrong
    // characters would be cut out.
    EXPECT_TRUE(ReplaceKeepCaseW(s, u"UND"_qs, u"oder"_qs, false, false));
    EXPECT_EQ(s, u"Maß oder maß"_qs);
    EXPECT_FALSE(ReplaceKeepCaseW(s, QString(), u"x"_qs, false, false));

    EXPECT_EQ(StringReplaceKeepCase("Datum und datum", "DATUM", "zeit"), QByteArray("Zeit und zeit"));
    // The literals are split because a hex escape takes in every hex digit that follows, and "be"
    // would be read as part of it.
    EXPECT_EQ(StringReplaceKeepCase("Ort ort", "ORT",
                                    "\xC3\xBC"
                                    "ber"),
              QByteArray("\xC3\x9C"
                         "ber \xC3\xBC"
                         "ber"));
    QByteArray a = "x x x";
    EXPECT_TRUE(ReplaceKeepCaseA(a, "X", "y", true, false));
    EXPECT_EQ(a, QByteArray("y x x"));
}

TEST(SysUtilsWReplace, PlainAndWithExceptions) {
    QByteArray a = "a-b-c";
    EXPECT_TRUE(ReplaceAllA(a, "-", "+"));
    EXPECT_EQ(a, QByteArray("a+b+c"));
    a = "aXa";
    // The replacement contains the pattern, so only the first hit is replaced; repeating the
    // search would not end.
    EXPECT_TRUE(ReplaceAllA(a, "a", "aa"));
    EXPECT_EQ(a, QByteArray("aaXa"));
    EXPECT_FALSE(ReplaceAllA(a, "", "z"));

    a = "a,b,c";
    EXPECT_TRUE(ReplaceUnlessFollowedBy(a, ",", ";", "c"));
    EXPECT_EQ(a, QByteArray("a;b,c"));
    QString w = u"%d%%d"_qs;
    // The first % goes. The second is followed by another % and stays, and the third is followed
    // by d and goes, which leaves "d%d".
    EXPECT_TRUE(ReplaceUnlessFollowedByW(w, u"%"_qs, QString(), u"%"_qs));
    EXPECT_EQ(w, u"d%d"_qs);
}

TEST(SysUtilsWNumbers, WidthsAndGrouping) {
    EXPECT_EQ(IntToStrWidth(-5, 4), QByteArray("  -5"));
    // The width is a minimum: a longer number is written in full.
    EXPECT_EQ(Int64ToStrWidth(1234567890123LL, 3), QByteArray("1234567890123"));
    EXPECT_EQ(RealToStrWidth(2.5, 6, 2), QByteArray("  2.50"));
    EXPECT_EQ(PadOrCut("abc", 5), QByteArray("abc  "));
    // Two bytes would end in the middle of ä, so the cut falls before it and a blank fills up the
    // width.
    EXPECT_EQ(PadOrCut("a\xC3\xA4x", 2), QByteArray("a "));
    {
        LocaleScope en("en_US");
        // Arguments are width, decimals and value. The digits are written without the decimal
        // point, so 0.25 with three decimals is 250 and 12.5 is 12,500.
        EXPECT_EQ(RealToStrGrouped(0, 3, 0.25), QByteArray("250"));
        EXPECT_EQ(RealToStrGrouped(6, 3, 0.25), QByteArray("   250"));
        EXPECT_EQ(RealToStrGrouped(0, 3, 1234.567), QByteArray("1,234,567"));
        // Separators never land in the blanks of the alignment.
        EXPECT_EQ(RealToStrGrouped(12, 3, 1234.567), QByteArray("    1,234,567"));
        EXPECT_EQ(RealToStrGrouped(0, 3, 12.5), QByteArray("12,500"));
    }
    LocaleScope de("de_DE");
    EXPECT_EQ(RealToStrGrouped(0, 3, 1234.567), QByteArray("1.234.567"));
    EXPECT_EQ(RealToStrLocal(2.5, 0, 1), QByteArray("2,5"));
}

TEST(SysUtilsWStrings, Mechanical) {
    // The pattern comes first, and an empty one counts as found at position 1.
    EXPECT_EQ(PosA("", "x"), 1);
    EXPECT_EQ(PosW(u"c"_qs, u"abc"_qs), 3);
    EXPECT_EQ(SysUtilsW::LastPos, 3);
    // Only ä, ö and ü are converted beyond plain letters; ß and é keep their bytes.
    EXPECT_EQ(UpperCaseUmlauts("stra\xC3\x9F"
                               "e \xC3\xA4\xC3\xB6\xC3\xBC \xC3\xA9"),
              QByteArray("STRA\xC3\x9F"
                         "E \xC3\x84\xC3\x96\xC3\x9C \xC3\xA9"));
    EXPECT_EQ(SpacesToZeros(" 7: 5"), QByteArray("07:05"));
    EXPECT_EQ(RemoveSpaces(" a b "), QByteArray("ab"));
    EXPECT_EQ(Spaces(3), QByteArray("   "));
    EXPECT_EQ(FirstCharOrSpace(""), ' ');
    EXPECT_EQ(BoolToJN(true), QByteArray("J"));
    for (const char* t : {"1", "J", "j", "Y", "yes"})
        EXPECT_TRUE(JNToBool(t)) << t;
    for (const char* t : {"", "N", "0", "x"})
        EXPECT_FALSE(JNToBool(t)) << t;
    // Only the pair \r\n turns into a comma; a lone \n stays.
    EXPECT_EQ(CRLFToComma("a\r\nb\nc"), QByteArray("a,b\nc"));
    EXPECT_EQ(CommaToCRLF("a,b"), QByteArray("a\r\nb"));
    EXPECT_TRUE(ContainsAnyText(u"Hello World"_qs, {u"xyz"_qs, u"WORLD"_qs}));
    // An empty search text is contained in any text, but an empty list has nothing that could
    // match.
    EXPECT_TRUE(ContainsAnyText(u"abc"_qs, {QString()}));
    EXPECT_FALSE(ContainsAnyText(u"abc"_qs, {}));
    // The whole part counts days from 1899-12-30 and the fraction is the time of day, so .5 is
    // noon and 61 seconds later is 12:01:01.
    EXPECT_EQ(DateToYYYYMMDD(45292.5), QByteArray("20240101"));
    EXPECT_EQ(TimeToHHMMSS(45292.5 + 61.0 / 86400), QByteArray("120101"));
    // The whole part is cut towards zero, giving day -1; rounding down would give -2 and the 28th.
    EXPECT_EQ(DateToYYYYMMDD(-1.25), QByteArray("18991229"));
    EXPECT_TRUE(TimeWithMsText().contains(u'.'));
}

TEST(SysUtilsWStrings, GetParamOrEnvFallsBackToEnvironment) {
    qputenv("TMX_TEST_PARAM", "from-env");
    // The variable exists only in upper case, and names are compared exactly, so this spelling
    // finds nothing.
    EXPECT_EQ(GetParamOrEnv("tmx_test_param"), QByteArray());
    EXPECT_EQ(GetParamOrEnv("TMX_TEST_PARAM"), QByteArray("from-env"));
}
