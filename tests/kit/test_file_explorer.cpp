/*
 * Lists real files and folders from a temporary directory through the explorer model and checks
 * the rows it builds. A test fills a left and sometimes a right folder, sets directories, mask and
 * type filter, and then calls updateFileList(), which reads the disk; columnClicked() reorders the
 * rows without another read call. A caption starts with a mark for the side or sides holding the
 * name. The tests read the row's sub texts by position: 0 size, 2 time, 3 attributes, 4 side
 * letter with path, 5 type.
 */
#include "kit/FileExplorerModel.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

using namespace FileExplorer;

// The size is set without writing data, so a file of 5 GB costs next to nothing. A failed ASSERT
// leaves only this helper: the test is marked as failed but carries on.
void makeFile(const QString& path, std::int64_t size = 0) {
    const int fd = ::open(path.toUtf8().constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::ftruncate(fd, size), 0); // sparse: no blocks are written
    ::close(fd);
}

void makeDir(const QString& path) {
    ASSERT_EQ(::mkdir(path.toUtf8().constData(), 0755), 0) << path.toStdString();
}

QStringList captions(const Model& m) {
    QStringList out;
    for (const Item& it : m.items())
        out << it.caption;
    return out;
}

// Gives the first row with this caption, or -1. Captions need not be unique, as the mask test
// shows.
int rowOf(const Model& m, const QString& caption) {
    for (int i = 0; i < m.items().size(); ++i)
        if (m.item(i).caption == caption) return i;
    return -1;
}

// Lists ordinary and read-only files. Hidden ones stay out unless a test adds ftHidden.
constexpr TFileType kPlain = ftReadOnly | ftArchive | ftNormal;

class FileExplorerModel : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    // Kept without a slash at the end, whereas directory() returns the path with one.
    QString left, right;
    Model model;
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        left = tmp.path() + QStringLiteral("/left");
        right = tmp.path() + QStringLiteral("/right");
        makeDir(left);
        makeDir(right);
        model.setFileType(kPlain);
    }
};

// Equal names become one [LR] row even though the sizes differ (1 and 2 bytes). Names that differ
// in case stay apart, so File.txt and file.txt give two rows, next to each other because the order
// ignores case first.
TEST_F(FileExplorerModel, TwoFoldersMergeNamesExactly) {
    for (const char* n : {"a.txt", "b.txt", "File.txt"})
        makeFile(left + "/" + n, 1);
    for (const char* n : {"b.txt", "c.txt", "file.txt"})
        makeFile(right + "/" + n, 2);
    model.setDirectory(left);
    model.setDirectory2(right);
    model.updateFileList();
    EXPECT_EQ(captions(model),
              (QStringList{"[L  ] a.txt", "[LR] b.txt", "[ R] c.txt", "[L  ] File.txt", "[ R] file.txt"}));
    // The merged item keeps the left path; a right-only one carries its own.
    EXPECT_EQ(model.item(1).sub.value(4), "L" + left + "/b.txt");
    EXPECT_EQ(model.item(2).sub.value(4), "R" + right + "/c.txt");
    EXPECT_EQ(model.item(0).sub.value(3), "A");
    EXPECT_EQ(model.item(0).sub.value(5), "file");

    // One folder: every caption carries the left mark.
    model.setDirectory2(QString());
    model.updateFileList();
    EXPECT_EQ(captions(model), (QStringList{"[L  ] a.txt", "[L  ] b.txt", "[L  ] File.txt"}));
}

// Each part of the mask adds its own matches: a.txt fits both "*.txt" and "*.*" and is listed
// twice, b.doc fits only the second and is listed once.
TEST_F(FileExplorerModel, MaskPartsListAFileOncePerMatchingPart) {
    makeFile(left + "/a.txt");
    makeFile(left + "/b.doc");
    model.setDirectory(left);
    model.setMask("*.txt;*.*");
    model.updateFileList();
    EXPECT_EQ(captions(model), (QStringList{"[L  ] a.txt", "[L  ] a.txt", "[L  ] b.doc"}));
}

