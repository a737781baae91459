#pragma once
// The column widths of the lists of profiles: the grids of scheduled
// profiles and of running threads (shared by the main window and the
// service program's window, a module that links nothing of ours, hence
// inline) and the main window's overview.
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <vector>

// Every column as wide as its widest text (title and the rows on show), at
// least its MinWidths entry; FillColumn takes what the others leave of the
// view's width. When the texts need more than the view has, the other
// columns give up their width beyond their minimum in equal shares, so that
// FillColumn keeps at least its minimum. With FillMayScroll (a view that
// scrolls sideways) FillColumn gets its text's width up to the whole view,
// else it stays within what is left.
inline void FitColumnsToText(QAbstractItemView& View, QHeaderView& Header, const std::vector<int>& MinWidths,
                             int FillColumn, bool FillMayScroll = false) {
    const QAbstractItemModel* model = View.model();
    const int count = model ? std::min<int>(model->columnCount(), int(MinWidths.size())) : 0;
    if (count == 0 || FillColumn < 0 || FillColumn >= count) return;
    // A stretched last section would ignore the width given to it.
    Header.setStretchLastSection(false);
    // Room for the cell margins and the grid lines.
    constexpr int Padding = 8;
    std::vector<int> natural(count);
    for (int c = 0; c < count; ++c)
        natural[c] = std::max(
            {MinWidths[c], View.sizeHintForColumn(c) + Padding, Header.sectionSizeHint(c) + Padding});
    // From the view's own width, which a resize has set already when the
    // viewport has not followed yet.
    const QScrollBar* vertical = View.verticalScrollBar();
    const int room = std::max(
        0, View.maximumViewportSize().width() -
               (vertical && vertical->isVisible() && View.verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOn
                    ? vertical->sizeHint().width()
                    : 0));
    int wanted = 0, othersMin = 0;
    for (int c = 0; c < count; ++c)
        if (c != FillColumn) {
            wanted += natural[c] - MinWidths[c];
            othersMin += MinWidths[c];
        }
    // What the other columns may have beyond their minimum.
    const int spare = std::max(0, room - MinWidths[FillColumn] - othersMin);
    int used = 0;
    for (int c = 0; c < count; ++c) {
        if (c == FillColumn) continue;
        int w = natural[c];
        if (wanted > spare) w = MinWidths[c] + int(qint64(natural[c] - MinWidths[c]) * spare / wanted);
        Header.resizeSection(c, w);
        used += w;
    }
    int fill = std::max(MinWidths[FillColumn], room - used);
    if (FillMayScroll) fill = std::max(fill, std::min(natural[FillColumn], room));
    Header.resizeSection(FillColumn, fill);
}

// The scheduled profiles: date, name, folders, last start, control; the
// folders take what the others leave.
inline void FitProfileGridColumns(QTableView& Grid, int Dpi) {
    const auto px = [Dpi](int Width) { return Width * Dpi / 96; };
    FitColumnsToText(Grid, *Grid.horizontalHeader(), {px(70), px(130), px(20), px(190), px(50)}, 2);
}
