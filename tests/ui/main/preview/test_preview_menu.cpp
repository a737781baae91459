// The preview's popup menu and keys: action changes and the totals that
// follow them, removing rows, exclusions by extension or mask (saved in the
// profile or not), folder and subtree selection, the filtered items, the
// deletions box, help, and an attended run of the real engine driven by keys.
#include "app/RunWindows.h"
#include "app/TmxProfile.h"
#include "base/KrutilsMessages.h"
#include "base/SysUtilsW.h"
#include "kit/KitBackend.h"
#include "kit/ScriptedBackend.h"
#include "profile/SyncFileStuffEntries.h"
#include "tests/ui/main/preview/PreviewWindowSupport.h"
#include "tests/ui/widgets/ModalAnswers.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/main/HelpWindow.h"
#include "ui/main/PreviewPrint.h"
#include "ui/main/SyncStatus.h"
#include "ui/main/SyncStatusGrid.h"
#include "ui/widgets/GetInput.h"
#include "ui/widgets/KrButton.h"
#include "ui/widgets/ShowStuff.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <deque>

#include <gtest/gtest.h>

using namespace previewtest;

namespace {

// An entry of a hand-made run: Path "/a/x.txt" lies in folder "/a";
// L and R tell the sides it exists on.
struct Row {
    // Must contain a slash: Show cuts at the last one, so "/a/x.txt" gives folder "/a" and name
    // "x.txt", while "/a.txt" gives an empty folder. Only the pointer is kept, so the text must
    // outlive the call to Show.
    const char* Path;
    // Marks the entry as a folder only on the sides it exists on; the grid then shows the folder
    // text in both size columns.
    bool Folder = false;
    bool L = true, R = true;
    std::int64_t SizeLeft = 0, SizeRight = 0;
    // Show stores this as both Action and FirstAction, so it is also the action that F6 goes back
    // to.
    TEntryAction Action = cmNot;
    // UTF-8 text that ends up in InfoText. Its meaning depends on Action: the reason of a
    // cmConflict, or the target folder of a cmMove, written with a leading slash.
    const char* Note = "";
};

// The question boxes asked, answered from Answers (1 yes, 0 no, -1 cancel;
// none left: no).
QStringList Asked;
// Used up from the front, one per question. Tests that loop over cases assign it anew each time,
// because an answer that no question took would otherwise serve the next case.
std::deque<int> Answers;
// Returns at once in place of a modal box, so the code that asks runs straight on and the test can
// check the wording in Asked afterwards.
int recordBox(const QString& Text, const QString&, Krutils::TBoxKind) {
    Asked << Text;
    if (Answers.empty()) return 0;
    const int answer = Answers.front();
    Answers.pop_front();
    return answer;
}

// A shown preview of the rows, one grid row per entry, as the builder
// writes them; the statistics start at zero.
class PreviewMenu : public ::testing::Test {
protected:
    void SetUp() override {
        KitBackend::Install(&Backend);
        Asked.clear();
        Answers.clear();
        Krutils::MessageBoxHook = &recordBox;
        P.ExecAllowPreview = true;
        // Tests that need other profile settings change them before they call Show; the deletions
        // test switches this one off so that its box starts disabled.
        P.ExactMirror = true;
    }
    void TearDown() override {
        // The window closes first, while the question hook and the backend are still in place. The
        // backend must be uninstalled here because it is a member of the fixture and is destroyed
        // soon after.
        P.ClosePreviewWindow();
        Krutils::MessageBoxHook = nullptr;
        KitBackend::Install(nullptr);
    }

    // Builds the file list, the row map and the grid from Rows and shows the window. It starts
    // from nothing each time, so a test may call it again after ClosePreviewWindow. Totals and
    // SkippedItems have to be set after or before it with care: it zeroes the statistics.
    TFSyncStatus& Show(const std::vector<Row>& Rows) {
        P.FileList.clear();
        // One slot more than there are entries, because slot 0 belongs to the heading row. Slot n
        // holds the FileList index of grid row n.
        P.PreviewRows.assign(Rows.size() + 1, 0);
        for (std::size_t i = 0; i < Rows.size(); ++i) {
            const Row& r = Rows[i];
            auto e = std::make_unique<TFileListEntry>();
            const QString path = QString::fromUtf8(r.Path);
            const qsizetype slash = path.lastIndexOf(u'/');
            SyncFileStuff::SetEntryFolder(*e, path.left(slash));
            SyncFileStuff::SetEntryName(*e, path.mid(slash + 1));
            e->Lexists = e->LeftPresent = r.L;
            e->Rexists = e->RightPresent = r.R;
            e->IsFolderLeft = r.Folder && r.L;
            e->IsFolderRight = r.Folder && r.R;
            e->SizeLeft = r.SizeLeft;
            e->SizeRight = r.SizeRight;
            e->Action = e->FirstAction = r.Action;
            e->InfoText = SysUtilsW::PackWide(QString::fromUtf8(r.Note));
            P.FileList.push_back(std::move(e));
            // Grid rows count from 1 and entries from 0, so the third row gets the value 2 until
            // rows are removed.
            P.PreviewRows[i + 1] = std::int32_t(i);
        }
        // Leaves out the heading: three entries give a PreviewRows of size 4 but a count of 3.
        P.PreviewRowCount = std::int32_t(Rows.size());
        P.CreatePreviewWindow();
        // CreatePreviewWindow hands the window over through RunWindows::Preview. W is set afresh
        // by each Show and must not be used between ClosePreviewWindow and the next Show.
        W = dynamic_cast<TFSyncStatus*>(RunWindows::Preview);
        // An ASSERT_ macro cannot stand here, since it returns without a value and this function
        // returns a reference.
        EXPECT_NE(W, nullptr);
        W->SetupGrid();
        W->SetRowCount(std::int32_t(Rows.size()) + 1);
        for (std::size_t i = 0; i < Rows.size(); ++i) {
            const Row& r = Rows[i];
            const QString size = r.Folder ? SyncStatus::FolderSizeText : QString::number(r.SizeLeft);
            // Column 1 holds the path, 3 the left size, 4 the action and 6 the right size. The
            // tests read these cells by number, so the order matters.
            W->SetRow(std::int32_t(i) + 1,
                      {QString::number(i + 1), QString::fromUtf8(r.Path), QString(), size,
                       SyncProfilePrep::PreviewActionText(*P.FileList[i], true), QString(),
                       r.Folder ? SyncStatus::FolderSizeText : QString::number(r.SizeRight)});
        }
        // Tests that check totals fill in their starting values after Show, as anything set
        // earlier is wiped here.
        P.PreviewStatistics = TPreviewStatistics();
        P.ShowPreviewWindow(true, false);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(W));
        return *W;
    }

