/*
 * Presents the rows of its own model as a flat, multi-column list and turns clicks and keys into
 * calls on that model. Sorting and going up are handed to the model, while column widths, the sort
 * arrow and the selection are handled here. Selection queries translate the selected rows into row
 * numbers, which the model resolves to names, sizes or types.
 */
#include "ui/widgets/FileExplorerW.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

TMFileExplorerW::TMFileExplorerW(QWidget* Parent) : QTreeView(Parent) {
    setAccessibleName(QStringLiteral("Dateiliste"));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setContextMenuPolicy(Qt::NoContextMenu);
    QFont F(QStringLiteral("Tahoma"));
    F.setPointSize(8);
    setFont(F);
    // The model must be set before the column widths, since a width can be given only to a column
    // that exists.
    setModel(&FModel);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    const int Widths[] = {140, 70, 90, 120, 60};
    for (int I = 0; I < 5; ++I)
        setColumnWidth(I, Widths[I]);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int Column) {
        FModel.columnClicked(Column);
        header()->setSortIndicator(FModel.sortColumn(),
                                   FModel.sortDirection() == FileExplorer::SortDirection::Ascending
                                       ? Qt::AscendingOrder
                                       : Qt::DescendingOrder);
        header()->setSortIndicatorShown(true);
    });
    // A Ctrl+click that deselects the row leaves the current file as it was.
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& Index) {
        if (Index.isValid() && selectionModel()->isRowSelected(Index.row(), QModelIndex()))
            FCurrentFile = FModel.item(Index.row()).sub.value(4);
    });
}

// The fixed widths are set again on each update, so a column widened for the previous list can
// shrink back: a date column of 120 grows to 135 if its content needs that, and is 120 again when
// it needs only 90. The closing processEvents handles waiting events, so other slots may run
// before this returns.
void TMFileExplorerW::UpdateFileList() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FModel.updateFileList();
    if (FModel.drivesView()) {
        setColumnWidth(1, 100);
        setColumnWidth(2, 100);
        setColumnWidth(3, 100);
    } else {
        setColumnWidth(1, 70);
        setColumnWidth(2, 150);
        setColumnWidth(3, 120);
    }
    // 64-bit sizes and the date-time text outgrow the classic widths: such a
    // column widens to its content, never narrows.
    for (int Column = 1; Column <= 3; ++Column)
        setColumnWidth(Column, std::max(columnWidth(Column), sizeHintForColumn(Column)));
    if (FModel.sortColumn() >= 0) {
        header()->setSortIndicator(FModel.sortColumn(),
                                   FModel.sortDirection() == FileExplorer::SortDirection::Ascending
                                       ? Qt::AscendingOrder
                                       : Qt::DescendingOrder);
        header()->setSortIndicatorShown(true);
    }
    QApplication::restoreOverrideCursor();
    QApplication::processEvents();
}

// The selection model gives no list order, so the rows are sorted here.
QList<int> TMFileExplorerW::SelectedRows() const {
    QList<int> Rows;
    if (!selectionModel()) return Rows;
    for (const QModelIndex& I : selectionModel()->selectedRows())
        Rows << I.row();
    std::sort(Rows.begin(), Rows.end());
    return Rows;
}

QString TMFileExplorerW::SelectedFilenames() {
    FSelectedNames.clear();
    return FModel.selectedFilenames(SelectedRows(), &FSelectedNames);
}

// Clears the names as well, so SelectedNames() must be read after SelectedFilenames() and before
// the next call of this.
FileExplorer::TObjectTypes TMFileExplorerW::SelectedTypes() {
    FSelectedNames.clear();
    return FModel.selectedTypes(SelectedRows());
}

void TMFileExplorerW::keyPressEvent(QKeyEvent* Event) {
    // Arrow keys may carry the keypad modifier, so it is masked out before the test for Ctrl
    // alone.
    const bool Up =
        Event->key() == Qt::Key_Backspace ||
        (Event->key() == Qt::Key_Up && (Event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier);
    if (Up) {
        FModel.goUp();
        Event->accept();
        return;
    }
    // Enter on a selection is reported as a double click, so one handler serves mouse and
    // keyboard.
    if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) && !SelectedRows().isEmpty()) {
        emit doubleClicked(currentIndex());
        Event->accept();
        return;
    }
    QTreeView::keyPressEvent(Event);
}

void TMFileExplorerW::mousePressEvent(QMouseEvent* Event) {
    // The base class does not see the press, which keeps the selection unchanged; the position is
    // relative to the viewport.
    if (Event->button() == Qt::RightButton) {
        emit RightMouseDown(Event->position().toPoint());
        Event->accept();
        return;
    }
    QTreeView::mousePressEvent(Event);
}
