// Printing the preview list: the RTF page text the page device makes, the
// renderer that paints it, the PDF the print preview saves, and the print
// preview itself.
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/main/PreviewPrint.h"
#include "ui/main/PrintDevice.h"
#include "ui/main/QelPrint.h"
#include "ui/main/RtfPages.h"

#include "base/KrutilsSettings.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

// Readable failures.
void PrintTo(const QString& Text, std::ostream* Out) {
    *Out << '"' << Text.toStdString() << '"';
}

namespace {

using TRow = std::array<QString, 7>;

const TRow Heading{QString(),
                   QStringLiteral("    Dateiname"),
                   QStringLiteral("Datum links"),
                   QStringLiteral("Größe"),
                   QStringLiteral("Aktion"),
                   QStringLiteral("Datum rechts"),
                   QStringLiteral("Größe")};

TPreviewPrintInput input(const QList<TRow>& Entries) {
    TPreviewPrintInput in;
    in.Caption = QStringLiteral("Synchronizations-Vorschau: Docs");
    in.GridWidth = 664;
    in.ColumnWidths = {38, 190, 128, 62, 56, 128, 62};
    in.Rows.append(Heading);
    in.Rows.append(Entries);
    return in;
}

TRow fileRow(int Number, const QString& Name, const QString& Action = QString(QChar(0xE8))) {
    return {QString::number(Number), Name,   QStringLiteral("15.12.2026 10:00:00"),
            QStringLiteral("1.000"), Action, QStringLiteral("14.12.2026 09:00:00"),
            QStringLiteral("400")};
}

TRow folderRow(int Number, const QString& Path) {
    return {QString::number(Number),   Path, QString(), QStringLiteral("<DIR>   "), QString(), QString(),
            QStringLiteral("<DIR>   ")};
}

QList<TRow> files(int Count) {
    QList<TRow> rows;
    for (int i = 1; i <= Count; ++i)
        rows.append(fileRow(i, QStringLiteral("file%1.txt").arg(i)));
    return rows;
}

QStringList printedLines(const QByteArray& Page) {
    QStringList lines;
    for (const RtfPages::TLine& line : RtfPages::Parse(Page).Lines)
        lines.append(line.Text());
    return lines;
}

// Widths count characters, not UTF-16 units.
QString left(const QString& Text, int Width) {
    const QList<uint> chars = Text.toUcs4().mid(0, Width);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), chars.size()) +
           QString(Width - chars.size(), u' ');
}
QString right(const QString& Text, int Width) {
    return Text.left(Width).rightJustified(Width, u' ');
}

// A list line as printed with the default widths (6, 32, 21, 10, 9, 21, 10).
QString listLine(const TRow& Cells) {
    return QStringLiteral("    ") + right(Cells[0], 6) + u' ' + left(Cells[1], 32) + u' ' +
           left(Cells[2], 21) + u' ' + right(Cells[3], 10) + u' ' + left(Cells[4], 9) + u' ' +
           left(Cells[5], 21) + u' ' + right(Cells[6], 10);
}

TEST(PreviewPrint, CharacterWidthsTakeTheNameColumnAsAt190PixelsAtMost) {
    struct TCase {
        int GridWidth;
        std::array<int, 7> Pixels;
        std::array<int, 7> Characters;
    };
    const TCase cases[] = {
        {664, {38, 190, 128, 62, 56, 128, 62}, {6, 32, 21, 10, 9, 21, 10}},
        // A wider name column prints as if it were 190 pixels wide.
        {724, {38, 250, 128, 62, 56, 128, 62}, {6, 32, 21, 10, 9, 21, 10}},
        // A narrower one leaves more room to every column.
        {604, {38, 130, 128, 62, 56, 128, 62}, {7, 35, 23, 11, 10, 23, 11}},
        // No width yet (a grid never laid out): no division by zero.
        {0, {0, 0, 0, 0, 0, 0, 0}, {0, 255, 0, 0, 0, 0, 0}},
    };
    for (const TCase& c : cases) {
        TPreviewPrintInput in;
        in.GridWidth = c.GridWidth;
        in.ColumnWidths = c.Pixels;
        EXPECT_EQ(PreviewPrint::CharacterWidths(in), c.Characters) << "grid " << c.GridWidth;
    }
    // The list prints the same whatever the name column's width beyond 190.
    TPreviewPrintInput wide = input(files(3));
    wide.GridWidth = 724;
    wide.ColumnWidths[1] = 250;
    EXPECT_EQ(PreviewPrint::BuildPages(wide), PreviewPrint::BuildPages(input(files(3))));
}

