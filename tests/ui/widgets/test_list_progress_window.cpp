/*
 * Drives the file-list progress window through TFListProgress and the static TFProgress calls,
 * then reads the widgets back. The fixture installs a backend that makes real list windows, so
 * constructing a TFListProgress is enough for its window to exist, still hidden. StartText shows
 * it and EndProgress hides it again. Counters come either from direct setters on the progress
 * object or from an attached fake walk, whose Figures feed the labels and take the user's clicks
 * back. The backend must be installed before a progress object is made.
 */
#include "kit/ListProgress.h"
#include "tests/kit/FakeListWalk.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/widgets/KrButton.h"
#include "ui/widgets/ListProgressWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QtTest/QTest>

namespace {

// A display that makes only list windows.
class tListWindowBackend : public KitBackend::tKitBackend {
public:
    bool ShowsWindows() const override { return true; }
    // The caller gets ownership of the new window through the unique_ptr; windowOf() later finds
    // it again among Qt's top-level widgets.
    std::unique_ptr<KitBackend::tProgressView> CreateListProgressView(TFListProgress& Progress) override {
        return ListProgressWindow::Create(Progress);
    }
};


class ListProgressWindowTest : public ::testing::Test {
protected:
    // A member, because Install() is handed its address: it has to live until TearDown has
    // installed nullptr.
    tListWindowBackend backend;
    void SetUp() override {
        KitBackend::Install(&backend);
        // Cleared for the length of a test; the hook is global, so TearDown puts the default pump
        // back for the tests that follow.
        Progress::PumpHook = nullptr;
    }
    void TearDown() override {
        Progress::PumpHook = &Progress::ProcessMessagesDefault;
        // Another global: left set by a finished test, it would make the next one start with its
        // window taken for destroyed.
        Progress::WindowDestroyed = false;
        KitBackend::Install(nullptr);
    }
    // Ignores its argument and returns the first list window found, so a test may have just one
    // TFListProgress alive at a time.
    static tListProgressWindow* windowOf(TFListProgress&) {
        // Qt lists hidden top-level widgets too, which lets the tests find the window before any
        // operation has shown it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* l = qobject_cast<tListProgressWindow*>(w)) return l;
        return nullptr;
    }
    // Name must be a label of the window, as the result is dereferenced unchecked; tests that
    // probe names call Label() themselves and assert on it first.
    static QString text(tListProgressWindow* W, const char* Name) { return W->Label(Name)->text(); }
};

TEST_F(ListProgressWindowTest, DesignCaptionsAndCountersThatFillAfterShowing) {
    TFListProgress progress;
    tListProgressWindow* w = windowOf(progress);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Fortschritt Erstellung der Dateiliste"));
    // The designed height, without a walk; the HTTP test measures its growth from this number.
    EXPECT_EQ(w->height(), 223);
    EXPECT_EQ(w->width(), 477);

    // Every caption as designed, and which labels start hidden.
    const struct {
        const char* Name;
        const char* Text;
        bool Visible;
    } labels[] = {
        {"lbServerLb", "Server:", false},
        {"ElLabel2", "Pfad:", true},
        {"lbFileLb", "Datei:", false},
        {"ElLabel5", "Ordner und Dateien:", true},
        {"ElLabel6", "Gefiltert (ignoriert):", true},
        {"ElLabel7", "Zur Dateiliste hinzugefügt:", true},
        {"lbParsedLb", "Analysiert:", false},
        {"lbParsingFoundFilesLb", "Durch Analyse gef. Dateien:", false},
        {"ElLabel10", "Durch Analyse gef. Ordner:", true},
        {"ElLabel11", "Noch zu analysieren:", true},
        {"lbDownloadedLb", "Heruntergeladene Webseiten:", false},
        {"lbLocalUsedLb", "Analysierte lokale Dateien:", false},
        {"ElLabel13", "Fehlende Dateien:", true},
        {"lbEntriesFound", "0", true},
        {"lbParsed", "0", false},
        {"lbMissing", "0", true},
    };
    for (const auto& l : labels) {
        QLabel* label = w->Label(l.Name);
        ASSERT_NE(label, nullptr) << l.Name;
        EXPECT_EQ(label->text(), QString::fromUtf8(l.Text)) << l.Name;
        // The window itself is still hidden, so isVisible() would be false for all labels;
        // isVisibleTo(w) tells whether a label would show together with its window.
        EXPECT_EQ(label->isVisibleTo(w), l.Visible) << l.Name;
        EXPECT_FALSE(label->accessibleName().isEmpty()) << l.Name;
    }
    EXPECT_EQ(w->ParseIndexPagesBox()->text(), QStringLiteral("Index-Seiten analysieren"));
    EXPECT_EQ(w->ParseHTMLBox()->text(), QStringLiteral("Alle HTML-Dateien analysieren"));
    EXPECT_TRUE(w->ParseHTMLBox()->isChecked());
    EXPECT_TRUE(w->ParseIndexPagesBox()->isChecked());

    // Shown by the build's first text operation: the list counters are
    // empty, not "0", until the scan writes them.
    TFProgress::StartText(&progress, QStringLiteral("Ordner werden eingelesen"), true,
                          QStringLiteral("Erstellen der Dateiliste"));
    ASSERT_TRUE(w->isVisible());
    for (const char* name : {"lbEntriesFound", "lbFiltered", "lbEntriesAdded"})
        EXPECT_EQ(text(w, name), QString()) << name;
    EXPECT_EQ(text(w, "Label1"), QStringLiteral("Ordner werden eingelesen"));
    EXPECT_TRUE(w->CancelButton()->isVisible());
    EXPECT_EQ(w->CancelButton()->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(w->CancelButton()->Left(), 374);
    EXPECT_EQ(w->CancelButton()->Top(), 193);
    // A text operation has no position to show, so the bar stays hidden.
    EXPECT_FALSE(w->Bar()->isVisible());

    progress.SetPath(QStringLiteral("/Fotos/2024"));
    // Found, filtered and added, in this order: 120 found less 20 filtered leaves 100 added.
    progress.SetListCounters(120, 20, 100);
    EXPECT_EQ(text(w, "lbPath"), QStringLiteral("/Fotos/2024"));
    EXPECT_EQ(text(w, "lbEntriesFound"), QStringLiteral("120"));
    EXPECT_EQ(text(w, "lbFiltered"), QStringLiteral("20"));
    EXPECT_EQ(text(w, "lbEntriesAdded"), QStringLiteral("100"));
    windowstest::Screenshot(*w, QStringLiteral("ListProgress"));

    // The close box is refused while the build runs; Esc is Cancel.
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    QTest::keyClick(w, Qt::Key_Escape);
    // -1 is the set state of the flag and 0 the unset one. Cancelling just raises the flag; the
    // window stays until the operation ends it.
    EXPECT_EQ(progress.Cancelled.load(), -1);
    EXPECT_TRUE(w->isVisible());

    // Ending hides the window, although close() was refused a moment ago.
    TFProgress::EndProgress(&progress);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(ListProgressWindowTest, AnHttpWalkShowsItsCountersAndBoxes) {
    TFListProgress progress;
    tListProgressWindow* w = windowOf(progress);
    ASSERT_NE(w, nullptr);
    // Declared after progress and so destroyed before it, which is why the walk has to be detached
    // at the end of the test.
    tFakeWalk walk;
    walk.Figures.Server = QStringLiteral("www.example.org");
    walk.Figures.File = QStringLiteral("index.html");
    walk.Figures.Parsed = 12;
    walk.Figures.FoldersFound = 3;
    walk.Figures.FilesToParse = 40;
    walk.Figures.Downloaded = 9;
    walk.Figures.Missing = 1;
    walk.Figures.ParseIndexPages = false;
    // Attached before the start, so the window already has its larger layout and the walk's
    // figures when it is first checked.
    progress.AttachWalk(&walk);
    TFProgress::StartText(&progress, QStringLiteral("Analyse von"), true);
    TFProgress::SetCancelCaption(&progress, "Dies überspringen");
    ASSERT_TRUE(w->isVisible());

    // The window grows; the bar and buttons stay at its bottom.
    EXPECT_EQ(w->height(), 331);
    // The button keeps its distance to the bottom edge: the window grew by 331 - 223 = 108, so the
    // top moves from 193 to 301.
    EXPECT_EQ(w->CancelButton()->Top(), 193 + 331 - 223);
    EXPECT_EQ(text(w, "lbServer"), QStringLiteral("www.example.org"));
    EXPECT_TRUE(w->Label("lbServerLb")->isVisible());
    EXPECT_EQ(text(w, "lbFile"), QStringLiteral("index.html"));
    EXPECT_TRUE(w->Label("lbFileLb")->isVisible());
    // Counters hidden at first appear once they count.
    const struct {
        // Pairs a caption label with its counter, since both must appear or stay hidden together.
        // The two counters left at zero, lbLocalUsed and lbParsingFoundFiles, stay hidden but
        // still hold the text "0".
        const char *Label, *Counter, *Text;
        bool Visible;
    } counters[] = {
        {"lbParsedLb", "lbParsed", "12", true},
        {"lbDownloadedLb", "lbDownloaded", "9", true},
        {"lbLocalUsedLb", "lbLocalUsed", "0", false},
        {"ElLabel13", "lbMissing", "1", true},
        {"ElLabel11", "lbFilesToParse", "40", true},
        {"ElLabel10", "lbParsingFoundFolders", "3", true},
        {"lbParsingFoundFilesLb", "lbParsingFoundFiles", "0", false},
    };
    for (const auto& c : counters) {
        EXPECT_EQ(text(w, c.Counter), QString::fromUtf8(c.Text)) << c.Counter;
        EXPECT_EQ(w->Label(c.Counter)->isVisible(), c.Visible) << c.Counter;
        EXPECT_EQ(w->Label(c.Label)->isVisible(), c.Visible) << c.Label;
    }
    // ParseHTML was not set above and ParseIndexPages was set to false, so the differing boxes
    // show that they are filled from the walk.
    EXPECT_TRUE(w->ParseHTMLBox()->isChecked());
    EXPECT_FALSE(w->ParseIndexPagesBox()->isChecked());
    windowstest::Screenshot(*w, QStringLiteral("ListProgressHttp"));

    // The walk counts on between two pumps; the window reads it again.
    walk.Figures.Parsed = 13;
    // Nothing tells the window of the change; the macro runs the event loop for up to two seconds
    // until the window has fetched the 13 by itself.
    QTRY_COMPARE_WITH_TIMEOUT(text(w, "lbParsed"), QStringLiteral("13"), 2000);

    // The user's clicks reach the walk.
    QTest::mouseClick(w->ParseHTMLBox(), Qt::LeftButton);
    // The box was checked, so one click clears it and the new state is written into the walk's own
    // figures.
    EXPECT_FALSE(walk.Figures.ParseHTML);
    QTest::mouseClick(w->CancelButton(), Qt::LeftButton);
    // One press has two effects: the walk counts it and the progress object's flag is raised. The
    // caption set by SetCancelCaption outlasts the press.
    EXPECT_EQ(walk.CancelPresses, 1);
    EXPECT_EQ(progress.Cancelled.load(), -1);
    EXPECT_EQ(w->CancelButton()->text(), QStringLiteral("Dies überspringen"));

    TFProgress::EndProgress(&progress);
    // Drops the pointer before the walk goes out of scope; without a walk the window is back at
    // its designed height.
    progress.AttachWalk(nullptr);
    EXPECT_EQ(w->height(), 223);
}

} // namespace
