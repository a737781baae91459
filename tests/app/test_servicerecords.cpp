// The records of the service channel, byte for byte.
#include "app/ServicePipeRecords.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace ServicePipeRecords;

namespace {

// Gives N bytes from At as upper-case pairs with blanks between them, the form of the expected
// strings. Past the end it gives fewer bytes, so a short record fails the comparison.
QByteArray hex(const QByteArray& B, int At, int N) {
    return B.mid(At, N).toHex(' ').toUpper();
}

TEST(ServiceRecords, CommunicationRecordFieldsSitAtTheirOffsets) {
    TSyncCommunicationRecord r;
    r.MsgType = 0x11;
    r.SchedulerOn = 1;
    r.Busy = 1;
    // As a little-endian double 500000.0 is 00 00 00 00 80 84 1E 41, so its four non-zero bytes
    // show both offset and byte order.
    r.TimeStamp = 500000.0;
    r.NextStart = 500000.0;
    r.LoadedProfile = "L";
    r.NextProfile = "N";
    r.RunLogFile = "R";
    r.StateCode = 7;
    r.Text1 = "1";
    r.Text2 = "2";
    // The five counters get different values, so two fields that changed places would be noticed.
    r.CurrentRow = 3;
    r.Count = 4;
    r.Total = 5;
    r.Step = 6;
    r.StepCount = 8;
    r.RequestedProfile = "Q";
    r.StopProfileName = "S";
    const QByteArray b = r.Encode();
    ASSERT_EQ(b.size(), 2932);
    struct {
        int at;
        const char* bytes;
    } const table[] = {
        {0, "11"},
        {4, "01"},
        {5, "01"},
        {10, "00 00 00 00 80 84 1E 41"},
        {18, "00 00 00 00 80 84 1E 41"},
        {26, "01 4C"},
        {282, "01 4E"},
        {794, "01 52"},
        {1351, "07"},
        {1352, "01 31"},
        {1608, "01 32"},
        {1864, "03 00 00 00"},
        {1868, "04 00 00 00 00 00 00 00"},
        {1876, "05 00 00 00 00 00 00 00"},
        {1884, "06 00 00 00"},
        {1888, "08 00 00 00"},
        {2148, "01 51"},
        {2676, "01 53"},
    };
    int significant = 0;
    for (const auto& e : table) {
        const QByteArray want(e.bytes);
        // A text of n pairs has 3n - 1 characters, so (size + 1) / 3 is the number of bytes: "01
        // 4C" has 5 characters and stands for 2 bytes.
        EXPECT_EQ(hex(b, e.at, (want.size() + 1) / 3), want) << "offset " << e.at;
        significant += (want.size() + 1) / 3;
    }
    // Everything else, reserved bytes included, is zero.
    int nonZero = 0;
    for (char c : b)
        nonZero += c != 0;
    EXPECT_LE(nonZero, significant);
    TSyncCommunicationRecord back;
    ASSERT_TRUE(back.Decode(b));
    // Encoding the decoded record again compares all encoded fields at once.
    EXPECT_EQ(back.Encode(), b);
    EXPECT_FALSE(back.Decode(b.left(2931)));
}

TEST(ServiceRecords, StopCommandCarriesTheNameAt2676) {
    TSyncCommunicationRecord r;
    r.MsgType = CmdStopWorkerProfile;
    r.StopProfileName = "Docs";
    const QByteArray b = r.Encode();
    // The field starts with a length byte, 04, and the characters follow it directly.
    EXPECT_EQ(hex(b, 2676, 5), QByteArray("04 44 6F 63 73"));
    EXPECT_EQ(quint8(b.at(0)), 11);
}

TEST(ServiceRecords, TableRowsAre1049BytesEach) {
    TSchedProfileRecord r;
    r.NextRun = 500000.0;
    r.Name = "Docs";
    r.LeftPath = "/l";
    r.RightPath = "/r";
    r.LastStart = 1;
    r.StatusTime = 2;
    r.Status = "läuft";
    r.Running = true;
    const QByteArray b = r.Encode();
    ASSERT_EQ(b.size(), 1049);
    EXPECT_EQ(hex(b, 0, 8), QByteArray("00 00 00 00 80 84 1E 41"));
    EXPECT_EQ(hex(b, 8, 5), QByteArray("04 44 6F 63 73"));
    EXPECT_EQ(hex(b, 264, 3), QByteArray("02 2F 6C"));
    EXPECT_EQ(hex(b, 520, 3), QByteArray("02 2F 72"));
    // LastStart and StatusTime are stored as doubles too: 1 ends in F0 3F and 2 in 00 40.
    EXPECT_EQ(hex(b, 776, 8), QByteArray("00 00 00 00 00 00 F0 3F"));
    EXPECT_EQ(hex(b, 784, 8), QByteArray("00 00 00 00 00 00 00 40"));
    // The length byte counts bytes, not characters: the five characters take six bytes in UTF-8,
    // because the umlaut is C3 A4.
    EXPECT_EQ(b.mid(792, 7), QByteArray("\x06l\xC3\xA4uft"));
    EXPECT_EQ(quint8(b.at(1048)), 1);

    const QByteArray table = EncodeTable({r, r, r});
    // The rows follow each other without header or padding: 3 * 1049 = 3147.
    EXPECT_EQ(table.size(), 3147);
    tSchedProfilesArray rows;
    ASSERT_TRUE(DecodeTable(table, rows));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[2].Status, QByteArray("läuft"));
    EXPECT_TRUE(rows[2].Running);
    // One byte short of three rows is refused as a whole, and the rows decoded before stay as they
    // were.
    EXPECT_FALSE(DecodeTable(table.left(3146), rows));
    EXPECT_EQ(rows.size(), 3);
    // No bytes at all is a valid table of no rows, so here the array is emptied.
    ASSERT_TRUE(DecodeTable(QByteArray(), rows));
    EXPECT_TRUE(rows.isEmpty());
}

TEST(ServiceRecords, TextsAreCutAt255BytesOnACharacterBoundary) {
    EXPECT_EQ(CutShortString(QByteArray(300, 'a')).size(), 255);
    // 128 two-byte characters: the 128th would end at byte 256.
    const QByteArray umlauts = QString(128, QChar(0xE4)).toUtf8();
    // 127 characters make 254 bytes. Byte 255 would be the first half of the next umlaut, so it is
    // left out as well.
    EXPECT_EQ(CutShortString(umlauts).size(), 254);
    TSchedProfileRecord r;
    r.Name = umlauts;
    TSchedProfileRecord back;
    // r.Name still holds all 256 bytes; the cut shows once the record has gone through its encoded
    // form.
    back.Decode(r.Encode());
    EXPECT_EQ(back.Name, umlauts.left(254));
}

} // namespace
