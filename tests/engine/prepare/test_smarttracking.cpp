// SmartTracking at preparation: the reference database found, brought home
// and loaded; the question for a profile without a usable database; and
// the decision of every entry from what the last run recorded. Decisions
// are checked as a table (the synced state recorded, a change, options ->
// actions); the two-run scenarios need the copy phase and run once the
// fixture carries actions out.
#include "base/KrutilsDates.h"
#include "base/KrutilsMessages.h"
#include "base/QuestionHooks.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "kit/Choice.h"
#include "kit/KitBackend.h"
#include "kit/ScriptedBackend.h"
#include "platform/Fs.h"
#include "platform/Volumes.h"
#include "profile/EntryFlags.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncSimpleMemDatabase.h"
#include "profile/SyncZIP.h"
#include "tests/support/EntryBuilder.h"
#include "tests/support/FileListText.h"
#include "tests/support/FsFixtures.h"
#include "tests/support/TwoSidedFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <functional>
#include <map>

using testsupport::DefaultEntryTime;
using testsupport::DefaultFixtureTime;
using testsupport::E;
using testsupport::HeadlessHost;
using namespace SyncDatabase;

namespace {

constexpr FileTime64 Second = 10'000'000;

QByteArray read(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class SmartTracking : public testsupport::TwoSidedFixture {
protected:
    void SetUp() override {
        TwoSidedFixture::SetUp();
        defaults();
    }
    void TearDown() override {
        platform::setMountInfoFile(QString());
        SyncProfileBaseClass::ExactMirrorPromptDays = 0;
        SyncProfileBaseClass::WorkerProcess = false;
        KitBackend::Install(nullptr);
        Krutils::MessageBoxHook = nullptr;
        TwoSidedFixture::TearDown();
    }
    // A two-way SmartTracking profile that deletes what was deleted and
    // marks a file changed on both sides as a conflict.
    void defaults() {
        tSyncProfileBase& p = Profile();
        p.LeftToRight = p.RightToLeft = true;
        p.SmartTracking = p.SmartTrackingCopy1 = true;
        p.BothChangedMode = 0;
        p.BothNewConflict = false;
        p.DeletionMode = 1;
        p.DetectUnchangedLeft = p.DetectUnchangedRight = false;
        p.DetectMoved = false;
        p.MovedFileMode = 2;
        p.KeepMultipleVersions = false;
        BeforeBuild = nullptr;
        AfterBuild = nullptr;
    }
    // Both sides hold Table and the database says so.
    void synced(const QString& Table) {
        Build(sdLeft, Table);
        Build(sdRight, Table);
        RecordSyncedState();
    }
    // The record of a path in the database the last Run() used.
    TSyncDbRecord record(const QString& Path) {
        TSyncDbRecord r;
        EXPECT_GT(Host().Database->FindPathRecord(Path, r), 0) << Path.toStdString();
        return r;
    }
    TSyncDbSideSlot slot(const QString& Path, bool Right) {
        return record(Path).Slot(Right ? Host().Database->RightSlot : Host().Database->LeftSlot);
    }
    // The mount table says the test's folder is a mount point, so side
    // copies of the database lie beside the two trees.
    void testFolderIsAMount() {
        const QString table = Root() + QStringLiteral("/mountinfo");
        QFile f(table);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n");
        f.write("2 1 8:17 / " + Root().toUtf8() + " rw - ext4 /dev/sdb1 rw\n");
        f.close();
        platform::setMountInfoFile(table);
    }
    QString sideCopy() const { return Root() + QStringLiteral("/Docs.syncdb"); }
};

} // namespace

// ---- Loading ----

TEST_F(SmartTracking, NoCopyAnywhereLoadsAnEmptyDatabase) {
    Build(sdLeft, QStringLiteral("a"));
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    EXPECT_TRUE(RunLogText().contains("Verwendung der Referenzdatenbank " + DatabasePath().toUtf8() +
                                      " (0 Einträge, 0 Datei(en))\r\n"))
        << RunLogText().constData();
    EXPECT_EQ(Host().DatabaseFileTime, 0);
    EXPECT_EQ(Host().DatabaseOutdated, 0);
}

// A newer zipped copy beside a base is brought home before loading; one
// that does not hold a whole database leaves the home copy as it was.
TEST_F(SmartTracking, NewerZippedSideCopyIsBroughtHomeOnlyWhenSound) {
    testFolderIsAMount();
    synced(QStringLiteral("a, b"));
    const QByteArray good = read(DatabasePath());
    ASSERT_GE(good.size(), 3 * RecordSize);
    // The side copy holds the database; home is emptied and older.
    ASSERT_TRUE(
        SyncZIP::dmZIP().AddFileToArchive(DatabasePath().toUtf8(), sideCopy().toUtf8(), false, false, false));
    ASSERT_TRUE(platform::deleteFile(DatabasePath()));
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    EXPECT_EQ(read(DatabasePath()), good);
    EXPECT_GE(Host().Database->PathCount, 2);
    EXPECT_GT(Host().DatabaseFileTime, 0);

    // A damaged side copy newer than home: home stays.
    const QString zip = sideCopy() + QStringLiteral(".zip");
    ASSERT_TRUE(platform::deleteFile(zip));
    {
        QFile bad(sideCopy());
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("not a database");
    }
    ASSERT_TRUE(
        SyncZIP::dmZIP().AddFileToArchive(sideCopy().toUtf8(), sideCopy().toUtf8(), false, false, false));
    ASSERT_TRUE(platform::deleteFile(sideCopy()));
    ASSERT_TRUE(platform::setFileTimes(DatabasePath(), 0, DefaultFixtureTime(), DefaultFixtureTime()));
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    EXPECT_EQ(read(DatabasePath()), good);
    EXPECT_TRUE(RunLogText().contains("Die Kopie der Referenzdatenbank wurde nicht übernommen"));
}

TEST_F(SmartTracking, DamagedDatabaseEndsAnUnattendedRunAndIsKept) {
    Build(sdLeft, QStringLiteral("a"));
    QByteArray damaged(RecordSize, '\0');
    // A negative format version: no program wrote one (a later version is
    // read in the current layout).
    for (int i = 312; i < 316; ++i)
        damaged[i] = char(0xFF);
    ASSERT_TRUE(platform::forceDirectories(DatabasePath().section(QLatin1Char('/'), 0, -2)));
    {
        QFile f(DatabasePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damaged);
    }
    Run();
    EXPECT_FALSE(Built());
    EXPECT_TRUE(ResultText().startsWith("Datenbank kann nicht geöffnet werden: "))
        << ResultText().constData();
    EXPECT_GT(ResultText().size(), 40);
    EXPECT_EQ(read(DatabasePath()), damaged);

    // Attended, the user goes on with a new database: the damaged file is
    // kept beside it, so the new one can be saved.
    Unattended = false;
    Krutils::MessageBoxHook = +[](const QString&, const QString&, Krutils::TBoxKind) { return 1; };
    Krutils::AnswerQuestionsWithDefault = false;
    Run();
    EXPECT_TRUE(Built()) << ResultText().toStdString();
    EXPECT_EQ(read(DatabasePath() + QStringLiteral(".damaged")), damaged);
    EXPECT_EQ(Host().Database->RecordCount, 0);
    EXPECT_TRUE(Host().Database->ProtectedFile().isEmpty());
}

// ---- The question for a profile without a usable database ----

TEST_F(SmartTracking, FirstRunQuestion) {
    Build(sdLeft, QStringLiteral("a"));
    Build(sdRight, QStringLiteral("b"));
    // Days since the last start above the limit, no database.
    Profile().LastStart = Krutils::NowLocalDateTime() - 4;
    SyncProfileBaseClass::ExactMirrorPromptDays = 0;
    Run();
    EXPECT_TRUE(Built()) << "a limit of 0 never asks";

    SyncProfileBaseClass::ExactMirrorPromptDays = 3;
    Run();
    EXPECT_FALSE(Built());
    EXPECT_EQ(ResultText(), QByteArray("OPERATION ABGEBROCHEN")) << "a choice nobody can answer is a cancel";

    SyncProfileBaseClass::WorkerProcess = true;
    Run();
    EXPECT_TRUE(Built()) << "a worker process never asks";
    SyncProfileBaseClass::WorkerProcess = false;

    // Mirror right to left is the first choice; the run then mirrors, and
    // the stored profile keeps both directions.
    tScriptedBackend backend;
    KitBackend::Install(&backend);
    backend.ChoiceAnswers.push_back({true, 0, false});
    HeadlessHost& h = Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    const TFChoice* w = Choice::ChoiceForm();
    EXPECT_TRUE(
        w->Message.startsWith(QStringLiteral("Das Profil \"Docs\" wurde länger nicht ausgeführt, oder es hat "
                                             "noch keine Datenbank.\r\n\r\nLinke Seite:") +
                              Left()))
        << w->Message.toStdString();
    ASSERT_EQ(w->Choices.size(), 3);
    EXPECT_TRUE(w->Choices[0].contains(QStringLiteral("RECHTS NACH LINKS")));
    EXPECT_TRUE(w->Choices[2].contains(QStringLiteral("LINKS NACH RECHTS")));
    EXPECT_TRUE(h.ExactMirror && h.RightToLeft && !h.LeftToRight);
    EXPECT_EQ(ActionOf(QStringLiteral("a")), cmDelete);
    EXPECT_EQ(ActionOf(QStringLiteral("b")), cmRightToLeft);
    h.BuildOptionRecord(false);
    EXPECT_TRUE(!h.ExactMirror && h.RightToLeft && h.LeftToRight);
}

// ---- Decisions ----

// The synced state, one change since, the profile's options -> the action
// of each path after the whole preparation.
TEST_F(SmartTracking, Decisions) {
    struct Case {
        const char* Name;
        std::function<void(tSyncProfileBase&)> Options;
        std::function<void()> Change;
        std::map<QString, int> Actions;
        std::function<void()> Check;
    };
    const FileTime64 later = DefaultFixtureTime() + 3600 * Second;
    const std::vector<Case> cases{
        {"deleted on the right, deletion by moving into the folder for deleted files",
         [](tSyncProfileBase& p) { p.DeletionMode = 2; },
         [this] { Remove(sdRight, QStringLiteral("a")); },
         {{"a", cmDelete}, {"b", cmNot}},
         [this] {
             EXPECT_TRUE(Entry(QStringLiteral("a"))->MoveToDeletedFolder);
             EXPECT_TRUE(slot(QStringLiteral("/a"), true).Flags & SlotDeleted);
             EXPECT_FALSE(slot(QStringLiteral("/a"), false).Flags & SlotDeleted);
             // "/LOGST" traces the decision.
             const QByteArray log = RunLogText();
             EXPECT_TRUE(log.contains("Flagging deletion for right side in database")) << log.constData();
             EXPECT_TRUE(log.contains("Deleting; Transm="));
             EXPECT_TRUE(
                 log.contains("File /a, Lexists=TRUE Rexists=FALSE, Lexistchanged=FALSE Rexistchanged=TRUE"));
         }},
        {"the same deletion with right to left off is not carried back",
         [](tSyncProfileBase& p) {
             p.DeletionMode = 2;
             p.RightToLeft = false;
         },
         [this] { Remove(sdRight, QStringLiteral("a")); },
         {{"a", cmLeftToRight}},
         nullptr},
        {"deleted on the right, changed on the left: the change is copied",
         nullptr,
         [&] {
             Remove(sdRight, QStringLiteral("a"));
             Write(sdLeft, QStringLiteral("a"), "changed", later);
         },
         {{"a", cmLeftToRight}},
         [this] { EXPECT_TRUE(slot(QStringLiteral("/a"), true).Flags & SlotDeleted); }},
        {"deletions ignored are counted where the file still exists",
         [](tSyncProfileBase& p) { p.DeletionMode = 0; },
         [this] { Remove(sdRight, QStringLiteral("a")); },
         {{"a", cmNot}},
         [this] {
             EXPECT_TRUE(Entry(QStringLiteral("a"))->Flags & EntryFlags::DeletionCounted);
             EXPECT_EQ(Host().SmartTrackingDeletionsLeft, 1);
             EXPECT_EQ(Host().SmartTrackingDeletionsRight, 0);
         }},
        {"changed alike on both sides",
         nullptr,
         [&] {
             Write(sdLeft, QStringLiteral("a"), "same", later);
             Write(sdRight, QStringLiteral("a"), "same", later);
         },
         {{"a", cmNot}},
         nullptr},
        {"changed differently on both sides",
         nullptr,
         [&] {
             Write(sdLeft, QStringLiteral("a"), "left version", later);
             Write(sdRight, QStringLiteral("a"), "right", later + 60 * Second);
         },
         {{"a", cmConflict}},
         [this] {
             const QByteArray text = Entry(QStringLiteral("a"))->InfoText;
             EXPECT_TRUE(
                 text.startsWith("The file has been changed on both sides since the last synchronization."));
             EXPECT_TRUE(text.endsWith("Please set the desired copying direction manually with F8 or F9."));
         }},
        {"an older version put back on the right wins when the left is known unchanged",
         [](tSyncProfileBase& p) { p.DetectUnchangedLeft = true; },
         [&] { Write(sdRight, QStringLiteral("a"), "old", DefaultFixtureTime() - 3600 * Second); },
         {{"a", cmRightToLeft}},
         nullptr},
        {"an empty right side derives no deletion",
         nullptr,
         [this] {
             for (const char* p : {"a", "b", "F"})
                 Remove(sdRight, QString::fromUtf8(p));
         },
         {{"a", cmLeftToRight}, {"b", cmLeftToRight}, {"F/f", cmLeftToRight}},
         nullptr},
        {"a folder deleted on the right",
         nullptr,
         [this] { Remove(sdRight, QStringLiteral("F")); },
         {{"F/", cmDelete}, {"F/f", cmDelete}},
         nullptr},
        {"a folder deleted on the right while deletions are ignored",
         [](tSyncProfileBase& p) { p.DeletionMode = 0; },
         [this] { Remove(sdRight, QStringLiteral("F")); },
         {{"F/f", cmNot}},
         [this] { EXPECT_NE(ActionOf(QStringLiteral("F/")), cmDelete); }},
        {"new on both sides, rename mode: the newer one decides the side renamed",
         [](tSyncProfileBase& p) { p.BothChangedMode = 3; },
         [&] {
             Write(sdLeft, QStringLiteral("n1"), "left", later);
             Write(sdRight, QStringLiteral("n1"), "right");
             Write(sdLeft, QStringLiteral("n2"), "left");
             Write(sdRight, QStringLiteral("n2"), "right", later);
         },
         {{"n1", cmRenameLeftCopyBoth}, {"n2", cmRenameRightCopyBoth}},
         nullptr},
        {"new on both sides differently, different new files are a conflict",
         [](tSyncProfileBase& p) { p.BothNewConflict = true; },
         [&] {
             Write(sdLeft, QStringLiteral("n"), "left", later);
             Write(sdRight, QStringLiteral("n"), "right!", later + 60 * Second);
             Write(sdLeft, QStringLiteral("same"), "same", later);
             Write(sdRight, QStringLiteral("same"), "same", later);
         },
         {{"n", cmConflict}, {"same", cmNot}},
         [this] {
             EXPECT_TRUE(
                 Entry(QStringLiteral("n"))
                     ->InfoText.startsWith("Different files of the same name, not present in the database."));
         }},
        {"the same with the rename mode renames and copies both",
         [](tSyncProfileBase& p) {
             p.BothNewConflict = true;
             p.BothChangedMode = 3;
         },
         [&] {
             Write(sdLeft, QStringLiteral("n"), "left");
             Write(sdRight, QStringLiteral("n"), "right!", later);
         },
         {{"n", cmRenameRightCopyBoth}},
         nullptr},
        {"without the option the newer of two new files wins",
         nullptr,
         [&] {
             Write(sdLeft, QStringLiteral("n"), "left");
             Write(sdRight, QStringLiteral("n"), "right!", later);
         },
         {{"n", cmRightToLeft}},
         nullptr},
        // A side that does not tell case apart finds the record of a name
        // written in another case.
        {"deleted on the left, renamed in case on a right side that ignores case",
         [this](tSyncProfileBase&) {
             BeforeBuild = [](HeadlessHost& h) { h.DecidedCaseSensitiveRight = false; };
         },
         [this] {
             Remove(sdLeft, QStringLiteral("b"));
             Rename(sdRight, QStringLiteral("b"), QStringLiteral("B"));
         },
         {{"B", cmDelete}},
         nullptr},
    };
    SyncProfilePrep::LogSmartTracking = true;
    struct TraceOff {
        ~TraceOff() { SyncProfilePrep::LogSmartTracking = false; }
    } traceOff;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        defaults();
        platform::deleteFile(DatabasePath());
        synced(QStringLiteral("a, b, F/f"));
        if (c.Options) c.Options(Profile());
        c.Change();
        Run();
        ASSERT_TRUE(Built()) << ResultText().toStdString();
        for (const auto& [path, action] : c.Actions)
            EXPECT_EQ(ActionOf(path), action) << path.toStdString() << "\n" << FileListText().toStdString();
        if (c.Check) c.Check();
    }
}