TEST(PreviewPrint, PagesHold65LinesAndNoEmptyPageIsKept) {
    struct TCase {
        int Rows;
        QList<int> Lines;
    };
    // Title, empty line and heading count as lines.
    const TCase cases[] = {
        {200, {65, 65, 65, 8}}, {192, {65, 65, 65}}, {62, {65}}, {63, {65, 1}}, {0, {3}},
    };
    for (const TCase& c : cases) {
        const QList<QByteArray> pages = PreviewPrint::BuildPages(input(files(c.Rows)));
        QList<int> lines;
        for (const QByteArray& page : pages) {
            EXPECT_TRUE(page.startsWith(TFQelPrint::PageHeader())) << c.Rows;
            EXPECT_TRUE(page.endsWith("\\par }")) << c.Rows;
            lines.append(int(page.count("\\par ")));
        }
        EXPECT_EQ(lines, c.Lines) << c.Rows << " rows";
        const QList<TReportPage>& report = TFQelPrint::Instance().Pages();
        ASSERT_EQ(report.size(), pages.size());
        EXPECT_EQ(report.constLast().Name, QStringLiteral("RichPage%1").arg(pages.size()));
    }
    // Every page starts with a line of the list at the small size again.
    const QList<QByteArray> pages = PreviewPrint::BuildPages(input(files(200)));
    EXPECT_EQ(printedLines(pages[1]).constFirst(),
              listLine(fileRow(63, QStringLiteral("file63.txt"), QStringLiteral("---->"))));
    EXPECT_EQ(pages[1].mid(TFQelPrint::PageHeader().size(), 33),
              QByteArray("\\fs23     \\fs15     63 file63.txt"));
}

TEST(PreviewPrint, ListLayoutHeadingFoldersArrowsAndEscapes) {
    const QString longPath = QStringLiteral("/") + QString(120, u'p');
    const QList<TRow> rows{
        fileRow(1, QStringLiteral("a\\b"), QString(QChar(0xE8))),
        fileRow(2, QStringLiteral("b{1}{2}.txt"), QString(QChar(0xE7))),
        fileRow(3, QStringLiteral("c#d#e"), QString(QChar(0xEC))),
        fileRow(4, QStringLiteral("d"), QString(QChar(0xEB))),
        fileRow(5, QStringLiteral("e"), QStringLiteral(u"\u00EC\u00E7")),
        fileRow(6, QStringLiteral("f"), QStringLiteral(u"\u00EB\u00E8")),
        // The grid may hand over the arrows it draws instead of the codes.
        fileRow(7, QStringLiteral("g"), QStringLiteral(u"\u2192")),
        fileRow(8, QStringLiteral("h"), QStringLiteral("VERSCH")),
        folderRow(9, QStringLiteral("/a\\b")),
        fileRow(10, QStringLiteral(u"\u03A9mega \U0001F600 \u20AC \u00FC"), QString()),
        folderRow(11, longPath),
        fileRow(12, QStringLiteral("a-very-long-file-name-that-does-not-fit-its-column.txt")),
    };
    const QList<QByteArray> pages = PreviewPrint::BuildPages(input(rows));
    ASSERT_EQ(pages.size(), 1);
    const QByteArray& rtf = pages[0];
    const QStringList lines = printedLines(rtf);

    TRow heading = Heading;
    heading[1] = QStringLiteral("Dateiname");
    const QString expected[] = {
        QStringLiteral("    Synchronizations-Vorschau: Docs"),
        QString(),
        listLine(heading),
        listLine(fileRow(1, QStringLiteral("a\\b"), QStringLiteral("---->"))),
        listLine(fileRow(2, QStringLiteral("b{1}{2}.txt"), QStringLiteral("<----"))),
        listLine(fileRow(3, QStringLiteral("c#d#e"), QStringLiteral("copy->"))),
        listLine(fileRow(4, QStringLiteral("d"), QStringLiteral("<-copy"))),
        listLine(fileRow(5, QStringLiteral("e"), QStringLiteral("<-copy->"))),
        listLine(fileRow(6, QStringLiteral("f"), QStringLiteral("<-copy->"))),
        listLine(fileRow(7, QStringLiteral("g"), QStringLiteral("---->"))),
        listLine(fileRow(8, QStringLiteral("h"), QStringLiteral("VERSCH"))),
        QString(),
        listLine({QStringLiteral("9"), QStringLiteral("/a\\b"), QString(), QStringLiteral("<DIR>"), QString(),
                  QString(), QStringLiteral("<DIR>")}),
        listLine(fileRow(10, QStringLiteral(u"\u03A9mega \U0001F600 \u20AC \u00FC"), QString())),
        QString(),
        // A folder path longer than its column takes the rest of the line.
        QStringLiteral("        11 ") + longPath.left(113 - 12),
        listLine(fileRow(12, QStringLiteral("a-very-long-file-name-that-does-not-fit-its-column.txt"),
                         QStringLiteral("---->"))),
    };
    ASSERT_EQ(lines.size(), int(std::size(expected))) << lines.join(u'\n').toStdString();
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "line " << i;

    // Plain text is escaped for the page format; attribute sequences are not.
    EXPECT_TRUE(rtf.contains(" a\\\\b ")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("/a\\\\b ")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("b\\{1\\}\\{2\\}.txt"));
    EXPECT_TRUE(rtf.contains("c\\#d#e")); // the first "#" of a chunk
    EXPECT_TRUE(rtf.contains("\\u937?mega \\u-10179?\\u-8704? \\u8364? \xFC"));
    EXPECT_FALSE(rtf.contains("?mega ?")) << "characters above 255 must not become \"?\"";

    // Heading underlined, folder rows bold after an empty line, the margin
    // always at the normal size.
    const QByteArray header = TFQelPrint::PageHeader();
    EXPECT_TRUE(rtf.startsWith(header +
                               "    \\ulnone \\fs23 Synchronizations-Vorschau: Docs\\par \\par     \\fs15 "
                               "\\ul        Dateiname"))
        << rtf.constData();
    EXPECT_TRUE(rtf.contains("Gr\xF6\xDF"
                             "e\\ulnone \\par \\fs23     \\fs15      1 a\\\\b"));
    EXPECT_TRUE(rtf.contains("\\par \\par \\b \\fs23     \\fs15      9 /a\\\\b "));
    EXPECT_TRUE(rtf.contains("     <DIR>\\b0 \\par "));
    EXPECT_TRUE(rtf.contains(longPath.left(101).toLatin1() + "\\b0 \\par "));

    const RtfPages::TPage page = RtfPages::Parse(rtf);
    EXPECT_EQ(page.LineSpacing, 230);
    const auto runsOf = [&](int Line) { return page.Lines.at(Line).Runs; };
    ASSERT_EQ(runsOf(2).size(), 2);
    EXPECT_FALSE(runsOf(2)[0].Underline) << "the margin is not underlined";
    EXPECT_EQ(runsOf(2)[0].HalfPoints, 23);
    EXPECT_TRUE(runsOf(2)[1].Underline);
    EXPECT_EQ(runsOf(2)[1].HalfPoints, 15);
    EXPECT_EQ(runsOf(0).constLast().HalfPoints, 23) << "the title at the normal size";
    for (const RtfPages::TRun& run : runsOf(12))
        EXPECT_TRUE(run.Bold);
    for (const RtfPages::TRun& run : runsOf(13))
        EXPECT_FALSE(run.Bold || run.Underline);
}