TEST_F(FileExplorerModel, FilterAttributesLinksAndMissingFolders) {
    makeFile(left + "/.hidden");
    makeFile(left + "/locked");
    ::chmod((left + "/locked").toUtf8().constData(), 0444);
    makeFile(left + "/plain");
    makeDir(left + "/sub");
    // One link to a file and one to a folder. Neither appears in the lists expected below, even
    // with folders switched on.
    ASSERT_EQ(::symlink("plain", (left + "/link").toUtf8().constData()), 0);
    ASSERT_EQ(::symlink("sub", (left + "/dirlink").toUtf8().constData()), 0);

    model.setFileType(ftArchive | ftNormal);
    model.setDirectory(left);
    model.updateFileList();
    EXPECT_EQ(captions(model), (QStringList{"[L  ] plain"})); // read-only and hidden need their bits

    model.setFileType(kPlain | ftHidden);
    model.setShowDirectories(true);
    model.updateFileList();
    EXPECT_EQ(captions(model),
              (QStringList{"[L  ] ..", "[L  ] sub", "[L  ] .hidden", "[L  ] locked", "[L  ] plain"}));
    // Row 2 is .hidden and row 3 is locked, because ".." and sub come first. The letters add up: A
    // for archive with H for hidden or R for read-only. A folder has a single space as its size.
    EXPECT_EQ(model.item(2).sub.value(3), "AH");
    EXPECT_EQ(model.item(3).sub.value(3), "AR");
    EXPECT_EQ(model.item(1).sub.value(0), " ");

    // A caller may leave entries out.
    model.setOnAddFile([](const QString& name, std::uint32_t) { return name != "plain"; });
    model.updateFileList();
    EXPECT_EQ(rowOf(model, "[L  ] plain"), -1);
    // An empty function removes the filter again.
    model.setOnAddFile({});

    // A folder that does not exist changes nothing but its validity.
    model.setDirectory(tmp.path() + "/missing");
    EXPECT_EQ(model.directory(), left + "/");
    EXPECT_FALSE(model.directoryValid());
    // directory() still names the last good folder, but while the validity flag is off its files
    // are not listed.
    model.updateFileList();
    EXPECT_TRUE(model.items().isEmpty());
}

TEST_F(FileExplorerModel, SortingKeepsFoldersAboveFilesBothWays) {
    makeDir(left + "/zeta");
    makeDir(left + "/Alpha");
    makeFile(left + "/small", 10);
    makeFile(left + "/big", 5368709120LL); // larger than any 32-bit offset
    makeFile(left + "/mid", 3000);
    model.setShowDirectories(true);
    model.setDirectory(left);
    model.updateFileList();
    EXPECT_EQ(model.sortColumn(), 0);
    EXPECT_EQ(model.sortDirection(), SortDirection::Ascending);
    EXPECT_EQ(captions(model), (QStringList{"[L  ] ..", "[L  ] Alpha", "[L  ] zeta", "[L  ] big", "[L  ] mid",
                                            "[L  ] small"}));

    model.columnClicked(1); // size, ascending
    // mid(3) skips "..", Alpha and zeta. Sizes compare as numbers: 10, 3000, 5368709120.
    EXPECT_EQ(captions(model).mid(3), (QStringList{"[L  ] small", "[L  ] mid", "[L  ] big"}));
    // A second click on the same column turns the direction round; a click on another column
    // starts ascending.
    model.columnClicked(1); // size, descending
    EXPECT_EQ(model.sortDirection(), SortDirection::Descending);
    const QStringList desc = captions(model);
    EXPECT_EQ(desc.first(), "[L  ] ..");
    EXPECT_EQ(QStringList(desc.mid(1, 2)).filter("[L  ] ").size(), 2);
    // Folders have no size to compare, so the test asks only that both stand between ".." and the
    // files, in either order.
    EXPECT_TRUE(desc.mid(1, 2).contains("[L  ] Alpha") && desc.mid(1, 2).contains("[L  ] zeta"));
    EXPECT_EQ(desc.mid(3), (QStringList{"[L  ] big", "[L  ] mid", "[L  ] small"}));
    EXPECT_EQ(model.item(3).sub.value(0), "5368709120");

    model.columnClicked(0); // name again: ascending; descending keeps ".." and folders on top
    model.columnClicked(0);
    EXPECT_EQ(captions(model), (QStringList{"[L  ] ..", "[L  ] zeta", "[L  ] Alpha", "[L  ] small",
                                            "[L  ] mid", "[L  ] big"}));
}

