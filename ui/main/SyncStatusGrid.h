#pragma once
// The preview's grid: the rows' texts live in the kit's string grid store
// (row 0 the headings, shown as the view's header; rows 1.. the entries as
// the preview builder wrote them), and a delegate draws every cell itself in
// the preview's colours: folder rows in a blue gradient, file rows in grey
// stripes by their number, the font coloured by the entry's action.
#include "kit/PowerStringGrid.h"

#include <QColor>
#include <QString>
#include <QStyledItemDelegate>
#include <QTableView>

#include <cstdint>
#include <functional>

class tProfile;

namespace SyncStatus {

// Colour values as the colour tables give them: red in bits 0-7, green in
// 8-15, blue in 16-23.
using TColorValue = std::uint32_t;
constexpr TColorValue RGB(int Red, int Green, int Blue) {
    return TColorValue(Red & 0xFF) | TColorValue(Green & 0xFF) << 8 | TColorValue(Blue & 0xFF) << 16;
}
QColor ToQColor(TColorValue Colour);

// Start + (End - Start) * Num / Den, truncated towards zero.
int BlendChannel(int Start, int End, int Num, int Den);
// Each channel blended on its own.
TColorValue BlendColors(TColorValue Start, TColorValue End, int Num, int Den);

// The folder marker of the size columns (five characters and three blanks).
extern const QString FolderSizeText;
// The action column as drawn: a text of at most two direction characters
// (0xE8 right, 0xE7 left, 0xEC and 0xEB the copies after a rename) becomes
// arrows; any other text stays.
QString ActionGlyphs(const QString& Text);
// The action column as the grid keeps it: a move reads "VERSCH" and a
// deletion "LÖSCH" (the run log keeps the builder's longer words).
QString GridActionText(const QString& Text);

// What a cell is drawn in.
struct TCellLook {
    QColor Brush;
    QColor Font;
};

// The colours of a cell of grid row ARow (0 the headings) and column ACol
// for the run of Profile (may be null). Selected: the cell's row is
// selected; Focused: the cell is the current one.
TCellLook CellLook(const tProfile* Profile, int ARow, int ACol, bool Selected, bool Focused);

} // namespace SyncStatus

// The store as a model: data rows only, the headings as the header.
class TSyncStatusGrid : public TPowerStringGrid {
public:
    explicit TSyncStatusGrid(QObject* Parent = nullptr);

    static constexpr int ColumnCount = 7;

    QString Text(int ACol, int ARow) const { return QString::fromUtf8(GetCell(ACol, ARow)); }
    // Column 3 or 6 of the row holds the folder marker.
    bool IsFolderRow(int ARow) const;
    // A data cell's text as drawn: arrows in the action column, files
    // indented by four blanks under their folders.
    QString DrawnText(int ACol, int ARow) const;

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;

    // The column's text alignment: centred dates and action, sizes right.
    static Qt::Alignment ColumnAlignment(int ACol);

protected:
    int StoreRow(int ModelRow) const override { return ModelRow + 1; }
    int ModelRow(int StoreRow) const override { return StoreRow - 1; }
};

// Draws every cell: the brush of CellLook, then the text one pixel in from
// the top left, files indented under their folders.
class TSyncStatusDelegate : public QStyledItemDelegate {
public:
    TSyncStatusDelegate(std::function<const tProfile*()> Profile, QObject* Parent);

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override;

private:
    std::function<const tProfile*()> profile_;
};

// The view: rows selected whole, several at a time but always one unbroken
// range (the commands act on every row from the first selected to the
// last); columns sized by the user; no row header (column 0 numbers the
// entries).
class TSyncStatusGridView : public QTableView {
    Q_OBJECT
public:
    TSyncStatusGridView(TSyncStatusGrid* Grid, QWidget* Parent);

    TSyncStatusGrid* Grid() const { return grid_; }
    // Grid rows (1 the first data row).
    int TopRow() const;
    int VisibleRowCount() const;
    void SetTopRow(int Row);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& Index,
                                                         const QEvent* Event = nullptr) const override;

private:
    TSyncStatusGrid* grid_;
};
