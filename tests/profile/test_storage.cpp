// Stored form of wide text: escaping of packed bytes and the way back.
#include "profile/SyncMangling.h"

#include <gtest/gtest.h>

#include <random>

using namespace SyncMangling;

namespace {

// Taking ints lets the cases list values above 0x7F without a narrowing error in the braces; the
// cast then keeps the low eight bits.
QByteArray bytes(std::initializer_list<int> list) {
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

} // namespace

TEST(Storage, EncodeGivesTheStoredBytes) {
    struct Case {
        QString text;
        QByteArray stored;
    };
    // A0 escapes the next byte, which is stored 0x20 higher: 0x0D becomes A0 2D, 0x80 becomes A0
    // A0. A zero byte is stored as a single 80. Text beyond Latin-1 gets two zero bytes in front,
    // then the low and high byte of each unit, so U+0436 gives 80 80, 36, A0 24.
    const Case cases[] = {
        {QString(), QByteArray()},
        {QStringLiteral("Größe"), bytes({0x47, 0x72, 0xF6, 0xDF, 0x65})},
        {QStringLiteral("a\r\nb"), bytes({0x61, 0xA0, 0x2D, 0xA0, 0x2A, 0x62})},
        {QString(QChar(0x80)), bytes({0xA0, 0xA0})},
        {QString(QChar(0xA0)), bytes({0xA0, 0xC0})},
        {QStringLiteral("ж"), bytes({0x80, 0x80, 0x36, 0xA0, 0x24})},
        {QStringLiteral("€"), bytes({0x80, 0x80, 0xAC, 0x20})},
        {QStringLiteral("aж"), bytes({0x80, 0x80, 0x61, 0x80, 0x36, 0xA0, 0x24})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeForStorage(c.text), c.stored) << c.text.toStdString();
        EXPECT_EQ(DecodeFromStorage(c.stored), c.text) << c.text.toStdString();
    }
}

TEST(Storage, UnescapeEdgeCases) {
    // An escape with nothing after it is dropped, and the text before it is kept.
    EXPECT_EQ(UnescapeFromStorage(bytes({0x61, 0x62, 0xA0})), QByteArray("ab"));
    EXPECT_EQ(DecodeFromStorage(bytes({0x61, 0x62, 0xA0})), QStringLiteral("ab"));
    EXPECT_EQ(UnescapeFromStorage(bytes({0xA0, 0x21})), bytes({0x01}));
    // The byte after an escape is taken as it is, even when it is an escape code.
    EXPECT_EQ(UnescapeFromStorage(bytes({0xA0, 0x80, 0x80})), bytes({0x60, 0x00}));
    EXPECT_EQ(UnescapeFromStorage(bytes({0xA0})), QByteArray());
}

TEST(Storage, StoredFormHasNoControlBytes) {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QByteArray stored = EscapeForStorage(all);
    // The cast matters where char is signed: stored bytes from 0x80 up would be negative and fail
    // the comparison.
    for (const char c : stored)
        EXPECT_GE(static_cast<unsigned char>(c), 0x20);
    EXPECT_EQ(UnescapeFromStorage(stored), all);
}

TEST(Storage, RoundTripOfRandomTexts) {
    std::mt19937 rng(1234);
    for (int n = 0; n < 100000; ++n) {
        const int len = int(rng() % 12);
        QString s;
        for (int i = 0; i < len; ++i) {
            const unsigned r = rng() % 6;
            char16_t c;
            if (r == 0)
                c = char16_t(rng() % 0x20); // control characters
            else if (r == 1)
                c = char16_t(0x80 + rng() % 0x80);
            else if (r == 2)
                c = char16_t(rng() % 0x10000);
            else if (r == 3 && i + 1 < len) {
                // The range ends at 0x10FFFF, the last code point. A pair fills two units, hence
                // the test for room above and the extra step of i below.
                const char32_t cp = 0x10000 + rng() % 0x100000;
                s.append(QChar::highSurrogate(cp));
                c = QChar::lowSurrogate(cp);
                ++i;
            } else
                c = char16_t(0x20 + rng() % 0x60);
            s.append(QChar(c));
        }
        // Two zero bytes at the front mark the wide form, so text that begins with NUL characters
        // could be mistaken for it; such a start is replaced.
        if (!s.isEmpty() && s.at(0).unicode() == 0) s[0] = QChar(u'x');
        ASSERT_EQ(DecodeFromStorage(EncodeForStorage(s)), s) << n;
    }
}

TEST(Storage, MangleLongNameLeavesTheName) {
    QString name = QStringLiteral("Bericht ä.txt");
    MangleLongName(name);
    EXPECT_EQ(name, QStringLiteral("Bericht ä.txt"));
}
