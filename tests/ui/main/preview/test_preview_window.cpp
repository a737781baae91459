// The preview window: its set-up for a profile, the filters and the queries
// the preview builder asks, sizing, the colours of the cells, the totals,
// and attended runs of the real engine that wait for Start or Cancel.
#include "app/RunSeam.h"
#include "app/RunWindows.h"
#include "app/TmxProfile.h"
#include "profile/EntryFlags.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/ui/main/preview/PreviewWindowSupport.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/main/SyncStatus.h"
#include "ui/main/SyncStatusGrid.h"
#include "ui/widgets/KrLabel.h"
#include "ui/widgets/RadioGroup.h"
#include "ui/widgets/ScreenMetrics.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace previewtest;

namespace {

// A window for Profile as the profile's run makes it.
std::unique_ptr<TFSyncStatus> windowFor(tProfile& Profile) {
    auto w = std::make_unique<TFSyncStatus>();
    w->Profile = &Profile;
    w->SetupForProfile();
    return w;
}

QString colourText(const QColor& C) {
    return QStringLiteral("RGB(%1,%2,%3)").arg(C.red()).arg(C.green()).arg(C.blue());
}

} // namespace

TEST(PreviewWindow, SetupFollowsTheProfilesDirectionAndDeletionRules) {
    const struct {
        const char* Name;
        bool ToRight, ToLeft, Mirror, Smart;
        int MovedFileMode;
        int State;
        const char* ThirdItem;
        const char* FourthItem;
        int MoveSide;
        bool MoveSideEnabled;
        bool DeletionsEnabled;
        Qt::CheckState Deletions;
    } cases[] = {
        {"two-way", true, true, false, true, 1, 1, "L nach R", "R nach L", 0, true, true,
         Qt::PartiallyChecked},
        {"two-way, moves right", true, true, false, true, 2, 1, "L nach R", "R nach L", 1, true, true,
         Qt::PartiallyChecked},
        {"left-to-right mirror", true, false, true, false, 1, 2, "L nach R", "lösch/versch", 1, false, true,
         Qt::PartiallyChecked},
        {"right-to-left mirror", false, true, true, false, 1, 3, "lösch/versch", "R nach L", 0, false, true,
         Qt::PartiallyChecked},
        {"left to right, plain", true, false, false, false, 1, 2, "L nach R", "R nach L", 1, true, false,
         Qt::Unchecked},
        {"neither direction", false, false, false, false, 1, 0, "L nach R", "R nach L", 0, true, false,
         Qt::Unchecked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        CountingProfile p;
        p.LeftToRight = c.ToRight;
        p.RightToLeft = c.ToLeft;
        p.ExactMirror = c.Mirror;
        p.SmartTracking = c.Smart;
        p.MovedFileMode = std::uint8_t(c.MovedFileMode);
        auto w = windowFor(p);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Synchronizations-Vorschau: Docs"));
        EXPECT_EQ(w->rgState->ItemIndex(), c.State);
        EXPECT_EQ(w->rgState->Button(1)->text(), QStringLiteral("betroffene"));
        EXPECT_EQ(w->rgState->Button(2)->text(), QString::fromUtf8(c.ThirdItem));
        EXPECT_EQ(w->rgState->Button(3)->text(), QString::fromUtf8(c.FourthItem));
        EXPECT_EQ(w->rgAdjustMovedFiles->ItemIndex(), c.MoveSide);
        EXPECT_EQ(w->rgAdjustMovedFiles->isEnabled(), c.MoveSideEnabled);
        EXPECT_EQ(w->cbFilesToDelete->isEnabled(), c.DeletionsEnabled);
        EXPECT_EQ(w->cbFilesToDelete->checkState(), c.Deletions);
        EXPECT_EQ(w->lbDelete->isEnabled(), c.Mirror);
        EXPECT_TRUE(w->btStart->isEnabled() && w->btCancel->isEnabled());
        EXPECT_EQ(p.Refreshes, 0) << "setting up rebuilds nothing";
        if (c.Mirror && c.ToRight) windowstest::Screenshot(*w, QStringLiteral("PreviewMirrorSetup"));
    }
}

TEST(PreviewWindow, OnlyMovedFilesAndOnBothSidesExcludeEachOther) {
    CountingProfile p;
    p.LeftToRight = p.RightToLeft = true;
    auto w = windowFor(p);
    w->show();
    ASSERT_TRUE(w->FiltersLive);

    w->rgExistence->Button(2)->click();
    EXPECT_EQ(p.Refreshes, 1);
    w->rgMovedFiles->Button(1)->click();
    EXPECT_EQ(w->rgExistence->ItemIndex(), 0) << "\"zeige nur\" resets \"auf beiden\" to \"zeige alle\"";
    EXPECT_EQ(w->rgMovedFiles->ItemIndex(), 1);
    EXPECT_EQ(p.Refreshes, 2) << "one rebuild for the click";

    w->rgExistence->Button(2)->click();
    EXPECT_EQ(w->rgMovedFiles->ItemIndex(), 0);
    EXPECT_EQ(p.Refreshes, 3);

    w->rgMovedFiles->Button(2)->click();
    EXPECT_FALSE(w->rgAdjustMovedFiles->isEnabled()) << "no move side while moves are hidden";
    w->rgMovedFiles->Button(0)->click();
    EXPECT_EQ(w->rgMovedFiles->ItemIndex(), 0);
    EXPECT_TRUE(w->rgAdjustMovedFiles->isEnabled());

    // Before the window shows, changes rebuild nothing.
    CountingProfile quiet;
    auto hidden = windowFor(quiet);
    hidden->rgState->Button(0)->click();
    hidden->cbFilesToDelete->setCheckState(Qt::Checked);
    EXPECT_EQ(quiet.Refreshes, 0);
}

TEST(PreviewWindow, BuilderQueriesReadTheFilters) {
    PreviewHost host;
    CountingProfile p;
    p.LeftToRight = p.RightToLeft = true;
    p.ExecAllowPreview = true;
    p.CreatePreviewWindow();
    auto* w = dynamic_cast<TFSyncStatus*>(RunWindows::Preview);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->Profile, &p);
    EXPECT_TRUE(p.ShowsPreviewRows());

    const struct {
        int State;
        bool ToRight, ToLeft, Unaffected, OnlyUnaffected;
    } states[] = {
        {0, true, true, true, false},   {1, true, true, false, false}, {2, true, false, false, false},
        {3, false, true, false, false}, {4, false, false, true, true},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.State);
        w->rgState->SetItemIndex(s.State);
        EXPECT_EQ(p.PreviewShowsLeftToRight(), s.ToRight);
        EXPECT_EQ(p.PreviewShowsRightToLeft(), s.ToLeft);
        EXPECT_EQ(p.PreviewShowsUnaffected(), s.Unaffected);
        EXPECT_EQ(p.PreviewShowsOnlyUnaffected(), s.OnlyUnaffected);
    }
    const struct {
        Qt::CheckState Box;
        bool Deletions, OnlyDeletions;
    } boxes[] = {
        {Qt::Unchecked, false, false}, {Qt::PartiallyChecked, true, false}, {Qt::Checked, true, true}};
    for (const auto& b : boxes) {
        w->cbFilesToDelete->setCheckState(b.Box);
        EXPECT_EQ(p.PreviewShowsDeletions(), b.Deletions);
        EXPECT_EQ(p.PreviewShowsOnlyDeletions(), b.OnlyDeletions);
    }
    w->rgExistence->SetItemIndex(1);
    EXPECT_TRUE(p.PreviewShowsOnlyOrphans());
    EXPECT_FALSE(p.PreviewShowsOnlyDuplicates());
    w->rgExistence->SetItemIndex(2);
    EXPECT_TRUE(p.PreviewShowsOnlyDuplicates());
    w->rgMovedFiles->SetItemIndex(1);
    EXPECT_TRUE(p.PreviewShowsOnlyMovedFiles() && p.IsMovedFilesOnlyView() && p.PreviewShowsMovedFiles());
    w->rgMovedFiles->SetItemIndex(2);
    EXPECT_FALSE(p.PreviewShowsMovedFiles() || p.IsMovedFilesOnlyView());
    w->rgAdjustMovedFiles->SetItemIndex(0);
    EXPECT_TRUE(p.AdjustMovedFilesOnLeft());
    w->rgAdjustMovedFiles->SetItemIndex(1);
    EXPECT_FALSE(p.AdjustMovedFilesOnLeft());

    // The result: none while it shows, Cancel once hidden unanswered.
    p.ShowPreviewWindow(true, false);
    EXPECT_EQ(p.GetPreviewResult(), 0);
    w->hide();
    EXPECT_EQ(p.GetPreviewResult(), 2);
    p.ShowPreviewWindow(true, false);
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_EQ(p.GetPreviewResult(), 2);
    EXPECT_TRUE(w->isVisible()) << "the run hides the window once it has read the answer";
    p.ShowPreviewWindow(true, false);
    w->btStart->click();
    EXPECT_EQ(p.GetPreviewResult(), 1);
    p.DisablePreviewButtons();
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_EQ(p.GetPreviewResult(), 1) << "Escape while the run copies changes nothing";

    // A part of a divided run names its range; the next showing replaces it.
    p.JobComplete = false;
    p.PartNumber = 2;
    p.PartStartPath = QStringLiteral("/b");
    p.StopPath = QStringLiteral("/m");
    p.ShowPreviewWindow(true, false);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Synchronizations-Vorschau: Docs - TEIL 2 (/b bis /m)"));
    p.StopPath.clear();
    p.ShowPreviewWindow(true, false);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Synchronizations-Vorschau: Docs - TEIL 2 (/b bis end)"));
    EXPECT_EQ(host.SchedulerNow.value(0), false) << "the scheduler waits while the preview shows";

    p.ClosePreviewWindow();
    EXPECT_EQ(RunWindows::Preview, nullptr);
    // Outside an event loop the window goes when deferred deletions are sent.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(RunWindows::PreviewWindowsAlive.load(), 0);
    // Without a preview window the engine's answers stand.
    EXPECT_FALSE(p.ShowsPreviewRows());
    EXPECT_TRUE(p.HasPreviewWindow());
    EXPECT_EQ(p.GetPreviewResult(), 1);
    EXPECT_TRUE(p.PreviewShowsDeletions());
}

