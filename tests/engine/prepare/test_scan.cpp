// Building the file list: both sides scanned into one list, every entry
// compared, in list order; filters, encoded names, case rules, hostile
// names and failures of single folders.
#include "base/KrFolderTraverse.h"
#include "base/KrutilsSettings.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "profile/EntryFlags.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncFileStuffNames.h"
#include "tests/support/FileListText.h"
#include "tests/support/FsFixtures.h"
#include "tests/support/TwoSidedFixture.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <limits>

#include <unistd.h>

using testsupport::DefaultFixtureTime;
using testsupport::HeadlessHost;

namespace {

constexpr FileTime64 Second = 10'000'000;

class Scan : public testsupport::TwoSidedFixture {
protected:
    // Attended: an unattended run without a database keeps only the entries
    // that need something done.
    void SetUp() override {
        TwoSidedFixture::SetUp();
        Unattended = false;
    }
    void TearDown() override {
        SyncProfilePrep::ParallelSideReading = true;
        SyncProfilePrep::NoDemangle = false;
        TwoSidedFixture::TearDown();
    }

    // The path of every entry, in list order.
    QStringList paths() {
        QStringList out;
        for (const auto& e : Host().FileList)
            out << testsupport::EntryPath(*e);
        return out;
    }

    // The list stands in the order of the file-list comparator.
    bool inListOrder() {
        auto scope = Host().EnterRunThread();
        const TFileList& l = Host().FileList;
        return std::is_sorted(l.begin(), l.end(), [](const auto& A, const auto& B) {
            return SyncFileStuff::CompareEntries(*A, *B) < 0;
        });
    }

    void twoWay() {
        Profile().LeftToRight = true;
        Profile().RightToLeft = true;
    }
};

} // namespace

TEST_F(Scan, OneSidedEntriesInListOrder) {
    twoWay();
    Build(sdLeft, QStringLiteral("B/b1, A/a2, A/a1, A/S/s1, top"));
    Build(sdRight, QStringLiteral("R/r1, same=x"));
    Write(sdLeft, QStringLiteral("same"), "x");
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    // A folder's files first, then each subfolder followed by its contents.
    EXPECT_EQ(paths(), QStringList({"same", "top", "A/", "A/a1", "A/a2", "A/S/", "A/S/s1", "B/", "B/b1", "R/",
                                    "R/r1"}));
    EXPECT_TRUE(inListOrder());
    EXPECT_EQ(ActionOf(QStringLiteral("A/a1")), cmLeftToRight);
    EXPECT_EQ(ActionOf(QStringLiteral("A/S/")), cmLeftToRight);
    EXPECT_EQ(ActionOf(QStringLiteral("R/r1")), cmRightToLeft);
    EXPECT_EQ(ActionOf(QStringLiteral("same")), cmNot);
    const TFileListEntry* a1 = Entry(QStringLiteral("A/a1"));
    ASSERT_TRUE(a1);
    EXPECT_TRUE(a1->Lexists && !a1->Rexists && a1->LeftPresent);
    EXPECT_EQ(a1->SizeLeft, 4);
    EXPECT_EQ(a1->TimeLeft, DefaultFixtureTime());
    EXPECT_EQ(a1->Level, 1);
    EXPECT_EQ(Host().Counters.LeftOnlyFiles, 5);
    EXPECT_EQ(Host().Counters.RightOnlyFiles, 1);
    EXPECT_EQ(Host().Counters.LeftBytes, 4 + 4 + 4 + 6 + 3 + 1);
    EXPECT_EQ(Host().EntryCount, std::int32_t(Host().FileList.size()));
}

// Reading ahead on other threads gives the list, the counts and the
// inaccessible folders of reading one folder after the other.
TEST_F(Scan, ReadingAheadChangesNothing) {
    twoWay();
    QString left, right;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 5; ++j) {
            left += QStringLiteral("d%1/e%2/f%3 @+%4, ").arg(i).arg(j).arg(i * j).arg(i);
            if (j != 2) right += QStringLiteral("d%1/e%2/f%3, ").arg(i).arg(j).arg(i + j);
        }
    Build(sdLeft, left + QStringLiteral("only/x/y"));
    Build(sdRight, right + QStringLiteral("ronly/z"));
    Run();
    const QString parallel = FileListText();
    const TScanCounters counters = Host().Counters;
    SyncProfilePrep::ParallelSideReading = false;
    Run();
    EXPECT_EQ(FileListText(), parallel);
    EXPECT_EQ(Host().Counters.LeftFiles, counters.LeftFiles);
    EXPECT_EQ(Host().Counters.RightFolders, counters.RightFolders);
    EXPECT_EQ(Host().Counters.EntriesExamined, counters.EntriesExamined);
    EXPECT_GT(parallel.count(QLatin1Char('\n')), 70);
}

