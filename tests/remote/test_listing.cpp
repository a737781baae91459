// Parsing FTP directory replies into the common listing collection.
#include "profile/SyncProfileBaseClass.h"
#include "remote/RemoteListing.h"
#include "tests/support/ScriptedBackEnd.h"

#include <gtest/gtest.h>

using testsupport::TScriptedBackEnd;

namespace {

// Unix listings leave out the year of recent files, and the parser fills it in from the current
// date. The fixture holds the clock still so that the expected years do not depend on the day the
// tests run.
class Listing : public ::testing::Test {
protected:
    // 2024-06-15 12:00 local
    void SetUp() override {
        SyncProfileBaseClass::SetClock([] { return RemoteListing::MakeDateTime(2024, 6, 15, 12, 0, 0); });
    }
    // The clock is shared by the whole program, so the fixed time must not stay behind for other
    // tests.
    void TearDown() override { SyncProfileBaseClass::SetClock({}); }

    // The result refers to the listing inside the back-end, so read it before parsing again.
    // Machine tells the parser that the reply is in machine format; without it the format has to
    // be found from the lines.
    const TRemoteListing& parse(const QByteArray& Reply, bool Machine = false) {
        b.ParseListing(Reply, b.Listing, Machine);
        return *b.Listing;
    }
    QStringList names(const QByteArray& Reply, bool Machine = false) {
        QStringList r;
        for (const TRemoteListItem& i : parse(Reply, Machine).Items)
            r << i.FileName;
        return r;
    }
    // Keeps what the last reply left behind, such as the parser class and whether names contain
    // paths, so those checks belong right after the parse they are about.
    TScriptedBackEnd b;
};

TEST_F(Listing, ShortLeadingLinesAreDropped) {
    const auto& l = parse("\r\nab\r\n-rw-r--r--   1 ftp ftp  1234 Mar 12 10:15 a.txt\r\n");
    ASSERT_EQ(l.Count(), 1);
    EXPECT_EQ(l[0].FileName, QStringLiteral("a.txt"));
    EXPECT_EQ(l[0].Size, 1234);
    EXPECT_EQ(l[0].ItemType, ItemFile);
    EXPECT_DOUBLE_EQ(l[0].ModifiedDate, RemoteListing::MakeDateTime(2024, 3, 12, 10, 15, 0));
    // Only such lines: an empty listing, no error.
    EXPECT_EQ(parse("\r\n  \r\nx\r\n").Count(), 0);
    EXPECT_EQ(parse("total 0\r\n").Count(), 0);
}

TEST_F(Listing, UnixColumnsTypesAndYears) {
    // The lines vary on purpose: a blank in a name, a link with its target, a line without a group
    // and with "+" after the rights, an ISO date, and a device with "4, 0" where the size would
    // be. The "total" line gives no entry.
    const auto& l = parse("total 12\n"
                          "drwxr-xr-x  2 1000 1000  4096 Dec 24 23:59 sub dir\n"
                          "lrwxrwxrwx  1 u g   7 Jan  2  2019 link -> target\n"
                          "-rw-r--r--+ 1 u     42 Jun 16 08:00 tomorrow.txt\n"
                          "-rw-r--r--  1 u g   5 2023-07-01 09:30 iso.txt\n"
                          "crw-rw----  1 root tty 4, 0 Jan  1 00:00 tty0\n");
    ASSERT_EQ(l.Count(), 5);
    EXPECT_EQ(l[0].FileName, QStringLiteral("sub dir"));
    EXPECT_EQ(l[0].ItemType, ItemFolder);
    // December lies in the future on 15 June: last year's.
    EXPECT_DOUBLE_EQ(l[0].ModifiedDate, RemoteListing::MakeDateTime(2023, 12, 24, 23, 59, 0));
    // The arrow and the target are cut off; only the name of the link itself is kept.
    EXPECT_EQ(l[1].FileName, QStringLiteral("link"));
    EXPECT_EQ(l[1].ItemType, ItemSymLink);
    // Older entries show the year in place of the time, so the time becomes midnight.
    EXPECT_DOUBLE_EQ(l[1].ModifiedDate, RemoteListing::MakeDateTime(2019, 1, 2, 0, 0, 0));
    // One day ahead still counts as this year (server clocks differ).
    EXPECT_DOUBLE_EQ(l[2].ModifiedDate, RemoteListing::MakeDateTime(2024, 6, 16, 8, 0, 0));
    EXPECT_EQ(l[2].Size, 42);
    EXPECT_DOUBLE_EQ(l[3].ModifiedDate, RemoteListing::MakeDateTime(2023, 7, 1, 9, 30, 0));
    EXPECT_EQ(l[4].ItemType, ItemSpecial);
    EXPECT_EQ(b.ListParserClass, TListFormat::Unix);
}

TEST_F(Listing, PathsAndDoubledSeparators) {
    // Asked before anything was parsed, then again after a reply with "d/x", so the change can
    // only come from that reply.
    EXPECT_FALSE(b.NamesContainPaths());
    EXPECT_EQ(names("-rw-r--r-- 1 u g 1 Mar 12 10:15 plain\n-rw-r--r-- 1 u g 1 Mar 12 10:15 d/x\n"),
              (QStringList{"plain", "d/x"}));
    EXPECT_TRUE(b.NamesContainPaths());
    // Two slashes are one separator. Two backslashes never become one: that
    // would be another file's name, so this one is left out.
    EXPECT_EQ(names("-rw-r--r-- 1 u g 1 Mar 12 10:15 a//b\n-rw-r--r-- 1 u g 1 Mar 12 10:15 c\\\\d\n"),
              (QStringList{"a/b"}));
    // A recursive listing: entries of the folder headers carry the folder.
    b.ListedRoot = QStringLiteral("/home/u");
    EXPECT_EQ(
        names(".:\n-rw-r--r-- 1 u g 1 Mar 12 10:15 top\n\n./sub:\n-rw-r--r-- 1 u g 1 Mar 12 10:15 in\n\n"
              "/home/u/sub/deep:\n-rw-r--r-- 1 u g 1 Mar 12 10:15 x\n"),
        (QStringList{"top", "sub/in", "sub/deep/x"}));
    EXPECT_TRUE(b.NamesContainPaths());
}

// On a Unix-style server a backslash and blanks at either end belong to the
// name: every name comes out as it was listed, and a backslash makes no path.
TEST_F(Listing, BackslashesAndBlanksBelongToTheName) {
    // "slash.txt" is listed next to "back\slash.txt" because cutting at the backslash would give
    // both files the same name.
    const QStringList expected{"back\\slash.txt", "slash.txt", " lead.txt", "trail.txt ", " dir "};
    // Exactly one blank after the time separates the name; a second one is its first character, as
    // in " lead.txt".
    EXPECT_EQ(names("-rw-r--r--  1 u g    9 Dec 15 07:04 back\\slash.txt\r\n"
                    "-rw-r--r--  1 u g    5 Dec 15 07:04 slash.txt\r\n"
                    "-rw-r--r--  1 u g   13 Dec 15 07:04  lead.txt\r\n"
                    "-rw-r--r--  1 u g    8 Dec 15 07:04 trail.txt \r\n"
                    "drwxr-xr-x  2 u g 4096 Dec 15 07:04  dir \r\n"),
              expected);
    EXPECT_FALSE(b.NamesContainPaths());
    // The same names in machine format, where the name starts after the semicolon and one blank,
    // so both parsers have to agree on the result.
    EXPECT_EQ(names("type=file;size=9; back\\slash.txt\r\n"
                    "type=file;size=5; slash.txt\r\n"
                    "type=file;size=13;  lead.txt\r\n"
                    "type=file;size=8; trail.txt \r\n"
                    "type=dir;  dir \r\n",
                    true),
              expected);
    EXPECT_FALSE(b.NamesContainPaths());
    // A DOS listing pads its lines; a name there never ends in a blank.
    EXPECT_EQ(names("01-31-24  09:05AM                 1234 a b.txt   \r\n"), QStringList{"a b.txt"});
}

TEST_F(Listing, VmsNames) {
    // Six kinds of line in one reply: a header and a total that are no entries, an escaped dot, a
    // folder, a file without version, and a long name whose other columns follow on the next line.
    const auto& l =
        parse("Directory DISK$USER:[ME]\r\n\r\n"
              "A^.B.TXT;3          5/9       12-MAR-2008 10:15:00  [GROUP,OWNER]  (RWED,RWED,RE,)\r\n"
              "SUB.DIR;1           1/3       01-JAN-2020 00:00:00.12  [GROUP,OWNER]  (RWE,RWE,RE,E)\r\n"
              "ODD;                2/3       01-JAN-2020 00:00  [GROUP,OWNER]  (RWE,RWE,RE,E)\r\n"
              "A_VERY_LONG_NAME_THAT_WRAPS.TXT;12\r\n"
              "                    7/9       02-FEB-2021 11:12:13  [GROUP,OWNER]  (RWED,RWED,RE,)\r\n"
              "\r\nTotal of 4 files, 15/24 blocks.\r\n");
    ASSERT_EQ(l.Count(), 4);
    EXPECT_EQ(b.ListParserClass, TListFormat::Vms);
    // The caret only marks the dot after it as part of the name, so it is dropped; the version
    // ";3" stays.
    EXPECT_EQ(l[0].FileName, QStringLiteral("A.B.TXT;3"));
    EXPECT_EQ(l[0].Size, 5); // blocks of 512 bytes
    EXPECT_DOUBLE_EQ(l[0].ModifiedDate, RemoteListing::MakeDateTime(2008, 3, 12, 10, 15, 0));
    // A folder loses both ".DIR" and its version, unlike a file.
    EXPECT_EQ(l[1].FileName, QStringLiteral("SUB"));
    EXPECT_EQ(l[1].ItemType, ItemFolder);
    EXPECT_EQ(l[2].FileName, QStringLiteral(".")); // a name ending in ";"
    EXPECT_EQ(l[3].FileName, QStringLiteral("A_VERY_LONG_NAME_THAT_WRAPS.TXT;12"));
    // "7/9" gives 7, the first number, and it comes from the second line of the wrapped entry.
    EXPECT_EQ(l[3].Size, 7);
}

TEST_F(Listing, DosLines) {
    // The last line has a year of four digits and a blank before AM; both forms have to be read
    // like the shorter ones above.
    const auto& l = parse("03-12-08  10:15PM       <DIR>          sub dir\r\n"
                          "01-31-24  09:05AM                 1234 a b.txt\r\n"
                          "12-01-1999  12:30 AM  77 old.txt\r\n");
    ASSERT_EQ(l.Count(), 3);
    EXPECT_EQ(b.ListParserClass, TListFormat::Dos);
    EXPECT_EQ(l[0].FileName, QStringLiteral("sub dir"));
    EXPECT_EQ(l[0].ItemType, ItemFolder);
    // The two-digit year 08 becomes 2008, and 10:15PM becomes 22:15.
    EXPECT_DOUBLE_EQ(l[0].ModifiedDate, RemoteListing::MakeDateTime(2008, 3, 12, 22, 15, 0));
    EXPECT_EQ(l[1].FileName, QStringLiteral("a b.txt"));
    EXPECT_EQ(l[1].Size, 1234);
    // 12:30 AM is half past midnight, so the hour becomes 0 and not 12.
    EXPECT_DOUBLE_EQ(l[2].ModifiedDate, RemoteListing::MakeDateTime(1999, 12, 1, 0, 30, 0));
}

TEST_F(Listing, MachineFormat) {
    const auto& l = parse("type=cdir;modify=20240101120000; .\r\n"
                          "type=pdir;modify=20240101120000; ..\r\n"
                          "type=file;size=5;modify=20240101120000; f\r\n"
                          "Type=dir;Modify=20240701063000.250;UNIX.mode=0755; my folder\r\n"
                          "type=OS.unix=slink:/x;size=1;modify=20240101120000; l\r\n",
                          true);
    // Five lines give three entries: the folder itself and its parent, "cdir" and "pdir", are left
    // out.
    ASSERT_EQ(l.Count(), 3);
    EXPECT_EQ(l[0].FileName, QStringLiteral("f"));
    EXPECT_EQ(l[0].ItemType, ItemFile);
    EXPECT_EQ(l[0].Size, 5);
    // UTC in the reply, the server's local time in the collection (Berlin).
    EXPECT_NEAR(l[0].ModifiedDate, RemoteListing::MakeDateTime(2024, 1, 1, 13, 0, 0), 1e-8);
    EXPECT_EQ(l[1].FileName, QStringLiteral("my folder"));
    EXPECT_EQ(l[1].ItemType, ItemFolder);
    // In July the difference is two hours: 06:30 becomes 08:30, so the offset has to come from the
    // date of the entry. The ".250" is kept as milliseconds. This line also writes its keys with
    // capitals.
    EXPECT_NEAR(l[1].ModifiedDate, RemoteListing::MakeDateTime(2024, 7, 1, 8, 30, 0, 250), 1e-8);
    EXPECT_EQ(l[2].ItemType, ItemSymLink);
    // Detected without being told, too.
    EXPECT_EQ(names("type=file;size=5;modify=20240101120000; f\r\n"), QStringList{"f"});
    EXPECT_EQ(b.ListParserClass, TListFormat::Mlsd);
}

TEST_F(Listing, HostileLinesNeverGiveUnsafeNames) {
    // One megabyte of mixed bytes. 131 is odd, so each run of 256 bytes holds every value once,
    // zero and line breaks included, and the block falls apart into many broken lines.
    QByteArray binary(1 << 20, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 131 + 7) & 0xFF);
    QByteArray reply = "-rw-r--r-- 1 u g 1 Mar 12 10:15 good\n";
    reply += binary + "\n";
    reply += "-rw-r--r-- 1 u g 1 Mar 12 10:15 " + QByteArray(1 << 20, 'x') + "\n";
    // The zero byte is added as a single character because a string literal would end there when
    // converted.
    reply += QByteArray("-rw-r--r-- 1 u g 1 Mar 12 10:15 nul") + '\0' + QByteArray("name\n");
    // Each of these could lead out of the folder or name another entry than the one listed. They
    // come as well-formed lines, so only the check of the name can drop them.
    for (const char* bad : {".", "..", "a/../b", "../up", "x/./y", "trail/", "\\..\\evil"})
        reply += QByteArray("drwxr-xr-x 1 u g 1 Mar 12 10:15 ") + bad + "\n";
    reply += "-rw-r--r-- 1 u g 1 Mar 12 10:15 ok/fine\n";
    const auto& l = parse(reply);
    QStringList got;
    for (const TRemoteListItem& i : l.Items) {
        // The name of a million characters is kept, since length alone is no reason to drop an
        // entry; it is only shortened here for the comparison.
        got << (i.FileName.size() > 100 ? QStringLiteral("<long>") : i.FileName);
        // Holds for each name that got through, including any the binary block might produce.
        EXPECT_TRUE(RemoteListing::IsSafeListedName(i.FileName, true)) << i.FileName.toStdString();
    }
    EXPECT_EQ(got, (QStringList{"good", "<long>", "ok/fine"}));
}