// A file deleted on both sides and recorded so, brought back from a backup
// with its old time, is copied again, not deleted again.
TEST_F(SmartTracking, RestoredFileIsNotDeletedAgain) {
    synced(QStringLiteral("a, b"));
    {
        SyncSimpleMemDatabase::tSyncSimpleMemDatabase db;
        ASSERT_TRUE(db.LoadFromFile(DatabasePath(), false));
        TSyncDbRecord r;
        const std::int32_t i = db.FindPathRecord(QStringLiteral("/a"), r);
        ASSERT_GT(i, 0);
        for (int s = 1; s <= SlotCount; ++s) {
            TSyncDbSideSlot side = r.Slot(s);
            side.LastAction = cmDelete;
            side.Recorded = Krutils::NowLocalDateTime();
            side.Flags = SlotValid | SlotDeleted;
            r.SetSlot(s, side);
        }
        db.PutRecord(i, r);
        ASSERT_TRUE(db.Save());
    }
    Remove(sdRight, QStringLiteral("a"));
    Run();
    EXPECT_EQ(ActionOf(QStringLiteral("a")), cmLeftToRight);
}

// The rename-and-copy action of a file that both sides hold and the
// database does not know.
TEST(SmartTrackingRename, ActionBySidesAndDirections) {
    struct Case {
        bool L2R, R2L;
        QString Left, Right;
        TEntryAction Compared, Expected;
    };
    const QString local = QStringLiteral("/l"), remote = QStringLiteral("ftp://h/r");
    const std::vector<Case> cases{
        {true, true, local, QStringLiteral("/r"), cmLeftToRight, cmRenameLeftCopyBoth},
        {true, true, local, QStringLiteral("/r"), cmRightToLeft, cmRenameRightCopyBoth},
        {true, true, local, remote, cmRightToLeft, cmRenameLeftCopyBoth},
        {true, true, remote, QStringLiteral("/r"), cmLeftToRight, cmRenameRightCopyBoth},
        {true, false, local, QStringLiteral("/r"), cmRightToLeft, cmLeftToRightAfterRename},
        {false, true, local, QStringLiteral("/r"), cmLeftToRight, cmRightToLeftAfterRename},
        {false, false, local, QStringLiteral("/r"), cmLeftToRight, cmNot},
    };
    for (const Case& c : cases) {
        HeadlessHost h(nullptr);
        h.LeftToRight = c.L2R;
        h.RightToLeft = c.R2L;
        testsupport::SetFileList(h, {E(QStringLiteral("x")).Left(1).Right(2).Do(c.Compared)}, c.Left,
                                 c.Right);
        h.SetRenameCopyAction(*h.FileList[0]);
        EXPECT_EQ(h.FileList[0]->Action, c.Expected)
            << c.L2R << c.R2L << c.Left.toStdString() << int(c.Compared);
    }

    // Only for files with the archive attribute, or both changed since the
    // last start.
    HeadlessHost h(nullptr);
    h.LeftToRight = h.RightToLeft = true;
    h.BothChangedMode = 3;
    h.BothNewCheckArchiveAndTime = true;
    h.Database = std::make_unique<SyncSimpleMemDatabase::tSyncSimpleMemDatabase>();
    h.Database->LeftSlot = 1;
    h.Database->RightSlot = 2;
    h.LastStart = Krutils::FileTimeToLocalDateTime(DefaultEntryTime() + 3600 * Second);
    testsupport::SetFileList(h, {E(QStringLiteral("old")).Left(1).Right(2).Do(cmLeftToRight),
                                 E(QStringLiteral("new"))
                                     .Left(1, DefaultEntryTime() + 7200 * Second)
                                     .Right(2, DefaultEntryTime() + 7200 * Second)
                                     .Do(cmLeftToRight),
                                 E(QStringLiteral("archived")).Left(1).Right(2).Do(cmLeftToRight)});
    h.FileList[2]->AttrLeft = h.FileList[2]->AttrRight = EntryFlags::AttrArchive;
    auto scope = h.EnterRunThread();
    for (auto& e : h.FileList)
        h.DecideBySmartTracking(*e);
    EXPECT_EQ(h.FileList[0]->Action, cmLeftToRight);
    EXPECT_EQ(h.FileList[1]->Action, cmRenameLeftCopyBoth);
    EXPECT_EQ(h.FileList[2]->Action, cmRenameLeftCopyBoth);
}