TEST(PreviewWindow, KeepsItsMinimumSizeAndColumnWidths) {
    CountingProfile p;
    auto w = windowFor(p);
    EXPECT_GE(w->minimumWidth(), 800);
    EXPECT_GE(w->minimumHeight(), 483);
    const int widths[] = {38, 190, 128, 62, 56, 128, 62};
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(w->GridView->columnWidth(c), widths[c]) << "column " << c;
    const QStringList headings = {QString(),
                                  QStringLiteral("    Dateiname"),
                                  QStringLiteral("Datum links"),
                                  QStringLiteral("Größe"),
                                  QStringLiteral("Aktion"),
                                  QStringLiteral("Datum rechts"),
                                  QStringLiteral("Größe")};
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(w->Grid->headerData(c, Qt::Horizontal).toString(), headings[c]);

    w->show();
    w->resize(300, 200);
    EXPECT_GE(w->width(), 800);
    EXPECT_GE(w->height(), 483);
    // The name column takes what the grid offers beyond the others.
    w->resize(1000, 600);
    int sum = 0;
    for (int c = 0; c < 7; ++c)
        sum += w->GridView->columnWidth(c);
    EXPECT_EQ(sum, w->GridView->width() - 30);
    EXPECT_GT(w->GridView->columnWidth(1), 190);
    const QRect grid = w->GridView->geometry();
    // At 120 dpi every width grows by a quarter, rounded down.
    ScreenMetrics::SetLogicalDpiForTests(120);
    w->hide();
    w->SetupGrid();
    ScreenMetrics::SetLogicalDpiForTests(0);
    const int wide[] = {47, 237, 160, 77, 70, 160, 77};
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(w->GridView->columnWidth(c), wide[c]) << "column " << c << " at 120 dpi";
    EXPECT_EQ(w->GridView->verticalHeader()->defaultSectionSize(), 21);
    EXPECT_EQ(w->width() - grid.right() - 1, 5);
    EXPECT_EQ(w->height() - grid.bottom() - 1, 5);
    EXPECT_LE(w->btCancel->geometry().bottom() + 5, w->minimumHeight());
}

