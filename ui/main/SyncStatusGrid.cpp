/*
 * Shows the preview list as a table whose model holds only texts, while colours are worked out
 * anew at each painting. The store keeps the headings in row 0, so row 0 of the Qt model is store
 * row 1, and the same store row leads through PreviewRows to the entry in FileList. For a cell,
 * the delegate asks CellLook for brush and font and the model for the text to draw. CellLook
 * starts from a plain look, which the entry's action, sizes and times then replace. The view
 * allows one unbroken range of rows and counts its top row like the store.
 */
#include "ui/main/SyncStatusGrid.h"

#include "app/TmxProfile.h"
#include "profile/EntryFlags.h"
#include "profile/SyncFileStuffHelpers.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

namespace SyncStatus {

namespace {

// Red sits in the lowest byte and blue in the third, so clRed is 0x0000FF and clBlue 0xFF0000.
// ToQColor and BlendColors rely on this order.
constexpr TColorValue clBlack = RGB(0, 0, 0);
constexpr TColorValue clWhite = RGB(255, 255, 255);
constexpr TColorValue clBlue = RGB(0, 0, 255);
constexpr TColorValue clNavy = RGB(0, 0, 128);
constexpr TColorValue clMaroon = RGB(128, 0, 0);
constexpr TColorValue clPurple = RGB(128, 0, 128);
constexpr TColorValue clGreen = RGB(0, 128, 0);
constexpr TColorValue clRed = RGB(255, 0, 0);
// The fixed cells' face.
constexpr TColorValue clBtnFace = RGB(240, 240, 240);

// Folder rows run from one of these blues to the other, with the pale one on the side copied to.
// Without a direction both ends are FolderBlue.
constexpr TColorValue FolderBlue = RGB(0, 199, 249);
constexpr TColorValue FolderPale = RGB(176, 239, 255);
constexpr TColorValue OddGrey = RGB(234, 234, 234);
constexpr TColorValue OddPale = RGB(248, 248, 248);
constexpr TColorValue EvenGrey = RGB(246, 246, 246);

// Does not turn row 0 away, so the caller has to rule out the heading row first.
const TFileListEntry* rowEntry(const tProfile& P, int ARow) {
    if (ARow < 0 || std::size_t(ARow) >= P.PreviewRows.size()) return nullptr;
    const std::int32_t index = P.PreviewRows[std::size_t(ARow)];
    if (index < 0 || std::size_t(index) >= P.FileList.size()) return nullptr;
    return P.FileList[std::size_t(index)].get();
}

// Replaces the brush and font of a data cell by the entry's colours; false
// where the cell keeps its preliminary look.
bool setCellColours(const tProfile* P, int ARow, int ACol, bool Selected, bool Focused, TColorValue& Brush,
                    TColorValue& Font) {
    if (ARow == 0 || !P || P->FileList.empty()) return false;
    // Stays white for a row that leads to no entry; such a row still gets the darker shade when it
    // is selected.
    TColorValue colour = clWhite;
    bool fixed = ACol == 0;
    if (const TFileListEntry* e = rowEntry(*P, ARow)) {
        if (e->IsFolderLeft) {
            // The number column is coloured too.
            fixed = false;
            const TColorValue start = e->Action == cmRightToLeft ? FolderPale : FolderBlue;
            const TColorValue end = e->Action == cmLeftToRight ? FolderPale : FolderBlue;
            // Column 0 gets the pure start colour and the last column the pure end colour, with
            // even steps between them.
            colour = BlendColors(start, end, ACol, TSyncStatusGrid::ColumnCount - 1);
        } else {
            // The number column of a file row keeps the fixed face. Font is still untouched here,
            // as the false result requires.
            if (ACol == 0) return false;
            const bool unequal = e->Flags & EntryFlags::ContentsDiffer;
            const bool precise = !(P->IgnoreSeconds || (e->Flags & EntryFlags::ImpreciseTime));
            // Kept as a function so that the times are compared only for the time columns of rows
            // with a copy direction.
            const auto timeOrder = [&] {
                return SyncFileStuff::CompareFileTimes(e->TimeLeft, e->TimeRight, precise);
            };
            const bool sizeColumn = ACol == 3 || ACol == 6, timeColumn = ACol == 2 || ACol == 5;
            switch (e->Action) {
            case cmLeftToRight:
                Font = unequal ? clPurple : clNavy;
                // Red warns that the copy would replace a larger or newer file. With 100 bytes on
                // the left and 250 on the right, both size cells of a left-to-right row turn red.
                if ((sizeColumn && e->SizeLeft < e->SizeRight) || (timeColumn && timeOrder() < 0))
                    Font = clRed;
                break;
            case cmRightToLeft:
                Font = unequal ? clPurple : clMaroon;
                // The mirror image of the case above: the right file is the source, so red marks a
                // smaller right size or a right time before the left one.
                if ((sizeColumn && e->SizeRight < e->SizeLeft) || (timeColumn && timeOrder() > 0))
                    Font = clRed;
                break;
            case cmConflict:
                Font = clPurple;
                break;
            case cmMove:
                Font = clGreen;
                break;
            case cmDelete:
                Font = clRed;
                break;
            default:
                break;
            }
            // Stripes by the entry's number, shading towards the side copied to.
            const bool odd = e->EntryOrdinal % 2 != 0;
            const TColorValue dark = odd ? OddGrey : EvenGrey, light = odd ? OddPale : clWhite;
            // Without a direction both ends are equal and the row has one flat colour. An even
            // entry copied left to right instead runs from EvenGrey to white.
            TColorValue start = odd ? OddGrey : clWhite, end = start;
            if (e->Action == cmLeftToRight) {
                start = dark;
                end = light;
            } else if (e->Action == cmRightToLeft) {
                start = light;
                end = dark;
            }
            // Column 0 takes no part in a file row, so both numbers are one less than for folders.
            // Column 1 gets the pure start and the last column the pure end.
            colour = BlendColors(start, end, ACol - 1, TSyncStatusGrid::ColumnCount - 2);
        }
    }
    // Fixed cells are never selected.
    if (!fixed && (Selected || Focused)) colour = BlendColors(colour, clBlack, 2, 10);
    // Font is set only by some of the actions, so folder rows and entries without such an action
    // keep the black passed in.
    Brush = colour;
    return true;
}

} // namespace

QColor ToQColor(TColorValue Colour) {
    return QColor(int(Colour & 0xFF), int(Colour >> 8 & 0xFF), int(Colour >> 16 & 0xFF));
}

// Goes Num/Den of the way from Start to End. Multiplying first keeps small steps: from 234 to 248
// at 1/5 gives 14 / 5 = 2, thus 236. A selected white cell goes 2/10 towards black, 255 - 51 =
// 204. A zero Den returns Start instead of dividing by it.
int BlendChannel(int Start, int End, int Num, int Den) {
    if (Den == 0) return Start;
    // Integer division truncates towards zero, as the channel rule asks.
    return Start + (End - Start) * Num / Den;
}

TColorValue BlendColors(TColorValue Start, TColorValue End, int Num, int Den) {
    const auto channel = [&](int Shift) {
        return BlendChannel(int(Start >> Shift & 0xFF), int(End >> Shift & 0xFF), Num, Den) & 0xFF;
    };
    return RGB(channel(0), channel(8), channel(16));
}

// Serves both as the text shown and as the mark by which IsFolderRow knows a folder, so the spaces
// at its end count in the comparison.
const QString FolderSizeText = QStringLiteral("<DIR>   ");

QString ActionGlyphs(const QString& Text) {
    // Action codes are one or two characters long. Longer texts such as "VERSCH" are words and
    // pass unchanged.
    if (Text.isEmpty() || Text.size() > 2) return Text;
    QString arrows;
    for (QChar c : Text) {
        switch (c.unicode()) {
        case 0xE8:
            arrows += QChar(0x2192); // →
            break;
        case 0xE7:
            arrows += QChar(0x2190); // ←
            break;
        case 0xEC:
            arrows += QChar(0x2197); // ↗
            break;
        case 0xEB:
            arrows += QChar(0x2196); // ↖
            break;
        default:
            // One unknown character makes the whole text come back as it was, so a cell never
            // shows half arrows and half codes.
            return Text;
        }
    }
    return arrows;
}

// Shortens two action words for the narrow column; any other text passes through unchanged.
QString GridActionText(const QString& Text) {
    if (Text == QLatin1String("VERSCH.")) return QStringLiteral("VERSCH");
    if (Text == QStringLiteral("LÖSCHEN")) return QStringLiteral("LÖSCH");
    return Text;
}

TCellLook CellLook(const tProfile* Profile, int ARow, int ACol, bool Selected, bool Focused) {
    // The preliminary look: the fixed face in the headings and the number
    // column, blue for a selected or current data cell, else the grid's white.
    TColorValue brush = ARow == 0 || ACol == 0 ? clBtnFace : (Selected || Focused ? clBlue : clWhite);
    TColorValue font = clBlack;
    // The result can be ignored: when it is false, neither colour has been changed and the
    // preliminary look stands.
    setCellColours(Profile, ARow, ACol, Selected, Focused, brush, font);
    return {ToQColor(brush), ToQColor(font)};
}

} // namespace SyncStatus

