/*
 * Holds texts in per-column lists whose lengths are independent of the row count that views see. A
 * read goes from data through StoreRow to GetCell; an edit goes from setData through StoreRow,
 * SetEditText and SetCell to InvalidateCell, which maps the row back with ModelRow and signals the
 * views. Changes to the grid's size and removed rows reset the whole model instead.
 */
#include "kit/PowerStringGrid.h"

#include "base/KrutilsMessages.h"

// Five empty columns and the default row count of 5 make a 5 by 5 grid that stores no texts yet.
TPowerStringGrid::TPowerStringGrid(QObject* Parent) : QAbstractTableModel(Parent), cells_(5) {}

void TPowerStringGrid::SetRowCount(int Rows) {
    Rows = std::max(Rows, 0);
    if (Rows == rowCount_) return;
    beginResetModel();
    rowCount_ = Rows;
    endResetModel();
}

void TPowerStringGrid::SetColCount(int Cols) {
    Cols = std::max(Cols, 0);
    if (Cols == ColCount()) return;
    beginResetModel();
    cells_.resize(Cols);
    endResetModel();
}

// Checks the row against the column's own list, not RowCount, so texts in hidden rows can still be
// read.
QByteArray TPowerStringGrid::GetCell(int ACol, int ARow) const {
    if (ACol < 0 || ARow < 0 || ACol >= ColCount() || ARow >= cells_[ACol].size()) return QByteArray();
    return cells_[ACol][ARow];
}

void TPowerStringGrid::SetCell(int ACol, int ARow, const QByteArray& Text) {
    if (ACol >= ColCount()) {
        Krutils::ShowWarningW(QStringLiteral("TPowerStringGrid: incorrect column specified: %1 (max %2)")
                                  .arg(ACol)
                                  .arg(ColCount() - 1));
        return;
    }
    if (ACol < 0 || ARow < 0) return;
    QList<QByteArray>& column = cells_[ACol];
    // Writing row 0 to an empty column makes 1000 entries; writing row 1000 then makes 2000. The
    // cast does the addition in qsizetype.
    if (column.size() < ARow + 1) column.resize(qsizetype(ARow) + 1000);
    column[ARow] = Text;
    InvalidateCell(ACol, ARow);
}

// Leaves RowCount alone and signals nothing, so the caller has to update the views. A negative Row
// empties every column.
void TPowerStringGrid::DropRowsFrom(int Row) {
    for (QList<QByteArray>& column : cells_)
        if (column.size() > Row) column.resize(std::max(Row, 0));
}

void TPowerStringGrid::RemoveRows(const QList<int>& Rows) {
    if (Rows.isEmpty()) return;
    beginResetModel();
    for (QList<QByteArray>& column : cells_) {
        // A column that ends above the first removed row has nothing to close up.
        if (Rows.front() < 0 || Rows.front() >= column.size()) continue;
        qsizetype to = Rows.front();
        qsizetype next = 0;
        // Moves kept texts up over the gaps: a, b, c, d, e with Rows 1 and 3 becomes a, c, e, and
        // the column is cut to 3 entries.
        for (qsizetype from = to; from < column.size(); ++from) {
            if (next < Rows.size() && Rows[next] == from) {
                ++next;
                continue;
            }
            column[to++] = std::move(column[from]);
        }
        column.resize(to);
    }
    // Shrinks by the full number of Rows, even where columns were too short to hold them.
    rowCount_ = std::max(rowCount_ - int(Rows.size()), 0);
    endResetModel();
}

int TPowerStringGrid::StoredRows(int ACol) const {
    return ACol >= 0 && ACol < ColCount() ? int(cells_[ACol].size()) : 0;
}

// ARow is a store row. ModelRow gives -1 for a title row, which is redrawn as a header; rows
// hidden by RowCount signal nothing.
void TPowerStringGrid::InvalidateCell(int ACol, int ARow) {
    const int row = ModelRow(ARow);
    if (row >= 0 && row < rowCount() && ACol < columnCount())
        emit dataChanged(index(row, ACol), index(row, ACol));
    else if (row == -1)
        emit headerDataChanged(Qt::Horizontal, ACol, ACol);
}

QByteArray TPowerStringGrid::GetEditText(int ACol, int ARow) const {
    QByteArray value = GetCell(ACol, ARow);
    if (OnGetEditText) OnGetEditText(ACol, ARow, value);
    return value;
}

void TPowerStringGrid::SetEditText(int ACol, int ARow, const QByteArray& Value) {
    // Compares with the stored text, not with what OnGetEditText made of it.
    if (Value != GetCell(ACol, ARow)) {
        BeginUpdate();
        // Closes the update when this block ends, even by an exception, and before OnSetEditText
        // fires.
        struct End {
            TPowerStringGrid* Grid;
            ~End() { Grid->EndUpdate(); }
        } end{this};
        SetCell(ACol, ARow, Value);
    }
    if (OnSetEditText) OnSetEditText(ACol, ARow, Value);
}

// A table's cells have no children, so a valid parent has no rows.
int TPowerStringGrid::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : RowCount();
}

int TPowerStringGrid::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : ColCount();
}

QVariant TPowerStringGrid::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid()) return QVariant();
    const int row = StoreRow(Index.row());
    switch (Role) {
    case Qt::DisplayRole:
    case RawTextRole:
        return QString::fromUtf8(GetCell(Index.column(), row));
    // Only the edit role passes through OnGetEditText; the other two roles give the stored text.
    case Qt::EditRole:
        return QString::fromUtf8(GetEditText(Index.column(), row));
    default:
        return QVariant();
    }
}

bool TPowerStringGrid::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
    if (!Index.isValid() || Role != Qt::EditRole) return false;
    SetEditText(Index.column(), StoreRow(Index.row()), Value.toString().toUtf8());
    return true;
}

Qt::ItemFlags TPowerStringGrid::flags(const QModelIndex& Index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(Index);
    if (Editable && Index.isValid()) f |= Qt::ItemIsEditable;
    return f;
}