// A size column narrower than its value clips the leading digit, and
// "122,880 kB" reads as "l22,880 kB". Each size column grows to its widest
// value; a rebuild starts again from the designed width.
TEST(PreviewWindow, SizeColumnsShowTheirWidestValueWhole) {
    CountingProfile p;
    auto w = windowFor(p);
    w->show();
    const QString large = SyncFileStuff::FormatSize(false, 120LL * 1024 * 1024);
    ASSERT_EQ(large, QStringLiteral("122,880 kB"));
    const QString bytes = SyncFileStuff::FormatSize(true, 999'999);
    w->SetRowCount(4);
    w->SetRow(1, {QStringLiteral("1"), QStringLiteral("a"), QString(), QStringLiteral("1 kB"), QString(),
                  QString(), QStringLiteral("1 kB")});
    w->SetRow(2, {QStringLiteral("2"), QStringLiteral("big"), QString(), large, QString(), QString(), QString()});
    w->SetRow(3, {QStringLiteral("3"), QStringLiteral("c"), QString(), QStringLiteral("3 kB"), QString(),
                  QString(), bytes});
    const QFontMetrics metrics(w->GridView->font());
    // The cell's text starts 1 pixel in and the grid line takes 1 more.
    const int reserved = 2;
    EXPECT_GE(w->GridView->columnWidth(3), metrics.horizontalAdvance(large) + reserved);
    EXPECT_GE(w->GridView->columnWidth(6), metrics.horizontalAdvance(bytes) + reserved);
    EXPECT_LE(w->GridView->columnWidth(3), metrics.horizontalAdvance(large) + 12) << "no wider than needed";
    int sum = 0;
    for (int c = 0; c < 7; ++c)
        sum += w->GridView->columnWidth(c);
    EXPECT_EQ(sum, w->GridView->width() - 30) << "the name column gives up what the sizes took";

    w->SetupGrid();
    w->SetRow(1, {QStringLiteral("1"), QStringLiteral("a"), QString(), QStringLiteral("1 kB"), QString(),
                  QString(), QStringLiteral("1 kB")});
    EXPECT_EQ(w->GridView->columnWidth(3), 62);
    EXPECT_EQ(w->GridView->columnWidth(6), 62);
}

TEST(PreviewWindow, CellsAreDrawnInTheColoursOfTheirEntries) {
    EXPECT_EQ(SyncStatus::BlendChannel(234, 248, 2, 5), 239);
    EXPECT_EQ(SyncStatus::BlendChannel(234, 0, 2, 10), 188) << "truncated towards zero";

    CountingProfile p;
    const FileTime64 older = 133000000000000000LL, newer = older + 600LL * 10000000;
    SetFileList(p, {
                       {true, cmLeftToRight, 0},                        // row 1: folder, copy right
                       {false, cmLeftToRight, 1, 10, 20, older, newer}, // row 2: odd, smaller over larger
                       {false, cmNot, 2},                               // row 3: even, nothing to do
                       {false, cmNot, 3},                               // row 4: odd, nothing to do
                       {false, cmRightToLeft, 4},                       // row 5
                       {false, cmConflict, 5},                          // row 6
                       {false, cmMove, 6},                              // row 7
                       {false, cmDelete, 7},                            // row 8
                       {false, cmLeftToRight, 9, 0, 0, 0, 0, EntryFlags::ContentsDiffer}, // row 9: unequal
                       {true, cmRightToLeft, 0}, // row 10: folder, copy left
                   });
    const struct {
        int Row, Col;
        bool Selected;
        const char* Brush;
        const char* Font; // nullptr: not checked
    } cases[] = {
        {1, 0, false, "RGB(0,199,249)", nullptr},
        {1, 3, false, "RGB(88,219,252)", nullptr},
        {1, 6, false, "RGB(176,239,255)", nullptr},
        {10, 0, false, "RGB(176,239,255)", nullptr},
        {10, 6, false, "RGB(0,199,249)", nullptr},
        {2, 3, false, "RGB(239,239,239)", "RGB(255,0,0)"}, // smaller over larger: red size
        {2, 2, false, "RGB(236,236,236)", "RGB(255,0,0)"}, // older over newer: red date
        {2, 1, false, "RGB(234,234,234)", "RGB(0,0,128)"}, // navy name
        {2, 0, false, "RGB(240,240,240)", "RGB(0,0,0)"},   // the number column stays fixed
        {3, 4, true, "RGB(204,204,204)", nullptr},
        {4, 4, true, "RGB(188,188,188)", nullptr},
        {3, 4, false, "RGB(255,255,255)", nullptr},
        {5, 1, false, nullptr, "RGB(128,0,0)"},
        {6, 1, false, nullptr, "RGB(128,0,128)"},
        {7, 1, false, nullptr, "RGB(0,128,0)"},
        {8, 1, false, nullptr, "RGB(255,0,0)"},
        {9, 1, false, nullptr, "RGB(128,0,128)"},
        {11, 3, false, "RGB(255,255,255)", "RGB(0,0,0)"}, // a row without an entry
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.Row << ", column " << c.Col);
        const SyncStatus::TCellLook look = SyncStatus::CellLook(&p, c.Row, c.Col, c.Selected, false);
        if (c.Brush) {
            EXPECT_EQ(colourText(look.Brush), QString::fromLatin1(c.Brush));
        }
        if (c.Font) {
            EXPECT_EQ(colourText(look.Font), QString::fromLatin1(c.Font));
        }
    }
}