// The decisions of one entry present on both sides, as a table.
TEST(CompareEntry, DecisionTable) {
    const FileTime64 t = DefaultFixtureTime();
    struct Case {
        const char* what;
        bool l2r, r2l;
        FileTime64 leftTime, rightTime;
        std::int64_t leftSize, rightSize;
        std::int64_t granularity;
        TEntryAction expected;
        const char* info;
    };
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    const Case cases[] = {
        {"1 s apart is equal", true, false, t + Second, t, 10, 10, 0, cmNot, ""},
        {"3 s apart is not", true, false, t + 3 * Second, t, 10, 10, 0, cmLeftToRight, ""},
        {"an hour apart is equal", true, false, t, t + 3600 * Second, 10, 10, 0, cmNot, ""},
        {"right newer, one way", true, false, t, t + 60 * Second, 10, 10, 0, cmRightToLeft, ""},
        {"4,000 equals 4,096 in 4,096 units", true, false, t, t, 4000, 4096, 4096, cmNot, ""},
        {"4,096 is not 4,097", true, false, t, t, 4096, 4097, 4096, cmLeftToRight, ""},
        {"no granularity: plain sizes", true, false, t, t, 4000, 4096, 0, cmLeftToRight, ""},
        {"huge sizes do not overflow", true, false, t, t, big, big - 1, 4096, cmNot, ""},
        {"an unknown size is equal", true, false, t, t, -1, 7, 0, cmNot, ""},
        {"same time, other size, two-way", true, true, t, t, 5, 6, 0, cmConflict,
         "Size different, timestamp identical, profile is bidirectional."},
        {"empty right file", true, true, t, t, 5, 0, 0, cmLeftToRight, ""},
        {"empty left file", true, true, t, t, 0, 5, 0, cmRightToLeft, ""},
        {"newer left, two-way", true, true, t + 60 * Second, t, 5, 5, 0, cmLeftToRight, ""},
    };
    for (const Case& c : cases) {
        HeadlessHost h(nullptr);
        h.RunUnattended = true;
        h.LeftToRight = c.l2r;
        h.RightToLeft = c.r2l;
        h.SizeGranularity = c.granularity;
        TFileListEntry e;
        e.Action = cmUndetermined;
        e.Lexists = e.Rexists = e.LeftPresent = e.RightPresent = true;
        e.TimeLeft = c.leftTime;
        e.TimeRight = c.rightTime;
        e.SizeLeft = c.leftSize;
        e.SizeRight = c.rightSize;
        auto scope = h.EnterRunThread();
        h.CompareEntry(e);
        EXPECT_EQ(int(e.Action), int(c.expected)) << c.what;
        EXPECT_EQ(e.FirstAction, e.Action) << c.what;
        EXPECT_EQ(e.InfoText, QByteArray(c.info)) << c.what;
    }
    // Without the hour rule an hour is an hour.
    HeadlessHost h(nullptr);
    h.LeftToRight = true;
    h.IgnoreExactHourDifferences = false;
    TFileListEntry e;
    e.Action = cmUndetermined;
    e.LeftPresent = e.RightPresent = true;
    e.TimeLeft = t + 3600 * Second;
    e.TimeRight = t;
    auto scope = h.EnterRunThread();
    h.CompareEntry(e);
    EXPECT_EQ(e.Action, cmLeftToRight);
}

TEST(CompareEntry, SpecialNames) {
    HeadlessHost h(nullptr);
    for (const char* name : {"report.$2$", "report.$12$.doc", "report.KOPIE $1$.doc", "x.Tmx.md5.$$$",
                             "Tmx.checksumrequest.$$$"})
        EXPECT_TRUE(h.IsSpecialName(QString::fromUtf8(name))) << name;
    for (const char* name : {"report.$x$", "$3$", "report.doc", "a$.txt", "$$$", ".$1"})
        EXPECT_FALSE(h.IsSpecialName(QString::fromUtf8(name))) << name;
    h.CopyBackupFiles = true;
    EXPECT_FALSE(h.IsSpecialName(QStringLiteral("report.$2$")));
}

