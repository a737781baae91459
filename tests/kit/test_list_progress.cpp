/*
 * Runs the list progress window on a scripted display: its texts and counters through the
 * TFProgress calls, then its buttons with and without an attached walk. The window keeps its own
 * caption, and it is taller while a walk is attached. A Cancel press is stored in Cancelled and is
 * also passed to the walk if there is one.
 */
#include "kit/ListProgress.h"
#include "tests/kit/FakeListWalk.h"
#include "tests/kit/KitFixture.h"

namespace {

// A scripted display that also makes list windows (counted like the
// shared one's).
class tListBackend : public tScriptedBackend {
public:
    std::unique_ptr<KitBackend::tProgressView> CreateListProgressView(TFListProgress& Progress) override {
        return CreateProgressView(Progress);
    }
};

class ListProgressTest : public KitTest {
protected:
    tListBackend listBackend;
    void SetUp() override {
        KitTest::SetUp();
        // Installed after the base SetUp, so that this display is the one in place during the
        // test.
        KitBackend::Install(&listBackend);
    }
    // Freeing a progress window marks the shared one gone.
    void TearDown() override {
        KitTest::TearDown();
        Progress::WindowDestroyed = false;
    }
};

TEST_F(ListProgressTest, ShowingEmptiesTheListCountersAndTheCaptionOutlivesTextOperations) {
    TFListProgress w;
    EXPECT_EQ(w.Controls.Caption, QStringLiteral("Fortschritt Erstellung der Dateiliste"));
    EXPECT_EQ(w.ClientHeight(), 223);
    // Filled before the window is shown, to prove that StartText empties the three counters but
    // leaves the path alone.
    w.SetListCounters(5, 1, 4);
    w.SetPath(QStringLiteral("/A"));

    TFProgress::StartText(&w, QStringLiteral("Ordner werden eingelesen"), true);
    EXPECT_TRUE(w.Visible());
    EXPECT_EQ(listBackend.ProgressShows, 1);
    EXPECT_EQ(w.Panel.EntriesFound, QString());
    EXPECT_EQ(w.Panel.Filtered, QString());
    EXPECT_EQ(w.Panel.EntriesAdded, QString());
    EXPECT_EQ(w.Panel.Path, QStringLiteral("/A"));
    // The Cancel button stays at the bottom right, with or without Skip
    // beside it.
    EXPECT_EQ(w.Controls.CancelLeft, 374);

    // Neither call may replace the window's own caption.
    TFProgress::SetText(&w, QStringLiteral("Erstellen der Dateiliste"), true);
    TFProgress::StartText(&w, QStringLiteral("x"), true);
    EXPECT_EQ(w.Controls.Caption, QStringLiteral("Fortschritt Erstellung der Dateiliste"));

    w.SetListCounters(7, 2, 5);
    EXPECT_EQ(w.Panel.EntriesFound, QStringLiteral("7"));
    EXPECT_EQ(w.Panel.Filtered, QStringLiteral("2"));
    EXPECT_EQ(w.Panel.EntriesAdded, QStringLiteral("5"));
    TFProgress::EndProgress(&w);
}

TEST_F(ListProgressTest, AWalkGrowsTheWindowAndHearsItsButtons) {
    TFListProgress w;
    tFakeWalk walk;
    TFProgress::StartText(&w, QStringLiteral("Ordner werden eingelesen"), true);

    w.CancelButtonClick();
    EXPECT_EQ(w.Cancelled.load(), -1);
    // Reset by hand, so that the next press can be seen to set it again.
    w.Cancelled = 0;
    // No walk is attached yet, so the call has nowhere to send the choice and must simply return.
    w.SetParseHTML(false);

    w.AttachWalk(&walk);
    EXPECT_EQ(w.ClientHeight(), 331);
    w.CancelButtonClick();
    EXPECT_EQ(walk.CancelPresses, 1);
    EXPECT_EQ(w.Cancelled.load(), -1) << "the scan sees the cancel until the walk takes it back";
    w.SetParseHTML(false);
    w.SetParseIndexPages(false);
    EXPECT_FALSE(walk.Figures.ParseHTML);
    EXPECT_FALSE(walk.Figures.ParseIndexPages);

    // The walk is destroyed before the window, being declared later, so it is detached first. The
    // press after this no longer reaches it, and its count stays at 1.
    w.AttachWalk(nullptr);
    EXPECT_EQ(w.ClientHeight(), 223);
    w.CancelButtonClick();
    EXPECT_EQ(walk.CancelPresses, 1);
    TFProgress::EndProgress(&w);
}

} // namespace