TEST(PreviewPrint, DeviceDropsAPageOfBlanksAndCountsPages) {
    // A form feed right after a full page leaves an empty page behind: gone.
    PrintDevice::BeginPrint();
    for (int i = 0; i < 65; ++i)
        PrintDevice::Write(QStringLiteral("x\n"));
    EXPECT_EQ(PrintDevice::PageNumber(), 2);
    PrintDevice::Write(QStringLiteral("  \r\f"));
    EXPECT_EQ(PrintDevice::PageNumber(), 3);
    PrintDevice::Write(QStringLiteral("y\r\nz"));
    PrintDevice::EndPrint();
    const QList<TReportPage>& pages = TFQelPrint::Instance().Pages();
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages[1].Name, QStringLiteral("RichPage2"));
    EXPECT_EQ(printedLines(pages[1].Rtf), (QStringList{QStringLiteral("    y"), QStringLiteral("    z")}));
    EXPECT_EQ(TFQelPrint::Instance().PageCount(), 2);
}

bool havePoppler() {
    return !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pdffonts")).isEmpty();
}

QString run(const QString& Program, const QStringList& Arguments) {
    QProcess process;
    process.start(Program, Arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(PreviewPrint, PdfOfTwoHundredRowsHasFourPagesWithThePrintedText) {
    if (!havePoppler())
        GTEST_SKIP() << "pdfinfo, pdftotext, pdftoppm and pdffonts (poppler-utils) are not installed";
    QList<TRow> rows = files(200);
    rows[0] = fileRow(1, QStringLiteral("a\\b"), QString(QChar(0xE7)));
    rows[1] = fileRow(2, QStringLiteral("b{1}{2}.txt"), QStringLiteral(u"\u00EC\u00E7"));
    rows[2] = fileRow(3, QStringLiteral(u"\u03A9mega \u20AC"), QString(QChar(0xE8)));
    const QList<QByteArray> pages = PreviewPrint::BuildPages(input(rows));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("list.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::A4));
    RtfPages::PrintPages(printer, pages, TFQelPrint::RichLeft, TFQelPrint::RichTop);

    EXPECT_TRUE(
        run(QStringLiteral("pdfinfo"), {pdf}).contains(QRegularExpression(QStringLiteral("Pages:\\s+4\\n"))));
    const QString text =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    const QStringList sheets = text.split(u'\f');
    ASSERT_GE(sheets.size(), 4);
    EXPECT_TRUE(sheets[0].contains(QStringLiteral("Synchronizations-Vorschau: Docs")));
    EXPECT_TRUE(sheets[0].contains(QStringLiteral(" a\\b ")));
    EXPECT_FALSE(sheets[0].contains(QStringLiteral("a\\\\b")));
    EXPECT_TRUE(sheets[0].contains(QStringLiteral("b{1}{2}.txt")));
    EXPECT_TRUE(sheets[0].contains(QStringLiteral(u"\u03A9mega \u20AC")));
    EXPECT_TRUE(sheets[0].contains(QStringLiteral("<----")));
    EXPECT_TRUE(sheets[0].contains(QStringLiteral("<-copy->")));
    EXPECT_TRUE(sheets[0].contains(QStringLiteral("Größe")));
    EXPECT_TRUE(sheets[3].contains(QStringLiteral("file200.txt")));
    EXPECT_TRUE(sheets[3].contains(QStringLiteral("file193.txt")));
    EXPECT_FALSE(sheets[3].contains(QStringLiteral("file192.txt")));

    // A picture of the first page, kept with the screenshots when asked for.
    const QString folder =
        windowstest::ScreenshotFolder().isEmpty() ? dir.path() : windowstest::ScreenshotFolder();
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-f"),
         QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"), pdf,
         folder + QStringLiteral("/PrintPdfPage")});
    QImage image(folder + QStringLiteral("/PrintPdfPage.png"));
    ASSERT_FALSE(image.isNull());
    // Ink on the page, and none left of the rich-text object's left edge.
    int inkLeft = image.width();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) inkLeft = std::min(inkLeft, x);
    EXPECT_LT(inkLeft, image.width());
    EXPECT_GE(inkLeft, 24 * 100 / 96);
}

