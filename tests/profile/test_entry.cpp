// The file-list entry: packed names, the alias marker, completing a side
// after a copy, and the action names.
#include "profile/SyncFileStuffEntries.h"

#include <gtest/gtest.h>

using namespace SyncFileStuff;

TEST(Entry, LatinNamesArePackedAsBytesOthersAsRawUtf16) {
    TFileListEntry e;
    // The expected literal is split after \xDF because a hex escape takes in every hex digit that
    // follows, and the "e" of "e.txt" is one.
    SetEntryName(e, QStringLiteral("Größe.txt"));
    EXPECT_EQ(e.Name, QByteArray("Gr\xF6\xDF"
                                 "e.txt"));
    EXPECT_FALSE(EntryNameIsWide(e));
    EXPECT_EQ(GetEntryNameW(e, false), QStringLiteral("Größe.txt"));
    EXPECT_EQ(GetEntryNameA(e, false), QByteArray("Gr\xF6\xDF"
                                                  "e.txt"));

    const QString cyrillic = QStringLiteral("Отчёт.txt");
    SetEntryName(e, cyrillic);
    // Nine UTF-16 characters take 18 bytes, and the two leading zero bytes that mark the raw form
    // make 20.
    EXPECT_EQ(e.Name.size(), 20);
    // The length is given explicitly since a plain C string would end at its first zero byte.
    EXPECT_TRUE(e.Name.startsWith(QByteArray("\0\0", 2)));
    EXPECT_TRUE(EntryNameIsWide(e));
    EXPECT_EQ(GetEntryNameW(e, false), cyrillic);
    // Each of the five Cyrillic letters has no byte form and becomes one question mark; the ASCII
    // rest survives.
    EXPECT_EQ(GetEntryNameA(e, false), QByteArray("?????.txt"));

    SetEntryFolder(e, QStringLiteral("/Папка/sub"));
    EXPECT_TRUE(EntryFolderIsWide(e));
    EXPECT_EQ(GetEntryFolderW(e), QStringLiteral("/Папка/sub"));
}

TEST(Entry, AliasMarkerIsDroppedOnlyWhereItStands) {
    // Character 1 in front of the name is the marker. The flag alone drops nothing: the second
    // argument of the getters decides, false for without the marker and true for with it.
    const QString alias = QChar(1) + QStringLiteral("PROGRA~1");
    TFileListEntry e;
    e.Flags = EntryFlags::ShortNameAlias;
    SetEntryName(e, alias);
    EXPECT_EQ(GetEntryNameW(e, false), QStringLiteral("PROGRA~1"));
    EXPECT_EQ(GetEntryNameW(e, true), alias);
    EXPECT_EQ(GetEntryNameStored(e, false), QByteArray("PROGRA~1"));
    EXPECT_EQ(GetEntryNameA(e, true), QByteArray("\x01PROGRA~1"));

    // Raw form: the stored text stays raw and unpacks without the marker.
    SetEntryName(e, QChar(1) + QStringLiteral("ОТЧЁТ~1"));
    // Dropping the marker must not cost the two zero bytes in front, or the remaining text could
    // no longer be told from packed Latin bytes.
    const QByteArray stored = GetEntryNameStored(e, false);
    EXPECT_TRUE(SysUtilsW::IsRawPacked(stored));
    EXPECT_EQ(SysUtilsW::UnpackWide(stored), QStringLiteral("ОТЧЁТ~1"));

    // The same bit marks folders for late processing: their names stay whole.
    e.Flags = EntryFlags::LateProcessing;
    // This name has no character 1 in front, so nothing may be cut although the bit is set.
    // Dropping the first character on the flag alone would give "ocs".
    SetEntryName(e, QStringLiteral("docs"));
    EXPECT_EQ(GetEntryNameW(e, false), QStringLiteral("docs"));
    EXPECT_EQ(GetEntryNameStored(e, false), QByteArray("docs"));
}

TEST(Entry, NameFromFindDataEndsAtZero) {
    SysUtilsW::Win32FindDataW fd;
    // A QString can hold a zero in its middle, so this one has ten characters, of which the five
    // before the zero are the name.
    fd.cFileName = QStringLiteral("a.txt") + QChar(0) + QStringLiteral("junk");
    TFileListEntry e;
    SetEntryNameFromFindData(e, fd);
    EXPECT_EQ(GetEntryNameW(e, true), QStringLiteral("a.txt"));
}

TEST(Entry, CopySideDataOnlyWhenExactlyOneSideHasData) {
    struct Case {
        bool left, right;
        bool expectRight, expectLeft; // the other side completed
    };
    const Case cases[] = {{true, false, true, false},
                          {false, true, false, true},
                          {true, true, false, false},
                          {false, false, false, false}};
    for (const Case& c : cases) {
        TFileListEntry e;
        // Both flags of a side are set together, so each row describes a side that either has data
        // or has none.
        e.LeftPresent = e.Lexists = c.left;
        e.RightPresent = e.Rexists = c.right;
        // The four values differ from one another, so a copy in the wrong direction or into the
        // wrong field shows. In the first row 100 and 10 replace 200 and 20 on the right.
        e.TimeLeft = 100;
        e.SizeLeft = 10;
        e.TimeRight = 200;
        e.SizeRight = 20;
        CopyEntrySideData(e);
        EXPECT_EQ(e.TimeRight, c.expectRight ? 100 : 200);
        EXPECT_EQ(e.SizeRight, c.expectRight ? 10 : 20);
        EXPECT_EQ(e.TimeLeft, c.expectLeft ? 200 : 100);
        EXPECT_EQ(e.SizeLeft, c.expectLeft ? 20 : 10);
        // Completing a side also sets both of its flags; a side that had data keeps them.
        EXPECT_EQ(e.RightPresent && e.Rexists, c.right || c.expectRight);
        EXPECT_EQ(e.LeftPresent && e.Lexists, c.left || c.expectLeft);
    }
}

TEST(Entry, ActionNamesAndAltNames) {
    EXPECT_EQ(EntryActionCount, 22);
    EXPECT_STREQ(ActionNames[cmNot], "cmNot");
    EXPECT_STREQ(ActionNames[cmSkipped], "cmSkipped");
    EXPECT_STREQ(ActionNames[cmAttributes], "cmAttributes");
    // With 22 actions the valid indexes run from 0 to 21, so 22 is the first one past the end.
    // Outside the range the function returns an empty text and does not read the table.
    EXPECT_EQ(ActionName(22), QByteArray());
    EXPECT_EQ(ActionName(-1), QByteArray());

    TFileListEntry e;
    EXPECT_EQ(e.Action, cmNot);
    e.AltNames = std::make_unique<QStringList>(QStringList{QStringLiteral("a.txt;1")});
    FreeEntryAltNames(e);
    EXPECT_EQ(e.AltNames, nullptr);
}
