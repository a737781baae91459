/*
 * Checks the text forms in which folder selections are kept, from a single name up to a whole
 * base-folder text. A path goes through PathToLineForm, BuildLine adds the marks, and
 * JoinSelectionText puts the lines of both sides into comma text with a '/' between the halves.
 * SplitSelectionText, ReadCommaText, ParseLine and LineFormToPath undo these steps in reverse
 * order. The tests also cover moving lines to another volume, the sorted list and the legacy text.
 */
#include "kit/FolderSelection.h"

#include <gtest/gtest.h>

namespace {

using namespace FolderSelection;

// A line is the path, then '*' for all subfolders, '?' for obsolete files and the file part in
// angle brackets, in that order. State 14 with two files gives "\Work\Media*<a.txt|b.txt>"; state
// 10 has "<|>" in place of the names.
TEST(FolderSelection, LinesByTreeStateRoundTrip) {
    const QString p = QStringLiteral("\\Work\\Media");
    const QString files = QStringLiteral("a.txt|b.txt");
    struct Case {
        int state;
        bool obsolete;
        const char* line; // nullptr: no line
    };
    const Case cases[] = {
        {5, false, "\\Work\\Media*"},
        {5, true, "\\Work\\Media*?"},
        {6, false, "\\Work\\Media"},
        {8, true, "\\Work\\Media?"},
        {10, false, "\\Work\\Media*<|>"},
        {10, true, "\\Work\\Media*?<|>"},
        {12, false, "\\Work\\Media<a.txt|b.txt>"},
        {13, true, "\\Work\\Media?<a.txt|b.txt>"},
        {14, false, "\\Work\\Media*<a.txt|b.txt>"},
        {1, false, nullptr},
        {9, false, nullptr},
    };
    for (const Case& c : cases) {
        QString line;
        const bool written = LineForState(c.state, p, c.obsolete, files, line);
        ASSERT_EQ(written, c.line != nullptr) << c.state;
        // States without a line end here, as there is nothing to parse back.
        if (!c.line) continue;
        EXPECT_EQ(line, QString::fromLatin1(c.line)) << c.state;
        TSelectionLine parsed;
        ASSERT_TRUE(ParseLine(line, parsed));
        EXPECT_EQ(parsed.Path, p);
        EXPECT_EQ(parsed.ObsoleteFiles, c.obsolete);
        EXPECT_EQ(parsed.AllSubfolders, c.state == 5 || c.state == 10 || c.state == 14);
        // Of the states that produce a line, those from 10 up have a file part.
        EXPECT_EQ(parsed.HasFilePart, c.state >= 10);
        EXPECT_EQ(BuildLine(parsed), line);
    }
}

TEST(FolderSelection, FilePartWithoutClosingBracketIsAnErrorAndLosesNothing) {
    TSelectionLine parsed;
    QString error;
    // Parsing fails, but the fields are filled with what was read, and the message quotes the
    // line.
    EXPECT_FALSE(ParseLine("\\A<x.txt", parsed, &error));
    EXPECT_EQ(parsed.Path, "\\A");
    EXPECT_EQ(parsed.FileSelection, "x.txt");
    EXPECT_TRUE(error.contains("\\A<x.txt"));
    EXPECT_TRUE(ParseLine("\\A<>", parsed));
    // Empty brackets are still a file part; the flag tells them from a line without brackets.
    EXPECT_TRUE(parsed.HasFilePart);
    EXPECT_EQ(parsed.FileSelection, "");
}

TEST(FolderSelection, PosixPathsSurviveTheLineForm) {
    struct Case {
        const char* path;
        const char* line;
    };
    // Characters with a meaning in the line form are written as '%' and two hex digits, so '*'
    // (0x2A) becomes %2A. '%' is coded too, otherwise decoding would be ambiguous. Slashes turn
    // into backslashes, so a real backslash in a name has to become %5C. Spaces stay.
    const Case cases[] = {
        {"/srv/a*b:c|d", "\\srv\\a%2Ab%3Ac%7Cd"},
        {"/srv/100%", "\\srv\\100%25"},
        {"/srv/my docs/x?y<z>", "\\srv\\my docs\\x%3Fy%3Cz%3E"},
        {"/a\\b/q\"u,o", "\\a%5Cb\\q%22u%2Co"},
        {"/", "\\"},
        {"/-", "\\%2D"},
        {"/*", "\\%2A"},
        {"/line\nbreak", "\\line%0Abreak"},
    };
    for (const Case& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        const QString line = PathToLineForm(path);
        EXPECT_EQ(line, QString::fromUtf8(c.line)) << c.path;
        // A slash left in a line would be taken for the separator between the two halves.
        EXPECT_FALSE(line.contains('/'));
        bool ok = false;
        EXPECT_EQ(LineFormToPath(line, &ok), path);
        EXPECT_TRUE(ok);
    }
    // A byte that is not UTF-8 (kept as U+DCxx by the file-name mapping).
    const QString raw = QStringLiteral("/x") + QChar(char16_t(0xDCE4));
    // The low byte of U+DCE4 is the raw byte E4. On the way back E4 alone is not valid UTF-8, so
    // it returns as the same U+DCE4.
    EXPECT_EQ(PathToLineForm(raw), "\\x%E4");
    EXPECT_EQ(LineFormToPath("\\x%E4"), raw);

    // The codec and back through a whole base-folder text.
    TSelectionLine l;
    l.Path = PathToLineForm("/srv/a*b:c|d");
    l.AllSubfolders = true;
    l.HasFilePart = true;
    // '|' separates the names in a file part, so the one inside "a|b.txt" has to be coded to come
    // back as a single name.
    l.FileSelection = FileSelectionFromNames({"a|b.txt", "-", "plain.txt"});
    const QString text = JoinSelectionText({BuildLine(l)}, {PathToLineForm("/backup/x y")});
    const TSplitSelectionText split = SplitSelectionText(text);
    // Fatal checks, here and for the size below, because the following lines use the halves and
    // left[0].
    ASSERT_EQ(split.Kind, TSelectionTextKind::Halves);
    const QStringList left = ReadCommaText(split.Left);
    ASSERT_EQ(left.size(), 1);
    TSelectionLine back;
    ASSERT_TRUE(ParseLine(left[0], back));
    EXPECT_EQ(LineFormToPath(back.Path), "/srv/a*b:c|d");
    EXPECT_TRUE(back.AllSubfolders);
    EXPECT_EQ(NamesFromFileSelection(back.FileSelection), QStringList({"a|b.txt", "-", "plain.txt"}));
    EXPECT_EQ(ReadCommaText(split.Right), QStringList({"\\backup\\x y"}));
}

TEST(FolderSelection, PercentWithoutHexIsKeptAndReported) {
    bool ok = true;
    // "%zz" and "%4" lack two hex digits and stay as text, with ok turned to false. Lower-case
    // digits are accepted: %2a is '*'.
    EXPECT_EQ(DecodeName("50%zz%4", &ok), "50%zz%4");
    EXPECT_FALSE(ok);
    EXPECT_EQ(DecodeName("%41%2a", &ok), "A*");
    EXPECT_TRUE(ok);
}

TEST(FolderSelection, VolumeIndependentFormAndRebasing) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The drive or the server with its share is cut off and the rest of the line stays, marks
    // included. A bare share gives "\": its '*' goes, but its file part is kept. A line without a
    // volume is unchanged.
    const Case cases[] = {
        {"C:*", "\\*"},
        {"C:", ""},
        {"D:\\Work\\Docs*", "\\Work\\Docs*"},
        {"\\\\srv\\share\\A\\B*", "\\A\\B*"},
        {"\\\\srv\\share*", "\\"},
        {"\\\\srv\\share<a.txt>", "\\<a.txt>"},
        {"\\\\srv", "\\"},
        {"\\tmp\\fx\\A*", "\\tmp\\fx\\A*"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VolumeIndependent(c.in), QString::fromLatin1(c.out)) << c.in;

    EXPECT_EQ(RebaseLine("\\Work\\Docs*", "E:\\"), "E:\\Work\\Docs*");
    EXPECT_EQ(RebaseLine("\\*", "E:\\"), "E:\\*");
    // Only the volume of the base is used: "D:\Work" supplies "D:", so Work is not doubled, and
    // the "x" of the share path below is dropped. "/tmp/fx" has no volume and changes nothing.
    EXPECT_EQ(RebaseLine("\\Work\\Docs*", "D:\\Work"), "D:\\Work\\Docs*");
    EXPECT_EQ(RebaseLine("\\A\\B*", "\\\\nas\\data\\x"), "\\\\nas\\data\\A\\B*");
    EXPECT_EQ(RebaseLine("\\tmp\\fx\\A*", "/tmp/fx"), "\\tmp\\fx\\A*");
    // Runs of colons and of backslashes shrink to one.
    EXPECT_EQ(NormalizeLine("C:::\\\\\\x"), "C:\\x");
}

TEST(FolderSelection, SortedListKeepsCaseVariantsAndDropsExactDuplicates) {
    TFolderSelectionList list;
    EXPECT_TRUE(list.Add("\\Work\\docs"));
    EXPECT_TRUE(list.Add("\\Work\\Docs"));
    EXPECT_FALSE(list.Add("\\Work\\Docs"));
    EXPECT_TRUE(list.Add("\\work\\Archiv"));
    EXPECT_TRUE(list.Add("\\B"));
    // Sorted without regard to case first; lines that differ only in case follow with the capital
    // in front.
    EXPECT_EQ(list.Lines(), QStringList({"\\B", "\\work\\Archiv", "\\Work\\Docs", "\\Work\\docs"}));
}

TEST(FolderSelection, CommaText) {
    EXPECT_EQ(WriteCommaText({"\\Work\\My Docs*", "\\Work\\Tools"}), "\"\\Work\\My Docs*\",\\Work\\Tools");
    EXPECT_EQ(WriteCommaText({"a\"b"}), "\"a\"\"b\"");
    // A single empty entry needs the quotes, or it would look like an empty list. Beside another
    // entry the comma is enough.
    EXPECT_EQ(WriteCommaText({""}), "\"\"");
    EXPECT_EQ(WriteCommaText({"a", ""}), "a,");
    EXPECT_EQ(WriteCommaText({}), "");

    struct Case {
        const char* text;
        QStringList lines;
    };
    // A space outside quotes separates entries just as a comma does, so "x y,z" gives three. A
    // comma at the end adds an empty entry.
    const Case cases[] = {
        {"a, \"b c\",", {"a", "b c", ""}},
        {"x y,z", {"x", "y", "z"}},
        {"\"\"", {""}},
        {"  \"a\"\"b\" , c ", {"a\"b", "c"}},
        {"", {}},
        {"a,,b", {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(ReadCommaText(c.text, &ok), c.lines) << c.text;
        EXPECT_TRUE(ok);
    }
    bool ok = true;
    QString error;
    // The unclosed entry runs to the end of the text and is kept, but ok reports the error.
    EXPECT_EQ(ReadCommaText("a,\"b c", &ok, &error), QStringList({"a", "b c"}));
    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.isEmpty());

    TFolderSelectionList list;
    EXPECT_TRUE(list.SetCommaText("\\Z,\"\\A b*\",\\z"));
    EXPECT_EQ(list.CommaText(), "\"\\A b*\",\\Z,\\z");
}

TEST(FolderSelection, SplittingBaseFolderTexts) {
    struct Case {
        const char* text;
        TSelectionTextKind kind;
        const char* left;
        const char* right;
    };
    // A text without '/' lands whole in Left. "*" and the legacy form, which starts with a colon,
    // leave both halves empty, so Kind has to be checked first.
    const Case cases[] = {
        {"\\A*,\\B/\\C", TSelectionTextKind::Halves, "\\A*,\\B", "\\C"},
        {"/\\C", TSelectionTextKind::Halves, "", "\\C"},
        {"\\A*/", TSelectionTextKind::Halves, "\\A*", ""},
        {"*", TSelectionTextKind::Everything, "", ""},
        {"\\A", TSelectionTextKind::NoHalves, "\\A", ""},
        {":x:A:", TSelectionTextKind::Legacy, "", ""},
    };
    for (const Case& c : cases) {
        const TSplitSelectionText s = SplitSelectionText(c.text);
        EXPECT_EQ(s.Kind, c.kind) << c.text;
        EXPECT_EQ(s.Left, QString::fromLatin1(c.left)) << c.text;
        EXPECT_EQ(s.Right, QString::fromLatin1(c.right)) << c.text;
    }
    // The slash is written even when the right side is empty; without it the text would read back
    // as NoHalves.
    EXPECT_EQ(JoinSelectionText({"\\A*", "\\B"}, {}), "\\A*,\\B/");
}

TEST(FolderSelection, LegacyText) {
    const QString text = QStringLiteral(":x:Docs:") + QChar(2) + QStringLiteral(":Old:y:Tail");
    const QList<TLegacyEntry> e = ReadLegacySelectionText(text);
    // Character 2 stands between the two entries. Only Docs and Old become entries, and only Old
    // is marked obsolete.
    ASSERT_EQ(e.size(), 2);
    EXPECT_EQ(e[0].Path, "Docs");
    EXPECT_FALSE(e[0].ObsoleteFiles);
    EXPECT_EQ(e[1].Path, "Old");
    EXPECT_TRUE(e[1].ObsoleteFiles);
    EXPECT_TRUE(ReadLegacySelectionText(":x").isEmpty());
}

} // namespace