// ---- Two runs ----

namespace {

// One two-way scenario: the synced trees, what changed on either side,
// what the preparation decides, and the trees both sides must hold after
// the run (FinalRight empty: the same as FinalLeft). A second run must
// then find nothing to copy, move or delete.
struct TwoWayScenario {
    const char* Name;
    QString Synced;
    std::function<void()> Change;
    std::map<QString, int> Actions;
    QString FinalLeft, FinalRight;
    std::function<void()> Options;
};

class TwoWay : public SmartTracking {
protected:
    std::vector<TwoWayScenario> scenarios() {
        const FileTime64 later = DefaultFixtureTime() + 3600 * Second;
        return {
            {"changed on the left only",
             QStringLiteral("a, b"),
             [=, this] { Write(sdLeft, QStringLiteral("a"), "new", later); },
             {{"a", cmLeftToRight}, {"b", cmNot}},
             QStringLiteral("a=new @+3600, b"),
             QString(),
             nullptr},
            {"changed on the right only",
             QStringLiteral("a, b"),
             [=, this] { Write(sdRight, QStringLiteral("b"), "new", later); },
             {{"b", cmRightToLeft}},
             QStringLiteral("a, b=new @+3600"),
             QString(),
             nullptr},
            {"changed on both sides: a conflict, neither side copied",
             QStringLiteral("a"),
             [=, this] {
                 Write(sdLeft, QStringLiteral("a"), "left", later);
                 Write(sdRight, QStringLiteral("a"), "right!", later + 60 * Second);
             },
             {{"a", cmConflict}},
             QStringLiteral("a=left @+3600"),
             QStringLiteral("a=right! @+3660"),
             nullptr},
            {"deleted on one side, unchanged on the other: the deletion propagates",
             QStringLiteral("a, b"),
             [this] { Remove(sdLeft, QStringLiteral("a")); },
             {{"a", cmDelete}},
             QStringLiteral("b"),
             QString(),
             nullptr},
            {"deleted on one side, changed on the other: the change wins",
             QStringLiteral("a, b"),
             [=, this] {
                 Remove(sdRight, QStringLiteral("a"));
                 Write(sdLeft, QStringLiteral("a"), "kept", later);
             },
             {{"a", cmLeftToRight}},
             QStringLiteral("a=kept @+3600, b"),
             QString(),
             nullptr},
            {"created on both sides alike",
             QStringLiteral("a"),
             [=, this] {
                 Write(sdLeft, QStringLiteral("n"), "same", later);
                 Write(sdRight, QStringLiteral("n"), "same", later);
             },
             {{"n", cmNot}},
             QStringLiteral("a, n=same @+3600"),
             QString(),
             nullptr},
            {"created on both sides differently: the newer is copied, the older kept as a version",
             QStringLiteral("a"),
             [=, this] {
                 Write(sdLeft, QStringLiteral("n"), "older", later);
                 Write(sdRight, QStringLiteral("n"), "newer", later + 60 * Second);
             },
             {{"n", cmRightToLeft}},
             QStringLiteral("a, n=newer @+3660"),
             QString(),
             [this] {
                 Profile().KeepMultipleVersions = true;
                 Profile().MaxVersions = 2;
             }},
            {"a folder deleted on one side, a file added inside it on the other",
             QStringLiteral("a, F/old"),
             [=, this] {
                 Remove(sdLeft, QStringLiteral("F"));
                 Write(sdRight, QStringLiteral("F/new"), "new", later);
             },
             {{"F/", cmRightToLeft}, {"F/old", cmDelete}, {"F/new", cmRightToLeft}},
             QStringLiteral("a, F/new=new @+3600"),
             QString(),
             nullptr},
            {"a file renamed on one side is moved on the other",
             QStringLiteral("A/x=moved, k"),
             [this] { Rename(sdLeft, QStringLiteral("A/x"), QStringLiteral("B/x")); },
             {{"A/x", cmMove}, {"B/x", cmNot}},
             QStringLiteral("A/, B/x=moved, k"),
             QString(),
             [this] { Profile().DetectMoved = true; }},
        };
    }
    // Both sides in the synced state, recorded, then changed.
    void prepare(const TwoWayScenario& S) {
        defaults();
        platform::deleteFile(DatabasePath());
        if (S.Options) S.Options();
        synced(S.Synced);
        S.Change();
    }
};

} // namespace

