#pragma once
// Renders the RTF pages of the report with QPainter: exactly the RTF the
// page device writes (groups, the page header's control words, "\par",
// "\ul", "\ulnone", "\b", "\b0", "\fsN", "\'xx" in code page 1252, "\uN"
// with the "\ucN" skip, and the escaped "\\", "\{", "\}", "\#"). Unknown
// control words are ignored, as any RTF reader does. "Courier New" is set
// in Liberation Mono, a metric-compatible face.
#include <QByteArray>
#include <QList>
#include <QString>

class QFont;
class QPainter;
class QPrinter;

namespace RtfPages {

struct TRun {
    QString Text;
    bool Bold = false;
    bool Underline = false;
    int HalfPoints = 24;
};

struct TLine {
    QList<TRun> Runs;
    QString Text() const;
};

struct TPage {
    QList<TLine> Lines;
    // Exact distance of two lines in twips ("\slN", sign dropped).
    int LineSpacing = 240;
};

TPage Parse(const QByteArray& Rtf);

// The font of a run at its size.
QFont RunFont(const TRun& Run);

// Paints Page with its top left corner at Left, Top (pixels at 96 per inch
// of the paper); Painter's device gives the resolution.
void PaintPage(QPainter& Painter, const TPage& Page, double Left, double Top);

// Paints every page onto Printer (full page: offsets count from the paper's
// corner), one sheet per page.
void PrintPages(QPrinter& Printer, const QList<QByteArray>& Pages, double Left, double Top);

} // namespace RtfPages