    // Takes grid rows, both ends included and counted from 1, whereas Entry counts from 0: row 2
    // is Entry(1) as long as no row was removed.
    void Select(int Top, int Bottom) { W->SelectRows(Top, Bottom); }
    void Key(int KeyCode, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
        QTest::keyClick(W->GridView, Qt::Key(KeyCode), Mods);
    }
    // Indexes FileList, not the grid. Removing a row leaves its entry in the list, so an index
    // keeps naming the same entry after the rows below have moved up.
    TFileListEntry& Entry(int Index) { return *P.FileList[std::size_t(Index)]; }
    // The paths now in the grid, top to bottom, without the heading; an empty string when only the
    // heading is left.
    QString Names() const {
        QStringList names;
        for (int row = 1; row < W->RowCount(); ++row)
            names << W->Cell(1, row);
        return names.join(u',');
    }
    std::pair<int, int> Selection() const {
        int top = 0, bottom = 0;
        W->SelectedRows(top, bottom);
        return {top, bottom};
    }

    // Members are destroyed in reverse order, so the profile goes first, while the host and the
    // backend it may still use exist.
    tScriptedBackend Backend;
    PreviewHost Host;
    CountingProfile P;
    TFSyncStatus* W = nullptr;
};

} // namespace

// F9 on a row that is copied already must not count it twice. On a conflict it adds the row to the
// totals and drops the reason, and F6 then takes the action and the totals back but not the
// reason.
TEST_F(PreviewMenu, CopyLeftToRightChangesOnlyWhatIsNotCopiedAlready) {
    Show({{"/a.txt", false, true, true, 10, 5, cmLeftToRight},
          {"/b.txt", false, true, true, 30, 20, cmConflict, "beide geändert"}});
    // Only the first row counts as a copy so far: one file with its left size of 10. The conflict
    // in the second row is in no total yet.
    P.PreviewStatistics.LeftToRightCount = 1;
    P.PreviewStatistics.LeftToRightBytes = 10;
    P.PreviewStatistics.ActionCount = 1;
    const TPreviewStatistics before = P.PreviewStatistics;

    Select(1, 1);
    Key(Qt::Key_F9);
    EXPECT_EQ(P.PreviewStatistics.LeftToRightCount, before.LeftToRightCount) << "already copied: no change";
    EXPECT_EQ(P.PreviewStatistics.LeftToRightBytes, before.LeftToRightBytes);

    Select(2, 2);
    // Brings the menu items up to date with the selection. It has to run again after each change
    // of selection or action before their state is checked.
    W->PopupMenu1Popup();
    EXPECT_TRUE(W->WhyConflict1->isVisible());
    // A conflict copies nothing until someone decides, so it shows as left alone.
    EXPECT_TRUE(W->LeaveAlone1->isChecked());
    Key(Qt::Key_F9);
    EXPECT_EQ(Entry(1).Action, cmLeftToRight);
    EXPECT_TRUE(Entry(1).InfoText.isEmpty()) << "the conflict's reason goes";
    EXPECT_EQ(W->Grid->DrawnText(4, 2), QStringLiteral("→"));
    EXPECT_EQ(P.PreviewStatistics.LeftToRightCount, 2);
    // 10 from before plus the whole left size of 30.
    EXPECT_EQ(P.PreviewStatistics.LeftToRightBytes, 40);
    // Space counts only the growth of the target: 30 replaces 20, so 10 more are needed.
    EXPECT_EQ(P.PreviewStatistics.LeftToRightSpaceNeeded, 10);

    // F6 returns to FirstAction, here cmConflict, so the second file leaves the copy totals again:
    // 2 falls back to 1.
    Key(Qt::Key_F6);
    EXPECT_EQ(Entry(1).Action, cmConflict);
    EXPECT_EQ(W->Cell(4, 2), QStringLiteral("KONFLIKT"));
    EXPECT_TRUE(Entry(1).InfoText.isEmpty());
    EXPECT_EQ(P.PreviewStatistics.LeftToRightCount, 1);
    W->PopupMenu1Popup();
    EXPECT_FALSE(W->WhyConflict1->isVisible()) << "no reason left to show";
}

