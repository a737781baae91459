/*
 * Turns line-printer output into RTF chunks and hands them to TFQelPrint. Write splits its text at
 * control characters, encodes the rest and sends it through out, while NewLine and pageBreak move
 * the line, column and page counters shared by this unit. BeginPrint has to come first, because
 * out drops everything until opened is set. EndPrint or FinishPrint then closes the report and
 * puts the counters back to their start.
 */
#include "ui/main/PrintDevice.h"

#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "ui/main/QelPrint.h"

#include <QPrinterInfo>

#include <exception>

namespace PrintDevice {
namespace {

// Driver table entries.
constexpr int SeqUnderlineOn = 2;
constexpr int SeqUnderlineOff = 3;
constexpr int SeqSizeNormal = 4;
constexpr int SeqSizeCondensed = 5;
constexpr int SeqSizeSmall = 6;
constexpr int SeqBoldOn = 10;
constexpr int SeqBoldOff = 11;
constexpr int SeqSizeWide = 13;

TDriverTable driver;
// Nothing reaches a report before the first BeginPrint.
bool opened = false;
// True while a report is being ended: a page break then closes the page without opening another
// one. resetState clears it.
bool finishing = false;
int line = 1;
int column = 1;
int page = 1;
int size = SizeNormal;
QString selectedPrinter;

// Empty table entries pass through here without effect, so callers need not check whether the
// driver has a sequence.
void out(const QByteArray& Chunk) {
    if (!opened || Chunk.isEmpty()) return;
    TFQelPrint::Instance().WriteText(Chunk);
}

int sizeSequence(int Code) {
    switch (Code) {
    case SizeWide:
        return SeqSizeWide;
    case SizeCondensed:
        return SeqSizeCondensed;
    case SizeSmall:
        return SeqSizeSmall;
    default:
        return SeqSizeNormal;
    }
}

// The margin is always written in the normal size, so that every line starts
// at the same place whatever size its text has.
void applyMargin() {
    if (column > LeftMargin) return;
    // From column 1 this makes 4 blanks and leaves column at 5. Beyond the margin the test above
    // returns, so repeated calls on one line add nothing.
    const QByteArray blanks(LeftMargin + 1 - column, ' ');
    if (size != SizeNormal) {
        out(driver[SeqSizeNormal]);
        out(blanks);
        out(driver[sizeSequence(size)]);
    } else {
        out(blanks);
    }
    column = LeftMargin + 1;
}

// Plain text in the RTF driver's form: backslashes doubled (the attribute
// sequences are RTF themselves), code page 1252 only where it agrees with
// Unicode, every other character as "\uN?" so that any script prints whole.
QByteArray encoded(QStringView Text) {
    QByteArray result;
    result.reserve(Text.size());
    for (const QChar c : Text) {
        const char16_t u = c.unicode();
        if (u == u'\\') {
            result.append("\\\\");
        } else if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            result.append(char(u));
        } else {
            result.append("\\u");
            // RTF expects a signed 16-bit number: U+20AC gives 8364, U+FFFD gives -3. The question
            // mark is what a reader without Unicode support prints instead.
            result.append(QByteArray::number(std::int16_t(u)));
            result.append('?');
        }
    }
    return result;
}

void pageBreak() {
    TFQelPrint& report = TFQelPrint::Instance();
    report.EndPage();
    if (finishing) return;
    report.NewPage();
    line = 1;
    ++page;
}

void resetState() {
    finishing = false;
    line = 1;
    column = 1;
    page = 1;
    size = SizeNormal;
}

} // namespace

const TDriverTable& RtfDriver() {
    static const TDriverTable table = [] {
        // Entries not set here stay empty and write nothing. The blank after each sequence ends
        // the RTF control word and is not printed itself.
        TDriverTable t;
        t[SeqUnderlineOn] = "\\ul ";
        t[SeqUnderlineOff] = "\\ulnone ";
        t[SeqSizeNormal] = "\\fs23 ";
        t[SeqSizeCondensed] = "\\fs18 ";
        t[SeqSizeSmall] = "\\fs15 ";
        t[SeqBoldOn] = "\\b ";
        t[SeqBoldOff] = "\\b0 ";
        t[SeqSizeWide] = "\\fs44 ";
        t[20] = "RTF File";
        return t;
    }();
    return table;
}