TEST(PreviewWindow, GridKeepsTheRowsTextsAndDrawsArrowsAndIndents) {
    CountingProfile p;
    auto w = windowFor(p);
    const QString dir = SyncStatus::FolderSizeText;
    w->SetRowCount(6);
    w->SetRow(1, {QString(), QStringLiteral("/A"), QString(), dir, QString(), QString(), dir});
    w->SetRow(2, {QStringLiteral("1"), QStringLiteral("a.txt"), QString(), QStringLiteral("1 kB"),
                  QString(QChar(0xE8)), QString(), QString()});
    w->SetRow(3, {QStringLiteral("2"), QStringLiteral("b"), QString(), QString(),
                  QString(QChar(0xEC)) + QChar(0xE7), QString(), QString()});
    w->SetRow(4, {QStringLiteral("3"), QStringLiteral("c"), QString(), QString(), QStringLiteral("VERSCH."),
                  QString(), QString()});
    w->SetRow(5, {QStringLiteral("4"), QStringLiteral("d"), QString(), QString(), QStringLiteral("LÖSCHEN"),
                  QString(), QString()});
    EXPECT_EQ(w->Grid->DrawnText(1, 1), QStringLiteral("/A"));
    EXPECT_EQ(w->Grid->DrawnText(1, 2), QStringLiteral("    a.txt"));
    EXPECT_EQ(w->Grid->DrawnText(4, 2), QStringLiteral("→"));
    EXPECT_EQ(w->Grid->DrawnText(4, 3), QStringLiteral("↗←"));
    EXPECT_EQ(w->Cell(4, 2), QString(QChar(0xE8))) << "the grid keeps the builder's text";
    EXPECT_EQ(w->Cell(4, 4), QStringLiteral("VERSCH"));
    EXPECT_EQ(w->Cell(4, 5), QStringLiteral("LÖSCH"));
    EXPECT_EQ(SyncStatus::ActionGlyphs(QString(QChar(0xEB)) + QChar(0xE8)), QStringLiteral("↖→"));
    EXPECT_EQ(SyncStatus::ActionGlyphs(QStringLiteral("è!")), QStringLiteral("è!"));
    EXPECT_EQ(w->Grid->rowCount(), 5) << "the headings are the header, not a row";
}