TEST_F(PreviewMenu, MenuFollowsTheSelectedEntry) {
    // The fourth note starts with a slash like a folder does, yet its action is cmConflict, so it
    // must not appear as the target in the move item.
    Show({{"/a.txt", false, true, false, 1, 0, cmLeftToRight},                  // 1
          {"/weg.txt", false, false, false, 0, 0, cmNot},                       // 2
          {"/m.txt", false, false, true, 0, 5, cmMove, "/Archiv/2024"},         // 3
          {"/k.txt", false, true, true, 1, 1, cmConflict, "/beide geändert"}}); // 4
    // With several rows selected, an item is enabled as soon as one of them allows it: rows 3 and
    // 4 can copy to the right thanks to k.txt alone. The conflict reason is the exception, shown
    // only for a single row.
    const struct {
        int Top, Bottom;
        const char* Header;
        // The blank at the end of the single-file titles is part of the text compared. An entry
        // that exists on neither side gives "(gelöscht)".
        const char* DeleteNow;
        // The target loses its leading slash, so "/Archiv/2024" reads "Archiv/2024". Several rows
        // may have different targets, so they get the general wording.
        const char* Move;
        bool MoveEnabled, ToRight, ToLeft, Delete, Why, OpenLeft, OpenBoth;
    } cases[] = {
        {1, 1, "a.txt", "Sofort löschen: a.txt ", "&Verschieben", false, true, false, true, false, true,
         false},
        {2, 2, "weg.txt", "(gelöscht)", "&Verschieben", false, false, false, false, false, false, false},
        {3, 3, "m.txt", "Sofort löschen: m.txt ", "&Verschieben nach: Archiv/2024", true, false, true, true,
         false, false, false},
        {4, 4, "k.txt", "Sofort löschen: k.txt ", "&Verschieben", false, true, true, true, true, true, true},
        {3, 4, "2 Einträge", "Sofort löschen (2 Einträge)", "&Verschieben in andere Ordner", true, true, true,
         true, false, true, true},
        {1, 2, "2 Einträge", "Sofort löschen (2 Einträge)", "&Verschieben", false, true, false, true, false,
         true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Top) + ".." + std::to_string(c.Bottom));
        Select(c.Top, c.Bottom);
        W->PopupMenu1Popup();
        EXPECT_EQ(W->ThisItemShowsWhichFileIsBeingAffected1->text(), QString::fromUtf8(c.Header));
        EXPECT_EQ(W->sbmnDeleteNow->title(), QString::fromUtf8(c.DeleteNow));
        EXPECT_EQ(W->MovetoFolderXXX1->text(), QString::fromUtf8(c.Move));
        EXPECT_EQ(W->MovetoFolderXXX1->isEnabled(), c.MoveEnabled);
        EXPECT_EQ(W->CopyLefttoRight1->isEnabled(), c.ToRight);
        EXPECT_EQ(W->CopyRighttoLeft1->isEnabled(), c.ToLeft);
        EXPECT_EQ(W->Delete1->isEnabled(), c.Delete);
        EXPECT_EQ(W->WhyConflict1->isVisible(), c.Why);
        EXPECT_EQ(W->mnOpenLeft->isEnabled(), c.OpenLeft);
        EXPECT_EQ(W->mnOpenBoth->isEnabled(), c.OpenBoth);
        EXPECT_TRUE(W->RemoveFromList1->isEnabled());
    }
    // The heading row holds no entry: only the header, the alternates, the
    // filtered items and Help keep their state.
    W->GridView->selectionModel()->clear();
    W->PopupMenu1Popup();
    EXPECT_FALSE(W->RemoveFromList1->isEnabled());
    EXPECT_FALSE(W->CopyLefttoRight1->isEnabled());
    EXPECT_FALSE(W->Print1->isEnabled());
    EXPECT_TRUE(W->acHelp1->isEnabled());
    Key(Qt::Key_F9);
    Key(Qt::Key_F5);
    // Four entries and the heading.
    EXPECT_EQ(W->RowCount(), 5) << "keys without a selected entry do nothing";
    EXPECT_EQ(Entry(1).Action, cmNot);
}

TEST_F(PreviewMenu, FileOperationItemsReachTheirOperations) {
    Show({{"/a.txt"}, {"/b.txt"}, {"/c.txt"}});
    Select(1, 3);
    W->PopupMenu1Popup();
    ASSERT_TRUE(W->mnOpenLeft->isEnabled());
    W->mnOpenLeft->trigger();
    // Answers is empty, so the question is answered no and no file is opened.
    EXPECT_EQ(Asked, QStringList{QStringLiteral("Öffnen: 3 Datei(en)?")});
}