TEST_F(TwoWay, FirstRunDecides) {
    for (const TwoWayScenario& s : scenarios()) {
        SCOPED_TRACE(s.Name);
        prepare(s);
        Run();
        ASSERT_TRUE(Built()) << ResultText().toStdString();
        for (const auto& [path, action] : s.Actions) {
            EXPECT_EQ(ActionOf(path), action) << path.toStdString() << "\n" << FileListText().toStdString();
            // What is decided is what the copy phase will carry out.
            if (action != cmNot) {
                EXPECT_TRUE(Entry(path)->Included) << path.toStdString();
            }
        }
    }
}

// Kept versions of replaced files are not built yet: until they are, a file
// that should become a version is kept where it is and the run reports it.
constexpr bool KeepsVersions = true;

TEST_F(TwoWay, RunTwiceConverges) {
    CopyPhase = true;
    for (const TwoWayScenario& s : scenarios()) {
        SCOPED_TRACE(s.Name);
        if (!KeepsVersions && QString(s.Name).contains(QStringLiteral("version"))) continue;
        prepare(s);
        // The run is unattended: deletions need the profile's permission.
        Profile().MayDeleteFiles = true;
        Run();
        ASSERT_TRUE(Built()) << ResultText().toStdString();
        if (QString(s.Name).contains(QStringLiteral("version"))) {
            // The older file survives as a version on the side it lost on.
            EXPECT_TRUE(Describe(sdLeft).contains(QStringLiteral("=older@")))
                << Describe(sdLeft).toStdString();
        } else {
            ExpectTree(sdLeft, s.FinalLeft);
            ExpectTree(sdRight, s.FinalRight.isEmpty() ? s.FinalLeft : s.FinalRight);
        }
        Run();
        ASSERT_TRUE(Built()) << ResultText().toStdString();
        for (const auto& e : Host().FileList) {
            const int a = e->Included ? int(e->Action) : cmNot;
            EXPECT_TRUE(a == cmNot || a == cmUndetermined || a == cmConflict)
                << "second run: " << testsupport::EntryLine(*e).toStdString();
        }
    }
}

