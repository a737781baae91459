/*
 * Checks the text scrambling by round trips, stored sizes and input that was never scrambled, and
 * then the built-in German interface texts. Characters are substituted one by one, and the text is
 * padded in front to a square size. The variable form carries its length in a four-digit suffix,
 * while the fixed form leaves it to the caller to name the length. The tests share no state, and
 * fixed seeds repeat the same random bytes.
 */
#include "base/Exceptions.h"
#include "base/KrGenericTextConsts.h"
#include "base/KrLocalizations.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace KrLocalizations;

namespace {
QByteArray randomBytes(QRandomGenerator& Rng, int Len) {
    QByteArray b(Len, '\0');
    for (char& c : b)
        c = char(Rng.bounded(256));
    return b;
}
} // namespace

TEST(Scrambler, SubstitutionIsItsOwnInverseAndKeepsPrintables) {
    for (int c = 0; c < 256; ++c) {
        const char s = ScrambleChar(char(c));
        EXPECT_EQ(uchar(ScrambleChar(s)), c);
        if ((c >= 0x20 && c <= 0x7E) || c >= 0xA0) {
            const uchar u = uchar(s);
            EXPECT_TRUE((u >= 0x20 && u <= 0x7E) || u >= 0xA0) << c;
        }
    }
}

TEST(Scrambler, VariableFormRoundTripsEveryByte) {
    QRandomGenerator rng(4711);
    // 9995 and 9996 straddle a step in size: with the suffix they make 9999, which fits 100 x 100,
    // and 10000, which by the rule of StoredSizes needs 101 x 101.
    for (int len : {1, 2, 3, 5, 11, 12, 24, 25, 255, 256, 1000, 9995, 9996, 9999}) {
        const QByteArray t = randomBytes(rng, len);
        EXPECT_EQ(UnscrambleText(ScrambleText(t)), t) << len;
    }
    for (int i = 0; i < 1000; ++i) {
        const QByteArray t = randomBytes(rng, int(rng.bounded(i < 900 ? 300 : 10000)));
        ASSERT_EQ(UnscrambleText(ScrambleText(t)), t) << t.size();
    }
}

TEST(Scrambler, StoredSizes) {
    EXPECT_EQ(ScrambleText(""), "");
    EXPECT_EQ(UnscrambleText(""), "");
    // The side k is the smallest whose square is greater than the length, not equal to it: 9 goes
    // to 16, 24 to 25 and 0 to 1.
    EXPECT_EQ(ScrambleText("abcde").size(), 16);                     // 9 with the suffix: k = 4
    EXPECT_EQ(ScrambleFixed(QByteArray(24, 'x'), false).size(), 25); // k = 5
    EXPECT_EQ(ScrambleFixed("", false).size(), 1);
    EXPECT_NE(ScrambleText("geheim"), QByteArray("geheim"));
    EXPECT_THROW(ScrambleText(QByteArray(10000, 'x')), ERangeError);
}

TEST(Scrambler, FixedFormIsDeterministicAndRoundTrips) {
    QRandomGenerator rng(815);
    for (int len : {1, 3, 8, 9, 15, 16, 40, 100}) {
        const QByteArray t = randomBytes(rng, len);
        const QByteArray s = ScrambleFixed(t, false);
        EXPECT_EQ(s, ScrambleFixed(t, false));
        // The second argument keeps that many characters from the end, which drops the padding; 0
        // keeps them all.
        EXPECT_EQ(UnscrambleFixed(s, len), t) << len;
        EXPECT_EQ(UnscrambleFixed(ScrambleFixed(t, true), len), t) << len;
    }
    // The padding in front is the fixed letter sequence, one letter per
    // length the text had before it.
    EXPECT_EQ(UnscrambleFixed(ScrambleFixed("abcde", false), 0), "ihgfabcde");
    EXPECT_EQ(UnscrambleFixed(ScrambleFixed("", false), 0), "a");
}

TEST(Scrambler, ForeignTextsGiveDefinedResults) {
    // Never scrambled: the unscrambled characters come back whole, also when
    // the length is no square (the rest beyond the square stays in place).
    for (const QByteArray& t : {QByteArray("a"), QByteArray("abc"), QByteArray("hello world"),
                                QByteArray("\xff\x80\x00z", 4), QByteArray(17, '7')}) {
        EXPECT_EQ(UnscrambleText(t), UnscrambleFixed(t, 0));
        EXPECT_EQ(UnscrambleText(t).size(), t.size());
    }
    // Ten characters hold a 3 x 3 square; the tenth is not moved but is still substituted.
    EXPECT_EQ(UnscrambleFixed("abcdefghij", 0).right(1), QByteArray(1, ScrambleChar('j')));
    EXPECT_EQ(UnscrambleFixed("abcdefghij", 3).size(), 3);
    EXPECT_EQ(UnscrambleFixed("abc", 50).size(), 3);
    // A length suffix that does not fit in front of itself: the whole text.
    for (const char* body : {"abcdefgh0099", "abcdefgh0013", "abcdefgh0000", "abcdefgh00x1"})
        EXPECT_EQ(UnscrambleText(ScrambleFixed(body, false)), "ponm" + QByteArray(body)) << body;
    // The 16 unscrambled characters leave 12 in front of the suffix, so 0012 just fits and the
    // padding letters count as text; 0013 above is one too many.
    EXPECT_EQ(UnscrambleText(ScrambleFixed("abcdefgh0012", false)), "ponmabcdefgh");
}

TEST(Localized, DefaultTexts) {
    using namespace KrGenericTextConsts;
    EXPECT_EQ(txtYesNo(true), "Ja");
    EXPECT_EQ(txtYesNo(false), "Nein");
    EXPECT_EQ(txtButtonYes(), "&Ja");
    EXPECT_EQ(txtButtonCancel(), "&Abbrechen");
    EXPECT_EQ(txtConfirmationNeeded(), QString::fromUtf8("Bestätigung erforderlich"));
    EXPECT_EQ(txtChoices(), " Auswahl ");
    EXPECT_EQ(Translate("  txtOK ", "OK?"), "OK?");
}