// Follows the totals through one chain of changes: both rows copied to the right, both left alone,
// then one removed. Each step starts from the state the last one left, so their order cannot be
// changed.
TEST_F(PreviewMenu, SeveralRowsShareTheirChecksAndChangeTogether) {
    Show({{"/a.txt", false, true, true, 100, 50, cmLeftToRight},
          {"/b.txt", false, true, true, 1000, 400, cmRightToLeft},
          {"/c.txt", false, false, true, 0, 70, cmRightToLeft}});
    TPreviewStatistics& s = P.PreviewStatistics;
    // The starting totals match the rows: 100 bytes to the right needing 100 - 50 = 50 of space,
    // and 400 + 70 = 470 to the left. ShownBytes is simply a round figure from which the later
    // difference can be read.
    s.ActionCount = 3;
    s.LeftToRightCount = 1;
    s.LeftToRightBytes = 100;
    s.LeftToRightSpaceNeeded = 50;
    s.RightToLeftCount = 2;
    s.RightToLeftBytes = 470;
    s.ShownCount = 3;
    s.ShownBytes = 5000;

    Select(1, 2);
    W->PopupMenu1Popup();
    EXPECT_EQ(W->ThisItemShowsWhichFileIsBeingAffected1->text(), QStringLiteral("2 Einträge"));
    // The two rows have different actions, so none of the action items is checked.
    EXPECT_FALSE(W->CopyLefttoRight1->isChecked());
    EXPECT_FALSE(W->CopyRighttoLeft1->isChecked());
    EXPECT_FALSE(W->LeaveAlone1->isChecked());
    EXPECT_TRUE(W->CopyLefttoRight1->isEnabled());
    EXPECT_EQ(W->sbmnDeleteNow->title(), QStringLiteral("Sofort löschen (2 Einträge)"));
    windowstest::Screenshot(*W, QStringLiteral("PreviewMenuTwoRows"));

    Key(Qt::Key_F9);
    EXPECT_EQ(Entry(0).Action, cmLeftToRight);
    EXPECT_EQ(Entry(1).Action, cmLeftToRight);
    EXPECT_EQ(s.LeftToRightBytes, 1100) << "+1000 of the second entry's left side";
    // 50 plus the growth of the second file, 1000 - 400.
    EXPECT_EQ(s.LeftToRightSpaceNeeded, 650) << "+600";
    EXPECT_EQ(s.LeftToRightCount, 2);
    EXPECT_EQ(s.RightToLeftCount, 1);
    // The second row only changed direction, so the number of actions stays the same.
    EXPECT_EQ(s.ActionCount, 3);
    W->PopupMenu1Popup();
    EXPECT_TRUE(W->CopyLefttoRight1->isChecked()) << "all selected copy left to right now";

    // Leaving them alone counts them nowhere; the label shows no size then.
    Key(Qt::Key_F7);
    // Rows 1 and 2 are still selected, so both copies are taken out again.
    EXPECT_EQ(s.LeftToRightCount, 0);
    EXPECT_EQ(s.LeftToRightBytes, 0);
    EXPECT_EQ(W->Cell(4, 1), QString());
    EXPECT_EQ(W->lbLeftToRight->text(), QStringLiteral("0"));

    // Removing the second row: shown bytes lose (1000 + 400) div 2.
    Select(2, 2);
    Key(Qt::Key_F5);
    EXPECT_EQ(s.ShownBytes, 5000 - 700);
    EXPECT_EQ(s.ShownCount, 2);
    EXPECT_EQ(Names(), QStringLiteral("/a.txt,/c.txt"));
    EXPECT_EQ(Entry(1).Action, cmNot);
    EXPECT_EQ(Entry(1).FirstAction, cmNot) << "the run skips it";
    // Slot 0 is the heading, row 1 still maps to entry 0, and row 2 now maps to entry 2 because
    // entry 1 lost its row.
    EXPECT_EQ(P.PreviewRows, (std::vector<std::int32_t>{0, 0, 2}));

    // A row missing on the left cannot be copied to the right.
    Select(2, 2);
    W->PopupMenu1Popup();
    EXPECT_FALSE(W->CopyLefttoRight1->isEnabled());
    EXPECT_TRUE(W->CopyRighttoLeft1->isChecked());
    Key(Qt::Key_F9);
    // Row 2 is now c.txt, which is Entry(2). F9 passes over it, and it keeps its copy to the left.
    EXPECT_EQ(Entry(2).Action, cmRightToLeft);
}

TEST_F(PreviewMenu, RemovingRowsKeepsTheFirstVisibleRowAndTheHeading) {
    std::vector<Row> rows;
    std::vector<std::string> paths;
    for (int i = 0; i < 80; ++i)
        paths.push_back("/f" + std::to_string(100 + i) + ".txt");
    // Row keeps only a pointer into the string, so paths is filled completely beforehand: a
    // push_back after this point could move the strings and leave the pointers dangling.
    for (const std::string& p : paths)
        rows.push_back({p.c_str(), false, true, false, 10, 0, cmLeftToRight});
    TFSyncStatus& w = Show(rows);
    // Far past the last row, so the grid scrolls as far down as it can. The later check of TopRow
    // is of use only if the list is longer than the window, which the ASSERT_GT makes sure of.
    w.SetTopRow(1000);
    QApplication::processEvents();
    const int top = w.TopRow();
    ASSERT_GT(top, 1);
    Select(78, 80);
    Key(Qt::Key_F5);
    // 81 rows with the heading, less 3. The last row is now 77, and that is where the selection
    // lands.
    EXPECT_EQ(w.RowCount(), 78);
    EXPECT_GE(w.TopRow(), 1);
    EXPECT_LE(w.TopRow(), top);
    EXPECT_EQ(Selection(), std::make_pair(77, 77)) << "the single row at the removed ones, or the last";

    w.GridView->selectionModel()->clear();
    Key(Qt::Key_A, Qt::ControlModifier);
    Key(Qt::Key_F5);
    EXPECT_EQ(w.RowCount(), 1);
    EXPECT_EQ(w.Cell(1, 0), QStringLiteral("    Dateiname")) << "the heading stays";
    // The heading keeps its slot in PreviewRows although no entry is left.
    EXPECT_EQ(P.PreviewRows.size(), 1u);
    EXPECT_EQ(P.PreviewRowCount, 0);
    Key(Qt::Key_F5);
    Key(Qt::Key_F9);
    EXPECT_EQ(w.RowCount(), 1) << "no entry selected: nothing happens";
}

