#pragma once
// Drawing and editing the kit's string grid store: a table view whose
// delegate draws cell texts with an inline colour code ("[r]Text", or several
// letters, "[rg]Text", used in turn per character) or in colours chosen per
// cell by OnGetColors.
#include "kit/PowerStringGrid.h"

#include <QColor>
#include <QList>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>
#include <optional>

// One piece of a cell's text in one colour.
struct TColourRun {
    QString Text;
    QColor Colour;
    bool operator==(const TColourRun&) const = default;
};

// The colour of a code letter: b blue (light blue in a selected cell),
// g yellow, r red, w black, any other WindowText.
QColor CodeLetterColour(QChar Letter, bool Selected, const QColor& WindowText);
// The runs a colour-coded text is drawn in, without its code; none when Text
// carries no code (it is then drawn as it stands). A single letter colours
// the whole text (black turns white in the current row); several letters
// take turns per character, blanks keeping the current one.
std::optional<QList<TColourRun>> ColourCodedRuns(const QString& Text, bool InCurrentRow, bool Selected,
                                                 const QColor& WindowText);

// Chooses a cell's text colour and may change its background colour.
using TGetColorsEvent =
    std::function<QColor(int Row, int Col, QColor& BkColor, const QFont& Font, QStyle::State& AState)>;

class TPowerStringGridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Cell texts may start with a colour code.
    bool SpecialColorHandling = false;
    // Asked for cells without a colour code when SpecialColorHandling is off.
    TGetColorsEvent OnGetColors;

    // What a cell is drawn as: its background and the runs of its text.
    struct TCellLook {
        QColor Background;
        QList<TColourRun> Runs;
    };
    TCellLook CellLook(const QStyleOptionViewItem& Option, const QModelIndex& Index) const;

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override;
};

class TPowerStringGridView : public QTableView {
public:
    explicit TPowerStringGridView(QWidget* Parent = nullptr);

    // Shows Grid (not owned); the current cell becomes the first one.
    void SetGrid(TPowerStringGrid* Grid);
    TPowerStringGrid* Grid() const { return grid_; }
    TPowerStringGridDelegate& Delegate() { return *delegate_; }

protected:
    // An open cell editor is not refreshed while the store is inside an update
    // (its own edit being stored).
    void dataChanged(const QModelIndex& TopLeft, const QModelIndex& BottomRight,
                     const QList<int>& Roles = QList<int>()) override;

private:
    TPowerStringGrid* grid_ = nullptr;
    TPowerStringGridDelegate* delegate_;
};