TEST_F(Scan, SpecialNamesGetNoAction) {
    Build(sdLeft, QStringLiteral("report.$2$, report.$x$, $3$, x.Tmx.md5.$$$, report.$12$.doc"));
    Run();
    EXPECT_EQ(ActionOf(QStringLiteral("report.$2$")), cmNot);
    EXPECT_EQ(ActionOf(QStringLiteral("report.$12$.doc")), cmNot);
    EXPECT_EQ(ActionOf(QStringLiteral("x.Tmx.md5.$$$")), cmNot);
    EXPECT_EQ(ActionOf(QStringLiteral("report.$x$")), cmLeftToRight);
    EXPECT_EQ(ActionOf(QStringLiteral("$3$")), cmLeftToRight);
    Profile().CopyBackupFiles = true;
    Run();
    EXPECT_EQ(ActionOf(QStringLiteral("report.$2$")), cmLeftToRight);
}

TEST_F(Scan, FolderAgainstFileIsAConflictAndNotEntered) {
    Build(sdLeft, QStringLiteral("X/x1, Y/y1"));
    Build(sdRight, QStringLiteral("X=file, Y/y1"));
    Run();
    const TFileListEntry* x = Entry(QStringLiteral("X"));
    ASSERT_TRUE(x);
    EXPECT_EQ(x->Action, cmConflict);
    EXPECT_EQ(x->InfoText, QByteArray("One side is a folder, the other one is a file."));
    EXPECT_FALSE(Entry(QStringLiteral("X/x1"))) << "a conflict is not entered";
    EXPECT_EQ(ActionOf(QStringLiteral("Y/y1")), cmNot);
    EXPECT_EQ(Host().Counters.ConflictsLeft, 1);
}

// A plain name and its twin with a time stamp in the name are one entry
// that knows both names; without decoding they are two.
TEST_F(Scan, StampedTwinMergesIntoOneEntry) {
    twoWay();
    const FileTime64 stamp = DefaultFixtureTime() + 3600 * Second;
    QString stamped = QStringLiteral("doc.txt");
    {
        HeadlessHost host(nullptr);
        auto scope = host.EnterRunThread();
        SyncFileStuff::AppendTimestampSuffix(stamped, stamp, QChar(PathDelim));
    }
    ASSERT_NE(stamped, QStringLiteral("doc.txt"));
    Build(sdLeft, QStringLiteral("doc.txt=new @+7200"));
    Write(sdRight, QStringLiteral("doc.txt"), "plain");
    Write(sdRight, stamped, "stamped");
    Run();
    ASSERT_TRUE(Built());
    const TFileListEntry* e = Entry(QStringLiteral("doc.txt"));
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->AltNames);
    // Sorted: "doc.d..." before "doc.txt".
    EXPECT_EQ(*e->AltNames, QStringList({stamped, QStringLiteral("doc.txt")}))
        << e->AltNames->join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(e->TimeRight, stamp) << "the stamp is the newer time";
    EXPECT_EQ(e->SizeRight, 7);
    EXPECT_TRUE(Host().NamesDecoded);
    EXPECT_EQ(paths().size(), 1);

    SyncProfilePrep::NoDemangle = true;
    Run();
    EXPECT_EQ(paths(), QStringList({stamped, QStringLiteral("doc.txt")}));
}

// On two Linux file systems names that differ in case are two names; when
// one side ignores case they would become one file there: a conflict.
TEST_F(Scan, CaseRules) {
    twoWay();
    Build(sdLeft, QStringLiteral("a.txt=l"));
    Build(sdRight, QStringLiteral("A.txt=r"));
    Run();
    EXPECT_EQ(ActionOf(QStringLiteral("a.txt")), cmLeftToRight);
    EXPECT_EQ(ActionOf(QStringLiteral("A.txt")), cmRightToLeft);

    BeforeBuild = [](HeadlessHost& H) { H.DecidedCaseSensitiveRight = false; };
    Build(sdLeft, QStringLiteral("a.txt=l, A.txt=L, Readme.TXT=m"));
    Build(sdRight, QStringLiteral("a.txt=r, README.txt=m"));
    Run();
    ASSERT_TRUE(Built());
    EXPECT_EQ(Host().FileList.size(), 3u) << FileListText().toStdString();
    for (const auto& e : Host().FileList) {
        const QString name = testsupport::EntryPath(*e);
        if (name.compare(QLatin1String("readme.txt"), Qt::CaseInsensitive) == 0) {
            EXPECT_EQ(e->Action, cmNot) << "one name, ignoring case";
            EXPECT_TRUE(e->Lexists && e->Rexists);
        } else {
            EXPECT_EQ(e->Action, cmConflict) << name.toStdString();
            EXPECT_TRUE(e->InfoText.contains("differ only in upper and lower case"));
        }
    }
    EXPECT_TRUE(inListOrder());
}

