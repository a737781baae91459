// The passes over the built list and the preview walk: moved files,
// exact-mirror deletions with their second look at the disk, direction
// masks, the flat right side, object stores, folder directions, and the
// rows, texts, totals and Included flags of the preview.
#include "base/KrutilsSettings.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "profile/EntryFlags.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/support/EntryBuilder.h"
#include "tests/support/FileListText.h"
#include "tests/support/TwoSidedFixture.h"

#include <gtest/gtest.h>

#include <QFile>

using testsupport::DefaultEntryTime;
using testsupport::E;
using testsupport::HeadlessHost;
using testsupport::SetFileList;

namespace {

constexpr FileTime64 Second = 10'000'000;

class PostPasses : public testsupport::TwoSidedFixture {
protected:
    void TearDown() override {
        SyncProfileBaseClass::CloseGlobalLogs();
        TwoSidedFixture::TearDown();
    }
    // The deletions log, in the test's folder.
    QString deletionsLog() {
        const QString path = Root() + QStringLiteral("/deletions.log");
        Krutils::WriteSetting("DeletionsLogFile", path.toUtf8(), "Main");
        SyncProfileBaseClass::OpenGlobalLogs();
        return path;
    }
    static QByteArray read(const QString& Path) {
        QFile f(Path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The action column of the preview row of a path; "" without a row.
    QString shownAction(const QString& Path) {
        const TFileListEntry* e = Entry(Path);
        HeadlessHost& h = Host();
        const std::vector<std::int32_t>& order = h.tSyncProfilePrep::PreviewRows;
        for (std::int32_t row = 1; row <= h.PreviewRowCount; ++row)
            if (h.FileList[std::size_t(order[std::size_t(row)])].get() == e &&
                std::size_t(row) < h.PreviewRows.size())
                return h.PreviewRows[std::size_t(row)][4];
        return QString();
    }
};

// A host whose preview filters a test sets.
class FilterHost : public HeadlessHost {
public:
    FilterHost() : HeadlessHost(nullptr) {}
    bool OnlyMoved = false, Unaffected = false, OnlyDeletions = false, AdjustLeft = false;
    bool PreviewShowsOnlyMovedFiles() override { return OnlyMoved; }
    bool PreviewShowsUnaffected() override { return Unaffected; }
    bool PreviewShowsOnlyDeletions() override { return OnlyDeletions; }
    bool AdjustMovedFilesOnLeft() override { return AdjustLeft; }
};

QStringList includedPaths(const tSyncProfilePrep& H) {
    QStringList out;
    for (const auto& e : H.FileList)
        if (e->Included) out << testsupport::EntryPath(*e);
    return out;
}

} // namespace

// A file moved from A to B on the left of a one-way profile is one move,
// not a copy and a deletion; of two equal candidates the first one in list
// order is taken.
TEST_F(PostPasses, MovedFileBecomesAPair) {
    Profile().DetectMoved = true;
    Build(sdLeft, QStringLiteral("B/x=moved, C/x=moved, A/keep"));
    Build(sdRight, QStringLiteral("A/x=moved, A/keep"));
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    const TFileListEntry* from = Entry(QStringLiteral("A/x"));
    const TFileListEntry* to = Entry(QStringLiteral("B/x"));
    ASSERT_TRUE(from && to);
    EXPECT_EQ(from->Action, cmMove);
    EXPECT_EQ(to->Action, cmMove);
    EXPECT_EQ(SyncFileStuff::GetEntryMovedFolder(*from), QStringLiteral("/B"));
    EXPECT_EQ(SyncFileStuff::GetEntryMovedFolder(*to), QStringLiteral("/A"));
    EXPECT_EQ(ActionOf(QStringLiteral("C/x")), cmLeftToRight);
    // The right side follows the left: its half of the pair is the row.
    EXPECT_TRUE(from->Included);
    EXPECT_EQ(shownAction(QStringLiteral("A/x")), QStringLiteral("VERSCH."));
    EXPECT_EQ(Host().PreviewStatistics.MovedRightCount, 1);
}

TEST_F(PostPasses, ExactMirrorDeletesWhatTheSourceLacks) {
    const QString log = deletionsLog();
    Profile().ExactMirror = true;
    Profile().KeepMultipleVersions = Profile().UseVersionsFolder = true;
    Build(sdLeft, QStringLiteral("keep, D/, A/"));
    Build(sdRight, QStringLiteral("keep, gone, D/old, Older/keep.$1$, A/Older/v, E/"));
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    EXPECT_EQ(ActionOf(QStringLiteral("gone")), cmDelete);
    EXPECT_EQ(ActionOf(QStringLiteral("D/old")), cmDelete);
    EXPECT_EQ(ActionOf(QStringLiteral("E/")), cmDelete);
    // Kept versions are never mirrored away, nor anything below them.
    for (const char* p : {"Older/", "Older/keep.$1$", "A/Older/", "A/Older/v"})
        EXPECT_NE(ActionOf(QString::fromUtf8(p)), cmDelete) << p;
    EXPECT_EQ(Host().FoldersMarkedForDeletion, 1);
    EXPECT_EQ(Host().PreviewStatistics.DeleteRightCount, 2);
    const QByteArray lines = read(log);
    EXPECT_TRUE(lines.contains(",SetExactMirrorDeletions,/gone,should be deleted on," + Right().toUtf8() +
                               ",because it does not exist on," + Left().toUtf8() + "\r\n"))
        << lines.constData();
    EXPECT_TRUE(RunLogText().contains("Folder marked for deletion: /E"));
}

// A file the scan did not see but that is on the disk after all is never
// deleted on the other side.
TEST_F(PostPasses, DoubleCheckKeepsAFileTheScanMissed) {
    const QString log = deletionsLog();
    Profile().ExactMirror = true;
    Build(sdLeft, QStringLiteral("a"));
    Build(sdRight, QStringLiteral("a, late"));
    AfterBuild = [this](HeadlessHost&) { Write(sdLeft, QStringLiteral("late"), "x"); };
    Run();
    const TFileListEntry* late = Entry(QStringLiteral("late"));
    ASSERT_TRUE(late);
    EXPECT_EQ(late->Action, cmNot);
    EXPECT_TRUE(late->Lexists && late->Rexists);
    EXPECT_TRUE(read(log).contains(",NOT deleted due to DoubleCheck,/late,exists both on," + Left().toUtf8() +
                                   ",and on," + Right().toUtf8()));
}

TEST(PreviewTexts, ActionColumn) {
    struct Case {
        TEntryAction Action;
        std::uint32_t Flags;
        bool LeftToRight;
        QString Text;
    };
    const std::vector<Case> cases{
        {cmLeftToRight, 0, true, QString(QChar(232))},
        {cmRightToLeft, 0, true, QString(QChar(231))},
        {cmLeftToRightAfterRename, 0, true, QString(QChar(236))},
        {cmRightToLeftAfterRename, 0, true, QString(QChar(235))},
        {cmRenameLeftCopyBoth, 0, true, QString(QChar(236)) + QChar(231)},
        {cmRenameRightCopyBoth, 0, true, QString(QChar(235)) + QChar(232)},
        {cmMove, 0, true, QStringLiteral("VERSCH.")},
        {cmDelete, 0, true, QStringLiteral("LÖSCHEN")},
        {cmDeleteFromSource, 0, true, QStringLiteral("LÖSCHEN")},
        {cmConflict, 0, true, QStringLiteral("KONFLIKT")},
        {cmConflict, EntryFlags::ContentsDiffer, true, QStringLiteral("UNGLEICH")},
        {cmNot, EntryFlags::ContentsIdentical, true, QStringLiteral("gleich")},
        {cmNot, 0, true, QString()},
        {cmUndetermined, 0, true, QString()},
        {cmAdjustCase, 0, true, QStringLiteral("Case->")},
        {cmAdjustCase, 0, false, QStringLiteral("<-Case")},
        {cmGrpPerm, 0, true, QStringLiteral("Grp/Rechte->")},
        {cmGrpPerm, 0, false, QStringLiteral("<-Grp./Rechte")},
        {cmAttributes, 0, false, QStringLiteral("<-Attr")},
    };
    for (const Case& c : cases) {
        E e(QStringLiteral("x"));
        e.Do(c.Action).Flags(c.Flags);
        EXPECT_EQ(SyncProfilePrep::PreviewActionText(*e.Take(), c.LeftToRight), c.Text) << int(c.Action);
    }
}

// Rows, numbers and totals; an unknown size makes its totals unknown; a
// second walk gives the same.
TEST(Preview, RowsAndTotals) {
    FilterHost h;
    h.LeftToRight = h.RightToLeft = true;
    SetFileList(h,
                {E(QStringLiteral("a")).Left(100).Do(cmLeftToRight),
                 E(QStringLiteral("b")).Left(10).Right(4).Do(cmRightToLeft),
                 E(QStringLiteral("c")).Left(7).Right(9).Do(cmConflict),
                 E(QStringLiteral("same")).Left(3).Right(3).Do(cmNot), E(QStringLiteral("F/")).Left().Right(),
                 E(QStringLiteral("F/u")).Left(-1).Do(cmLeftToRight),
                 E(QStringLiteral("F/v")).Right(8).Do(cmDelete)});
    auto scope = h.EnterRunThread();
    h.PrepSyncPreview(false, false);
    const TPreviewStatistics s = h.PreviewStatistics;
    EXPECT_EQ(includedPaths(h), QStringList({"a", "b", "c", "F/", "F/u", "F/v"}));
    EXPECT_EQ(h.PreviewRowCount, 6);
    EXPECT_EQ(s.ShownCount, 5);
    EXPECT_EQ(s.ActionCount, 5);
    EXPECT_EQ(s.LeftToRightCount, 2);
    EXPECT_EQ(s.LeftToRightBytes, -1) << "an unknown size";
    EXPECT_EQ(s.RightToLeftCount, 1);
    EXPECT_EQ(s.RightToLeftBytes, 4);
    EXPECT_EQ(s.RightToLeftSpaceNeeded, -6);
    EXPECT_EQ(s.ConflictCount, 1);
    EXPECT_EQ(s.DeleteRightCount, 1);
    EXPECT_EQ(s.DeleteBytes, 8);
    EXPECT_EQ(s.LargestFile, 100);
    EXPECT_EQ(s.ShownBytes, -1);
    ASSERT_GE(h.PreviewRows.size(), 7u);
    const std::array<QString, 7>& c = h.PreviewRows[3];
    EXPECT_EQ(c[0], QStringLiteral("3"));
    EXPECT_EQ(c[1], QStringLiteral("c"));
    EXPECT_EQ(c[4], QStringLiteral("KONFLIKT"));
    EXPECT_EQ(c[3].trimmed(), QStringLiteral("7"));
    EXPECT_EQ(h.PreviewRows[4][1], QStringLiteral("/F"));
    EXPECT_EQ(h.PreviewRows[4][3], QStringLiteral("<DIR>   "));
    EXPECT_EQ(h.PreviewRows[4][0], QString());
    const auto rows = h.PreviewRows;
    h.PrepSyncPreview(false, false);
    EXPECT_EQ(h.PreviewRows, rows);
    EXPECT_EQ(h.PreviewStatistics.ActionCount, s.ActionCount);
    EXPECT_EQ(h.PreviewStatistics.DeleteBytes, s.DeleteBytes);
}

// A folder whose rows are all filtered away disappears; with only moved
// files wanted, the moved pair and its folders are what remains.
TEST(Preview, FiltersAndFolders) {
    FilterHost h;
    h.LeftToRight = true;
    SetFileList(h, {E(QStringLiteral("A/")).Left().Right(), E(QStringLiteral("A/same")).Left(1).Right(1),
                    E(QStringLiteral("A/x")).Right(5).Do(cmMove), E(QStringLiteral("B/")).Left().Right(),
                    E(QStringLiteral("B/y")).Left(2).Do(cmLeftToRight),
                    E(QStringLiteral("B/x")).Left(5).Do(cmMove), E(QStringLiteral("C/")).Left().Right(),
                    E(QStringLiteral("C/C2/")).Left().Right(), E(QStringLiteral("C/C2/z")).Left(1).Right(1)});
    auto scope = h.EnterRunThread();
    h.PrepSyncPreview(false, false);
    // The left half of the pair is not adjusted and the host adjusts right.
    EXPECT_EQ(includedPaths(h), QStringList({"A/", "A/x", "B/", "B/y"}));
    EXPECT_EQ(h.PreviewRowCount, 4);
    h.OnlyMoved = true;
    h.AdjustLeft = true;
    h.PrepSyncPreview(false, true);
    EXPECT_EQ(includedPaths(h), QStringList({"B/", "B/x"}));
    h.Unaffected = true;
    h.OnlyMoved = false;
    h.PrepSyncPreview(false, true);
    EXPECT_EQ(includedPaths(h), QStringList({"A/", "A/same", "B/", "B/y", "B/x", "C/", "C/C2/", "C/C2/z"}));
}

// A one-way profile never copies against its direction, whatever the
// host's filter shows.
TEST(Preview, OneWayNeverIncludesTheOtherDirection) {
    class ShowAll : public FilterHost {
    public:
        bool PreviewShowsRightToLeft() override { return true; }
    } h;
    h.LeftToRight = true;
    SetFileList(h, {E(QStringLiteral("newer-right"))
                        .Left(1)
                        .Right(1, DefaultEntryTime() + 60 * Second)
                        .Do(cmRightToLeft),
                    E(QStringLiteral("only-right")).Right(3).Do(cmRightToLeft),
                    E(QStringLiteral("renamed")).Left(1).Right(2).Do(cmRenameRightCopyBoth),
                    E(QStringLiteral("ok")).Left(2).Do(cmLeftToRight)});
    auto scope = h.EnterRunThread();
    h.PrepSyncPreview(true, false);
    EXPECT_EQ(includedPaths(h), QStringList({"ok"}));
}

TEST(PostPassTables, DirectionMasks) {
    struct Case {
        bool RestrictLeft, RestrictRight;
        TEntryAction Action, Expected;
    };
    const std::vector<Case> cases{
        {true, false, cmLeftToRight, cmNot},
        {true, false, cmLeftToRightAfterRename, cmNot},
        {true, false, cmRightToLeft, cmRightToLeft},
        {false, true, cmRightToLeft, cmNot},
        {false, true, cmRightToLeftAfterRename, cmNot},
        {false, true, cmLeftToRight, cmLeftToRight},
        {false, true, cmRenameLeftCopyBoth, cmLeftToRightAfterRename},
        {true, false, cmRenameRightCopyBoth, cmRightToLeftAfterRename},
        // Both directions restricted: a file neither mask names goes nowhere.
        {true, true, cmRenameLeftCopyBoth, cmNot},
        {true, true, cmRenameRightCopyBoth, cmNot},
        {true, true, cmConflict, cmConflict},
    };
    for (const Case& c : cases) {
        HeadlessHost h(nullptr);
        h.LeftToRight = h.RightToLeft = true;
        h.RestrictLeftToRight = c.RestrictLeft;
        h.RestrictRightToLeft = c.RestrictRight;
        h.Restrictions = QStringLiteral("*.doc");
        SetFileList(h, {E(QStringLiteral("A/x.txt")).Left(1).Right(2).Do(c.Action),
                        E(QStringLiteral("A/x.doc")).Left(1).Right(2).Do(c.Action)});
        auto scope = h.EnterRunThread();
        h.ApplyDirectionMasks();
        EXPECT_EQ(h.FileList[0]->Action, c.Expected) << c.RestrictLeft << c.RestrictRight << int(c.Action);
        EXPECT_EQ(h.FileList[1]->Action, c.Action) << "a file the mask names keeps its copy";
    }
}

// A flat right side holds every file in its base: the same name in two left
// folders is one right file, and the second folder's file conflicts.
TEST(PostPassTables, FlatRightSide) {
    HeadlessHost h(nullptr);
    h.LeftToRight = true;
    h.FlatRightSide = true;
    SetFileList(h, {E(QStringLiteral("f")).Right(5).Do(cmRightToLeft), E(QStringLiteral("A/")).Left(),
                    E(QStringLiteral("A/f")).Left(5).Do(cmLeftToRight), E(QStringLiteral("B/")).Left(),
                    E(QStringLiteral("B/f")).Left(7).Do(cmLeftToRight)});
    auto scope = h.EnterRunThread();
    h.MatchFlatRightSide();
    EXPECT_EQ(h.FileList[2]->Action, cmNot);
    EXPECT_TRUE(h.FileList[2]->Rexists);
    EXPECT_EQ(h.FileList[4]->Action, cmConflict);
    EXPECT_EQ(h.FileList[4]->InfoText,
              "File exists in several folders on the left, but the right side is flat.");
}

// An object store takes empty files like any other: the passes leave every
// copy of an empty file to or from an S3 side as it was decided.
TEST(PostPassTables, EmptyFilesGoToAnObjectStoreLikeAnyOther) {
    struct Case {
        bool S3Left, S3Right;
        std::int64_t Left, Right;
        TEntryAction Action;
    };
    const std::vector<Case> cases{
        {false, true, 0, -1, cmLeftToRight},
        {false, true, 0, 4, cmLeftToRightAfterRename},
        {false, true, 0, 4, cmRenameLeftCopyBoth},
        {true, false, -1, 0, cmRightToLeft},
        {true, false, 4, 0, cmRightToLeftAfterRename},
        {true, true, 0, 0, cmRenameRightCopyBoth},
    };
    for (const Case& c : cases) {
        HeadlessHost h(nullptr);
        h.LeftToRight = h.RightToLeft = true;
        h.LeftPathExpanded = c.S3Left ? QStringLiteral("S3://bucket/x") : QStringLiteral("/l");
        h.RightPathExpanded = c.S3Right ? QStringLiteral("S3://bucket/x") : QStringLiteral("/r");
        auto entry = E(QStringLiteral("empty"));
        if (c.Left >= 0) entry.Left(c.Left);
        if (c.Right >= 0) entry.Right(c.Right);
        SetFileList(h, {entry.Do(c.Action)});
        h.RunPostPasses();
        EXPECT_EQ(h.FileList[0]->Action, c.Action) << c.S3Left << c.S3Right << int(c.Action);
    }
}

// Folders that must exist for what is copied below them get the copy
// action; every entry knows its folder.
TEST_F(PostPasses, FoldersFollowWhatIsWrittenBelowThem) {
    Profile().RightToLeft = true;
    Build(sdLeft, QStringLiteral("L/sub/new, same"));
    Build(sdRight, QStringLiteral("R/n, same, Empty/"));
    Run();
    ASSERT_TRUE(Built());
    const TFileListEntry* l = Entry(QStringLiteral("L/"));
    const TFileListEntry* sub = Entry(QStringLiteral("L/sub/"));
    const TFileListEntry* r = Entry(QStringLiteral("R/"));
    ASSERT_TRUE(l && sub && r);
    EXPECT_EQ(l->Action, cmLeftToRight);
    EXPECT_EQ(sub->Action, cmLeftToRight);
    EXPECT_EQ(l->Flags & 3u, EntryFlags::FolderWritesRight);
    EXPECT_EQ(r->Action, cmRightToLeft);
    EXPECT_EQ(r->Flags & 3u, EntryFlags::FolderWritesLeft);
    // Without empty folders created, an empty folder is nothing to do.
    EXPECT_FALSE(Entry(QStringLiteral("Empty/"))->Included);
    const TFileListEntry* n = Entry(QStringLiteral("L/sub/new"));
    ASSERT_TRUE(n);
    ASSERT_GE(n->ParentIndex, 0);
    EXPECT_EQ(Host().FileList[std::size_t(n->ParentIndex)].get(), sub);
    EXPECT_EQ(l->ParentIndex, -1);
}
