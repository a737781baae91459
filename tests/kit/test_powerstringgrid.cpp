/*
 * Tests a grid model that stores its cells as byte strings, column by column, and offers them
 * through Qt's item model interface. Writing grows a column's storage in steps, while the row
 * count limits only what is shown. Warnings go to a hook that collects their text, so no message
 * box opens.
 */
#include "kit/PowerStringGrid.h"

#include "base/KrutilsMessages.h"

#include <gtest/gtest.h>

namespace {

// At file level because recordWarning is a plain function without an object to write to.
QStringList warnings;
int recordWarning(const QString& Text, const QString&, Krutils::TBoxKind) {
    warnings << Text;
    return 0;
}

class PowerStringGridTest : public ::testing::Test {
protected:
    TPowerStringGrid grid;
    void SetUp() override {
        warnings.clear();
        Krutils::MessageBoxHook = &recordWarning;
    }
    void TearDown() override { Krutils::MessageBoxHook = nullptr; }
};

TEST_F(PowerStringGridTest, UnwrittenAndNegativeCellsAreEmpty) {
    grid.SetCell(1, 3, "x");
    // Covers negative positions, an unwritten row above the written one, a row past the storage,
    // an empty column and a column that does not exist.
    for (auto [col, row] : {std::pair{-1, 0}, {0, -1}, {1, 2}, {1, 5000}, {4, 0}, {5, 0}})
        EXPECT_EQ(grid.GetCell(col, row), QByteArray()) << col << "," << row;
    EXPECT_EQ(grid.GetCell(1, 3), "x");
}

TEST_F(PowerStringGridTest, AColumnGrowsAThousandRowsPastTheRowWritten) {
    grid.SetCell(0, 5, "x");
    // Growth goes to the row plus 1000, so rows 0 to 1004 now exist. Row 1005 is the first that
    // does not fit and takes the storage to 2005.
    EXPECT_EQ(grid.StoredRows(0), 1005);
    EXPECT_EQ(grid.StoredRows(1), 0);
    grid.SetCell(0, 1004, "y"); // fits: no growth
    EXPECT_EQ(grid.StoredRows(0), 1005);
    grid.SetCell(0, 1005, "z");
    EXPECT_EQ(grid.StoredRows(0), 2005);
    EXPECT_EQ(grid.GetCell(0, 5), "x");
}

TEST_F(PowerStringGridTest, AColumnBeyondTheCountIsRefusedWithAWarning) {
    grid.SetCell(7, 0, "x");
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0], "TPowerStringGrid: incorrect column specified: 7 (max 4)");
    // Reading the missing column gives an empty text and, unlike writing, no warning.
    EXPECT_EQ(grid.GetCell(7, 0), QByteArray());
    for (int col = 0; col < 5; ++col)
        EXPECT_EQ(grid.StoredRows(col), 0);
    grid.SetCell(4, 0, "ok");
    EXPECT_EQ(warnings.size(), 1);
}

TEST_F(PowerStringGridTest, RowsHiddenByASmallerCountShowAgain) {
    grid.SetRowCount(10);
    for (int row = 0; row < 10; ++row)
        grid.SetCell(0, row, QByteArray::number(row));
    // Shrinking hides rows 2 to 9 but keeps their cells.
    grid.SetRowCount(2);
    EXPECT_EQ(grid.rowCount(), 2);
    grid.SetRowCount(10);
    for (int row = 2; row < 10; ++row)
        EXPECT_EQ(grid.data(grid.index(row, 0)).toString(), QString::number(row));
}

TEST_F(PowerStringGridTest, ColumnCountDropsAndAddsColumns) {
    grid.SetCell(4, 0, "gone");
    grid.SetCell(0, 0, "kept");
    // Unlike rows, dropped columns lose their cells: column 4 is empty when it comes back.
    grid.SetColCount(3);
    grid.SetColCount(6);
    EXPECT_EQ(grid.GetCell(4, 0), QByteArray());
    EXPECT_EQ(grid.GetCell(0, 0), "kept");
    grid.SetCell(5, 0, "new");
    EXPECT_EQ(grid.GetCell(5, 0), "new");
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(PowerStringGridTest, EditingStoresOnlyChangedTextsInsideAnUpdate) {
    grid.Editable = true;
    grid.SetCell(1, 1, "alt");
    // Starts at -1, so that a signal that never came cannot pass for a real count.
    int updatesSeen = -1, stores = 0, fired = 0;
    QObject::connect(&grid, &QAbstractItemModel::dataChanged, [&] {
        ++stores;
        updatesSeen = grid.UpdateCount;
    });
    grid.OnSetEditText = [&](int, int, const QByteArray&) { ++fired; };
    // Changes only the text offered for editing. The cell still holds "alt", which is why setting
    // "alt" counts as unchanged.
    grid.OnGetEditText = [](int, int, QByteArray& Value) { Value += "!"; };

    EXPECT_TRUE(grid.flags(grid.index(1, 1)) & Qt::ItemIsEditable);
    EXPECT_EQ(grid.data(grid.index(1, 1), Qt::EditRole).toString(), "alt!");
    EXPECT_TRUE(grid.setData(grid.index(1, 1), QStringLiteral("alt")));
    EXPECT_EQ(stores, 0); // unchanged: not stored, the event still fires
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(grid.setData(grid.index(1, 1), QStringLiteral("neü")));
    EXPECT_EQ(stores, 1);
    // The signal arrives while the update is still open, and the count is back at 0 afterwards.
    EXPECT_EQ(updatesSeen, 1);
    EXPECT_EQ(grid.UpdateCount, 0);
    EXPECT_EQ(grid.GetCell(1, 1), QString("neü").toUtf8());
    EXPECT_EQ(fired, 2);
}

} // namespace
