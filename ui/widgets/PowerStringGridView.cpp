/*
 * Turns each grid cell into a background and a list of coloured text runs, then paints those runs
 * side by side. paint fills in the style option and hands it to CellLook, which reads the raw text
 * for an inline code, or else takes the display text in one colour. The view owns the delegate but
 * only points to the grid, whose UpdateCount decides how a single-cell change is handled.
 */
#include "ui/widgets/PowerStringGridView.h"

#include <QAbstractItemView>
#include <QPainter>

QColor CodeLetterColour(QChar Letter, bool Selected, const QColor& WindowText) {
    switch (Letter.unicode()) {
    case 'b':
        return Selected ? QColor(192, 192, 255) : QColor(0, 0, 255);
    case 'g':
        return QColor(236, 231, 0);
    case 'r':
        return QColor(255, 0, 0);
    case 'w':
        return QColor(0, 0, 0);
    default:
        return WindowText;
    }
}

std::optional<QList<TColourRun>> ColourCodedRuns(const QString& Text, bool InCurrentRow, bool Selected,
                                                 const QColor& WindowText) {
    // "[r]" alone (three characters) is an ordinary text.
    if (Text.size() <= 3 || Text[0] != u'[') return std::nullopt;
    if (Text[2] == u']') {
        QColor colour = CodeLetterColour(Text[1], Selected, WindowText);
        // The test is on the resulting colour, so an unknown letter also turns white here when
        // WindowText is black.
        if (colour == QColor(0, 0, 0) && InCurrentRow) colour = QColor(255, 255, 255);
        // At most 200 characters after the code are kept.
        return QList<TColourRun>{{Text.mid(3, 200), colour}};
    }
    const qsizetype close = Text.indexOf(u']');
    // Catches a missing bracket (-1) and "[]" (1), so letters holds at least two entries and the
    // modulo below never divides by zero.
    if (close < 3) return std::nullopt;
    const QString letters = Text.mid(1, close - 1);
    QList<TColourRun> runs;
    qsizetype letter = 0;
    for (qsizetype i = close + 1; i < Text.size(); ++i) {
        // "[rg]a b" gives a red, then the blank and b both yellow, since a blank does not advance
        // letter. "[rg]" alone gives an empty list, which still counts as coded: the cell shows
        // only its background.
        runs.append({QString(Text[i]), CodeLetterColour(letters[letter], Selected, WindowText)});
        if (Text[i] != u' ') letter = (letter + 1) % letters.size();
    }
    return runs;
}

TPowerStringGridDelegate::TCellLook TPowerStringGridDelegate::CellLook(const QStyleOptionViewItem& Option,
                                                                       const QModelIndex& Index) const {
    const bool selected = Option.state & QStyle::State_Selected;
    const auto* view = qobject_cast<const QAbstractItemView*>(Option.widget);
    const bool currentRow =
        view && view->currentIndex().isValid() && view->currentIndex().row() == Index.row();
    TCellLook look;
    look.Background = Option.palette.color(selected ? QPalette::Highlight : QPalette::Base);
    if (SpecialColorHandling) {
        const QString raw = Index.data(TPowerStringGrid::RawTextRole).toString();
        // A coded text returns here with the palette's background.
        if (auto runs =
                ColourCodedRuns(raw, currentRow, selected, Option.palette.color(QPalette::WindowText))) {
            look.Runs = *runs;
            return look;
        }
    }
    QColor textColour = Option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    if (!SpecialColorHandling && OnGetColors) {
        QStyle::State state = Option.state;
        // The callback may overwrite look.Background through its reference; state is a local copy,
        // so changes to it are dropped.
        textColour = OnGetColors(Index.row(), Index.column(), look.Background, Option.font, state);
    }
    look.Runs = {{Index.data(Qt::DisplayRole).toString(), textColour}};
    return look;
}

void TPowerStringGridDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                                     const QModelIndex& Index) const {
    QStyleOptionViewItem option = Option;
    // Must run before CellLook, which passes the option's font on to OnGetColors.
    initStyleOption(&option, Index);
    const TCellLook look = CellLook(option, Index);
    Painter->save();
    // Runs are not shortened to fit, so without the clip a long text would spill into the next
    // cells.
    Painter->setClipRect(option.rect);
    Painter->fillRect(option.rect, look.Background);
    Painter->setFont(option.font);
    // Text at 2 pixels from the cell's left and top edges, run after run.
    QRect area = option.rect.adjusted(2, 2, 0, 0);
    const QFontMetrics metrics(option.font);
    for (const TColourRun& run : look.Runs) {
        Painter->setPen(run.Colour);
        Painter->drawText(area, Qt::AlignLeft | Qt::AlignTop, run.Text);
        area.setLeft(area.left() + metrics.horizontalAdvance(run.Text));
    }
    Painter->restore();
}

TPowerStringGridView::TPowerStringGridView(QWidget* Parent)
    : QTableView(Parent), delegate_(new TPowerStringGridDelegate(this)) {
    setItemDelegate(delegate_);
    setAccessibleName(QStringLiteral("Grid"));
}

void TPowerStringGridView::SetGrid(TPowerStringGrid* Grid) {
    grid_ = Grid;
    setModel(Grid);
    // An empty grid has no cell to make current.
    if (Grid && Grid->rowCount() > 0 && Grid->columnCount() > 0) setCurrentIndex(Grid->index(0, 0));
}

void TPowerStringGridView::dataChanged(const QModelIndex& TopLeft, const QModelIndex& BottomRight,
                                       const QList<int>& Roles) {
    // A change spanning several cells takes the normal path even during an update.
    if (grid_ && grid_->UpdateCount > 0 && TopLeft == BottomRight) {
        viewport()->update(visualRect(TopLeft));
        return;
    }
    QTableView::dataChanged(TopLeft, BottomRight, Roles);
}