TEST_F(PreviewMenu, ExtensionExclusionRemovesAnyCaseAndSavesWholeMasks) {
    // "(keine)" stands for an empty mask list and is replaced, not extended. "*.tmp1" must not
    // pass for "*.tmp", whereas "*.TMP" does count as the same mask and is not added twice. The
    // file z.tmpx stays throughout, as its extension only begins alike.
    const struct {
        const char* Masks;
        int Answer; // 1 yes, 0 no, -1 cancel
        const char* Rows;
        const char* SavedMasks;
    } cases[] = {
        {"(keine)", 1, "/a.txt,/b/z.tmpx", "*.tmp"},
        {"*.tmp1", 1, "/a.txt,/b/z.tmpx", "*.tmp1;*.tmp"},
        {"*.TMP;*.bak", 1, "/a.txt,/b/z.tmpx", "*.TMP;*.bak"},
        {"", 0, "/a.txt,/b/z.tmpx", ""},
        {"", -1, "/a.txt,/x.tmp,/b/Y.TMP,/b/z.tmpx", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Masks + std::string(" ") + std::to_string(c.Answer));
        P.ExcludeMasks = QString::fromUtf8(c.Masks);
        Show({{"/a.txt", false, true, true, 1, 1, cmNot},
              {"/x.tmp", false, true, false, 10, 0, cmLeftToRight},
              {"/b/Y.TMP", false, true, false, 30, 0, cmLeftToRight},
              {"/b/z.tmpx", false, true, false, 5, 0, cmLeftToRight}});
        // 10 + 30 + 5 bytes in three copies. Once both .tmp files are gone, one copy of 5 bytes
        // remains.
        P.PreviewStatistics.LeftToRightCount = 3;
        P.PreviewStatistics.LeftToRightBytes = 45;
        // SetUp runs once for the whole loop, so each case clears the questions of the one before.
        Asked.clear();
        Answers = {c.Answer};
        Select(2, 2);
        // The extension comes from the selected row, /x.tmp, but the exclusion also takes /b/Y.TMP
        // in another folder and in capitals.
        Key(Qt::Key_F5, Qt::ControlModifier);
        EXPECT_EQ(Asked, QStringList{QStringLiteral(
                             "Soll der Ausschluss der Erweiterung \".tmp\" im Profil gespeichert werden?")});
        EXPECT_EQ(Names(), QString::fromUtf8(c.Rows));
        EXPECT_EQ(P.ExcludeMasks, QString::fromUtf8(c.SavedMasks));
        EXPECT_TRUE(W->GridView->isVisible());
        // Yes and no both exclude the files from this run and differ only in what is saved. Cancel
        // keeps the rows, so the reduced totals do not apply to it.
        if (c.Answer >= 0) {
            EXPECT_EQ(P.PreviewStatistics.LeftToRightCount, 1);
            EXPECT_EQ(P.PreviewStatistics.LeftToRightBytes, 5);
            EXPECT_EQ(W->lbLeftToRight->text().left(2), QStringLiteral("1 "));
        }
        P.ClosePreviewWindow();
    }
}

TEST_F(PreviewMenu, NewExclusionMaskAsksForTheMaskAndTheSaving) {
    // Blanks around the typed mask are cut off, so "  alt*  " is saved as "alt*". Blanks alone, or
    // leaving the prompt with Abbrechen, end without a question. The mask is held against the file
    // name, not the path, which is why /sub/alt2.txt goes too.
    const struct {
        bool Confirm;
        const char* Typed;
        int Answer;
        const char* Rows;
        const char* SavedMasks;
        int Questions;
    } cases[] = {
        {true, "  alt*  ", 1, "/neu.txt,/sub/neu2.txt", "*.tmp;alt*", 1},
        {true, "alt*", 0, "/neu.txt,/sub/neu2.txt", "*.tmp", 1},
        {true, "alt*", -1, "/alt.txt,/neu.txt,/sub/alt2.txt,/sub/neu2.txt", "*.tmp", 1},
        {true, "   ", 1, "/alt.txt,/neu.txt,/sub/alt2.txt,/sub/neu2.txt", "*.tmp", 0},
        {false, "alt*", 1, "/alt.txt,/neu.txt,/sub/alt2.txt,/sub/neu2.txt", "*.tmp", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        P.ExcludeMasks = QStringLiteral("*.tmp");
        Show({{"/alt.txt"}, {"/neu.txt"}, {"/sub/alt2.txt"}, {"/sub/neu2.txt"}});
        Asked.clear();
        Answers = {c.Answer};
        // The prompt holds up trigger() until it is closed, so the timer that fills it in must be
        // running before. It polls until the prompt is visible.
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, &c] {
            TfGetInput* prompt = GetInput::CurrentPrompt();
            if (!prompt || !prompt->isVisible()) return;
            // Stopped before typing, so that a further tick during the key events cannot type the
            // mask a second time.
            timer->stop();
            timer->deleteLater();
            QTest::keyClicks(prompt->edStdEdit, QString::fromUtf8(c.Typed));
            (c.Confirm ? prompt->OK : prompt->Abbrechen)->click();
        });
        timer->start(5);
        W->mnNewExclusionMask->trigger();
        EXPECT_EQ(Names(), QString::fromUtf8(c.Rows));
        EXPECT_EQ(P.ExcludeMasks, QString::fromUtf8(c.SavedMasks));
        // An ASSERT, because Asked[0] below must exist whenever a question is expected.
        ASSERT_EQ(Asked.size(), c.Questions);
        if (c.Questions) {
            EXPECT_EQ(Asked[0],
                      QStringLiteral("Soll der Ausschluss der Erweiterung \"alt*\" im Profil gespeichert "
                                     "werden?"));
        }
        P.ClosePreviewWindow();
    }
}

