// The Select Items dialog on real temporary folders, driven by its buttons
// and its context-menu items: the texts it shows, the base-folder selection
// text it answers, and what a side without a tree keeps.
#include "../WindowsTestSupport.h"
#include "kit/FolderSelection.h"
#include "kit/Progress.h"
#include "tests/ui/widgets/ModalAnswers.h"
#include "ui/widgets/AdvSelectFiles.h"
#include "ui/widgets/AdvSelectItems.h"
#include "ui/widgets/KrButton.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <ostream>

// GoogleTest looks PrintTo up in the namespace of the argument's type. QString is global here, so
// this overload has to stand outside the unnamed namespace below, or failed comparisons would not
// print the text.
static void PrintTo(const QString& S, std::ostream* Os) {
    *Os << '"' << S.toStdString() << '"';
}

namespace {

using M = TFAdvSelectItems;

// left/ a/a1  b  top.txt      right/ a  c
class SelectItemsWindow : public ::testing::Test {
protected:
    // A fatal failure in here makes GoogleTest skip the test body, so the tests may rely on the
    // folders being there.
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        left = tmp.path() + "/left";
        right = tmp.path() + "/right";
        // mkpath creates the parents as well: left/a/a1 also makes left and left/a, which is why
        // those are not listed.
        for (const QString& d : {left + "/a/a1", left + "/b", right + "/a", right + "/c"})
            ASSERT_TRUE(QDir().mkpath(d));
        // Opening for writing creates the file; it stays empty and is closed when f goes out of
        // scope.
        QFile f(left + "/top.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Builds the entry expected for a folder below left: its path in line form, then the marks. An
    // empty rel means the base folder itself. The tests use no marks for all files without
    // subfolders, "*" for all files and subfolders, "?" for an obsolete-files folder and "<name>"
    // for selected files.
    QString L(const QString& rel, const QString& marks = QString()) const {
        return FolderSelection::PathToLineForm(rel.isEmpty() ? left : left + "/" + rel) + marks;
    }
    QString R(const QString& rel, const QString& marks = QString()) const {
        return FolderSelection::PathToLineForm(rel.isEmpty() ? right : right + "/" + rel) + marks;
    }
    // Paths and selection text are set before show(), so the dialog has them when it opens. An
    // empty rightPath stands for the usual right folder. Tests that reopen a dialog which is still
    // visible hide it first, as show() does nothing on a visible window.
    void Open(const QString& text, const QString& rightPath = QString()) {
        dlg.Profile.LeftPath = left;
        dlg.Profile.RightPath = rightPath.isEmpty() ? right : rightPath;
        dlg.SelectionText = text;
        dlg.show();
        QApplication::processEvents();
    }
    // Makes the folder the current item of its tree, which is the folder the menu items then act
    // on. It returns void because ASSERT_NE needs that.
    void Select(TJxCheckFolderW* tree, const QString& path) {
        TjxcTreeNodeW* n = tree->FindNode(path, true);
        ASSERT_NE(n, nullptr) << path.toStdString();
        tree->setCurrentItem(tree->ItemOf(n));
    }
    // The user opens the folder's menu and picks an item.
    void Menu(bool leftSide, const QString& path, M::TMenuItem item) {
        // The folder has to be selected before the menu is announced, because the state of the
        // items depends on the current folder.
        Select(leftSide ? dlg.LeftTree : dlg.RightTree, path);
        QMenu* m = leftSide ? dlg.pmLeftTreeViewMenu : dlg.pmRightTreeViewMenu;
        // Emitted by hand: the items are brought up to date as for a real menu, but no popup opens
        // that would wait for input.
        emit m->aboutToShow();
        QAction* a = dlg.MenuAction(leftSide, item);
        // A disabled action ignores trigger(), so without this check a wrong state would only show
        // up later as an unchanged selection text.
        ASSERT_TRUE(a->isEnabled());
        a->trigger();
    }
    // Declared before dlg and so destroyed after it: the folders exist as long as the dialog that
    // shows them.
    QTemporaryDir tmp;
    QString left, right;
    TFAdvSelectItems dlg;
};

TEST_F(SelectItemsWindow, ShowsItsTextsAndReadsFolders) {
    Open(QString());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Auswahl der zu synchronisiernden Ordner und Dateien"));
    QStringList legend;
    for (const char* n : {"lbAllFiles", "lbAllFilesAndSubfolders", "lbAllFilesSomeSubfolders",
                          "lbAllSubfolders", "lbSomeFiles", "lbSomeFilesAllFolders"})
        legend << dlg.findChild<QLabel*>(QString::fromLatin1(n))->text();
    EXPECT_EQ(legend, (QStringList{"alle Dat.", "alle Dateien & Ordner", "alle Dat., einige Ordner",
                                   "alle Ordner", "einige Dat.", "einige Dateien, alle Ordn."}));
    QStringList buttons;
    for (TKrButton* b : {dlg.btAll, dlg.btNone, dlg.btResetFiles, dlg.btMatchingFolders, dlg.btRefresh,
                         dlg.btOK, dlg.btCancel}) {
        buttons << b->text();
        EXPECT_EQ(b->accessibleName(), TKrButton::PlainCaption(b->text()));
    }
    EXPECT_EQ(buttons, (QStringList{"&Alle", "&Keine", "Dateiauswahl zurücksetzen",
                                    "Ordner auf beiden Seiten", "A&ktualisieren", "&OK", "A&bbrechen"}));
    EXPECT_EQ(Progress::ProgressForm()->Controls.Caption, QStringLiteral("Ordner werden eingelesen"));
    EXPECT_TRUE(dlg.LeftShown() && dlg.RightShown());
    // This button compares the two sides, so it is enabled here, with both trees shown, and
    // disabled when the right tree is missing.
    EXPECT_TRUE(dlg.btMatchingFolders->isEnabled());
    EXPECT_FALSE(dlg.lbNoRightTree->isVisible());
    windowstest::Screenshot(dlg, "SelectItems");
}

// Both fully marked, or one fully marked and the other unmarked, is
// everything; any other combination is the two halves.
TEST_F(SelectItemsWindow, AnswersEverythingOrTheTwoHalves) {
    // A text is the left half, a "/" and the right half, with "," between the folders of one half.
    // So "/" alone means that nothing is marked, while "*" alone stands for everything and has no
    // halves.
    struct Case {
        const char* name;
        QString text;
        QString expected;
    };
    const QString allLeft = L("", "*");
    const Case cases[] = {
        {"both full", allLeft + "/" + R("", "*"), "*"},
        {"left full, right none", allLeft + "/", "*"},
        {"left none, right full", "/" + R("", "*"), "*"},
        {"left full, right some", allLeft + "/" + R("a", "*"), allLeft + "/" + R("a", "*")},
        {"only the left half", L("a", "*") + "/", L("a", "*") + "/"},
        {"gone folder dropped", L("gone", "*") + "," + L("b", "*") + "/", L("b", "*") + "/"},
        {"everything shows unmarked", "*", "/"},
    };
    // One dialog serves all cases, so each Open must also replace the marks left by the case
    // before. hide() makes the next show() a real opening again.
    for (const Case& c : cases) {
        Open(c.text);
        EXPECT_EQ(dlg.GetSelectionText(), c.expected) << c.name;
        dlg.hide();
    }
}

// A side whose tree cannot be shown used to answer an empty half, so OK
// erased it, and with the other side fully marked the answer was "*".
TEST_F(SelectItemsWindow, SideWithoutTreeKeepsItsStoredHalf) {
    // Both folders of the right side, but not its base folder: a half that differs from "fully
    // marked" and from the c alone that is shown first.
    const QString stored = R("a", "*") + "," + R("c", "*");
    // Two reasons for a missing tree: a local folder that does not exist and a remote address.
    for (const QString& rightPath : {tmp.path() + "/missing", QStringLiteral("sftp://user:pw@host/data")}) {
        // The same dialog showed a local right side before.
        Open(L("a", "*") + "/" + R("c", "*"));
        // Makes sure that a right tree with c marked really existed, so that the checks below
        // would notice if its old marks were answered instead of the stored half.
        ASSERT_TRUE(dlg.RightShown());
        dlg.hide();
        Open(L("", "*") + "/" + stored, rightPath);
        EXPECT_FALSE(dlg.RightShown());
        EXPECT_TRUE(dlg.lbNoRightTree->isVisible());
        EXPECT_EQ(dlg.lbNoRightTree->text(), QStringLiteral("Folder tree not available for this side."));
        EXPECT_FALSE(dlg.btMatchingFolders->isEnabled());
        // The path field may show the remote address, but not the password in it.
        EXPECT_FALSE(dlg.edRightPath->text().contains("pw"));
        // The left side is fully marked and the right half is kept as stored, so the answer has to
        // be both halves and not "*".
        EXPECT_EQ(dlg.GetSelectionText(), L("", "*") + "/" + stored) << rightPath.toStdString();
        if (rightPath.startsWith("sftp")) windowstest::Screenshot(dlg, "SelectItemsRemoteRight");
        QTest::mouseClick(dlg.btNone, Qt::LeftButton);
        // The button clears the left tree only; the half without a tree is still answered
        // unchanged.
        EXPECT_EQ(dlg.GetSelectionText(), "/" + stored);
        dlg.hide();
    }
}

TEST_F(SelectItemsWindow, ButtonsMarkUnmarkAndRefresh) {
    Open(L("a", "*") + "/");
    QTest::mouseClick(dlg.btAll, Qt::LeftButton);
    EXPECT_EQ(dlg.GetSelectionText(), "*");
    // Refreshing must carry the marks over: both trees are still fully marked afterwards, and the
    // answer is still "*".
    QTest::mouseClick(dlg.btRefresh, Qt::LeftButton);
    EXPECT_TRUE(dlg.LeftTree->AllChecked() && dlg.RightTree->AllChecked());
    EXPECT_EQ(dlg.GetSelectionText(), "*");
    // Nothing marked is an empty selection, not a cancel.
    QTest::mouseClick(dlg.btNone, Qt::LeftButton);
    EXPECT_EQ(dlg.GetSelectionText(), "/");
    QTest::mouseClick(dlg.btOK, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), 1);
    // Folders on both sides: a is on both, b and c on one only.
    Open(L("a", "*") + "/");
    QTest::mouseClick(dlg.btMatchingFolders, Qt::LeftButton);
    const QString text = dlg.GetSelectionText();
    // Only the path is looked for, without marks, so the check holds whatever marks the button
    // gives the folder.
    EXPECT_TRUE(text.contains(L("a"))) << text.toStdString();
    EXPECT_TRUE(text.contains(R("a"))) << text.toStdString();
    EXPECT_FALSE(text.contains(L("b"))) << text.toStdString();
    EXPECT_FALSE(text.contains(R("c"))) << text.toStdString();
}

TEST_F(SelectItemsWindow, ContextMenuActsOnTheSelectedFolder) {
    Open(L("a", "*") + "/");
    emit dlg.pmLeftTreeViewMenu->aboutToShow();
    // Whether a folder is current right after opening is left open; the texts for "no folder" are
    // checked only if there is none.
    if (!dlg.LeftTree->currentItem()) {
        EXPECT_EQ(dlg.MenuAction(true, M::miWhichFolder)->text(), "no folder selected");
        EXPECT_FALSE(dlg.MenuAction(true, M::miAllFiles)->isEnabled());
    }
    // The menu shows the marks of a folder with all files and subfolders.
    Select(dlg.LeftTree, left + "/a");
    emit dlg.pmLeftTreeViewMenu->aboutToShow();
    EXPECT_TRUE(dlg.MenuAction(true, M::miAllFiles)->isChecked());
    EXPECT_TRUE(dlg.MenuAction(true, M::miAllSubfolders)->isChecked());
    EXPECT_FALSE(dlg.MenuAction(true, M::miSelectedSubfolders)->isEnabled());
    EXPECT_TRUE(dlg.MenuAction(true, M::miNormalFolder)->isChecked());

    // Traces the marks of a: "*" loses its subfolders and becomes a bare path, then gets "?", goes
    // back to a normal folder and finally loses its files. With neither files nor subfolders left
    // it is no longer listed, so only "/" remains.
    Menu(true, left + "/a", M::miNoSubfolders);
    EXPECT_EQ(dlg.GetSelectionText(), L("a") + "/");
    Menu(true, left + "/a", M::miObsoleteFilesFolder);
    EXPECT_EQ(dlg.GetSelectionText(), L("a", "?") + "/");
    Menu(true, left + "/a", M::miNormalFolder);
    Menu(true, left + "/a", M::miNoFiles);
    EXPECT_EQ(dlg.GetSelectionText(), "/");
    // A folder that was unmarked becomes an obsolete-files folder with its files.
    Menu(false, right + "/c", M::miObsoleteFilesFolder);
    EXPECT_EQ(dlg.GetSelectionText(), "/" + R("c", "?"));
    Menu(false, right + "/c", M::miAllSubfolders);
    // Adding the subfolders keeps the obsolete-files mark; "*" is written in front of "?".
    EXPECT_EQ(dlg.GetSelectionText(), "/" + R("c", "*?"));
}

TEST_F(SelectItemsWindow, SelectedFilesGoThroughTheSelectFilesDialog) {
    QString answer = "top.txt";
    QString offered;
    bool leftSide = false;
    // Stands in for the modal dialog. It captures by reference, so changing answer between two
    // menu calls changes the next reply. sel goes both ways: it arrives with the earlier
    // selection, which is noted in offered before it is overwritten. A cancel leaves sel as it
    // came.
    dlg.SelectFiles = [&](const QString& folder, const QString& lb, const QString& rb, QString& sel, bool l,
                          bool) {
        EXPECT_EQ(folder, left);
        EXPECT_EQ(lb, left);
        EXPECT_EQ(rb, right);
        offered = sel;
        leftSide = l;
        if (!answer.isNull()) sel = answer; // a null answer: cancelled
        return true;
    };
    Open("/");
    Menu(true, left, M::miSelectFiles);
    EXPECT_TRUE(leftSide);
    EXPECT_EQ(dlg.GetSelectionText(), L("", "<top.txt>") + "/");
    emit dlg.pmLeftTreeViewMenu->aboutToShow();
    EXPECT_TRUE(dlg.MenuAction(true, M::miSelectFiles)->isChecked());
    // Removed, then cancelled: the previous file selection comes back.
    Menu(true, left, M::miNoFiles);
    EXPECT_EQ(dlg.GetSelectionText(), "/");
    answer = QString();
    Menu(true, left, M::miSelectFiles);
    // The base folder had no marks left at this point, yet its earlier file selection was still
    // remembered and offered.
    EXPECT_EQ(offered, "top.txt");
    EXPECT_EQ(dlg.GetSelectionText(), L("", "<top.txt>") + "/");
    // "*" is all files, "-" none.
    answer = "*";
    Menu(true, left, M::miSelectFiles);
    // All files of the base folder gives its bare path: no file list, and no "*", because its
    // subfolders stay unmarked.
    EXPECT_EQ(dlg.GetSelectionText(), L("") + "/");
    answer = "-";
    Menu(true, left, M::miSelectFiles);
    EXPECT_EQ(dlg.GetSelectionText(), "/");
}

// Without a stand-in the item opens the real Select Files dialog.
TEST_F(SelectItemsWindow, SelectedFilesOpensTheSelectFilesDialog) {
    Open(L("a", "*") + "/");
    QString caption;
    // Has to be set up before Menu, which returns only after the modal dialog has closed.
    modalanswers::WhenModalShows([&](QWidget& modal) {
        auto* w = qobject_cast<TFAdvSelectFiles*>(&modal);
        ASSERT_NE(w, nullptr);
        caption = w->windowTitle();
        QTest::mouseClick(w->btAll, Qt::LeftButton);
        QTest::mouseClick(w->btOK, Qt::LeftButton);
    });
    Menu(true, left, M::miSelectFiles);
    EXPECT_TRUE(caption.startsWith(QStringLiteral("Dateiauswahl für "))) << caption.toStdString();
    // The base folder gains all its files while the mark of a stays, so the left half now has two
    // entries.
    EXPECT_EQ(dlg.GetSelectionText(), L("") + "," + L("a", "*") + "/");
}

TEST_F(SelectItemsWindow, ConvertsTheOlderColonForm) {
    dlg.Profile.IncludeSubfolders = true;
    // kind code 2 is an obsolete-files folder; the last entry has no ":".
    const QString legacy = QStringLiteral(":1:a:") + QChar(2) + QStringLiteral(":b:1:top.txt:1:zz");
    Open(legacy);
    EXPECT_EQ(dlg.GetSelectionText(),
              L("", "<top.txt>") + "," + L("a", "*") + "," + L("b", "*?") + "/" + R("a", "*"));
    // The conversion without a window must agree with the dialog. It uses the paths that Open put
    // into the profile.
    EXPECT_EQ(TFAdvSelectItems::ConvertSilently(dlg.Profile, legacy), dlg.GetSelectionText());
}

TEST_F(SelectItemsWindow, NeverShrinksAndKeepsTreesEqual) {
    Open("/");
    const QSize first = dlg.size();
    EXPECT_GE(first.width(), 696);
    EXPECT_GE(first.height(), 294);
    // Smaller than the first size in both directions; the window has to end up no smaller than it
    // opened.
    dlg.resize(400, 200);
    QApplication::processEvents();
    EXPECT_GE(dlg.width(), first.width());
    EXPECT_GE(dlg.height(), first.height());
    // One step is odd and one even, so an odd and an even window width are both tried, whatever
    // the first width is. From 696 they would be 897 and 1196. Equal trees must not depend on the
    // width dividing evenly.
    for (int w : {first.width() + 201, first.width() + 500}) {
        dlg.resize(w, first.height() + 100);
        QApplication::processEvents();
        EXPECT_EQ(dlg.LeftTree->width(), dlg.RightTree->width()) << w;
        // right() is the last pixel inside the left tree, so a larger x means that the trees do
        // not overlap.
        EXPECT_GT(dlg.RightTree->x(), dlg.LeftTree->geometry().right()) << w;
        EXPECT_LE(dlg.RightTree->geometry().right(), dlg.width()) << w;
    }
}

} // namespace