TEST_F(Listing, UnreadableReplyIsAnErrorNotAnEmptyFolder) {
    // An empty result would look just like a folder without files, so a reply with no readable
    // line has to throw.
    EXPECT_THROW(parse("550 Permission denied\r\nsomething else entirely\r\n"), EKrFTPError);
    EXPECT_THROW(parse(QByteArray(4096, '\x01')), EKrFTPError);
}

// The middle value says whether slashes are allowed. With it "a/b" and even "/a/b" pass, but an
// empty part, as in "a//b" or "a/", does not. "a\b" is a plain name, while "a\.." is refused
// because of its last part. Three dots are an ordinary name.
TEST(ListedNames, SafetyRules) {
    struct Case {
        const char* name;
        bool paths, safe;
    } cases[] = {{"a", false, true},  {"a/b", false, false},  {"a/b", true, true},   {"/a/b", true, true},
                 {"", true, false},   {".", false, false},    {"..", true, false},   {"a//b", true, false},
                 {"a/", true, false}, {"a\\..", true, false}, {"a\\b", false, true}, {"...", false, true}};
    for (const Case& c : cases)
        EXPECT_EQ(RemoteListing::IsSafeListedName(QString::fromUtf8(c.name), c.paths), c.safe)
            << c.name << " paths=" << c.paths;
    // Kept out of the table because its names are C strings, which end at the first zero
    // character.
    EXPECT_FALSE(
        RemoteListing::IsSafeListedName(QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false));
}

} // namespace
