/*
 * Turns report pages, one RTF document each, into text painted at fixed places on the printer.
 * PrintPages opens a single painter for the job and hands each document to Parse; TParser splits
 * it into lines of runs with uniform formatting, which PaintPage sets from top to bottom. The
 * reader knows a small part of RTF, and other control words change nothing. Failures of the
 * printer are thrown as exceptions, and the painter's destructor then ends the painting.
 */
#include "ui/main/RtfPages.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>

#include <cstdlib>
#include <stdexcept>

namespace RtfPages {
namespace {

// Code page 1252 from 0x80 to 0x9F; the rest of its upper half is Latin-1.
constexpr char16_t Cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Byte has to be unsigned: as negative char values, bytes from 0x80 up would miss the table. 0x80
// takes entry 0 and gives U+20AC; 0xF5 passes through unchanged.
QChar fromCp1252(unsigned char Byte) {
    if (Byte >= 0x80 && Byte < 0xA0) return QChar(Cp1252High[Byte - 0x80]);
    return QChar(char16_t(Byte));
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The state that '{' saves and '}' restores. Skip belongs to it, so groups inside a skipped
// destination inherit it, and the closing brace of that destination ends it.
struct TState {
    bool Bold = false;
    bool Underline = false;
    int HalfPoints = 24;
    int SkipAfterUnicode = 1;
    bool Skip = false;
};

class TParser {
public:
    // Keeps only a reference, so the bytes must outlive the parser. Nothing resets the state, so a
    // parser serves one Run.
    explicit TParser(const QByteArray& Rtf) : rtf_(Rtf) {}

    TPage Run() {
        QList<TState> stack;
        bool groupStart = false;
        qsizetype i = 0;
        const qsizetype n = rtf_.size();
        while (i < n) {
            const char c = rtf_.at(i++);
            if (c == '{') {
                stack.append(state_);
                groupStart = true;
                continue;
            }
            if (c == '}') {
                if (!stack.isEmpty()) state_ = stack.takeLast();
                groupStart = false;
                continue;
            }
            // True just for the token right after '{', the only place where a word such as fonttbl
            // opens a destination.
            const bool first = groupStart;
            groupStart = false;
            if (c == '\r' || c == '\n') continue;
            if (c != '\\') {
                text(fromCp1252(static_cast<unsigned char>(c)));
                continue;
            }
            if (i >= n) break;
            const char s = rtf_.at(i);
            if (isLetter(s)) {
                const qsizetype start = i;
                while (i < n && isLetter(rtf_.at(i)))
                    ++i;
                const QByteArray word = rtf_.mid(start, i - start);
                bool hasParameter = false;
                int parameter = 0;
                // The number may have a minus sign: "\sl-230" gives sl and -230. A minus without
                // digits is no parameter, so i goes back and the minus is read as text.
                const qsizetype digits = i;
                if (i < n && rtf_.at(i) == '-') ++i;
                while (i < n && rtf_.at(i) >= '0' && rtf_.at(i) <= '9')
                    ++i;
                if (i > digits && !(i == digits + 1 && rtf_.at(digits) == '-')) {
                    hasParameter = true;
                    parameter = rtf_.mid(digits, i - digits).toInt();
                } else {
                    i = digits;
                }
                // One space ends the control word and is not text; a second one would be printed.
                if (i < n && rtf_.at(i) == ' ') ++i;
                controlWord(word, hasParameter, parameter, first);
                continue;
            }
            ++i;
            switch (s) {
            case '\\':
            case '{':
            case '}':
            case '#':
                text(QChar(char16_t(s)));
                break;
            case '\'': {
                bool ok = false;
                const int value = rtf_.mid(i, 2).toInt(&ok, 16);
                // Two characters are consumed even if they are no hexadecimal number, so they do
                // not turn up as text.
                i += 2;
                if (ok) text(fromCp1252(static_cast<unsigned char>(value)));
                break;
            }
            case '*':
                // An optional destination this reader does not know.
                if (first) state_.Skip = true;
                break;
            default:
                break;
            }
        }
        // Keeps a last line that has no "\par"; after a final "\par" line_ is empty and adds
        // nothing.
        if (!line_.Runs.isEmpty()) page_.Lines.append(line_);
        return page_;
    }

private:
    void controlWord(const QByteArray& Word, bool HasParameter, int Parameter, bool First) {
        if (First && (Word == "fonttbl" || Word == "colortbl" || Word == "stylesheet" || Word == "info")) {
            state_.Skip = true;
            return;
        }
        if (state_.Skip) return;
        const bool on = !HasParameter || Parameter != 0;
        if (Word == "par") {
            // Empty lines are kept as well, since PaintPage moves down once for each entry.
            page_.Lines.append(line_);
            line_ = TLine();
        } else if (Word == "ul") {
            state_.Underline = on;
        } else if (Word == "ulnone") {
            state_.Underline = false;
        } else if (Word == "b") {
            state_.Bold = on;
        } else if (Word == "fs") {
            if (HasParameter && Parameter > 0) state_.HalfPoints = Parameter;
        } else if (Word == "plain") {
            state_.Bold = state_.Underline = false;
            state_.HalfPoints = 24;
        } else if (Word == "uc") {
            if (HasParameter && Parameter >= 0) state_.SkipAfterUnicode = Parameter;
        } else if (Word == "u") {
            if (!HasParameter) return;
            // RTF writes the code as a signed 16-bit number: -4064 + 65536 gives 61472.
            text(QChar(char16_t(Parameter < 0 ? Parameter + 65536 : Parameter)));
            pendingSkip_ = state_.SkipAfterUnicode;
        } else if (Word == "sl") {
            if (HasParameter && Parameter != 0) page_.LineSpacing = std::abs(Parameter);
        }
    }

    void text(QChar C) {
        if (state_.Skip) return;
        if (pendingSkip_ > 0) {
            --pendingSkip_;
            return;
        }
        // A character joins the last run while the formatting is the same; a change of bold,
        // underline or size starts a new run.
        if (!line_.Runs.isEmpty()) {
            TRun& last = line_.Runs.last();
            if (last.Bold == state_.Bold && last.Underline == state_.Underline &&
                last.HalfPoints == state_.HalfPoints) {
                last.Text.append(C);
                return;
            }
        }
        line_.Runs.append(TRun{QString(C), state_.Bold, state_.Underline, state_.HalfPoints});
    }

    const QByteArray& rtf_;
    TState state_;
    int pendingSkip_ = 0;
    TLine line_;
    TPage page_;
};

} // namespace

QString TLine::Text() const {
    QString result;
    for (const TRun& run : Runs)
        result += run.Text;
    return result;
}

TPage Parse(const QByteArray& Rtf) {
    return TParser(Rtf).Run();
}

QFont RunFont(const TRun& Run) {
    QFont font;
    // "Courier New" of the page header; Liberation Mono has its metrics.
    font.setFamilies({QStringLiteral("Liberation Mono"), QStringLiteral("Courier New")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setKerning(false);
    font.setPointSizeF(Run.HalfPoints / 2.0);
    font.setBold(Run.Bold);
    font.setUnderline(Run.Underline);
    return font;
}

// Left and Top count in 1/96 inch, LineSpacing in twips (1440 per inch). At 600 dpi a Left of 24
// becomes 150 dots and a spacing of 230 about 95.8. Lines are neither wrapped nor moved to another
// page.
void PaintPage(QPainter& Painter, const TPage& Page, double Left, double Top) {
    QPaintDevice* device = Painter.device();
    const double dpiX = device->logicalDpiX();
    const double dpiY = device->logicalDpiY();
    const double x0 = Left * dpiX / 96.0;
    const double spacing = Page.LineSpacing * dpiY / 1440.0;
    double top = Top * dpiY / 96.0;
    Painter.setPen(Qt::black);
    for (const TLine& line : Page.Lines) {
        // The baseline sits where an exactly spaced line of the normal size
        // has it, whatever size the run has.
        const double baseline = top + spacing * 0.8;
        double x = x0;
        for (const TRun& run : line.Runs) {
            const QFont font = RunFont(run);
            Painter.setFont(font);
            Painter.drawText(QPointF(x, baseline), run.Text);
            // Measured for the painter's device, in the units x counts in; screen metrics would
            // leave gaps or overlaps between runs.
            x += QFontMetricsF(font, device).horizontalAdvance(run.Text);
        }
        top += spacing;
    }
}

void PrintPages(QPrinter& Printer, const QList<QByteArray>& Pages, double Left, double Top) {
    Printer.setFullPage(true);
    QPainter painter;
    if (!painter.begin(&Printer)) throw std::runtime_error("The printer could not be opened.");
    for (qsizetype i = 0; i < Pages.size(); ++i) {
        // begin() already provides the first page, so newPage() is called only between documents.
        if (i > 0 && !Printer.newPage()) throw std::runtime_error("The printer could not start a new page.");
        PaintPage(painter, Parse(Pages.at(i)), Left, Top);
    }
    painter.end();
}

} // namespace RtfPages