TEST(PreviewWindow, TotalsShowCountsAndSizes) {
    PreviewHost host;
    CountingProfile p;
    p.ExecAllowPreview = true;
    p.CreatePreviewWindow();
    auto* w = dynamic_cast<TFSyncStatus*>(RunWindows::Preview);
    ASSERT_NE(w, nullptr);
    TPreviewStatistics& s = p.PreviewStatistics;
    s.LeftToRightCount = 0;
    s.RightToLeftCount = 2;
    s.RightToLeftBytes = 3 * 1024 * 1024;
    s.MovedLeftCount = 1;
    s.MovedRightCount = 1;
    s.MovedLeftBytes = 1024;
    s.MovedRightBytes = -1;
    s.DeleteLeftCount = 1;
    s.DeleteBytes = 0;
    s.ShownCount = 5;
    s.ShownBytes = 3 * 1024 * 1024;
    p.ShowPreviewTotals();
    EXPECT_EQ(w->lbLeftToRight->text(), QStringLiteral("0"));
    EXPECT_EQ(w->lbRightToLeft->text(),
              QStringLiteral("2 (") + SyncFileStuff::FormatSizeShort(" ", 3 << 20) + ")");
    EXPECT_EQ(w->lbMove->text(), QStringLiteral("2")) << "an unknown move total shows no size";
    EXPECT_EQ(w->lbDelete->text(), QStringLiteral("1 (") + SyncFileStuff::FormatSizeShort(" ", 0) + ")");
    EXPECT_EQ(w->lbTotalFilesShown->text(),
              QStringLiteral("5 (~") + SyncFileStuff::FormatSizeCompact(" ", 3 << 20) + ")");
    s = TPreviewStatistics();
    s.ShownBytes = 100;
    p.ShowPreviewTotals();
    EXPECT_EQ(w->lbTotalFilesShown->text(), QStringLiteral("0"));
    p.ClosePreviewWindow();
}

