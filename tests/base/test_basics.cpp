/*
 * Checks the string, number and hex helpers, and what the share functions answer when the share
 * tool cannot be found. Search positions count from 1, with 0 for not found, and are also left in
 * LastPos. The share test changes a setting that outlasts its calls, so it sets it again at its
 * end.
 */
#include "base/Basics.h"
#include "base/Hex.h"
#include "base/LM.h"
#include "platform/Shares.h"

#include <gtest/gtest.h>

#include <thread>

TEST(Basics, SearchesLeaveLastPosition) {
    EXPECT_EQ(Basics::PosA("", "abc"), 1);
    EXPECT_EQ(Basics::LastPos, 1);
    EXPECT_EQ(Basics::PosA("x", "abc"), 0);
    EXPECT_EQ(Basics::LastPos, 0);
    EXPECT_EQ(Basics::PosW(u"ü"_qs, u"Zürich"_qs), 2);
    EXPECT_EQ(Basics::PosCh('c', "abc"), 3);
    EXPECT_EQ(Basics::LastPos, 3);
    // "ab" stands at 1 and 4, and the search from the right gives 4. An empty pattern still gives
    // 1, not the end.
    EXPECT_EQ(Basics::RPosW(u"ab"_qs, u"abcab"_qs), 4);
    EXPECT_EQ(Basics::RPosW(u"ab"_qs, u"a"_qs), 0);
    EXPECT_EQ(Basics::RPosW(QString(), u"abc"_qs), 1);
}

TEST(Basics, LastPositionIsPerThread) {
    Basics::PosA("c", "abc");
    // The failed search sets LastPos to 0 in its own thread only. A shared variable would read 0
    // below instead of 3.
    std::thread([] { Basics::PosA("z", "abc"); }).join();
    EXPECT_EQ(Basics::LastPos, 3);
}

TEST(Basics, TrimKeepsTrailingControlCharacters) {
    // The length is given because the text holds a NUL. In front, blanks and control characters
    // all go; at the end the tab stays and keeps the blank before it.
    EXPECT_EQ(Basics::TrimA(QByteArray("\t \r\n\0ab \t", 9)), QByteArray("ab \t"));
    EXPECT_EQ(Basics::TrimA(QByteArray("ab  \0 ", 6)), QByteArray("ab"));
    EXPECT_EQ(Basics::TrimW(u"\tab\t"_qs), u"ab\t"_qs);
    EXPECT_EQ(Basics::TrimA(" \t "), QByteArray());
}

TEST(Basics, NumbersAndCompares) {
    EXPECT_EQ(Basics::CompareInt(1, 2), -1);
    EXPECT_EQ(Basics::CompareInt64(5, 5), 0);
    // The difference of these two does not fit in 64 bits, so the sign of a subtraction would be
    // wrong here.
    EXPECT_EQ(Basics::CompareInt64(INT64_MAX, INT64_MIN), 1);
    EXPECT_EQ(Basics::IntToShortStr(-42, 6), QByteArray("   -42"));
    // A width too small never cuts digits, and a width of 25 is held to 20 characters.
    EXPECT_EQ(Basics::IntToShortStr(123456, 3), QByteArray("123456"));
    EXPECT_EQ(Basics::WordToShortStr(65535, 25).size(), 20);
    EXPECT_EQ(Basics::IIFWide(false, u"a"_qs, u"b"_qs), u"b"_qs);
    EXPECT_STREQ(Basics::BoolText[true], "TRUE");
}

TEST(Hex, Parsing) {
    struct Case {
        const char* text;
        std::uint32_t value;
    };
    for (const Case& c : {Case{"f", 15}, Case{" f", 15}, Case{"FF", 255}, Case{"1f", 31}, Case{"G0", 0}}) {
        EXPECT_EQ(Hex::HexToByte(c.text), c.value) << c.text;
    }
    EXPECT_EQ(Hex::HexToWord("1234"), 0x1234);
    EXPECT_EQ(Hex::HexToWord("$1F"), 0x1F);
    EXPECT_EQ(Hex::HexToWord("ab"), 0xAB);
    // Short text fills the high word first: "1F" becomes 0x001F0000, which is 31 * 65536 =
    // 2031616.
    EXPECT_EQ(Hex::HexToLongword("1F"), 2031616u);
    EXPECT_EQ(Hex::HexToLongword("DEADBEEF"), 0xDEADBEEFu);
    EXPECT_EQ(Hex::HexToLongword(""), 0u);
}

TEST(Hex, Formatting) {
    EXPECT_EQ(Hex::ByteToHex(0xA), QByteArray("0A"));
    EXPECT_EQ(Hex::WordToHex(0xBEEF), QByteArray("BEEF"));
    EXPECT_EQ(Hex::LongintToHex(-1), QByteArray("FFFFFFFF"));
    EXPECT_EQ(Hex::PointerToHex(nullptr), QByteArray("00000000"));
    int local = 0;
    const QByteArray p = Hex::PointerToHex(&local);
    // Eight digits hold 32 bits, so only the low half of a 64-bit address is compared.
    EXPECT_EQ(Hex::HexToLongword(p.right(8)), std::uint32_t(reinterpret_cast<std::uintptr_t>(&local)));
}

TEST(LM, ShareFunctionsAreNotImplemented) {
    // A machine without Samba's tools.
    platform::setShareTool(u"tmx-no-such-share-tool"_qs);
    // Values that are not null or zero, so that the checks below show the failing call cleared
    // them.
    std::uint8_t* buf = reinterpret_cast<std::uint8_t*>(1);
    std::uint32_t read = 7, total = 7;
    EXPECT_EQ(LM::NetShareEnum(QString(), 2, &buf, 0xFFFFFFFF, &read, &total, nullptr), 120u);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(LM::NetShareAdd(QString(), 2, nullptr, nullptr), 120u);
    EXPECT_EQ(LM::NetShareDel(QString(), u"x"_qs, 0), 120u);
    platform::setShareTool(QString());
}
