/*
 * Checks how colour codes in a cell's text become coloured runs, and that the grid view paints and
 * edits cells accordingly. The first test calls ColourCodedRuns directly. The others fill a small
 * grid, grab the painted viewport as an image and search the cells for pixels of an exact colour.
 * The delegate either handles the codes itself or leaves the colours to OnGetColors, depending on
 * SpecialColorHandling.
 */
#include "ui/widgets/PowerStringGridView.h"

#include "tests/ui/widgets/WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>

namespace {

// The window text colour is an odd value on purpose: it differs from black, so a fall back to the
// default cannot be taken for the code "w".
const QColor red(255, 0, 0), yellow(236, 231, 0), black(0, 0, 0), white(255, 255, 255), blue(0, 0, 255),
    lightBlue(192, 192, 255), windowText(10, 20, 30);

// ColourCodedRuns gives no value when the text is to be drawn as it is, and an empty list when
// nothing is to be drawn. The marker "<plain>" keeps the two apart in the table below.
QList<TColourRun> runs(const QString& Text, bool CurrentRow = false, bool Selected = false) {
    return ColourCodedRuns(Text, CurrentRow, Selected, windowText)
        .value_or(QList<TColourRun>{{"<plain>", {}}});
}

TEST(PowerStringGridRuns, ColourCodes) {
    const QList<TColourRun> plain{{"<plain>", {}}};
    // Several codes are dealt out character by character and start over at the end: "[rgb]abcd"
    // gives d red again. A space is drawn in the colour that is due but does not use it up, so in
    // "[rg]ab cd" both the space and c are red. Selection changes blue alone, and the current row
    // changes black alone.
    struct Case {
        QString text;
        bool currentRow, selected;
        QList<TColourRun> expected;
    } cases[] = {
        {"[r]Wort", false, false, {{"Wort", red}}},
        {"[g]gelb", false, false, {{"gelb", yellow}}},
        {"[b]x", false, false, {{"x", blue}}},
        {"[b]x", false, true, {{"x", lightBlue}}},
        {"[w]x", true, false, {{"x", white}}},
        {"[w]x", false, false, {{"x", black}}},
        {"[r]x", true, false, {{"x", red}}}, // only black turns white
        {"[q]x", false, false, {{"x", windowText}}},
        {"[rg]ab cd", false, false, {{"a", red}, {"b", yellow}, {" ", red}, {"c", red}, {"d", yellow}}},
        {"[rgb]abcd", false, true, {{"a", red}, {"b", yellow}, {"c", lightBlue}, {"d", red}}},
        {"[rg]", false, false, {}}, // a code with nothing behind it draws nothing
        {"[r]", false, false, plain},
        {"[]ab", false, false, plain},
        {"[rab", false, false, plain},
        {"x[r]a", false, false, plain},
        {"", false, false, plain},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runs(c.text, c.currentRow, c.selected), c.expected) << c.text.toStdString();
    // The run is cut to 200 characters, here from 300.
    EXPECT_EQ(runs("[r]" + QString(300, u'x'))[0].Text.size(), 200);
}

// A grid of three rows on a grey base, drawn without antialiasing so that
// text pixels carry exactly the colour chosen.
class PowerStringGridViewTest : public ::testing::Test {
protected:
    // Declared before the view, so it is destroyed after it and the view never outlives the grid
    // it shows.
    TPowerStringGrid grid;
    TPowerStringGridView view;

    void SetUp() override {
        grid.SetColCount(2);
        grid.SetRowCount(3);
        QFont font = view.font();
        font.setPixelSize(24);
        font.setBold(true);
        font.setStyleStrategy(QFont::NoAntialias);
        view.setFont(font);
        QPalette palette = view.palette();
        // Grey for the base and a dark blue for the highlight match none of the colours searched
        // for, so a hit is text and not background.
        palette.setColor(QPalette::Base, QColor(128, 128, 128));
        palette.setColor(QPalette::Highlight, QColor(0, 0, 128));
        view.setPalette(palette);
        view.setSelectionMode(QAbstractItemView::SingleSelection);
        view.SetGrid(&grid);
        view.resize(420, 200);
        view.horizontalHeader()->setDefaultSectionSize(180);
        view.verticalHeader()->setDefaultSectionSize(40);
    }