// Two different files of one name that no run has seen, with the option that
// makes them a conflict: on a first run too, both stay as they are; in the
// rename mode both versions end up on both sides.
TEST_F(TwoWay, DifferentNewFilesOfOneNameOnAFirstRun) {
    CopyPhase = true;
    const FileTime64 later = DefaultFixtureTime() + 3600 * Second;
    for (const int mode : {0, 3}) {
        SCOPED_TRACE(mode);
        defaults();
        platform::deleteFile(DatabasePath());
        Profile().BothNewConflict = true;
        Profile().BothChangedMode = std::uint8_t(mode);
        Profile().MayDeleteFiles = true;
        Build(sdLeft, QStringLiteral("sub/x.txt=older"));
        Build(sdRight, QStringLiteral("sub/x.txt=newer!"));
        Touch(sdRight, QStringLiteral("sub/x.txt"), later);
        Run();
        ASSERT_TRUE(Built()) << ResultText().toStdString();
        if (mode == 0) {
            EXPECT_EQ(ActionOf(QStringLiteral("sub/x.txt")), cmConflict) << FileListText().toStdString();
            EXPECT_EQ(ResultText(), QByteArray("0 kopiert, 1 Konflikt"));
            ExpectTree(sdLeft, QStringLiteral("sub/x.txt=older"));
            ExpectTree(sdRight, QStringLiteral("sub/x.txt=newer! @+3600"));
        } else {
            EXPECT_EQ(Describe(sdLeft), Describe(sdRight));
            EXPECT_TRUE(Describe(sdLeft).contains(QStringLiteral("=older")) &&
                        Describe(sdLeft).contains(QStringLiteral("=newer!")))
                << Describe(sdLeft).toStdString();
        }
    }
}

