#pragma once
// "Drucken..." of the synchronization preview: the list as the grid shows
// it, written through the page device at about 113 characters a line, then
// shown in the print preview.
#include <QList>
#include <QString>

#include <array>

class QWidget;

// What the preview window hands over: its caption, the grid's width and
// column widths in pixels, and the cell texts of every grid row (row 0 the
// headings). The action column (4) holds the engine's codes (232, 231, 236,
// 235 as characters) or the arrows the grid draws for them.
struct TPreviewPrintInput {
    QString Caption;
    int GridWidth = 0;
    std::array<int, 7> ColumnWidths{};
    QList<std::array<QString, 7>> Rows;
};

namespace PreviewPrint {

// Column widths in characters: the name column counts as 190 pixels at most
// and the other columns keep their share of about 113 characters.
std::array<int, 7> CharacterWidths(const TPreviewPrintInput& Input);

// The RTF text of every page, as the print preview would show it.
QList<QByteArray> BuildPages(const TPreviewPrintInput& Input);

// Prints the list: the modal print preview over Parent.
void Execute(QWidget* Parent, const TPreviewPrintInput& Input);

} // namespace PreviewPrint
