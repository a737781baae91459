// The check-box folder trees on real temporary folders: how a click, a key
// or a stored selection sets the marks of a folder, its ancestors and its
// descendants, and the lines the marks give back.
#include "../WindowsTestSupport.h"
#include "kit/CheckFolder.h"
#include "kit/FolderSelection.h"
#include "ui/widgets/JxCheckFolderW.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <ostream>

// Readable failures.
static void PrintTo(const QString& S, std::ostream* Os) {
    *Os << '"' << S.toStdString() << '"';
}

namespace {

// root/ a/{a1/a1x, a2}  b/b1 (one subfolder)  c  .hidden  deep/d1/d2/d3
// plus a file and a link to a folder, neither of which is listed.
class CheckFolderTest : public ::testing::Test {
protected:
    // The folders are made anew for every test, since the fixture object and its temporary folder
    // live for one test. A failed ASSERT here keeps the test body from running on half a tree.
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path();
        for (const char* d : {"a/a1/a1x", "a/a2", "b/b1", "c", ".hidden", "deep/d1/d2/d3"})
            ASSERT_TRUE(QDir(root).mkpath(QString::fromLatin1(d)));
        QFile f(root + "/file.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The link points to a real folder that is itself listed, so a tree that followed links
        // would show "a" twice under two names.
        ASSERT_TRUE(QFile::link(root + "/a", root + "/link"));
    }
    // Options go in before FillTree, which reads RootDir and builds the tree from it. Without the
    // second argument a click marks a folder's own files alone, so a test that wants whole
    // branches marked has to pass true. The window derived from this base is filled the same way.
    void Fill(TJxCheckFolderBase& t, bool includeSubfolders = false) {
        t.RootDir = root;
        t.StoreVolumeIndependent = true;
        t.IncludeSubfolders = includeSubfolders;
        t.FillTree();
        ASSERT_NE(t.Root(), nullptr);
    }
    // The true given to FindNode lists the folders on the way when they are not listed yet, so
    // N(t, "a/a1") works on a freshly filled tree. It therefore changes the tree: use FindNode
    // with false where a test must show that a folder was listed before.
    TjxcTreeNodeW* N(TJxCheckFolderBase& t, const QString& rel) {
        return t.FindNode(rel.isEmpty() ? root : root + "/" + rel, true);
    }
    // The line of a folder below the root.
    QString L(const QString& rel, const QString& marks = QString()) {
        // The marks are appended to the path form as they stand: "*", "<x.txt>", "*<|>" or "?". No
        // marks at all stands for the folder's own files.
        return FolderSelection::PathToLineForm(root + "/" + rel) + marks;
    }
    // Walks the nodes in tree order from the root. Folders not listed yet are missing from the
    // map, so a test expands what it wants to compare.
    std::map<QString, int> States(TJxCheckFolderBase& t) {
        std::map<QString, int> out;
        // The root gets the empty key. Below it the root's path and one slash are cut off: with
        // root "/t/x" (4 characters), "/t/x/a/a1" loses 5 and becomes "a/a1".
        for (TjxcTreeNodeW* n = t.Root(); n; n = TJxCheckFolderBase::NextNode(n))
            out[n == t.Root() ? QString() : n->Path().mid(root.size() + 1)] = n->State;
        return out;
    }
    QTemporaryDir tmp;
    QString root;
};

TEST_F(CheckFolderTest, ListsRealFoldersLazilyWithoutLinksOrFiles) {
    TJxCheckFolderBase t;
    Fill(t);
    QStringList names;
    for (int i = 0; i < t.Root()->ChildCount(); ++i)
        names << t.Root()->Child(i)->Text;
    // Hidden folders are listed and the names come sorted. The indexes used below, 1 for a and 3
    // for c, rest on this order.
    EXPECT_EQ(names, QStringList({".hidden", "a", "b", "c", "deep"}));
    TjxcTreeNodeW* a = t.Root()->Child(1);
    EXPECT_TRUE(a->HasExpandMark);
    EXPECT_EQ(a->ChildCount(), 0) << "children are listed only when needed";
    EXPECT_FALSE(t.Root()->Child(3)->HasExpandMark) << "c holds no folder";
    t.FillNode(a);
    EXPECT_EQ(a->ChildCount(), 2);
    EXPECT_EQ(a->Child(0)->Path(), root + "/a/a1");

    // A root that does not exist leaves no root node. The queries must still answer, and
    // AllChecked has to say false although there is no unmarked folder.
    TJxCheckFolderBase missing;
    missing.RootDir = root + "/nowhere";
    missing.FillTree();
    EXPECT_EQ(missing.Root(), nullptr);
    EXPECT_TRUE(missing.GetCheckedFolders().isEmpty());
    EXPECT_FALSE(missing.AllChecked());
}

// Two clicks on a folder's check box, with the marks each leaves on the
// folder, its listed descendants and its parent.
TEST_F(CheckFolderTest, ClicksOnTheCheckBox) {
    // The maps name just the folders worth checking; marks on other folders are not compared.
    struct Case {
        const char* name;
        bool include;
        // Folder and marks of the lines set before the clicks.
        std::vector<std::pair<QString, QString>> lines;
        QString folder;
        std::map<QString, int> first, second;
    };
    // As the tests here show, the states are: 1 unmarked, 5 own files and all subfolders, 6 own
    // files alone, 8 own files with some marks below, 9 no own files but marks below, 10 all
    // subfolders without own files, 12 a file selection alone, 13 a file selection with some marks
    // below, 14 a file selection with all subfolders. The root shows 9 as soon as one folder below
    // it is marked and falls back to 1 with the last mark.
    const std::vector<Case> cases = {
        {"with subfolders: everything below, then nothing",
         true,
         {},
         "a",
         {{"a", 5}, {"a/a1", 5}, {"a/a1/a1x", 5}, {"a/a2", 5}, {"", 9}},
         {{"a", 1}, {"a/a1", 1}, {"a/a1/a1x", 1}, {"a/a2", 1}, {"", 1}}},
        {"with subfolders: a file selection stays",
         true,
         {{"a", "<x.txt>"}, {"a/a1", ""}},
         "a",
         {{"a", 14}, {"a/a1", 5}, {"a/a1/a1x", 5}, {"a/a2", 5}},
         {{"a", 1}, {"a/a1", 1}, {"a/a2", 1}, {"", 1}}},
        {"own files only: unmarked gives 6, then 1",
         false,
         {},
         "c",
         {{"c", 6}, {"", 9}},
         {{"c", 1}, {"", 1}}},
        {"own files only: all gives all folders, then all",
         false,
         {{"a", "*"}},
         "a",
         {{"a", 10}, {"a/a1", 5}, {"a/a2", 5}, {"", 9}},
         {{"a", 5}, {"a/a1", 5}, {"a/a2", 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TJxCheckFolderBase t;
        Fill(t, c.include);
        QStringList lines;
        for (const auto& [rel, marks] : c.lines)
            lines << L(rel, marks);
        // Stored lines are applied before the folder is expanded, so the folders listed afterwards
        // must take their marks from them.
        t.SetCheckedFolders(lines);
        TjxcTreeNodeW* n = N(t, c.folder);
        ASSERT_NE(n, nullptr);
        // Two levels are opened because the cases look as deep as a/a1/a1x, and the map holds
        // listed folders only.
        t.ExpandNode(n);
        for (int i = 0; i < n->ChildCount(); ++i)
            t.ExpandNode(n->Child(i));
        t.ClickStateIcon(n);
        // The map is a copy of the states, so it is read again after the second click. A path that
        // is not listed would be inserted with 0, which no case expects, and so fails the
        // comparison.
        auto got = States(t);
        for (const auto& [p, s] : c.first)
            EXPECT_EQ(got[p], s) << "first click, " << p.toStdString();
        t.ClickStateIcon(n);
        got = States(t);
        for (const auto& [p, s] : c.second)
            EXPECT_EQ(got[p], s) << "second click, " << p.toStdString();
    }
}

// Folder b has the single subfolder b1. Narrowing b1 to one file turns b from 5 to 8, and marking
// b1 fully again must not lift b back to 5: a subfolder created later would otherwise be included
// without having been chosen.
TEST_F(CheckFolderTest, AOnlySubfolderFullyMarkedDoesNotMakeItsParentAll) {
    TJxCheckFolderBase t;
    Fill(t, true);
    TjxcTreeNodeW* b = N(t, "b");
    t.ClickStateIcon(b);
    t.ExpandNode(b);
    TjxcTreeNodeW* b1 = N(t, "b/b1");
    ASSERT_EQ(b->State, 5);
    ASSERT_EQ(b1->State, 5);
    // SetSelectedFiles takes no argument and works from FileSelection, so the names are assigned
    // first.
    b1->FileSelection = "f.txt";
    b1->SetSelectedFiles();
    EXPECT_EQ(b1->State, 14);
    EXPECT_EQ(b->State, 8);
    b1->SetAllFiles();
    EXPECT_EQ(b1->State, 5);
    EXPECT_EQ(b->State, 8) << "one fully marked subfolder is not all subfolders";
    // Two lines are written, b for its own files and b/b1 with "*", where a state of 5 on b would
    // have given one line "b*".
    EXPECT_EQ(t.GetCheckedFolders(), QStringList({L("b"), L("b/b1", "*")}));
}

// Starts from the single line "a*" and narrows one subfolder, which splits the parent's mark: a
// falls from 5 to 8 because its subfolders are no longer all marked in full.
TEST_F(CheckFolderTest, AFileSelectionBelowAFullyMarkedFolder) {
    TJxCheckFolderBase t;
    Fill(t);
    t.SetCheckedFolders({L("a", "*")});
    TjxcTreeNodeW* a = N(t, "a");
    TjxcTreeNodeW* a1 = N(t, "a/a1");
    ASSERT_EQ(a1->State, 5);
    a1->FileSelection = "x.txt|y.txt";
    a1->SetSelectedFiles();
    EXPECT_EQ(a->State, 8);
    EXPECT_EQ(a1->State, 14);
    // The one line becomes three: a for its own files, a/a1 with "*" and its two names, and a/a2
    // with "*", which had been covered by a's mark until now.
    const QStringList lines = t.GetCheckedFolders();
    EXPECT_TRUE(lines.contains(L("a"))) << lines.join("\n").toStdString();
    EXPECT_TRUE(lines.contains(L("a/a1", "*<x.txt|y.txt>"))) << lines.join("\n").toStdString();
    EXPECT_TRUE(lines.contains(L("a/a2", "*")));
    EXPECT_EQ(lines.size(), 3) << "a1x is covered by a1's \"*\"";

    // Unmarking keeps the selection to be offered again.
    t.UncheckAll();
    // Unmarking empties FileSelection but moves its text to SavedFileSelection, so the active
    // selection and the remembered one must not be mixed up.
    EXPECT_EQ(a1->State, 1);
    EXPECT_TRUE(a1->FileSelection.isEmpty());
    EXPECT_EQ(a1->SavedFileSelection, "x.txt|y.txt");
    EXPECT_TRUE(t.GetCheckedFolders().isEmpty());
}

// Marks have to reach folders that were not listed when the click came. Children take their state
// from the parent at listing time, one level after another.
TEST_F(CheckFolderTest, FoldersListedUnderMarkedSubfoldersComeInMarked) {
    TJxCheckFolderBase t;
    Fill(t, true);
    TjxcTreeNodeW* a = N(t, "a");
    // Guards the premise: if a's children were already listed here, the click itself would mark
    // them and the test would prove nothing about late listing.
    ASSERT_EQ(a->ChildCount(), 0);
    t.ClickStateIcon(a);
    t.ExpandNode(a);
    ASSERT_EQ(a->ChildCount(), 2);
    EXPECT_EQ(a->Child(0)->State, 5);
    EXPECT_EQ(a->Child(1)->State, 5);
    t.FillNode(a->Child(0));
    EXPECT_EQ(a->Child(0)->Child(0)->State, 5);
    // Under "all folders" without own files too.
    TjxcTreeNodeW* deep = N(t, "deep");
    deep->SetAllSubfolders();
    EXPECT_EQ(deep->State, 10);
    t.ExpandNode(deep);
    EXPECT_EQ(deep->Child(0)->State, 5);
}

// Covers a round trip through SetCheckedFolders and GetCheckedFolders. The lines are handed in out
// of order on purpose, and each kind of mark occurs: a file selection, all subfolders without own
// files, "?", "*", and "*" with a selection.
TEST_F(CheckFolderTest, StoredLinesComeBackUnchanged) {
    const QStringList lines = {
        L("a/a1", "<x.txt>"),           L("a/a2", "*<|>"), L("b", "?"), L("deep/d1/d2/d3", "*"),
        L(".hidden", "*<h.txt|i.txt>"),
    };
    TJxCheckFolderBase t;
    Fill(t);
    t.SetCheckedFolders(lines);
    // Looked up with false, so the node is found only if SetCheckedFolders itself listed deep, d1
    // and d2 to reach it.
    TjxcTreeNodeW* d3 = t.FindNode(root + "/deep/d1/d2/d3", false);
    ASSERT_NE(d3, nullptr) << "the folders on the way were listed first";
    EXPECT_EQ(d3->State, 5);
    EXPECT_EQ(N(t, "deep/d1/d2")->State, 9);
    EXPECT_EQ(N(t, "a/a2")->State, 10);
    EXPECT_EQ(N(t, "a/a1")->State, 12);
    EXPECT_TRUE(N(t, "b")->ObsoleteFilesFolder);
    // The tree gives its lines in the order of CompareLines, so the input is sorted by the same
    // function before comparing.
    QStringList sorted = lines;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& x, const QString& y) { return FolderSelection::CompareLines(x, y) < 0; });
    EXPECT_EQ(t.GetCheckedFolders(), sorted);

    // Lines of folders that are gone and of files are passed over.
    t.SetCheckedFolders({L("gone", "*"), L("file.txt")});
    // The empty result also shows that a second call replaces the earlier marks instead of adding
    // to them.
    EXPECT_TRUE(t.GetCheckedFolders().isEmpty());
}

// Folder a starts at 13, a file selection with a/a1 marked below it, and b at "*<|>", which names
// no file. CheckAll keeps the first as a selection (14) but turns b into 5.
TEST_F(CheckFolderTest, WholeTreeOperationsKeepOrDropFileSelections) {
    TJxCheckFolderBase t;
    Fill(t);
    t.SetCheckedFolders({L("a", "<x.txt>"), L("b", "*<|>"), L("a/a1", "")});
    TjxcTreeNodeW* a = N(t, "a");
    ASSERT_EQ(a->State, 13);
    t.CheckAll();
    EXPECT_EQ(a->State, 14);
    EXPECT_EQ(N(t, "b")->State, 5);
    EXPECT_FALSE(t.AllChecked()) << "a keeps its file selection";
    t.ResetFileSelections();
    // Dropping the selection turns 14 into 5 and remembers "x.txt", after which the whole tree
    // counts as marked.
    EXPECT_EQ(a->State, 5);
    EXPECT_EQ(a->SavedFileSelection, "x.txt");
    EXPECT_TRUE(t.AllChecked());
    // No subfolders: the listed descendants lose their marks, the parent
    // keeps only its own files.
    a->SetNoSubfolders();
    EXPECT_EQ(a->State, 6);
    EXPECT_EQ(N(t, "a/a1")->State, 1);
    EXPECT_EQ(N(t, "a/a1/a1x")->State, 1);
    EXPECT_FALSE(t.AllChecked());
}

// The two roots share a and a/a1; b is on the left only and x on the right only, so both must stay
// at 1.
TEST_F(CheckFolderTest, MatchFoldersMarksTheFoldersOfBothSides) {
    QTemporaryDir other;
    ASSERT_TRUE(QDir(other.path()).mkpath("a/a1"));
    ASSERT_TRUE(QDir(other.path()).mkpath("x"));
    TJxCheckFolderBase left, right;
    Fill(left);
    right.RootDir = other.path();
    right.FillTree();
    // Being open or closed decides how a common folder is marked, so a is opened on the left
    // before the call. The right tree is left closed and must be opened by MatchFolders.
    left.ExpandNode(N(left, "a"));
    left.MatchFolders(right);
    EXPECT_EQ(N(left, "a")->State, 8) << "an open folder: its own files";
    EXPECT_EQ(N(left, "a/a1")->State, 5) << "a closed folder: everything";
    EXPECT_EQ(N(left, "b")->State, 1);
    TjxcTreeNodeW* ra = right.FindNode(other.path() + "/a", false);
    EXPECT_TRUE(ra->Expanded);
    EXPECT_EQ(ra->State, 8);
    EXPECT_EQ(right.FindNode(other.path() + "/x", false)->State, 1);
}

TEST_F(CheckFolderTest, WindowClicksAndKeys) {
    TJxCheckFolderW w;
    Fill(w);
    w.resize(300, 260);
    w.show();
    // Item rectangles and mouse events need a window that is laid out and on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    TjxcTreeNodeW* c = N(w, "c");
    QTreeWidgetItem* ci = w.ItemOf(c);
    ASSERT_NE(ci, nullptr);
    const QRect r = w.visualItemRect(ci);
    // On the picture: own files only (the box is off).
    QTest::mouseClick(w.viewport(), Qt::LeftButton, {}, QPoint(r.left() + 6, r.center().y()));
    EXPECT_EQ(c->State, 6);
    // The item carries the node's state under UserRole, so this checks that the picture follows
    // the node.
    EXPECT_EQ(ci->data(0, Qt::UserRole).toInt(), 6);
    // On the name: own files toggled; without subfolders straight to 1.
    QTest::mouseClick(w.viewport(), Qt::LeftButton, {}, QPoint(r.left() + 40, r.center().y()));
    EXPECT_EQ(c->State, 1);

    // Space acts like the picture.
    w.IncludeSubfolders = true;
    TjxcTreeNodeW* a = N(w, "a");
    w.setCurrentItem(w.ItemOf(a));
    w.setFocus();
    QTest::keyClick(&w, Qt::Key_Space);
    EXPECT_EQ(a->State, 5);
    // Right arrow lists the children, which come in marked.
    QTest::keyClick(&w, Qt::Key_Right);
    ASSERT_EQ(a->ChildCount(), 2);
    EXPECT_EQ(w.ItemOf(a->Child(0))->data(0, Qt::UserRole).toInt(), 5);
    // F5 lists anew and keeps the marks.
    N(w, "deep/d1/d2/d3")->SetAllSubfolders();
    // Taken after the deep folder was marked, so the refresh has to bring back marks far below the
    // folders first listed.
    const QStringList before = w.GetCheckedFolders();
    QTest::keyClick(&w, Qt::Key_F5);
    EXPECT_EQ(w.GetCheckedFolders(), before);
    // Looked up by path again, not through the pointer fetched before the refresh.
    EXPECT_EQ(N(w, "a")->State, 5);
    w.ExpandNode(N(w, "deep/d1/d2"));
    windowstest::Screenshot(w, "CheckFolderTree");
}

} // namespace
