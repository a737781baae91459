/*
 * Runs the list window on two real folders and checks the rows, sums, sorting and keys it offers.
 * The fixture creates the files with fixed sizes, sets type filter and both directories, and then
 * calls UpdateFileList, which builds the rows. Captions start with the side a name was found on,
 * "[L  ]", "[ R]" or "[LR]", and the helpers find rows by that full caption. Changing the
 * directory later leaves the rows alone until the next update.
 */
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/widgets/FileExplorerW.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using FileExplorer::SortDirection;

// The size is set with ftruncate and no data is written, so the 5 GB file takes hardly any room on
// file systems with sparse files.
void makeFile(const QString& path, std::int64_t size) {
    const int fd = ::open(path.toUtf8().constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

class FileListWindow : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString left, right;
    TMFileExplorerW list;
    // UpdateFileList comes last because the filter and the directories do not fill the list by
    // themselves.
    void SetUp() override {
        left = tmp.path() + "/Quelle";
        right = tmp.path() + "/Ziel";
        ASSERT_EQ(::mkdir(left.toUtf8().constData(), 0755), 0);
        ASSERT_EQ(::mkdir(right.toUtf8().constData(), 0755), 0);
        ASSERT_EQ(::mkdir((left + "/Fotos").toUtf8().constData(), 0755), 0);
        ASSERT_EQ(::mkdir((right + "/Fotos").toUtf8().constData(), 0755), 0);
        makeFile(left + "/a.txt", 1200);
        makeFile(left + "/b.txt", 34);
        // 5368709120 is 5 * 1024^3 and does not fit in 32 bits, so a sum kept in an int would
        // show. The name differs from the right side's file.txt by case alone, and the two must
        // stay separate rows.
        makeFile(left + "/File.txt", 5368709120LL);
        makeFile(right + "/b.txt", 56);
        makeFile(right + "/c.txt", 78000);
        makeFile(right + "/file.txt", 9);
        list.resize(640, 260);
        list.SetFileType(FileExplorer::ftReadOnly | FileExplorer::ftArchive | FileExplorer::ftNormal);
        list.SetShowDirectories(true);
        list.SetDirectory(left);
        list.SetDirectory2(right);
        list.UpdateFileList();
    }
    // Needs the caption with its side, such as "[ R] c.txt"; gives -1 when there is no such row.
    int rowOf(const QString& caption) const {
        for (int i = 0; i < list.Model().items().size(); ++i)
            if (list.Model().item(i).caption == caption) return i;
        return -1;
    }
    // Replaces the selection by whole rows. A caption that is not listed fails the test instead of
    // being skipped.
    void select(const QStringList& captions) {
        list.selectionModel()->clearSelection();
        for (const QString& c : captions) {
            const int row = rowOf(c);
            ASSERT_GE(row, 0) << c.toStdString();
            list.selectionModel()->select(list.model()->index(row, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
};

TEST_F(FileListWindow, ShowsTwoFoldersAndSumsTheSelection) {
    EXPECT_EQ(list.model()->headerData(0, Qt::Horizontal).toString(), "Name");
    EXPECT_EQ(list.model()->index(0, 0).data().toString(), "[LR] ..");
    EXPECT_EQ(list.model()->index(1, 0).data().toString(), "[LR] Fotos");
    EXPECT_FALSE(list.accessibleName().isEmpty());
    windowstest::Screenshot(list, "FileListTwoFolders");

    // With nothing selected the size is 0, yet the count is that of all rows.
    EXPECT_EQ(list.SelectedSize(), 0);
    EXPECT_EQ(list.SelectedCount(), list.model()->rowCount());
    select({"[L  ] File.txt", "[ R] c.txt", "[L  ] a.txt"});
    EXPECT_EQ(list.SelectedCount(), 3);
    EXPECT_EQ(list.SelectedSize(), 5368709120LL + 78000 + 1200);
    EXPECT_EQ(list.SelectedTypes(), FileExplorer::TObjectTypes(FileExplorer::otFile));
    // A selected name is given as the side's letter directly followed by the full path.
    EXPECT_TRUE(list.SelectedFilenames().contains("R" + right + "/c.txt"));

    // A right press reaches the owner without moving the selection.
    int presses = 0;
    QObject::connect(&list, &TMFileExplorerW::RightMouseDown, [&](const QPoint&) { ++presses; });
    list.show();
    QTest::mouseClick(list.viewport(), Qt::RightButton, {},
                      list.visualRect(list.model()->index(rowOf("[LR] b.txt"), 0)).center());
    EXPECT_EQ(presses, 1);
    // The row pressed, b.txt, is not among the three selected, so a press that selected it would
    // change the count.
    EXPECT_EQ(list.SelectedCount(), 3);
}

TEST_F(FileListWindow, HeaderClicksSortAndKeysGoUp) {
    const int sizeX = list.header()->sectionViewportPosition(1) + 5;
    list.show();
    // Two single clicks, far enough apart not to make a double click.
    QTest::mouseClick(list.header()->viewport(), Qt::LeftButton, {}, QPoint(sizeX, 5));
    // The second click on the same column turns the order round, which leaves it descending.
    QTest::mouseClick(list.header()->viewport(), Qt::LeftButton, {}, QPoint(sizeX, 5),
                      QApplication::doubleClickInterval() + 100);
    EXPECT_EQ(list.SortColumn(), 1);
    EXPECT_EQ(list.SortDirection(), SortDirection::Descending);
    QStringList order;
    for (int r = 0; r < list.model()->rowCount(); ++r)
        order << list.model()->index(r, 0).data().toString();
    // The parent entry and the folder stay on top even in descending order. The files follow by
    // size: 5368709120, 78000, 1200, then b.txt with 34 on the left and 56 on the right, then 9.
    EXPECT_EQ(order, (QStringList{"[LR] ..", "[LR] Fotos", "[L  ] File.txt", "[ R] c.txt", "[L  ] a.txt",
                                  "[LR] b.txt", "[ R] file.txt"}));

    const int rows = list.model()->rowCount();
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_Backspace);
    // Going up from Quelle gives the parent with a closing slash, although SetDirectory was given
    // none.
    EXPECT_EQ(list.Directory(), tmp.path() + "/");
    EXPECT_EQ(list.model()->rowCount(), rows); // nothing new until the next update
    list.SetDirectory(left + "/Fotos");
    QTest::keyClick(&list, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(list.Directory(), left + "/");
    QTest::keyClick(&list, Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier); // Ctrl alone only
    EXPECT_EQ(list.Directory(), left + "/");
}

} // namespace
