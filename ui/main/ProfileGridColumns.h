#pragma once
// The column widths of a table of scheduled profiles, shared by the main
// window and the service program's window (a module that links nothing of
// ours, hence inline): the folders column takes what the others leave.
#include <QTableView>

#include <algorithm>

inline void FitProfileGridColumns(QTableView& Grid, int Dpi) {
    const int w0 = 70 * Dpi / 96, w1 = 130 * Dpi / 96, w3 = 190 * Dpi / 96, w4 = 50 * Dpi / 96;
    Grid.setColumnWidth(0, w0);
    Grid.setColumnWidth(1, w1);
    Grid.setColumnWidth(3, w3);
    Grid.setColumnWidth(4, w4);
    Grid.setColumnWidth(2, std::max(20, Grid.width() - w0 - w1 - w3 - w4 - 30 * Dpi / 96));
}
