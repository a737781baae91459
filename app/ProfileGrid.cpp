/*
 * Presents a string grid as a Qt table model. Grid row 0 holds the column titles and is served as
 * the horizontal header, so model row r shows grid row r + 1.
 */
#include "app/ProfileGrid.h"

#include <QString>

namespace {

// Works on a copy, so the stored cell keeps its marks: "[b]" goes only at the very start, and
// character 1 becomes a line break.
QString shown(const QByteArray& Text) {
    QString t = QString::fromUtf8(Text);
    if (t.startsWith(QLatin1String("[b]"))) t.remove(0, 3);
    return t.replace(QChar(1), QLatin1Char('\n'));
}

} // namespace

TProfileGrid::TProfileGrid(QObject* Parent) : TPowerStringGrid(Parent) {
    Setup();
}

void TProfileGrid::SetRowCount(int Rows) {
    // At least one row stays, since row 0 carries the titles.
    Rows = std::max(Rows, 1);
    if (Rows < RowCount()) DropRowsFrom(Rows);
    TPowerStringGrid::SetRowCount(Rows);
}

QByteArray TProfileGrid::Cell(int Col, int Row) const {
    if (Row >= RowCount()) return QByteArray();
    return GetCell(Col, Row);
}

void TProfileGrid::SetCell(int Col, int Row, const QByteArray& Text) {
    if (Row < 0 || Col < 0) return;
    // Writing to row 7 of a 3-row grid grows it to 8; a column past the end adds no rows.
    if (Row >= RowCount() && Col < ColCount()) SetRowCount(Row + 1);
    TPowerStringGrid::SetCell(Col, Row, Text);
}

void TProfileGrid::Setup() {
    DropRowsFrom(0);
    SetColCount(ColumnCount);
    TPowerStringGrid::SetRowCount(1);
    const char* titles[] = {"Termin", "Profilname", "Linke/Rechte Ordner", "Letzter Start / Status",
                            "Steuerung"};
    for (int col = 0; col < ColumnCount; ++col)
        TPowerStringGrid::SetCell(col, 0, titles[col]);
}

int TProfileGrid::rowCount(const QModelIndex& Parent) const {
    // With titles alone the model is empty.
    return Parent.isValid() ? 0 : RowCount() - 1;
}

QVariant TProfileGrid::data(const QModelIndex& Index, int Role) const {
    if (Index.isValid() && Role == Qt::DisplayRole) return shown(Cell(Index.column(), Index.row() + 1));
    return TPowerStringGrid::data(Index, Role);
}

QVariant TProfileGrid::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Role != Qt::DisplayRole || Orientation != Qt::Horizontal) return QVariant();
    return shown(Cell(Section, 0));
}