    // Pending events are processed first so that layout is done before the picture is taken. The
    // viewport is grabbed, not the whole view, so its pixels share the coordinates of visualRect.
    QImage image() {
        view.show();
        QApplication::processEvents();
        return view.viewport()->grab().toImage();
    }
    // Columns (x) of the cell's pixels of exactly Colour.
    static QList<int> columnsOf(const QImage& Image, const QRect& Cell, const QColor& Colour) {
        // Each column is entered once, at its first matching pixel, and from left to right. That
        // makes first() and last() the outermost columns of a colour.
        QList<int> xs;
        for (int x = Cell.left(); x <= Cell.right(); ++x)
            for (int y = Cell.top(); y <= Cell.bottom(); ++y)
                if (Image.pixelColor(x, y) == Colour) {
                    xs << x;
                    break;
                }
        return xs;
    }
    // Takes row before column like index, whereas SetCell and GetCell take column before row: the
    // text set with SetCell(1, 2, ...) is found at cell(2, 1).
    QRect cell(int Row, int Col) { return view.visualRect(grid.index(Row, Col)); }
};

TEST_F(PowerStringGridViewTest, DrawsColourCodesInTheirColours) {
    view.Delegate().SpecialColorHandling = true;
    grid.SetCell(0, 0, "[w]x"); // current row: white
    grid.SetCell(1, 0, "[rg]ab cd");
    grid.SetCell(0, 1, "[w]x"); // black
    grid.SetCell(1, 1, "[b]x"); // selected below
    grid.SetCell(0, 2, "[r]Wort");
    grid.SetCell(1, 2, "[r]");
    // Selecting does not move the current index, so the look of the current row and that of a
    // selected cell can be checked in one picture.
    view.selectionModel()->select(grid.index(1, 1), QItemSelectionModel::ClearAndSelect);
    const QImage shot = image();

    EXPECT_FALSE(columnsOf(shot, cell(0, 0), white).isEmpty());
    EXPECT_TRUE(columnsOf(shot, cell(1, 0), white).isEmpty());
    EXPECT_FALSE(columnsOf(shot, cell(1, 0), black).isEmpty());
    EXPECT_FALSE(columnsOf(shot, cell(1, 1), lightBlue).isEmpty());
    EXPECT_TRUE(columnsOf(shot, cell(1, 1), blue).isEmpty());

    // a red, b yellow, c red, d yellow, left to right.
    const QList<int> reds = columnsOf(shot, cell(0, 1), red);
    const QList<int> yellows = columnsOf(shot, cell(0, 1), yellow);
    ASSERT_FALSE(reds.isEmpty());
    ASSERT_FALSE(yellows.isEmpty());
    EXPECT_LT(reds.first(), yellows.first()); // a before b
    EXPECT_GT(reds.last(), yellows.first());  // c after b
    EXPECT_LT(reds.last(), yellows.last());   // c before d

    // "[r]Wort": only red text, no code drawn; "[r]" alone is ordinary text.
    const QRect wort = cell(2, 0);
    EXPECT_FALSE(columnsOf(shot, wort, red).isEmpty());
    // The ordinary text colour comes from the palette; finding none of it in this cell shows that
    // the code "[r]" was not drawn as text.
    const QColor plainText = view.palette().color(QPalette::Text);
    EXPECT_TRUE(columnsOf(shot, wort, plainText).isEmpty());
    EXPECT_TRUE(columnsOf(shot, cell(2, 1), red).isEmpty());
    EXPECT_FALSE(columnsOf(shot, cell(2, 1), plainText).isEmpty());
    windowstest::Screenshot(view, "PowerStringGridColourCodes");
}

TEST_F(PowerStringGridViewTest, CodesAreTextWithoutColourHandlingAndOnGetColorsChooses) {
    grid.SetCell(0, 0, "[r]Wort");
    grid.SetCell(1, 2, "plain");
    int asked = 0;
    // The handler returns the text colour and may replace the background through Bk, which it does
    // for one cell.
    view.Delegate().OnGetColors = [&](int Row, int Col, QColor& Bk, const QFont&, QStyle::State&) {
        ++asked;
        if (Row == 2 && Col == 1) Bk = QColor(0, 255, 0);
        return QColor(255, 0, 255);
    };
    const QImage shot = image();
    EXPECT_GT(asked, 0);
    EXPECT_FALSE(columnsOf(shot, cell(0, 0), QColor(255, 0, 255)).isEmpty());
    EXPECT_TRUE(columnsOf(shot, cell(0, 0), red).isEmpty());
    // Sampled two pixels in from the corner, clear of the cell's edge, where the background shows.
    EXPECT_EQ(shot.pixelColor(cell(2, 1).bottomRight() - QPoint(2, 2)), QColor(0, 255, 0));
    // Without colour handling the code stays part of the text that is drawn.
    EXPECT_EQ(view.Delegate().CellLook(QStyleOptionViewItem(), grid.index(0, 0)).Runs[0].Text, "[r]Wort");

    // With colour handling the handler is not asked.
    view.Delegate().SpecialColorHandling = true;
    // Set back to 0 so that the calls made for the first picture do not count.
    asked = 0;
    const QImage coded = image();
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(columnsOf(coded, cell(0, 0), red).isEmpty());
}

// The editor must start with the stored text and write back to the store. Editable is set first,
// as the test needs the grid to accept an editor.
TEST_F(PowerStringGridViewTest, EditingGoesThroughTheStore) {
    grid.Editable = true;
    grid.SetCell(0, 1, "alt");
    view.show();
    view.setCurrentIndex(grid.index(1, 0));
    view.edit(grid.index(1, 0));
    auto* editor = view.findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "alt");
    editor->setText(QStringLiteral("neu"));
    // The signal is emitted by hand, so the text is committed without a key press or a change of
    // focus.
    emit view.Delegate().commitData(editor);
    EXPECT_EQ(grid.GetCell(0, 1), "neu");
}

} // namespace