// The one-pass exclusion leaves totals, selection and the first visible row
// as taking the matching rows out one at a time does.
TEST_F(PreviewMenu, MaskExclusionEndsLikeRemovingRowByRow) {
    // Every third file is an "old" one, beginning with row 1: 30 to exclude and 60 to keep.
    std::vector<std::string> paths;
    std::vector<Row> rows;
    for (int i = 0; i < 90; ++i)
        paths.push_back((i % 3 == 0 ? "/d/old" : "/d/keep") + std::to_string(100 + i) + ".txt");
    for (const std::string& p : paths)
        rows.push_back({p.c_str(), false, true, true, 100, 60, cmLeftToRight});
    // Selections in the middle, on a single kept row, at the very end and over the whole list,
    // each with another first visible row, since removed rows above or inside them shift both.
    const struct {
        int Top, Bottom, FirstVisible;
    } cases[] = {{40, 45, 30}, {3, 3, 1}, {85, 90, 70}, {1, 90, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Top) + ".." + std::to_string(c.Bottom));
        struct Result {
            TPreviewStatistics Stats;
            std::pair<int, int> Selected;
            int FirstVisible;
            QString Names;
            std::vector<std::int32_t> PreviewRows;
        } results[2];
        // Pass 0 excludes by mask in one go; pass 1 removes the same rows singly and gives the
        // result to compare with. Both start from a freshly built window with equal totals,
        // selection and scroll position.
        for (int oneByOne = 0; oneByOne < 2; ++oneByOne) {
            Show(rows);
            P.PreviewStatistics.ShownCount = 90;
            // Each file counts as (100 + 60) / 2 = 80 shown bytes, 100 bytes to copy and 100 - 60
            // = 40 of space, which gives 7200, 9000 and 3600 for 90 files.
            P.PreviewStatistics.ShownBytes = 90 * 80;
            P.PreviewStatistics.LeftToRightCount = 90;
            P.PreviewStatistics.LeftToRightBytes = 9000;
            P.PreviewStatistics.LeftToRightSpaceNeeded = 3600;
            Select(c.Top, c.Bottom);
            W->SetTopRow(c.FirstVisible);
            if (oneByOne) {
                // The loop header does not step: after RemoveRow the next row has moved up to the
                // same number, and stepping on would pass it by.
                for (int row = 1; row < W->RowCount();)
                    if (W->Cell(1, row).contains(QStringLiteral("old")))
                        W->RemoveRow(row);
                    else
                        ++row;
            } else {
                W->ApplyExclusion(0, QStringLiteral("old*"), false, false);
            }
            // Taken before the window closes, since the selection and the top row are read from
            // it.
            results[oneByOne] = {P.PreviewStatistics, Selection(), W->TopRow(), Names(), P.PreviewRows};
            P.ClosePreviewWindow();
        }
        EXPECT_EQ(results[0].Names, results[1].Names);
        // Comparing the two passes would not notice the same mistake in both, so the number of
        // kept rows is also checked on its own.
        EXPECT_EQ(results[0].Names.count(QStringLiteral("keep")), 60);
        EXPECT_EQ(results[0].PreviewRows, results[1].PreviewRows);
        EXPECT_EQ(results[0].Selected, results[1].Selected);
        EXPECT_EQ(results[0].FirstVisible, results[1].FirstVisible);
        EXPECT_EQ(results[0].Stats.ShownCount, 60);
        EXPECT_EQ(results[1].Stats.ShownCount, 60);
        EXPECT_EQ(results[0].Stats.ShownBytes, results[1].Stats.ShownBytes);
        // 60 remaining files of 100 bytes each.
        EXPECT_EQ(results[0].Stats.LeftToRightBytes, 6000);
        EXPECT_EQ(results[1].Stats.LeftToRightBytes, 6000);
        EXPECT_EQ(results[0].Stats.LeftToRightSpaceNeeded, results[1].Stats.LeftToRightSpaceNeeded);
    }
}

TEST_F(PreviewMenu, SelectFolderAndSubtree) {
    // Folder rows may be filtered out: /a/b2 shows only its file.
    Show({{"/a", true},     // 1
          {"/a/b/g0.txt"},  // 2
          {"/a/f1.txt"},    // 3
          {"/a/f2.txt"},    // 4
          {"/a/b", true},   // 5
          {"/a/b/g1.txt"},  // 6
          {"/a/b/c", true}, // 7
          {"/a/b/c/h.txt"}, // 8
          {"/a/b2/k.txt"},  // 9
          {"/z.txt"}});     // 10
    // The selection grows up and down from the row and ends at the first one that does not belong.
    // So F4 on row 6 gives 5 to 8: row 2 also lies in /a/b, but the files of /a stand between. Row
    // 9 is out because /a/b2 merely starts with the same letters as /a/b.
    const struct {
        int Key, Row, Top, Bottom;
    } cases[] = {
        {Qt::Key_F3, 4, 3, 4}, // stops at a file of /a/b above and the folder row below
        {Qt::Key_F3, 5, 5, 6}, // a folder row: itself and its files
        {Qt::Key_F3, 8, 8, 8}, {Qt::Key_F4, 6, 5, 8}, // the subtree /a/b with its folder row, not /a/b2
        {Qt::Key_F4, 5, 5, 8}, {Qt::Key_F4, 3, 1, 9}, // the whole of /a
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Key == Qt::Key_F3 ? 3 : 4) + " on row " + std::to_string(c.Row));
        Select(c.Row, c.Row);
        Key(c.Key);
        EXPECT_EQ(Selection(), std::make_pair(c.Top, c.Bottom));
    }
    // The last case left rows 1 to 9 selected.
    Key(Qt::Key_F2);
    EXPECT_EQ(Selection(), std::make_pair(1, 1)) << "F2 keeps the first row";
    Key(Qt::Key_A, Qt::ControlModifier);
    // All ten entries, without the heading.
    EXPECT_EQ(Selection(), std::make_pair(1, 10));
}