// A deletion that should go into the folder for deleted files, when that
// move fails: the file stays where it is and the run reports the error,
// as with the Trash; it is never deleted for good instead.
TEST_F(TwoWay, AFailedMoveIntoTheFolderForDeletedFilesKeepsTheFile) {
    CopyPhase = true;
    defaults();
    QDir(Root() + QStringLiteral("/deletedR")).removeRecursively();
    Profile().MayDeleteFiles = true;
    Profile().MoveDeletedFiles = true;
    Profile().DeletedFilesFolderLeft = Root() + QStringLiteral("/deletedL");
    Profile().DeletedFilesFolderRight = Root() + QStringLiteral("/deletedR");
    synced(QStringLiteral("a, gone=old"));
    Remove(sdLeft, QStringLiteral("gone"));
    // The run found the folder usable; by the time it deletes, a file
    // stands in its place.
    BeforeCopyPhase = [this](HeadlessHost&) {
        QDir(Root() + QStringLiteral("/deletedR")).removeRecursively();
        testsupport::writeAll(Root() + QStringLiteral("/deletedR"), "not a folder");
    };
    Run();
    BeforeCopyPhase = nullptr;
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    ExpectTree(sdRight, QStringLiteral("a, gone=old"));
    EXPECT_TRUE(Host().ErrorOccurred || ResultText().startsWith("UNVOLLSTÄNDIG")) << ResultText().constData();
}

