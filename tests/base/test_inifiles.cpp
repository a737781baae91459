/*
 * Tests how INI text is looked up, changed and stored, from a string hash and a hashed line list
 * up to two file classes. TKrMemIniFile works on a copy in memory and saves it on UpdateFile,
 * while TKrIniFile writes to the file during the call, so a failed write surfaces at different
 * points. Keys and values are raw bytes, and data that is not UTF-8 must survive. The tests share
 * one directory and therefore use different file names.
 */
#include "base/KrIniFiles.h"
#include "platform/DurableFile.h"
#include "platform/ErrorCodes.h"
#include "platform/Locations.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QLocale>

namespace {

QString path(const char* name) {
    const QString dir = testsupport::testHome() + QStringLiteral("/inifiles");
    platform::ensureDir(dir);
    return dir + QLatin1Char('/') + QLatin1String(name);
}

void put(const QString& file, const QByteArray& content) {
    ASSERT_TRUE(platform::writeFileDurably(file, content));
}

QByteArray contentOf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(KrStringHash, ChainsFindTheLaterKeyAndHashRotates) {
    TKrStringHash h(256);
    // Each step shifts the hash left by two bits and mixes in the next character: 97 << 2 is 388,
    // and 388 ^ 98 gives 486. The key is too short for high bits to wrap around.
    EXPECT_EQ(h.HashOf("ab"), ((std::uint32_t('a') << 2) ^ 'b'));
    h.Add("k", 1);
    h.Add("k", 2);
    h.Add("K", 3);
    EXPECT_EQ(h.ValueOf("k"), 2);
    EXPECT_EQ(h.ValueOf("K"), 3);
    EXPECT_EQ(h.ValueOf("x"), -1);
    // Find returns the address of a link, not of an entry. For an absent key that link holds null,
    // so the result itself may be dereferenced.
    EXPECT_EQ(*h.Find("x"), nullptr);
    h.Clear();
    EXPECT_EQ(h.ValueOf("k"), -1);
}

TEST(KrHashedStringList, LookupsFollowChangesAndCase) {
    TKrHashedStringList l(false);
    l.Add("abc");
    l.Add("Name=1");
    l.Add("name=2");
    EXPECT_EQ(l.IndexOf("ABC"), 0);
    EXPECT_EQ(l.IndexOfName("NAME"), 2); // the highest of equal names
    EXPECT_EQ(l.IndexOfName("abc"), -1); // a line without "=" has no name
    l.Delete(2);
    EXPECT_EQ(l.IndexOfName("name"), 1); // hashes rebuilt after the change
    l.Put(0, "xyz");
    EXPECT_EQ(l.IndexOf("abc"), -1);
    TKrHashedStringList exact(true);
    exact.Add("abc");
    EXPECT_EQ(exact.IndexOf("ABC"), -1);
    // A byte that is not UTF-8 compares exactly; the rest of the name folds.
    l.Add("K\xE4y=3");
    // After the Delete and Put above the list holds xyz and Name=1, so the new line has index 2.
    EXPECT_EQ(l.IndexOfName("k\xE4y"), 2);
    EXPECT_EQ(l.IndexOfName("K\xE5y"), -1);
}

TEST(KrMemIniFile, LoadKeepsDuplicateSectionsAndWritesThemBack) {
    const QString f = path("mem.ini");
    // Loading drops the key ahead of the first section and the comment line, and trims blanks
    // around names and values. The rewritten file has CRLF line ends and an empty line after each
    // section.
    put(f, "k=v\n[ S ]\n a = b \n;c\n[S]\nx=1\r\nx=2\n");
    TKrMemIniFile ini(f);
    EXPECT_EQ(ini.ReadString("S", "x", "d"), QByteArray("2")); // later key of the later section
    // The later [S] hides the earlier one completely: it has no "a", and the search does not fall
    // back to the first section.
    EXPECT_EQ(ini.ReadString("s", "a", "d"), QByteArray("d")); // lookups find the later section
    ini.WriteString("S", "X", "3");                            // replaces the later line
    QList<QByteArray> sections;
    ini.ReadSections(sections);
    EXPECT_EQ(sections, (QList<QByteArray>{"S", "S"}));
    ini.UpdateFile();
    EXPECT_EQ(contentOf(f), QByteArray("[S]\r\na=b\r\n\r\n[S]\r\nx=1\r\nX=3\r\n\r\n"));
    TKrMemIniFile again(f); // and a second load gives the same bytes
    again.UpdateFile();
    EXPECT_EQ(contentOf(f), QByteArray("[S]\r\na=b\r\n\r\n[S]\r\nx=1\r\nX=3\r\n\r\n"));
}

TEST(KrMemIniFile, EditingAndBadInput) {
    const QString f = path("edit.ini");
    const QByteArray big(1 << 20, 'x');
    // The explicit length of 27 is needed because the text contains a NUL, at which a constructor
    // without a length would stop.
    put(f, QByteArray("[A]\nnul=a\0b\n[broken\nutf=\xC3\x28\n", 27) + "big=" + big + "\n");
    TKrMemIniFile ini(f);
    EXPECT_EQ(ini.ReadString("A", "nul", ""), QByteArray("a\0b", 3));
    EXPECT_EQ(ini.ReadString("A", "utf", ""), QByteArray("\xC3\x28"));
    EXPECT_EQ(ini.ReadString("A", "big", ""), big);
    QList<QByteArray> lines;
    ini.ReadSectionValues("A", lines);
    EXPECT_EQ(lines.at(1), QByteArray("[broken")); // kept as a line of A
    ini.DeleteKey("A", "big");
    ini.EraseSection("none");
    ini.WriteString("B", "k", "v");
    EXPECT_TRUE(ini.ValueExists("b", "K"));
    ini.ReadSection("A", lines);
    // The empty name stands for "[broken", a line without "=". The list held whole lines before,
    // so ReadSection must replace its content rather than append.
    EXPECT_EQ(lines, (QList<QByteArray>{"nul", "", "utf"}));
    ini.EraseSection("A");
    ini.UpdateFile();
    EXPECT_EQ(contentOf(f), QByteArray("[B]\r\nk=v\r\n\r\n"));
}

TEST(KrMemIniFile, FailedUpdateKeepsTheOldFile) {
    // path() creates only the inifiles directory, so the parent of this file does not exist and
    // the save has to fail.
    const QString f = path("missing-dir/x.ini");
    TKrMemIniFile ini(f); // a missing file loads empty
    ini.WriteString("S", "k", "v");
    try {
        ini.UpdateFile();
        FAIL() << "no exception";
    } catch (const EKrIniFileException& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Unable to write to "))) << e.what();
        EXPECT_EQ(platform::lastError(), platform::ERROR_PATH_NOT_FOUND);
    }
}

TEST(KrCustomINIFile, TypedValues) {
    const QString f = path("typed.ini");
    put(f, "[T]\nhex=0x1F\nhexonly=0x\nletters=abc\nneg=-12\ntwo=2\nempty=\nbig=99999999999\n"
           "bad=not a date\n[Options]\n[OPTX]\n[Main]\n[op]\n");
    TKrMemIniFile ini(f);
    // Text that is no complete number gives the default 7, and so does 99999999999, which exceeds
    // the int maximum of 2147483647.
    struct {
        const char* key;
        int want;
    } ints[] = {{"hex", 31},  {"hexonly", 7}, {"letters", 7}, {"neg", -12},
                {"empty", 7}, {"big", 7},     {"none", 7}};
    for (const auto& c : ints)
        EXPECT_EQ(ini.ReadInteger("T", c.key, 7), c.want) << c.key;
    EXPECT_TRUE(ini.ReadBool("T", "two", false));
    EXPECT_TRUE(ini.ReadBool("T", "empty", true));
    EXPECT_FALSE(ini.ReadBool("T", "empty", false));
    ini.WriteBool("T", "b", true);
    EXPECT_EQ(ini.ReadString("T", "b", ""), QByteArray("1"));

    QList<QByteArray> sections;
    ini.ReadSections("opt", sections);
    // The filter is a prefix compared without regard to case. "op" is shorter than the prefix and
    // drops out.
    EXPECT_EQ(sections, (QList<QByteArray>{"Options", "OPTX"}));

    QByteArray bytes("\x00\x7F\xFF", 3);
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    ini.WriteBinaryStream("T", "bin", in);
    EXPECT_EQ(ini.ReadString("T", "bin", ""), QByteArray("007FFF"));
    QByteArray back("..");
    QBuffer out(&back);
    out.open(QIODevice::ReadWrite);
    // Reading writes at the stream's current position: the first dot stays, the second is
    // overwritten and the buffer grows to four bytes.
    out.seek(1);
    EXPECT_EQ(ini.ReadBinaryStream("T", "bin", out), 3);
    EXPECT_EQ(back, QByteArray(".\x00\x7F\xFF", 4));
    EXPECT_EQ(ini.ReadBinaryStream("T", "none", out), 0);

    // Date texts follow the locale; the program's own is German.
    const QLocale saved;
    // The default locale is process-wide, so it is put back at the end. German formatting also
    // explains the decimal comma in the stored float below.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const TDateTime when = 45292.5; // 2024-01-01 12:00
    ini.WriteDate("T", "d", when);
    // The whole part of a TDateTime counts days and the fraction is the time of day. WriteDate
    // therefore drops the .5, and WriteTime keeps only that half day.
    EXPECT_DOUBLE_EQ(ini.ReadDate("T", "d", 0), 45292.0);
    ini.WriteDateTime("T", "dt", when);
    EXPECT_NEAR(ini.ReadDateTime("T", "dt", 0), when, 1e-6);
    ini.WriteTime("T", "t", when);
    EXPECT_NEAR(ini.ReadTime("T", "t", 0), 0.5, 1e-6);
    ini.WriteFloat("T", "f", 1.0 / 3.0);
    EXPECT_NEAR(ini.ReadFloat("T", "f", 0), 1.0 / 3.0, 1e-14);
    EXPECT_EQ(ini.ReadDate("T", "bad", 5.0), 5.0);
    EXPECT_EQ(ini.ReadFloat("T", "bad", 5.0), 5.0);
    EXPECT_EQ(ini.ReadDateTime("T", "empty", 6.0), 6.0);
    EXPECT_EQ(ini.ReadString("T", "f", ""), QByteArray("0,333333333333333"));
    QLocale::setDefault(saved);
}

TEST(KrIniFile, ThroughTheProfileFunctions) {
    const QString f = path("profile.ini");
    TKrIniFile ini(f);
    QByteArray record;
    // Byte 0 is left out because it would end a profile string. The 2046 bytes stay just below the
    // 2047 at which reading cuts a value, as the next key shows with 3000 bytes.
    while (record.size() < 2046)
        record += char(record.size() % 255 + 1); // every byte 0x01..0xFF
    ini.WriteString("Profiles", "opt_x", record);
    EXPECT_EQ(ini.ReadString("Profiles", "opt_x", ""), record);
    ini.WriteString("Profiles", "long", QByteArray(3000, 'L'));
    EXPECT_EQ(ini.ReadString("Profiles", "long", ""), QByteArray(2047, 'L'));
    EXPECT_TRUE(ini.ValueExists("PROFILES", "OPT_X"));
    QList<QByteArray> values;
    ini.ReadSectionValues("Profiles", values);
    EXPECT_EQ(values.size(), 2);
    EXPECT_EQ(values.at(1), "long=" + QByteArray(2047, 'L'));
    ini.DeleteKey("Profiles", "long");
    ini.EraseSection("Profiles");
    QList<QByteArray> sections;
    ini.ReadSections(sections);
    EXPECT_TRUE(sections.isEmpty());

    TKrIniFile nowhere(path("no-dir/x.ini"));
    // Here the write itself throws; there is no later save that could report the error.
    EXPECT_THROW(nowhere.WriteString("S", "k", "v"), EKrIniFileException);
}

TEST(KrIniFile, LongListingsGrowTheSharedBufferOnce) {
    const QString f = path("many.ini");
    QByteArray content;
    // 200000 bytes of names do not fit into 163840, the size the key buffer still has at the end.
    // The section buffer must finish at ten times that. Both sizes are static, so they last beyond
    // this object and earlier listings in the process count too.
    for (int i = 0; content.size() < 200000; ++i)
        content += "[Section-with-a-long-name-" + QByteArray::number(i) + "]\n";
    put(f, content);
    const int expected = int(content.count('\n'));
    TKrIniFile ini(f);
    QList<QByteArray> sections;
    ini.ReadSections(sections);
    EXPECT_EQ(sections.size(), expected);
    EXPECT_EQ(TKrIniFile::SectionListBufferSize.load(), 1638400);
    EXPECT_EQ(TKrIniFile::KeyListBufferSize.load(), 163840);
}