// ---- Attended runs of the real engine ----

namespace {

class PreviewRun : public PreviewRunFixture {};

} // namespace

TEST_F(PreviewRun, AttendedRunWaitsForStartOrCancel) {
    for (const bool start : {false, true}) {
        SCOPED_TRACE(start ? "Start" : "Cancel");
        Build(sdLeft, QStringLiteral("A/a1, A/a2, b"));
        Build(sdRight, QString());
        QStringList names;
        QString caption, shown;
        PreviewSeen = false;
        WhenPreviewShows([&](TFSyncStatus& w) {
            caption = w.windowTitle();
            shown = w.lbTotalFilesShown->text();
            for (int row = 1; row < w.RowCount(); ++row)
                names << w.Grid->DrawnText(1, row) + QLatin1Char('|') + w.Grid->DrawnText(4, row);
            (start ? w.btStart : w.btCancel)->click();
        });
        const bool complete = RunAttended();
        EXPECT_TRUE(PreviewSeen);
        EXPECT_EQ(caption, QStringLiteral("Synchronizations-Vorschau: Docs"));
        EXPECT_EQ(names.join(u'\n').toStdString(), "    b|→\n/A|→\n    a1|→\n    a2|→");
        EXPECT_TRUE(shown.startsWith(QStringLiteral("3"))) << shown.toStdString();
        EXPECT_EQ(QFile::exists(Right() + QStringLiteral("/A/a1")), start);
        EXPECT_EQ(QFile::exists(Right() + QStringLiteral("/b")), start);
        EXPECT_EQ(complete, start);
        EXPECT_EQ(RunWindows::Preview, nullptr) << "the run frees its preview";
    }
    EXPECT_EQ(Host.PreviewsCreated, 2);
}

// Nothing was carried out after a cancel in the preview: the result stored
// for the profile stays what it was, nothing for a new profile.
TEST_F(PreviewRun, CancelInThePreviewKeepsTheStoredResult) {
    Build(sdLeft, QStringLiteral("a"));
    Build(sdRight, QString());
    const auto runAnswering = [&](bool Start) {
        WhenPreviewShows([Start](TFSyncStatus& w) { (Start ? w.btStart : w.btCancel)->click(); });
        PreviewSeen = false;
        const bool complete = RunAttended();
        EXPECT_TRUE(PreviewSeen);
        return complete;
    };
    EXPECT_FALSE(runAnswering(false));
    EXPECT_EQ(StoredResultText(), QByteArray());
    EXPECT_TRUE(runAnswering(true));
    EXPECT_EQ(StoredResultText(), QByteArray("1 kopiert"));
    // The fixture stores its own copy of the profile before each run.
    Profile().LastResult = StoredResultText();
    Write(sdLeft, QStringLiteral("b"), "b");
    EXPECT_FALSE(runAnswering(false));
    EXPECT_EQ(StoredResultText(), QByteArray("1 kopiert"));
    EXPECT_FALSE(QFile::exists(Right() + QStringLiteral("/b")));
}