TEST(PreviewPrint, PrintPreviewShowsEveryPageAtPageWidth) {
    int shownPages = -1;
    bool fitsWidth = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QPrintPreviewDialog*>(window);
            if (!dialog || !dialog->isVisible()) continue;
            auto* view = dialog->findChild<QPrintPreviewWidget*>();
            if (view) {
                auto* fitWidth = dialog->findChild<QAction*>(QStringLiteral("fitWidthAction"));
                fitsWidth =
                    view->zoomMode() == QPrintPreviewWidget::FitToWidth && fitWidth && fitWidth->isChecked();
                shownPages = view->pageCount();
            }
            windowstest::Screenshot(*dialog, QStringLiteral("PrintPreview"));
            dialog->reject();
        }
    });
    QList<TRow> rows;
    int number = 0;
    for (int folder = 0; folder < 10; ++folder) {
        rows.append(folderRow(++number, QStringLiteral("/Dokumente/Ordner %1").arg(folder)));
        for (int i = 0; i < 19; ++i)
            rows.append(fileRow(++number, QStringLiteral("Bericht %1-%2.odt").arg(folder).arg(i),
                                QString(QChar(i % 3 == 0 ? 0xE7 : 0xE8))));
    }
    PreviewPrint::Execute(nullptr, input(rows));
    EXPECT_TRUE(fitsWidth);
    // 200 rows, 10 of them folder rows with an empty line before each.
    EXPECT_EQ(shownPages, 4);
}

TEST(PreviewPrint, ChosenPrinterIsStoredAtProgramEndOnlyWhenPrintersExist) {
    Krutils::WriteSetting("WinDrucker", "before", "Main");
    PrintDevice::SetSelectedPrinter(QStringLiteral("no such printer"));
    PrintDevice::Close();
    QByteArray stored;
    Krutils::ReadSetting("WinDrucker", "Main", stored);
    const QStringList printers = QPrinterInfo::availablePrinterNames();
    if (printers.isEmpty())
        EXPECT_EQ(stored, "before");
    else
        EXPECT_TRUE(printers.contains(QString::fromUtf8(stored))) << stored.constData();
    // A stored name the system does not know selects nothing.
    EXPECT_EQ(PrintDevice::StoredPrinter(), printers.isEmpty() ? QString() : QString::fromUtf8(stored));
    PrintDevice::SetSelectedPrinter(QString());
}

} // namespace
