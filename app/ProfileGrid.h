#pragma once
// The scheduler's grid of profiles as a table of texts: row 0 holds the
// column titles, row i + 1 shows element i of the scheduler's table. The
// scheduler and the profile lists write its cells; a window shows it through
// the model interface (data rows only, row 0 as the header). Texts are
// UTF-8; the character 1 separates the two lines of a cell, and a text
// beginning with "[b]" is a link. The texts live in the kit's string grid
// store, which the preview uses too.
#include "kit/PowerStringGrid.h"

class TProfileGrid : public TPowerStringGrid {
public:
    explicit TProfileGrid(QObject* Parent = nullptr);

    static constexpr int ColumnCount = 5;

    // Grows with empty rows or cuts (the cut rows' texts are gone); at least
    // the header row stays.
    void SetRowCount(int Rows);
    QByteArray Cell(int Col, int Row) const;
    // Grows the table to reach Row.
    void SetCell(int Col, int Row, const QByteArray& Text);
    // The header row with the five titles, and nothing else.
    void Setup();

    // The highlighted row (0 = none).
    int CurrentRow = 0;
    bool Enabled = true;
    bool Visible = true;

    // The model.
    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

protected:
    int StoreRow(int ModelRow) const override { return ModelRow + 1; }
    int ModelRow(int StoreRow) const override { return StoreRow - 1; }
};