TEST_F(PreviewMenu, DeleteEnablesTheDeletionsBoxGreyWithoutRebuild) {
    // Both settings have to be off before Show for the deletions box to start disabled, which the
    // ASSERT_FALSE below confirms.
    P.ExactMirror = false;
    P.SmartTracking = false;
    Show({{"/a.txt", false, true, true, 10, 20, cmNot}});
    ASSERT_FALSE(W->cbFilesToDelete->isEnabled());
    Select(1, 1);
    Key(Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(Entry(0).Action, cmDelete);
    EXPECT_EQ(W->Cell(4, 1), QStringLiteral("LÖSCH"));
    EXPECT_TRUE(W->cbFilesToDelete->isEnabled());
    EXPECT_EQ(W->cbFilesToDelete->checkState(), Qt::PartiallyChecked);
    EXPECT_TRUE(W->lbDelete->isEnabled());
    EXPECT_EQ(P.Refreshes, 0);
    // The file exists on both sides, so one key press counts a deletion on each.
    EXPECT_EQ(P.PreviewStatistics.DeleteLeftCount, 1);
    EXPECT_EQ(P.PreviewStatistics.DeleteRightCount, 1);
    // Half of both sizes together: (10 + 20) / 2.
    EXPECT_EQ(P.PreviewStatistics.DeleteBytes, 15);
}

TEST_F(PreviewMenu, FilteredItemsShowInAViewer) {
    Show({{"/a.txt"}});
    W->PopupMenu1Popup();
    EXPECT_FALSE(W->mnSeeFiltered->isVisible());
    // SkippedItems is filled while the window is hidden. The item must appear with the next show,
    // without another call of PopupMenu1Popup.
    W->hide();
    P.SkippedItems = QStringList{QStringLiteral("/x/eins.tmp"), QStringLiteral("/zwei.bak")};
    W->show();
    EXPECT_TRUE(W->mnSeeFiltered->isVisible());
    QString caption, text;
    // Set up before the item is triggered, because the viewer keeps control until it is closed.
    // The callback reads its contents and then closes it, through OK if there is such a button and
    // otherwise directly, so the test cannot hang.
    modalanswers::WhenModalShows([&](QWidget& viewer) {
        caption = viewer.windowTitle();
        if (auto* memo = viewer.findChild<QPlainTextEdit*>()) text = memo->toPlainText();
        if (auto* ok = modalanswers::Control<QPushButton>(viewer, QStringLiteral("OK")))
            ok->click();
        else
            viewer.close();
    });
    W->mnSeeFiltered->trigger();
    EXPECT_EQ(caption, QStringLiteral("Gefiltert (durch Filter, nicht durch Maske)"));
    EXPECT_EQ(text, QStringLiteral("/x/eins.tmp\n/zwei.bak"));
}

TEST_F(PreviewMenu, MenuKeyOpensBesideTheButtonAndF1ShowsItsHelp) {
    Show({{"/a.txt"}, {"/b.txt"}});
    Select(1, 1);
    QPoint at;
    // Waits for the menu itself: on a loaded machine a fixed delay can end
    // before the key has opened it.
    QTimer menuShown;
    menuShown.setInterval(10);
    QObject::connect(&menuShown, &QTimer::timeout, W, [&] {
        if (!W->PopupMenu1->isVisible()) return;
        // Stopping the timer is also the signal that the wait below looks for.
        menuShown.stop();
        // Read while the menu is still open; the position is compared after it has closed.
        at = W->PopupMenu1->pos();
        windowstest::Screenshot(*W->PopupMenu1, QStringLiteral("PreviewPopupMenu"));
        W->PopupMenu1->close();
    });
    menuShown.start();
    Key(Qt::Key_F10);
    QTRY_VERIFY_WITH_TIMEOUT(!menuShown.isActive(), 10000);
    // The expected place is 5 pixels to the right of the button, level with its lower edge. On a
    // low screen the menu may be moved up, so only x is compared exactly.
    const QPoint expected = W->btMenu->mapToGlobal(QPoint(W->btMenu->width() + 5, W->btMenu->height()));
    EXPECT_EQ(at.x(), expected.x());
    EXPECT_LE(at.y(), expected.y()) << "level with the button's lower edge unless the screen ends";
    EXPECT_EQ(W->ThisItemShowsWhichFileIsBeingAffected1->text(), QStringLiteral("a.txt"));
    EXPECT_FALSE(W->ThisItemShowsWhichFileIsBeingAffected1->isEnabled());
    EXPECT_TRUE(W->CopyRighttoLeft1->isEnabled()) << "keys reach their handlers after the menu closes";

    // A right click opens the menu for the selection as it is.
    const QRect second = W->GridView->visualRect(W->Grid->index(1, 1));
    QTest::mouseClick(W->GridView->viewport(), Qt::RightButton, Qt::NoModifier, second.center());
    EXPECT_EQ(Selection(), std::make_pair(1, 1));
    // The simulated click sends just a press and a release, so the context menu event that the
    // platform would add is sent by hand.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, second.center(),
                                W->GridView->viewport()->mapToGlobal(second.center()));
    QApplication::sendEvent(W->GridView->viewport(), &menuEvent);
    EXPECT_TRUE(W->PopupMenu1->isVisible());
    W->PopupMenu1->close();

    Key(Qt::Key_F1);
    ASSERT_NE(HelpWindow::Current(), nullptr);
    EXPECT_EQ(HelpWindow::Current()->Context(), 210);
    HelpWindow::Current()->close();
}