TEST_F(Scan, RunLogInsideTheTreeIsNoEntry) {
    LogFolderPath = Left();
    Build(sdLeft, QStringLiteral("a"));
    Run();
    ASSERT_TRUE(Built());
    ASSERT_TRUE(QFile::exists(Left() + QStringLiteral("/Docs.log")));
    EXPECT_EQ(paths(), QStringList({QStringLiteral("a")}));
}

TEST_F(Scan, FiltersAndDestinationNotRead) {
    Build(sdLeft, QStringLiteral(".hidden, big=0123456789, small=1, .dir/f"));
    Build(sdRight, QStringLiteral("ronly, small=1"));
    Profile().ProcessHiddenFiles = Profile().SearchHiddenFolders = false;
    Profile().FilterSizes = true;
    Profile().MinSize = 0;
    Profile().MaxSize = 5;
    Run();
    EXPECT_EQ(paths(), QStringList({QStringLiteral("ronly"), QStringLiteral("small")}));
    EXPECT_EQ(Host().Counters.FilteredLeftFiles, 2) << "the hidden file and the big one";
    EXPECT_EQ(Host().Counters.FilteredLeftFolders, 1);

    Profile().FilterSizes = false;
    Profile().ProcessHiddenFiles = Profile().SearchHiddenFolders = true;
    Profile().DontScanDestination = true;
    Run();
    EXPECT_EQ(paths(), QStringList({".hidden", "big", "small", ".dir/", ".dir/f"}));
    EXPECT_EQ(ActionOf(QStringLiteral("small")), cmLeftToRight) << "the destination was not read";
}

TEST_F(Scan, RemoteSideFailsCleanly) {
    // Nothing listens on port 1: the connection is refused at once.
    Profile().RightPath = QStringLiteral("ftp://user:secret@127.0.0.1:1/base");
    Run();
    EXPECT_FALSE(Built());
    EXPECT_TRUE(ResultText().startsWith("ftp://127.0.0.1:1/base: ")) << ResultText().toStdString();
    EXPECT_FALSE(ResultText().contains("secret"));
    EXPECT_TRUE(Host().FileList.empty());
}

// Names that cannot be read or joined, and links: each listed once or
// refused, and the scan ends.
TEST_F(Scan, HostileTrees) {
    Build(sdLeft, QStringLiteral("sub/plain"));
    const QStringList odd = {platform::decodeFileName(QByteArray("caf\xe9")), QStringLiteral("new\nline"),
                             QStringLiteral("-dash"), QString(255, QLatin1Char('n')),
                             QStringLiteral("back\\slash")};
    for (const QString& name : odd)
        Write(sdLeft, QStringLiteral("sub/") + name, "x");
    const QByteArray sub = testsupport::enc(Left() + QStringLiteral("/sub"));
    ASSERT_EQ(::symlink("..", (sub + "/up").constData()), 0);
    ASSERT_EQ(::symlink("self", (sub + "/self").constData()), 0);
    ASSERT_EQ(::symlink("/", (sub + "/root").constData()), 0);
    ASSERT_EQ(::symlink("plain", (sub + "/tofile").constData()), 0);
    Run();
    ASSERT_TRUE(Built());
    QStringList expected{QStringLiteral("sub/")};
    for (const QString& name : odd)
        expected << QStringLiteral("sub/") + name;
    expected << QStringLiteral("sub/plain");
    QStringList got = paths();
    EXPECT_EQ(got.size(), expected.size()) << "links are passed over";
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(inListOrder());

    // Followed, the links to folders above lead back: skipped with a line.
    Profile().FollowJunctionPoints = true;
    Run();
    ASSERT_TRUE(Built());
    EXPECT_TRUE(Entry(QStringLiteral("sub/up")));
    EXPECT_FALSE(Entry(QStringLiteral("sub/up/sub"))) << "the loop is not entered";
    EXPECT_FALSE(Entry(QStringLiteral("sub/root/tmp"))) << "a link to the root is not entered";
    EXPECT_EQ(RunLogText().count("Schleife"), 2);
    const TFileListEntry* tofile = Entry(QStringLiteral("sub/tofile"));
    ASSERT_TRUE(tofile);
    EXPECT_EQ(tofile->SizeLeft, 9) << "a followed link has the size of its file";
    const QStringList lost = Host().InaccessiblePaths;
    EXPECT_TRUE(lost.size() == 1 && lost.at(0).startsWith(Left() + QStringLiteral("/sub/self: ")))
        << "a link to itself cannot be followed: " << lost.join(QLatin1Char('\n')).toStdString();
}

