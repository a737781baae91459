/*
 * Turns the preview grid into lines of padded text and sends them to the page device. Both public
 * entry points run the same writing step, which opens the print job but leaves it open. They
 * differ in how they end it: one closes it and collects the page texts, the other hands it to the
 * device's finishing step with a parent window. Column widths are worked out once per job from the
 * grid's pixels, and texts are measured in code points.
 */
#include "ui/main/PreviewPrint.h"

#include "ui/main/PrintDevice.h"
#include "ui/main/QelPrint.h"

#include <QList>

#include <algorithm>

namespace PreviewPrint {
namespace {

// A line of the list holds about this many characters at size 15.
constexpr int LineCharacters = 113;
// The name column counts as this wide at most.
constexpr int NameColumnPixels = 190;
constexpr int MaxColumnWidth = 255;

// Code points, so that a character outside the basic plane counts once.
using TChars = QList<char32_t>;

TChars chars(const QString& Text) {
    TChars result;
    for (const char32_t c : Text.toUcs4())
        result.append(c);
    return result;
}

QString text(const TChars& Chars) {
    return QString::fromUcs4(Chars.constData(), Chars.size());
}

// Removes everything up to and including the space character from both ends, so tabs and other
// control characters go too.
TChars trimmed(TChars Chars) {
    while (!Chars.isEmpty() && Chars.constFirst() <= U' ')
        Chars.removeFirst();
    while (!Chars.isEmpty() && Chars.constLast() <= U' ')
        Chars.removeLast();
    return Chars;
}

TChars leftPart(const TChars& Chars, int Width) {
    // A negative length would make mid() return the whole list, so it is raised to 0 and gives an
    // empty result.
    return Chars.mid(0, std::max(Width, 0));
}

// The action column: the engine's arrow codes (or the arrows the grid draws
// for them) as arrows a line printer can print.
QString printedAction(const QString& Action) {
    static const QList<std::pair<QString, QString>> arrows{
        {QStringLiteral(u"\u00E7"), QStringLiteral("<----")},
        {QStringLiteral(u"\u2190"), QStringLiteral("<----")},
        {QStringLiteral(u"\u00E8"), QStringLiteral("---->")},
        {QStringLiteral(u"\u2192"), QStringLiteral("---->")},
        {QStringLiteral(u"\u00EB"), QStringLiteral("<-copy")},
        {QStringLiteral(u"\u2196"), QStringLiteral("<-copy")},
        {QStringLiteral(u"\u00EC"), QStringLiteral("copy->")},
        {QStringLiteral(u"\u2197"), QStringLiteral("copy->")},
        {QStringLiteral(u"\u00EC\u00E7"), QStringLiteral("<-copy->")},
        {QStringLiteral(u"\u2197\u2190"), QStringLiteral("<-copy->")},
        {QStringLiteral(u"\u00EB\u00E8"), QStringLiteral("<-copy->")},
        {QStringLiteral(u"\u2196\u2192"), QStringLiteral("<-copy->")},
    };
    // The whole cell has to match, so a two-character code is not taken for its first arrow. Other
    // texts, such as the column's heading, are returned unchanged.
    for (const auto& [code, printed] : arrows)
        if (Action == code) return printed;
    return Action;
}

// Leaves the print job open: the caller has to end it. With no rows, just the caption is written.
void writeList(const TPreviewPrintInput& Input) {
    PrintDevice::BeginPrint();
    PrintDevice::Write(Input.Caption);
    PrintDevice::NewLine();
    PrintDevice::NewLine();
    PrintDevice::SetSize(PrintDevice::SizeSmall);
    const std::array<int, 7> widths = CharacterWidths(Input);
    for (qsizetype row = 0; row < Input.Rows.size(); ++row) {
        const std::array<QString, 7>& cells = Input.Rows.at(row);
        const bool heading = row == 0;
        const bool folder = text(trimmed(chars(cells[3]))) == QLatin1String("<DIR>");
        if (heading) PrintDevice::UnderlineOn();
        if (folder) {
            PrintDevice::NewLine();
            PrintDevice::BoldOn();
        }
        // Remembers whether bold still has to be switched off after the row, as the long-cell
        // branch below does it early.
        bool boldOpen = folder;
        for (int column = 0; column < 7; ++column) {
            if (column > 0) PrintDevice::Write(QStringLiteral(" "));
            TChars cell = trimmed(chars(cells[column]));
            // Replaced before measuring, so that cutting and padding count the printed arrow: one
            // code character can become five.
            if (column == 4) cell = chars(printedAction(text(cell)));
            const int width = widths[column];
            // Tested before the cell is cut to its column. The first cell that is too long ends
            // the row, and the columns after it are not printed.
            if (folder && cell.size() > width) {
                // A long folder path takes the rest of the line.
                PrintDevice::Write(text(leftPart(cell, LineCharacters - PrintDevice::Column())));
                PrintDevice::BoldOff();
                boldOpen = false;
                break;
            }
            cell = leftPart(cell, width);
            // The cut above keeps the cell within width, so this count is not negative.
            const QString blanks(width - cell.size(), u' ');
            // These three columns are aligned to the right, the others to the left.
            if (column == 0 || column == 3 || column == 6)
                PrintDevice::Write(blanks + text(cell));
            else
                PrintDevice::Write(text(cell) + blanks);
        }
        if (heading) PrintDevice::UnderlineOff();
        if (boldOpen) PrintDevice::BoldOff();
        PrintDevice::NewLine();
    }
}

} // namespace

std::array<int, 7> CharacterWidths(const TPreviewPrintInput& Input) {
    const int name = Input.ColumnWidths[1];
    // What the name column has beyond 190 pixels is taken off the grid width too, so the other
    // columns gain from it. With a grid of 700 and a name column of 300, basis is 590: the name
    // gets 190 * 113 / 590 = 36 characters and a column of 60 pixels gets 11.
    int basis = name <= NameColumnPixels ? Input.GridWidth : Input.GridWidth - name + NameColumnPixels;
    // Keeps the division below from meeting zero or a negative width.
    basis = std::max(basis, 1);
    std::array<int, 7> widths{};
    for (int column = 0; column < 7; ++column) {
        const int pixels = column == 1 ? NameColumnPixels : Input.ColumnWidths[column];
        // Rounds down, and the single spaces written between columns come on top of these widths.
        widths[column] = std::clamp(pixels * LineCharacters / basis, 0, MaxColumnWidth);
    }
    return widths;
}

QList<QByteArray> BuildPages(const TPreviewPrintInput& Input) {
    writeList(Input);
    // The job has to be ended before its pages are read from the shared print form.
    PrintDevice::EndPrint();
    QList<QByteArray> pages;
    for (const TReportPage& page : TFQelPrint::Instance().Pages())
        pages.append(page.Rtf);
    return pages;
}

void Execute(QWidget* Parent, const TPreviewPrintInput& Input) {
    writeList(Input);
    PrintDevice::FinishPrint(Parent);
}

} // namespace PreviewPrint