// ---- TSyncStatusGrid ----

TSyncStatusGrid::TSyncStatusGrid(QObject* Parent) : TPowerStringGrid(Parent) {
    SetColCount(ColumnCount);
    // The one row is the heading row, so an empty list still has its column titles.
    SetRowCount(1);
}

bool TSyncStatusGrid::IsFolderRow(int ARow) const {
    // One side is enough, as a folder may be missing on the other.
    return Text(3, ARow) == SyncStatus::FolderSizeText || Text(6, ARow) == SyncStatus::FolderSizeText;
}

// Gives the text as painted, while the store keeps the plain one. File names are set in by four
// spaces to stand below their folder; headings and folder names are not.
QString TSyncStatusGrid::DrawnText(int ACol, int ARow) const {
    const QString text = Text(ACol, ARow);
    if (ARow < 1) return text;
    if (ACol == 4) return SyncStatus::ActionGlyphs(text);
    if (ACol == 1 && !IsFolderRow(ARow)) return QStringLiteral("    ") + text;
    return text;
}

int TSyncStatusGrid::rowCount(const QModelIndex& Parent) const {
    // The heading row is not counted, and the lower limit keeps the result at 0 for a store
    // without rows. A valid parent has no children, as Qt expects of a table.
    return Parent.isValid() ? 0 : std::max(RowCount() - 1, 0);
}