namespace {

// The local traverser with extra items at the end of one folder's listing,
// or a failure of that folder's listing.
class FaultyTraverser : public KrFolderTraverse::tKrWindowsFolderTraverse {
public:
    using TSearchRecW = SysUtilsW::TSearchRecW;

    QString Folder;
    QStringList ExtraNames;
    std::int64_t ExtraSize = 1;
    int FirstCode = 0;
    int NextCode = 0;

    int FindFirst(const QString& Path, std::int32_t Attr, std::int32_t Attempt, std::int32_t MaxAttempts,
                  bool ForceListing, bool PathMayBeAbsolute, TSearchRecW& SearchRec) override {
        active_ = Path.startsWith(Folder + QStringLiteral("/*"));
        if (active_ && FirstCode != 0) return FirstCode;
        pending_ = active_ ? ExtraNames : QStringList();
        count_ = 0;
        return tKrWindowsFolderTraverse::FindFirst(Path, Attr, Attempt, MaxAttempts, ForceListing,
                                                   PathMayBeAbsolute, SearchRec);
    }
    int FindNext(TSearchRecW& SearchRec) override {
        if (active_ && NextCode != 0 && ++count_ > 1) return NextCode;
        const int code = tKrWindowsFolderTraverse::FindNext(SearchRec);
        if (code != 18 || pending_.isEmpty()) return code;
        SearchRec.Name = SearchRec.FindData.cFileName = pending_.takeFirst();
        SearchRec.Attr = 0x20;
        SearchRec.FindData.dwFileAttributes = 0x20;
        SearchRec.FindData.nFileSizeHigh = std::uint32_t(std::uint64_t(ExtraSize) >> 32);
        SearchRec.FindData.nFileSizeLow = std::uint32_t(std::uint64_t(ExtraSize));
        return 0;
    }

private:
    bool active_ = false;
    QStringList pending_;
    int count_ = 0;
};

} // namespace

TEST_F(Scan, RefusedNamesAndFailingFolders) {
    SyncProfilePrep::ParallelSideReading = false;
    Build(sdLeft, QStringLiteral("a, gone/g, broken/b1, broken/b2, fine/f"));
    FaultyTraverser* t = nullptr;
    BeforeBuild = [&](HeadlessHost& H) {
        auto fake = std::make_unique<FaultyTraverser>();
        t = fake.get();
        t->Folder = H.LeftPathExpanded;
        t->ExtraNames = {QString(), QStringLiteral("x/../../etc"),
                         QStringLiteral("nul") + QChar(0) + QStringLiteral("x"), QStringLiteral("."),
                         QStringLiteral("..")};
        H.LeftTraverser = std::move(fake);
    };
    Run();
    ASSERT_TRUE(Built());
    EXPECT_EQ(paths(),
              QStringList({"a", "broken/", "broken/b1", "broken/b2", "fine/", "fine/f", "gone/", "gone/g"}));
    EXPECT_EQ(Host().InaccessiblePaths.size(), 3)
        << Host().InaccessiblePaths.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Host().Counters.FilteredLeftFiles, 3);
    EXPECT_EQ(Host().InaccessibleShown, 1);

    // A folder gone between its parent's listing and its own, and a folder
    // whose listing fails half-way: neither is taken as empty.
    int folderStep = 0;
    BeforeBuild = [&](HeadlessHost& H) {
        auto fake = std::make_unique<FaultyTraverser>();
        fake->Folder =
            H.LeftPathExpanded + (folderStep == 0 ? QStringLiteral("/gone") : QStringLiteral("/broken"));
        (folderStep == 0 ? fake->FirstCode : fake->NextCode) = folderStep == 0 ? 3 : 59;
        H.LeftTraverser = std::move(fake);
    };
    for (folderStep = 0; folderStep < 2; ++folderStep) {
        Run();
        ASSERT_TRUE(Built());
        const QString folder = folderStep == 0 ? QStringLiteral("gone") : QStringLiteral("broken");
        ASSERT_EQ(Host().InaccessiblePaths.size(), 1);
        EXPECT_TRUE(Host().InaccessiblePaths.at(0).startsWith(Left() + QLatin1Char('/') + folder +
                                                              QStringLiteral(": ")));
        const TFileListEntry* e = Entry(folder);
        ASSERT_TRUE(e);
        EXPECT_TRUE(e->IncompleteBelow) << folder.toStdString();
        EXPECT_FALSE(Entry(folder + QStringLiteral("/b1"))) << "what was read before the failure is dropped";
        EXPECT_TRUE(Entry(QStringLiteral("fine/f")));
    }

    // Sizes near the 64-bit limit make the total unknown, never wrong.
    BeforeBuild = [&](HeadlessHost& H) {
        auto fake = std::make_unique<FaultyTraverser>();
        fake->Folder = H.LeftPathExpanded;
        fake->ExtraNames = {QStringLiteral("huge1"), QStringLiteral("huge2")};
        fake->ExtraSize = std::numeric_limits<std::int64_t>::max() - 1;
        H.LeftTraverser = std::move(fake);
    };
    Run();
    EXPECT_EQ(Host().Counters.LeftBytes, -1);
}