// A name that became a folder where it was a file, or the other way, on one
// side since the last run: the change propagates, and the item it replaces
// goes into the folder for deleted files. Changed on both sides, or new on
// both with different types, it stays a conflict and nothing is touched. A
// second run finds nothing to do.
TEST_F(TwoWay, TypeChanges) {
    struct Case {
        const char* Name;
        QString Synced;
        std::function<void()> Change;
        QString FinalLeft, FinalRight;
        // Files expected in the folders for deleted files: path -> content.
        std::map<QString, QByteArray> DeletedLeft, DeletedRight;
        bool Conflict;
    };
    const FileTime64 later = DefaultFixtureTime() + 3600 * Second;
    const std::vector<Case> cases{
        {"a file became a folder on the left",
         QStringLiteral("a, zz=old"),
         [this] {
             Remove(sdLeft, QStringLiteral("zz"));
             Write(sdLeft, QStringLiteral("zz/inner.txt"), "x");
         },
         QStringLiteral("a, zz/inner.txt=x"),
         QString(),
         {},
         {{"zz", "old"}},
         false},
        {"a folder became a file on the right",
         QStringLiteral("a, zz/inner.txt=in, zz/sub/deep=d"),
         [this] {
             Remove(sdRight, QStringLiteral("zz"));
             Write(sdRight, QStringLiteral("zz"), "file");
         },
         QStringLiteral("a, zz=file"),
         QString(),
         {{"zz/inner.txt", "in"}, {"zz/sub/deep", "d"}},
         {},
         false},
        // The folder for deleted files keeps one item per name: an older
        // one of the other type gives way instead of the file being
        // deleted without a trace.
        {"a file became a folder on the left, a folder of that name was deleted before",
         QStringLiteral("a, zz=old"),
         [this] {
             Remove(sdLeft, QStringLiteral("zz"));
             Write(sdLeft, QStringLiteral("zz/inner.txt"), "x");
             QDir().mkpath(Root() + QStringLiteral("/deletedR/zz/older"));
             testsupport::writeAll(Root() + QStringLiteral("/deletedR/zz/older/y"), "older");
         },
         QStringLiteral("a, zz/inner.txt=x"),
         QString(),
         {},
         {{"zz", "old"}},
         false},
        {"a folder became a file on the right, a file of its name was deleted before",
         QStringLiteral("a, zz/inner.txt=in"),
         [this] {
             Remove(sdRight, QStringLiteral("zz"));
             Write(sdRight, QStringLiteral("zz"), "file");
             QDir().mkpath(Root() + QStringLiteral("/deletedL"));
             testsupport::writeAll(Root() + QStringLiteral("/deletedL/zz"), "older");
         },
         QStringLiteral("a, zz=file"),
         QString(),
         {{"zz/inner.txt", "in"}},
         {},
         false},
        {"a file became a folder on the left and changed on the right",
         QStringLiteral("a, zz=old"),
         [&] {
             Remove(sdLeft, QStringLiteral("zz"));
             Write(sdLeft, QStringLiteral("zz/inner.txt"), "x");
             Write(sdRight, QStringLiteral("zz"), "changed", later);
         },
         QStringLiteral("a, zz/inner.txt=x"),
         QStringLiteral("a, zz=changed @+3600"),
         {},
         {},
         true},
        {"a folder became a file on the left while a file in it changed on the right",
         QStringLiteral("a, zz/inner.txt=in"),
         [&] {
             Remove(sdLeft, QStringLiteral("zz"));
             Write(sdLeft, QStringLiteral("zz"), "file");
             Write(sdRight, QStringLiteral("zz/inner.txt"), "changed", later);
         },
         QStringLiteral("a, zz=file"),
         QStringLiteral("a, zz/inner.txt=changed @+3600"),
         {},
         {},
         true},
        {"new on both sides, a folder on the left and a file on the right",
         QStringLiteral("a"),
         [this] {
             Write(sdLeft, QStringLiteral("n/x"), "x");
             Write(sdRight, QStringLiteral("n"), "file");
         },
         QStringLiteral("a, n/x=x"),
         QStringLiteral("a, n=file"),
         {},
         {},
         true},
    };
    CopyPhase = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        defaults();
        platform::deleteFile(DatabasePath());
        for (const char* d : {"/deletedL", "/deletedR"})
            QDir(Root() + QLatin1String(d)).removeRecursively();
        Profile().MayDeleteFiles = true;
        Profile().MoveDeletedFiles = true;
        Profile().DeletedFilesFolderLeft = Root() + QStringLiteral("/deletedL");
        Profile().DeletedFilesFolderRight = Root() + QStringLiteral("/deletedR");
        synced(c.Synced);
        c.Change();
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            Run();
            ASSERT_TRUE(Built()) << ResultText().toStdString();
            ExpectTree(sdLeft, c.FinalLeft);
            ExpectTree(sdRight, c.FinalRight.isEmpty() ? c.FinalLeft : c.FinalRight);
            if (c.Conflict) {
                EXPECT_TRUE(ResultText().endsWith("1 Konflikt")) << ResultText().constData();
            } else if (run == 2) {
                EXPECT_EQ(ResultText(), QByteArray("Es gab nichts zu tun.")) << FileListText().toStdString();
            }
            for (const auto& [path, content] : c.DeletedLeft)
                EXPECT_EQ(read(Root() + QStringLiteral("/deletedL/") + path), content) << path.toStdString();
            for (const auto& [path, content] : c.DeletedRight)
                EXPECT_EQ(read(Root() + QStringLiteral("/deletedR/") + path), content) << path.toStdString();
        }
    }
}