void BeginPrint() {
    driver = RtfDriver();
    // Has to be set before the first out below, or the opening sequences would be lost.
    opened = true;
    resetState();
    TFQelPrint& report = TFQelPrint::Instance();
    report.ResetReport();
    report.NewPage();
    out(driver[0]);
    out(driver[1]);
    // Writes the margin too, so Column() gives 5 once BeginPrint has returned.
    UnderlineOff();
    SetSize(SizeNormal);
}

void EndPrint() {
    finishing = true;
    TFQelPrint& report = TFQelPrint::Instance();
    if (report.PageOpen()) report.EndPage();
    resetState();
}

void FinishPrint(QWidget* Parent) {
    finishing = true;
    try {
        TFQelPrint::Instance().Finish(Parent);
    } catch (const std::exception& e) {
        Krutils::ShowExceptionError(e, nullptr);
    }
    resetState();
}

void Write(const QString& Text) {
    QString pending;
    const auto flush = [&] {
        if (pending.isEmpty()) return;
        out(encoded(pending));
        pending.clear();
    };
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        if (c == u'\r') {
            flush();
            out("\r");
            column = 1;
        } else if (c == u'\n') {
            flush();
            NewLine();
        } else if (c == u'\f') {
            flush();
            pageBreak();
        } else {
            // The margin waits for the first character of a line, so an empty line gets no blanks.
            if (column <= LeftMargin) {
                flush();
                applyMargin();
            }
            pending.append(c);
            // A surrogate pair prints as one character.
            if (!(c.isHighSurrogate() && i + 1 < Text.size() && Text.at(i + 1).isLowSurrogate())) ++column;
        }
    }
    flush();
}

void NewLine() {
    out("\r\n");
    column = 1;
    if (++line >= PageLength) pageBreak();
}

void UnderlineOn() {
    applyMargin();
    out(driver[SeqUnderlineOn]);
}

void UnderlineOff() {
    applyMargin();
    out(driver[SeqUnderlineOff]);
}

void BoldOn() {
    out(driver[SeqBoldOn]);
}

void BoldOff() {
    out(driver[SeqBoldOff]);
}

void SetSize(int Code) {
    if (Code != SizeWide && Code != SizeNormal && Code != SizeCondensed && Code != SizeSmall) return;
    // For these two sizes the margin goes out while the old size still holds. Wide at column 1
    // writes its sequence at once; the first text then makes applyMargin switch to normal, write 4
    // blanks and switch back to wide.
    if (Code == SizeCondensed || Code == SizeSmall) applyMargin();
    size = Code;
    out(driver[sizeSequence(Code)]);
}

int Line() {
    return line;
}
int Column() {
    return column;
}
int PageNumber() {
    return page;
}

QString SelectedPrinter() {
    return selectedPrinter;
}

void SetSelectedPrinter(const QString& Name) {
    selectedPrinter = Name;
}

void Close() {
    const QStringList printers = QPrinterInfo::availablePrinterNames();
    if (printers.isEmpty()) return;
    QString name = selectedPrinter;
    // A chosen printer that the system no longer lists gives way to the default one, and without a
    // default to the first in the list.
    if (name.isEmpty() || !printers.contains(name)) name = QPrinterInfo::defaultPrinterName();
    if (name.isEmpty()) name = printers.constFirst();
    Krutils::WriteSetting("WinDrucker", name.toUtf8(), "Main");
}

QString StoredPrinter() {
    QByteArray value;
    Krutils::ReadSetting("WinDrucker", "Main", value);
    const QString name = QString::fromUtf8(value);
    if (name.isEmpty() || !QPrinterInfo::availablePrinterNames().contains(name)) return QString();
    return name;
}

} // namespace PrintDevice