TEST_F(FileExplorerModel, SelectedSizeReadsEachItemFromItsOwnSide) {
    makeFile(left + "/only-left", 5368709120LL);
    // Its 7 bytes must not show up in the sum below.
    makeFile(right + "/only-left", 7); // same name on the right, not the one selected
    makeFile(left + "/x", 100);
    makeFile(right + "/y", 20);
    model.setDirectory(left);
    model.setDirectory2(right);
    model.updateFileList();
    // The left "only-left" merged with the right one: it is sized on the left.
    const int big = rowOf(model, "[LR] only-left");
    const int x = rowOf(model, "[L  ] x");
    const int y = rowOf(model, "[ R] y");
    ASSERT_GE(big, 0);
    ASSERT_GE(x, 0);
    ASSERT_GE(y, 0);
    // The [LR] row counts with its left size and y is read on the right, which makes 5368709240
    // bytes in all.
    EXPECT_EQ(model.selectedSize({big, x, y}), 5368709120LL + 100 + 20);
    EXPECT_EQ(model.selectedSize({}), 0);
    // An empty selection counts all three rows, although its size is 0.
    EXPECT_EQ(model.selectedCount({}), 3);
    EXPECT_EQ(model.selectedCount({x}), 1);
    QStringList names;
    // Every path carries the letter of its side and ';' separates them; the optional list receives
    // the bare names.
    EXPECT_EQ(model.selectedFilenames({x, y}, &names), "L" + left + "/x;R" + right + "/y");
    EXPECT_EQ(names, (QStringList{"x", "y"}));
    EXPECT_EQ(model.selectedTypes({x}), TObjectTypes(otFile));
}

TEST_F(FileExplorerModel, ModifiedTimeIsLocal) {
    makeFile(left + "/t");
    const std::int64_t when = 1700000000; // 2023-11-14 22:13:20 UTC
    const struct timeval tv[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimes((left + "/t").toUtf8().constData(), tv), 0);
    // The zone must be in force while the list is read, since the time text is made then. Berlin
    // is one hour ahead of UTC in November, so 22:13:20 becomes 23:13:20. tzset() makes the C
    // library take up the changed variable.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    model.setDirectory(left);
    model.updateFileList();
    // Done before the checks, because a failed ASSERT would leave the test with the zone still
    // set.
    qunsetenv("TZ");
    tzset();
    ASSERT_EQ(model.items().size(), 1);
    EXPECT_EQ(model.item(0).sub.value(2), "14.11.2023 23:13:20");
}

TEST_F(FileExplorerModel, GoingUpReachesTheDrives) {
    makeDir(left + "/inner");
    model.setDirectory(left + "/inner");
    model.goUp();
    EXPECT_EQ(model.directory(), left + "/");
    model.setDirectory("/");
    model.goUp();
    // Above "/" there is one more level, the list of drives, in which "/" is itself a row of type
    // "drv".
    EXPECT_EQ(model.directory(), kDrives);
    model.updateFileList();
    ASSERT_FALSE(model.items().isEmpty());
    EXPECT_GE(rowOf(model, "/"), 0);
    EXPECT_EQ(model.item(rowOf(model, "/")).sub.value(5), "drv");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Disk Size");
    model.goUp(); // nothing above the drives
    EXPECT_EQ(model.directory(), kDrives);
}

} // namespace
