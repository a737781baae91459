#pragma once
// The text store behind the program's string grids (the scheduler's profile
// table and the preview): one list of 8-bit texts per column, indexed by row.
// A column's list grows in steps of 1000 rows past the row written, so a grid
// filled row by row reallocates once per thousand rows. Lowering RowCount
// only hides rows: their texts show again when the count grows. Views read
// the texts through the model interface; RawTextRole gives the stored text
// with its colour code, which the grid's delegate (ui/widgets) draws.
#include <QAbstractTableModel>
#include <QByteArray>
#include <QList>

#include <functional>

class TPowerStringGrid : public QAbstractTableModel {
public:
    explicit TPowerStringGrid(QObject* Parent = nullptr);

    // The stored text, unchanged (colour code included), as a QString.
    static constexpr int RawTextRole = Qt::UserRole + 1;

    int RowCount() const { return rowCount_; }
    void SetRowCount(int Rows);
    int ColCount() const { return int(cells_.size()); }
    // Removed columns lose their texts; new ones start empty.
    void SetColCount(int Cols);

    // Empty for a negative index or a row never written.
    QByteArray GetCell(int ACol, int ARow) const;
    // A column beyond ColCount is refused with a warning and stores nothing.
    void SetCell(int ACol, int ARow, const QByteArray& Text);
    // Removes the rows Rows (ascending, each once) in every column in one
    // pass: the rows below move up and RowCount shrinks by their number.
    void RemoveRows(const QList<int>& Rows);
    // Entries a column's list holds (at least the rows written to it).
    int StoredRows(int ACol) const;

    void BeginUpdate() { ++UpdateCount; }
    void EndUpdate() { --UpdateCount; }
    // Redraws one cell in every view of the store.
    void InvalidateCell(int ACol, int ARow);

    // The cell editor's text: the stored one, then OnGetEditText may change it.
    QByteArray GetEditText(int ACol, int ARow) const;
    // Stores an edited text when it differs, then fires OnSetEditText.
    void SetEditText(int ACol, int ARow, const QByteArray& Value);
    std::function<void(int ACol, int ARow, QByteArray& Value)> OnGetEditText;
    std::function<void(int ACol, int ARow, const QByteArray& Value)> OnSetEditText;

    // Open BeginUpdate calls; views do not refresh an open cell editor meanwhile.
    int UpdateCount = 0;
    bool Editable = false;

    // The model: texts are UTF-8.
    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;

protected:
    // The row of the store that a model row shows (the profile grid keeps its
    // titles in row 0 and shows them as the header).
    virtual int StoreRow(int ModelRow) const { return ModelRow; }
    virtual int ModelRow(int StoreRow) const { return StoreRow; }
    // Forgets the texts of Row and below, in every column.
    void DropRowsFrom(int Row);

private:
    QList<QList<QByteArray>> cells_;
    int rowCount_ = 5;
};