// A verification pass lists folders and one-sided entries; what the masks
// filtered stays in the list as skipped, with the mark of why.
TEST_F(Scan, VerificationPassMarksSkippedEntries) {
    Build(sdLeft, QStringLiteral("a, x.tmp, sub/s"));
    Build(sdRight, QStringLiteral("a"));
    Profile().ExcludeMasks = QStringLiteral("*.tmp");
    StoreProfile();
    auto h = LoadHost();
    auto scope = h->EnterRunThread();
    h->ResolveBasePaths(false);
    h->DecideCaseRules();
    ASSERT_TRUE(h->BuildFileList(true, false, false, false, false, true));
    const QString text = testsupport::FileListText(h->FileList);
    const TFileListEntry* skipped = nullptr;
    for (const auto& e : h->FileList)
        if (testsupport::EntryPath(*e) == QLatin1String("x.tmp")) skipped = e.get();
    ASSERT_TRUE(skipped) << text.toStdString();
    EXPECT_EQ(skipped->Action, cmSkipped);
    EXPECT_EQ(skipped->Flags2, EntryFlags::MarkFilteredByMask);
    EXPECT_TRUE(text.contains(QStringLiteral("sub/s\t1\t")));
    EXPECT_EQ(h->Counters.VerifyLeftOnlyFiles, 2);
    EXPECT_EQ(h->Counters.VerifyLeftOnlyFolders, 1);
}

namespace {

// Asks the run to stop while it lists one folder.
class CancellingTraverser : public KrFolderTraverse::tKrWindowsFolderTraverse {
public:
    std::atomic<std::int32_t>* Cancel = nullptr;
    int FindFirst(const QString& Path, std::int32_t Attr, std::int32_t Attempt, std::int32_t MaxAttempts,
                  bool ForceListing, bool PathMayBeAbsolute, SysUtilsW::TSearchRecW& SearchRec) override {
        Cancel->store(1);
        return tKrWindowsFolderTraverse::FindFirst(Path, Attr, Attempt, MaxAttempts, ForceListing,
                                                   PathMayBeAbsolute, SearchRec);
    }
};

} // namespace

// A cancel request from another thread stops the scan (and the threads
// reading ahead) at once.
TEST_F(Scan, CancelStopsTheScan) {
    QString tree;
    for (int i = 0; i < 20; ++i)
        tree += QStringLiteral("d%1/e/f, ").arg(i);
    Build(sdLeft, tree);
    Build(sdRight, tree);
    BeforeBuild = [](HeadlessHost& H) {
        auto t = std::make_unique<CancellingTraverser>();
        t->Cancel = &H.CancelRequest;
        H.LeftTraverser = std::move(t);
    };
    Run();
    EXPECT_FALSE(Built());
    EXPECT_TRUE(Host().UserCancelled);
    EXPECT_TRUE(Host().FileList.empty());
}
