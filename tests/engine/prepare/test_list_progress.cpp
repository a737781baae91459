// The progress window of a file-list build: the build puts its own window in
// place of the shared one, fills its counters folder by folder, can be
// cancelled while they grow, and hands the shared window back afterwards.
#include "engine/prepare/SyncProfilePrep.h"
#include "kit/KitBackend.h"
#include "kit/ListProgress.h"
#include "kit/ScriptedBackend.h"
#include "tests/support/TwoSidedFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using testsupport::HeadlessHost;

namespace {

// What the window showed each time the build told it something.
struct tSeen {
    QString Caption, Path, Found, Filtered, Added;
    bool Visible = false;
};

class tListBackend : public tScriptedBackend {
public:
    std::vector<tSeen> Refreshes;
    // The list counters at the moment the window appeared.
    std::vector<tSeen> Shows;
    // Called on every refresh with the window (a test presses buttons).
    std::function<void(TFListProgress&)> OnRefresh;
    int ListWindowsMade = 0;

    std::unique_ptr<KitBackend::tProgressView> CreateListProgressView(TFListProgress& Progress) override {
        ++ListWindowsMade;
        return std::make_unique<tView>(*this, Progress);
    }

private:
    class tView : public KitBackend::tProgressView {
    public:
        tView(tListBackend& Backend, TFListProgress& Progress) : b_(Backend), p_(Progress) {}
        void Show() override {
            b_.Shows.push_back(seen());
            visible_ = true;
        }
        void Hide() override { visible_ = false; }
        void Refresh() override {
            b_.Refreshes.push_back(seen());
            if (b_.OnRefresh) b_.OnRefresh(p_);
        }

    private:
        tSeen seen() const {
            return {p_.Controls.Caption, p_.Panel.Path,         p_.Panel.EntriesFound,
                    p_.Panel.Filtered,   p_.Panel.EntriesAdded, visible_};
        }
        tListBackend& b_;
        TFListProgress& p_;
        bool visible_ = false;
    };
};

class ListProgressBuild : public testsupport::TwoSidedFixture {
protected:
    // The shared window is made anew for each test: its view belongs to
    // the backend of the test that made it.
    void SetUp() override {
        TwoSidedFixture::SetUp();
        TFProgress::EndProgress(Progress::FProgress, true);
        Unattended = false;
        // Three folders of files on the left; the right side is empty.
        Build(sdLeft, QStringLiteral("A/a1, A/a2, A/a3, B/b1, B/b2, C/c1, C/c2, C/c3, C/c4, top"));
    }
    void TearDown() override {
        TFProgress::EndProgress(Progress::FProgress, true);
        KitBackend::Install(nullptr);
        TwoSidedFixture::TearDown();
    }
};

TEST_F(ListProgressBuild, CountersFillFolderByFolderAndTheSharedWindowComesBack) {
    tListBackend backend;
    KitBackend::Install(&backend);
    TFProgress* shared = Progress::ProgressForm();
    TFListProgress* during = nullptr;
    AfterBuild = nullptr;
    backend.OnRefresh = [&](TFListProgress& W) {
        if (Progress::FProgress == &W) during = &W;
    };
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();

    EXPECT_EQ(backend.ListWindowsMade, 1);
    EXPECT_NE(during, nullptr) << "the build's progress calls reach its own window";
    // Right after showing, the three list counters are empty, not "0".
    ASSERT_FALSE(backend.Shows.empty());
    EXPECT_EQ(backend.Shows.front().Found, QString());
    EXPECT_EQ(backend.Shows.front().Added, QString());
    EXPECT_EQ(backend.Shows.front().Filtered, QString());

    // The counters grow while the window shows; the folders pass in the
    // path label and the text operations keep the build's caption.
    std::vector<int> added;
    QStringList paths;
    for (const tSeen& s : backend.Refreshes) {
        if (!s.Visible || s.Added.isEmpty()) continue;
        if (added.empty() || added.back() != s.Added.toInt()) added.push_back(s.Added.toInt());
        if (!s.Path.isEmpty() && !paths.contains(s.Path)) paths << s.Path;
        EXPECT_EQ(s.Caption, QStringLiteral("Erstellen der Dateiliste"));
        EXPECT_GE(s.Found.toInt(), s.Added.toInt());
    }
    ASSERT_GE(added.size(), 3u) << "counters written once per folder";
    EXPECT_TRUE(std::is_sorted(added.begin(), added.end()));
    EXPECT_GT(added.back(), 0);
    EXPECT_EQ(paths, (QStringList{"/A", "/B", "/C"}));

    // Afterwards the shared window is the shared window again.
    EXPECT_EQ(Progress::FProgress, shared);
    EXPECT_FALSE(Progress::WindowDestroyed.load());
    EXPECT_EQ(ListProgress::Current(), nullptr);
}

TEST_F(ListProgressBuild, CancelWhileTheCountersGrowSkipsTheRestOfTheScan) {
    // The full list first, for comparison.
    Run();
    ASSERT_TRUE(Built());
    const int full = int(Host().FileList.size());

    tListBackend backend;
    KitBackend::Install(&backend);
    bool pressed = false;
    backend.OnRefresh = [&](TFListProgress& W) {
        // The button reads "Rest überspringen" once the scan is below the
        // top folder.
        if (!pressed && W.Visible() && W.Controls.CancelCaption == QStringLiteral("Rest überspringen") &&
            W.Panel.EntriesAdded.toInt() > 0) {
            W.CancelButtonClick();
            pressed = true;
        }
    };
    HeadlessHost& h = Run();
    ASSERT_TRUE(pressed);
    // The list built so far stands; the run knows it is incomplete and the
    // cancel was taken back, so the shared window starts clean.
    EXPECT_TRUE(Built());
    EXPECT_TRUE(h.UserCancelled);
    EXPECT_TRUE(h.BuildingInterrupted);
    EXPECT_LT(int(h.FileList.size()), full);
    EXPECT_EQ(Progress::FProgress->Cancelled.load(), 0);
}

TEST_F(ListProgressBuild, WithoutADisplayTheBuildIsUnchanged) {
    // Headless: the window keeps only its state; the list is the same as
    // in a build that nobody watches and the shared window stays.
    TFProgress* shared = Progress::ProgressForm();
    Run();
    ASSERT_TRUE(Built());
    const QString list = FileListText();
    EXPECT_EQ(Progress::FProgress, shared);
    EXPECT_FALSE(Progress::WindowDestroyed.load());

    tListBackend backend;
    KitBackend::Install(&backend);
    Run();
    ASSERT_TRUE(Built());
    EXPECT_EQ(FileListText(), list);
}

} // namespace