TEST_F(PreviewMenu, PrintHandsOverTheGridAsShown) {
    // The braces in the name are there for the page check below, which expects each of them with a
    // backslash in front.
    Show({{"/Ordner", true}, {"/Ordner/a{1}.txt", false, true, false, 10, 0, cmLeftToRight}});
    W->SetCaptionSuffix(QStringLiteral(" - TEIL 2 (/a bis end)"));
    const TPreviewPrintInput input = W->PrintInput();
    EXPECT_EQ(input.Caption, QStringLiteral("Synchronizations-Vorschau: Docs - TEIL 2 (/a bis end)"));
    EXPECT_EQ(input.GridWidth, W->GridView->width());
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(input.ColumnWidths[std::size_t(c)], W->GridView->columnWidth(c));
    // The heading and the two entries; Rows[0] is the heading.
    ASSERT_EQ(input.Rows.size(), 3);
    EXPECT_EQ(input.Rows[0][1], QStringLiteral("    Dateiname"));
    EXPECT_EQ(input.Rows[2][1], QStringLiteral("/Ordner/a{1}.txt"));
    // The grid cell holds character 232 for a copy to the right, and this raw value is what
    // printing receives. DrawnText returns an arrow for the same action.
    EXPECT_EQ(input.Rows[2][4], QString(QChar(232)));
    const QByteArray page = PreviewPrint::BuildPages(input).value(0);
    EXPECT_TRUE(page.contains("Synchronizations-Vorschau: Docs")) << page.constData();
    EXPECT_TRUE(page.contains("a\\{1\\}.txt")) << page.constData();

    // Stays -1 if no preview dialog was found, which sets that case apart from a dialog without
    // pages.
    int pages = -1;
    // Print1 opens a modal dialog, so this is queued beforehand and runs inside the dialog's event
    // loop. The reject() lets trigger() return.
    QTimer::singleShot(0, [&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QPrintPreviewDialog*>(window); dialog && dialog->isVisible()) {
                if (auto* view = dialog->findChild<QPrintPreviewWidget*>()) pages = view->pageCount();
                dialog->reject();
            }
    });
    W->Print1->trigger();
    EXPECT_EQ(pages, 1);
}

// ---- An attended run of the real engine ----

namespace {

// Uses the same question hook as PreviewMenu, but the entries come from real files and a real run,
// so the effect of the keys can be checked on disk.
class PreviewMenuRun : public PreviewRunFixture {
protected:
    // The lists are shared by all tests in this program, so what an earlier one left in them is
    // cleared here.
    void SetUp() override {
        PreviewRunFixture::SetUp();
        Asked.clear();
        Answers.clear();
        Krutils::MessageBoxHook = &recordBox;
    }
    void TearDown() override {
        Krutils::MessageBoxHook = nullptr;
        PreviewRunFixture::TearDown();
    }
};

} // namespace

TEST_F(PreviewMenuRun, KeysChangeWhatTheRunCarriesOut) {
    // Four files on the left and none on the right, so without any key each would be copied to the
    // right.
    Build(sdLeft, QStringLiteral("a.txt, b.tmp, d.txt, e.txt"));
    Build(sdRight, QString());
    QString names;
    // Registered before RunAttended, which shows the preview and calls this while the run waits
    // for a decision.
    WhenPreviewShows([&](TFSyncStatus& w) {
        // Looked up anew before each key, because removed rows shift the ones below. Gives -1 if
        // the name is not in the grid.
        const auto rowOf = [&w](const QString& Name) {
            for (int row = 1; row < w.RowCount(); ++row)
                if (w.Cell(1, row) == Name) return row;
            return -1;
        };
        const auto press = [&w](int Row, int KeyCode, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
            w.SelectRows(Row, Row);
            QTest::keyClick(w.GridView, Qt::Key(KeyCode), Mods);
        };
        press(rowOf(QStringLiteral("a.txt")), Qt::Key_F7);
        // No: the extension is excluded from this run but not saved in the profile.
        Answers = {0};
        press(rowOf(QStringLiteral("b.tmp")), Qt::Key_F5, Qt::ControlModifier);
        press(rowOf(QStringLiteral("d.txt")), Qt::Key_F5);
        // F7 and then F6 must end at the copy the engine had decided on, not at "left alone".
        press(rowOf(QStringLiteral("e.txt")), Qt::Key_F7);
        press(rowOf(QStringLiteral("e.txt")), Qt::Key_F6);
        for (int row = 1; row < w.RowCount(); ++row)
            names += w.Cell(1, row) + QLatin1Char('|') + w.Grid->DrawnText(4, row) + QLatin1Char(' ');
        // Starts the actual copying with the list as the keys have left it.
        w.btStart->click();
    });
    RunAttended();
    // Tells a preview that never appeared from one with wrong rows; names would be empty in the
    // first case.
    EXPECT_TRUE(PreviewSeen);
    // Two rows are left: a.txt with an empty action and e.txt with the arrow of a copy to the
    // right.
    EXPECT_EQ(names, QStringLiteral("a.txt| e.txt|→ "));
    EXPECT_EQ(Asked, QStringList{QStringLiteral(
                         "Soll der Ausschluss der Erweiterung \".tmp\" im Profil gespeichert werden?")});
    EXPECT_FALSE(QFile::exists(Right() + QStringLiteral("/a.txt"))) << "left alone";
    EXPECT_FALSE(QFile::exists(Right() + QStringLiteral("/b.tmp"))) << "excluded";
    EXPECT_FALSE(QFile::exists(Right() + QStringLiteral("/d.txt"))) << "removed from the list";
    EXPECT_TRUE(QFile::exists(Right() + QStringLiteral("/e.txt"))) << "its decided action again";
}