TEST_F(PreviewRun, UnattendedRunShowsNoPreview) {
    Build(sdLeft, QStringLiteral("a"));
    Build(sdRight, QString());
    Profile().Unattended = true;
    StoreProfile();
    tProfile p(&Main, Profile().ProfileName.toUtf8());
    ASSERT_TRUE(p.LoadFromStorage());
    p.StartTime = SyncProfileBaseClass::CurrentTime();
    EXPECT_TRUE(RunSeam::Execute(p, true, false, true));
    EXPECT_EQ(Host.PreviewsCreated, 0);
    EXPECT_TRUE(QFile::exists(Right() + QStringLiteral("/a")));
}

TEST_F(PreviewRun, PreviewOfTwoHundredFiles) {
    QStringList left;
    for (int i = 0; i < 200; ++i)
        left << QStringLiteral("F%1/file%2.txt").arg(i / 25).arg(i, 3, 10, QLatin1Char('0'));
    Build(sdLeft, left.join(QLatin1Char(',')));
    QStringList right;
    for (int i = 0; i < 200; i += 3)
        right << QStringLiteral("F%1/file%2.txt=changed @+3600").arg(i / 25).arg(i, 3, 10, QLatin1Char('0'));
    Build(sdRight, right.join(QLatin1Char(',')));
    Profile().RightToLeft = true;
    int rows = 0;
    WhenPreviewShows([&](TFSyncStatus& w) {
        rows = w.RowCount() - 1;
        w.GridView->selectRow(3);
        windowstest::Screenshot(w, QStringLiteral("PreviewTwoHundredRows"));
        w.btCancel->click();
    });
    RunAttended();
    EXPECT_EQ(rows, 208) << "200 files in 8 folders";
}

TEST_F(PreviewRun, FilterClicksRebuildTheRowsOfTheRun) {
    Build(sdLeft, QStringLiteral("a, b"));
    Build(sdRight, QStringLiteral("b"));
    QStringList before, after;
    QString shownBefore, shownAfter;
    const auto rows = [](TFSyncStatus& W) {
        QStringList names;
        for (int row = 1; row < W.RowCount(); ++row)
            names << W.Cell(1, row);
        return names;
    };
    WhenPreviewShows([&](TFSyncStatus& w) {
        before = rows(w);
        shownBefore = w.lbTotalFilesShown->text();
        EXPECT_EQ(w.rgState->ItemIndex(), 2);
        w.rgState->Button(0)->click();
        after = rows(w);
        shownAfter = w.lbTotalFilesShown->text();
        EXPECT_TRUE(w.isEnabled() && w.GridView->isVisible()) << "the window is back after the rebuild";
        w.btCancel->click();
    });
    RunAttended();
    EXPECT_EQ(before, QStringList({QStringLiteral("a")}));
    EXPECT_EQ(after, QStringList({QStringLiteral("a"), QStringLiteral("b")}))
        << "\"alle\" lists the unaffected";
    EXPECT_TRUE(shownBefore.startsWith(u'1')) << shownBefore.toStdString();
    EXPECT_TRUE(shownAfter.startsWith(u'2')) << shownAfter.toStdString();
    EXPECT_FALSE(QFile::exists(Right() + QStringLiteral("/a")));
}