QVariant TSyncStatusGrid::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid()) return {};
    switch (Role) {
    case Qt::DisplayRole:
    case RawTextRole:
        // Both roles return the stored text without arrows or indent; the delegate gets the drawn
        // form from DrawnText instead.
        return Text(Index.column(), StoreRow(Index.row()));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(ColumnAlignment(Index.column()));
    case Qt::AccessibleTextRole:
        // A screen reader reads the arrow that is drawn, not the code behind it.
        return Index.column() == 4 ? SyncStatus::ActionGlyphs(Text(4, StoreRow(Index.row())))
                                   : Text(Index.column(), StoreRow(Index.row()));
    default:
        return {};
    }
}

QVariant TSyncStatusGrid::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal) return {};
    if (Role == Qt::DisplayRole) return Text(Section, 0);
    if (Role == Qt::TextAlignmentRole)
        return QVariant::fromValue(ColumnAlignment(Section) | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags TSyncStatusGrid::flags(const QModelIndex& Index) const {
    return Index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Used for cells, headings and painting alike, so a title stands over its column in the same way.
// Sizes go to the right, times and action to the centre.
Qt::Alignment TSyncStatusGrid::ColumnAlignment(int ACol) {
    switch (ACol) {
    case 2:
    case 4:
    case 5:
        return Qt::AlignHCenter;
    case 3:
    case 6:
        return Qt::AlignRight;
    default:
        return Qt::AlignLeft;
    }
}

// ---- TSyncStatusDelegate ----

TSyncStatusDelegate::TSyncStatusDelegate(std::function<const tProfile*()> Profile, QObject* Parent)
    : QStyledItemDelegate(Parent), profile_(std::move(Profile)) {}

// Paints the whole cell without calling the base class, so selection and focus show only through
// the colours of CellLook.
void TSyncStatusDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                                const QModelIndex& Index) const {
    // The cast needs the grid itself as the model of the view. With a proxy model in between,
    // nothing would be painted.
    const auto* grid = dynamic_cast<const TSyncStatusGrid*>(Index.model());
    if (!grid || Index.row() < 0 || Index.column() < 0) return;
    const int row = Index.row() + 1, col = Index.column();
    const bool selected = Option.state & QStyle::State_Selected;
    const bool focused = Option.state & QStyle::State_HasFocus;
    const SyncStatus::TCellLook look =
        SyncStatus::CellLook(profile_ ? profile_() : nullptr, row, col, selected, focused);
    const QString text = grid->DrawnText(col, row);
    Painter->save();
    // Long names must not run into the next cell; the restore below lifts the clip again.
    Painter->setClipRect(Option.rect);
    Painter->fillRect(Option.rect, look.Brush);
    Painter->setFont(Option.font);
    Painter->setPen(look.Font);
    const QRect textRect = Option.rect.adjusted(1, 1, 0, 0);
    Painter->drawText(textRect,
                      int(TSyncStatusGrid::ColumnAlignment(col)) | Qt::AlignTop | Qt::TextSingleLine, text);
    Painter->restore();
}

// ---- TSyncStatusGridView ----

TSyncStatusGridView::TSyncStatusGridView(TSyncStatusGrid* Grid, QWidget* Parent)
    : QTableView(Parent), grid_(Grid) {
    setModel(Grid);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // One unbroken range is what lets the file operations describe a selection by its top and
    // bottom row.
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Scrolling by whole rows makes the scroll bar's value a row number, which SetTopRow depends
    // on.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    // With fixed row heights VisibleRowCount can divide by the default height.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setMinimumSectionSize(4);
    QPalette palette = this->palette();
    // Keeps the area below the last row white like the cells, whatever the colours of the desktop.
    palette.setColor(QPalette::Base, Qt::white);
    setPalette(palette);
}

int TSyncStatusGridView::TopRow() const {
    const int top = rowAt(0);
    // rowAt gives -1 when no row lies there, and the first data row is reported then. Otherwise 1
    // is added to get the store's row.
    return top < 0 ? 1 : top + 1;
}

int TSyncStatusGridView::VisibleRowCount() const {
    const int height = verticalHeader()->defaultSectionSize();
    // Counts full rows only: 305 pixels at 20 per row give 15. The result is never below 1.
    return height > 0 ? std::max(viewport()->height() / height, 1) : 1;
}

void TSyncStatusGridView::SetTopRow(int Row) {
    // Takes a store row, so row 1 sets the bar to 0, and smaller values end there too.
    verticalScrollBar()->setValue(std::max(Row - 1, 0));
}

QItemSelectionModel::SelectionFlags TSyncStatusGridView::selectionCommand(const QModelIndex& Index,
                                                                          const QEvent* Event) const {
    const QItemSelectionModel::SelectionFlags flags = QTableView::selectionCommand(Index, Event);
    // A range cannot take single rows: Ctrl+click (or Ctrl+Space) would
    // otherwise stretch it to the clicked row over rows the user skipped.
    // It selects its row alone, as a plain click does.
    if (!Event || (Event->type() != QEvent::MouseButtonPress && Event->type() != QEvent::KeyPress))
        return flags;
    // The cast holds because only mouse presses and key presses get past the test above, and both
    // are input events.
    const Qt::KeyboardModifiers mods = static_cast<const QInputEvent*>(Event)->modifiers();
    if (!(mods & Qt::ControlModifier) || (mods & Qt::ShiftModifier)) return flags;
    if (Event->type() == QEvent::KeyPress) {
        const int key = static_cast<const QKeyEvent*>(Event)->key();
        // Ctrl with an arrow or another key keeps Qt's own behaviour; only the keys that select a
        // row are changed.
        if (key != Qt::Key_Space && key != Qt::Key_Select) return flags;
    }
    return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
}
