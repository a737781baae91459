#include "app/ProfileGrid.h"

#include <QString>

namespace {

QString shown(const QByteArray& Text) {
    QString t = QString::fromUtf8(Text);
    if (t.startsWith(QLatin1String("[b]"))) t.remove(0, 3);
    return t.replace(QChar(1), QLatin1Char('\n'));
}

} // namespace

TProfileGrid::TProfileGrid(QObject* Parent) : QAbstractTableModel(Parent) {
    Setup();
}

void TProfileGrid::SetRowCount(int Rows) {
    Rows = std::max(Rows, 1);
    if (Rows == RowCount()) return;
    beginResetModel();
    while (RowCount() < Rows)
        cells_.append(QList<QByteArray>(ColumnCount));
    while (RowCount() > Rows)
        cells_.removeLast();
    endResetModel();
}

QByteArray TProfileGrid::Cell(int Col, int Row) const {
    if (Row < 0 || Row >= RowCount() || Col < 0 || Col >= ColumnCount) return QByteArray();
    return cells_[Row][Col];
}

void TProfileGrid::SetCell(int Col, int Row, const QByteArray& Text) {
    if (Row < 0 || Col < 0 || Col >= ColumnCount) return;
    if (Row >= RowCount()) SetRowCount(Row + 1);
    cells_[Row][Col] = Text;
    if (Row > 0)
        emit dataChanged(index(Row - 1, Col), index(Row - 1, Col));
    else
        emit headerDataChanged(Qt::Horizontal, Col, Col);
}

void TProfileGrid::Setup() {
    beginResetModel();
    cells_.clear();
    cells_.append({QByteArray("Termin"), QByteArray("Profilname"), QByteArray("Linke/Rechte Ordner"),
                   QByteArray("Letzter Start / Status"), QByteArray("Steuerung")});
    endResetModel();
}

int TProfileGrid::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : RowCount() - 1;
}

int TProfileGrid::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : ColumnCount;
}

QVariant TProfileGrid::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || (Role != Qt::DisplayRole && Role != Qt::EditRole)) return QVariant();
    return Role == Qt::EditRole ? QVariant(QString::fromUtf8(Cell(Index.column(), Index.row() + 1)))
                                : QVariant(shown(Cell(Index.column(), Index.row() + 1)));
}

QVariant TProfileGrid::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Role != Qt::DisplayRole || Orientation != Qt::Horizontal) return QVariant();
    return shown(Cell(Section, 0));
}