TEST(PreviewWindow, FollowsTheCopiedEntryPageByPage) {
    PreviewHost host;
    CountingProfile p;
    p.ExecAllowPreview = true;
    std::vector<HandEntry> entries(200);
    for (int i = 0; i < 200; ++i)
        entries[std::size_t(i)].Ordinal = i + 1;
    SetFileList(p, entries);
    p.CreatePreviewWindow();
    auto* w = dynamic_cast<TFSyncStatus*>(RunWindows::Preview);
    ASSERT_NE(w, nullptr);
    w->SetupGrid();
    w->SetRowCount(201);
    p.ShowPreviewWindow(true, false);
    const int visible = w->VisibleRowCount();
    ASSERT_GT(visible, 5);

    p.ScrollPreviewToEntry(100);
    const int top = w->TopRow();
    EXPECT_EQ((top - 1) % visible, 0) << "whole pages";
    EXPECT_LE(top, 101);
    EXPECT_GE(top + visible - 1, 101) << "the row of entry 100 shows";
    p.ScrollPreviewToEntry(50);
    EXPECT_EQ(w->TopRow(), top) << "never back while copying goes on";
    p.ScrollPreviewToEntry(0);
    EXPECT_EQ(w->TopRow(), 1);

    // Closing the window answers Cancel unless Start came first; the
    // scheduler may start again.
    w->close();
    EXPECT_EQ(p.GetPreviewResult(), 2);
    EXPECT_EQ(host.SchedulerNow.value(host.SchedulerNow.size() - 1), true);
    p.ClosePreviewWindow();
}

TEST(PreviewWindow, BaseFoldersShowWithoutCredentials) {
    CountingProfile p;
    p.LeftPath = QStringLiteral("ftp://anna:geheim@example.org/docs");
    p.RightPath = QStringLiteral("/home/anna/docs");
    auto w = windowFor(p);
    w->show();
    EXPECT_FALSE(w->lbLeftBaseFolder->FullCaption().contains(QStringLiteral("geheim")));
    EXPECT_TRUE(w->lbLeftBaseFolder->FullCaption().contains(QStringLiteral("example.org/docs")));
    EXPECT_EQ(w->lbRightBaseFolder->FullCaption(), QStringLiteral("/home/anna/docs"));
    EXPECT_EQ(w->focusWidget(), w->btStart);
    EXPECT_FALSE(w->mnSeeFiltered->isVisible()) << "nothing was filtered";
    w->hide();
    p.SkippedItems << QStringLiteral("/x.tmp");
    w->show();
    EXPECT_TRUE(w->mnSeeFiltered->isVisible());
}

TEST(PreviewWindow, EmptyListLeavesOneEmptyCell) {
    PreviewHost host;
    CountingProfile p;
    p.ExecAllowPreview = true;
    p.CreatePreviewWindow();
    auto* w = dynamic_cast<TFSyncStatus*>(RunWindows::Preview);
    ASSERT_NE(w, nullptr);
    w->SetRowCount(3);
    p.RefreshPreview(1);
    EXPECT_EQ(w->Grid->rowCount(), 0);
    EXPECT_TRUE(w->GridView->horizontalHeader()->isHidden());
    for (int c = 1; c < 7; ++c)
        EXPECT_TRUE(w->GridView->isColumnHidden(c));
    w->SetupGrid();
    EXPECT_FALSE(w->GridView->horizontalHeader()->isHidden());
    EXPECT_FALSE(w->GridView->isColumnHidden(4));
    p.ClosePreviewWindow();
}

// Assistive tools find the preview's controls and menu items by name only.
TEST(PreviewWindow, EveryControlAndMenuItemCarriesAName) {
    CountingProfile profile;
    auto w = windowFor(profile);
    QStringList unnamed;
    for (QWidget* c : w->findChildren<QWidget*>()) {
        const bool operable = qobject_cast<QAbstractButton*>(c) || qobject_cast<QAbstractItemView*>(c);
        if (!operable || c->objectName().startsWith(u"qt_") ||
            qobject_cast<QAbstractItemView*>(c->parentWidget()) ||
            (c->parentWidget() && c->parentWidget()->objectName().startsWith(u"qt_")))
            continue;
        if (c->accessibleName().trimmed().isEmpty())
            unnamed << QString::fromLatin1(c->metaObject()->className()) + u' ' + c->objectName();
    }
    // The first item names the selected file once the menu opens.
    w->PopupMenu1Popup();
    for (QAction* a : w->findChildren<QAction*>())
        if (!a->isSeparator() && a->isVisible() && !a->objectName().isEmpty() &&
            a->text().trimmed().isEmpty())
            unnamed << QStringLiteral("action ") + a->objectName();
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u'\n').toStdString();
}
