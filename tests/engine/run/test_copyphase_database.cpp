// The reference database through whole runs: saved whenever the run has
// one and never otherwise, the records a run leaves for copies in move mode
// and for deletions, the comparison of a file with its recorded state, and
// a save that fails without changing the run's result.
#include "platform/DurableFile.h"
#include "platform/Fs.h"
#include "profile/SyncSimpleMemDatabase.h"
#include "tests/support/FsFixtures.h"
#include "tests/support/TwoSidedFixture.h"

#include <gtest/gtest.h>

using namespace testsupport;
using SyncDatabase::TSyncDbRecord;
using SyncDatabase::TSyncDbSideSlot;

namespace {

class DatabaseRun : public TwoSidedFixture {
protected:
    void SetUp() override {
        TwoSidedFixture::SetUp();
        CopyPhase = true;
        // No copies at the mount points of the test's temporary folders.
        Profile().DatabaseNotOnLeft = Profile().DatabaseNotOnRight = true;
        Forget();
    }

    // No database and no run log of an earlier run of the profile.
    void Forget() {
        run(QStringLiteral("rm"),
            {QStringLiteral("-rf"), DatabasePath(), LogFolder()});
    }

    SyncSimpleMemDatabase::tSyncSimpleMemDatabase& Db() { return *Host().tSyncProfilePrep::Database; }

    // The two side slots of a path's record in the run's database.
    bool Slots(const QString& Path, TSyncDbSideSlot& Left, TSyncDbSideSlot& Right) {
        TSyncDbRecord r;
        if (Db().FindPathRecord(Path, r) <= 0) return false;
        Left = r.Slot(Db().LeftSlot);
        Right = r.Slot(Db().RightSlot);
        return true;
    }
};

bool exists(const TSyncDbSideSlot& S) {
    return (S.Flags & SyncDatabase::SlotExists) != 0;
}

} // namespace

TEST_F(DatabaseRun, SavedWheneverTheRunHasADatabaseAndNeverOtherwise) {
    struct Case {
        const char* What;
        bool SmartTracking, Cache, Partial, Saved;
    };
    for (const Case& c :
         {Case{"SmartTracking", true, false, false, true},
          Case{"destination cache", false, true, false, true},
          Case{"partial updating", false, false, true, true}, Case{"none", false, false, false, false}}) {
        SCOPED_TRACE(c.What);
        Forget();
        Build(sdLeft, "a, b");
        Build(sdRight, QString());
        Profile().SmartTracking = c.SmartTracking;
        Profile().CacheDestination = c.Cache;
        Profile().PartialUpdating = c.Partial;
        Run();
        EXPECT_EQ(StoredResultText(), QByteArray("2 kopiert"));
        const QByteArray log = RunLogText();
        EXPECT_EQ(
            log.contains("\r\nReferenzdatenbank gespeichert als " + Host().SmartTrackingDatabasePath().toUtf8() + " ("),
            c.Saved)
            << log.constData();
        EXPECT_EQ(log.contains("Referenzdatenbank"), c.Saved);
    }
}

TEST_F(DatabaseRun, RecordsOfCopiesMovesAndDeletions) {
    Profile().SmartTracking = true;
    Build(sdLeft, "a, B/b, C/c");
    Build(sdRight, QString());
    Run();
    TSyncDbSideSlot l, r;
    ASSERT_TRUE(Slots("/B/b", l, r));
    EXPECT_TRUE(exists(l) && exists(r));
    EXPECT_EQ(r.LastAction, cmLeftToRight);
    EXPECT_EQ(r.Size, 3);
    ASSERT_TRUE(Slots("/B", l, r)) << "the created folder is recorded";
    EXPECT_TRUE((r.Flags & SyncDatabase::SlotFolder) && exists(r));
    // The saved file loads again with the same records.
    SyncSimpleMemDatabase::tSyncSimpleMemDatabase loaded;
    loaded.LockOnLoad = false;
    ASSERT_TRUE(loaded.LoadFromFile(Host().SmartTrackingDatabasePath(), false));
    EXPECT_EQ(loaded.PathCount, Db().PathCount);

    // Moving files instead of copying them keeps no database: the run
    // leaves the saved one as it was.
    const QByteArray saved = [&] {
        QByteArray b;
        platform::readWholeFile(Host().SmartTrackingDatabasePath(), b);
        return b;
    }();
    Profile().MoveFilesMode = 1;
    Write(sdLeft, "D/d", "moved");
    Run();
    EXPECT_TRUE(StoredResultText().startsWith("1 kopiert")) << StoredResultText().constData();
    EXPECT_FALSE(Host().tSyncProfilePrep::Database);
    QByteArray after;
    platform::readWholeFile(Host().SmartTrackingDatabasePath(), after);
    EXPECT_EQ(after, saved);

    // A deletion leaves the record with both sides absent.
    Profile().MoveFilesMode = 0;
    Write(sdLeft, "D/d", "moved");
    Profile().ExactMirror = true;
    Profile().MayDeleteFiles = true;
    Remove(sdLeft, "C/c");
    Run();
    EXPECT_TRUE(StoredResultText().endsWith(", 1 gelöscht")) << StoredResultText().constData();
    ASSERT_TRUE(Slots("/C/c", l, r));
    EXPECT_FALSE(exists(l));
    EXPECT_FALSE(exists(r));
    EXPECT_EQ(r.LastAction, cmDelete);
}

TEST_F(DatabaseRun, AFailedSaveIsReportedAndLeavesTheResultAlone) {
    Profile().SmartTracking = true;
    Build(sdLeft, "a");
    // Once the database is loaded, a folder takes its place: it cannot be
    // replaced.
    BeforeCopyPhase = [](HeadlessHost& h) { platform::forceDirectories(h.SmartTrackingDatabasePath()); };
    Run();
    EXPECT_EQ(StoredResultText(), QByteArray("1 kopiert"));
    EXPECT_TRUE(RunLogText().contains("FEHLER beim Speichern der Referenzdatenbank " +
                                      Host().SmartTrackingDatabasePath().toUtf8() + "\r\n (Error: "))
        << RunLogText().constData();
    Forget();
}

TEST_F(DatabaseRun, AConflictKeepsItsRecordAsItWas) {
    Profile().SmartTracking = true;
    Profile().RightToLeft = true;
    // Attended: the list keeps its conflicts.
    Unattended = false;
    Build(sdLeft, "a=same, b=same");
    Build(sdRight, "a=same, b=same");
    Run();
    TSyncDbSideSlot l, r;
    ASSERT_TRUE(Slots("/a", l, r));
    const TSyncDbSideSlot before = r;
    // Changed on both sides to different contents of the same time.
    Write(sdLeft, "a", "left version");
    Write(sdRight, "a", "right");
    Run();
    EXPECT_EQ(StoredResultText(), QByteArray("0 kopiert, 1 Konflikt"));
    ASSERT_TRUE(Slots("/a", l, r));
    EXPECT_EQ(r.Size, before.Size) << "the record still holds the state both sides had";
    EXPECT_EQ(r.Recorded, before.Recorded);
    ASSERT_TRUE(Slots("/b", l, r));
}

TEST(DatabaseState, AFileMatchesItsRecordedSizeAndTimeUnderTheTolerances) {
    HeadlessHost h(nullptr, QByteArray("P"));
    const FileTime64 t = DefaultFixtureTime(), second = 10000000;
    TSyncDbRecord r;
    TSyncDbSideSlot s;
    s.Size = 100;
    s.FileTime = t;
    r.SetSlot(2, s);
    struct Case {
        std::int32_t Slot;
        FileTime64 Time;
        std::int64_t Size;
        bool Matches;
    };
    for (const Case& c : {Case{2, t, 100, true}, Case{2, t + second, 100, true}, Case{2, t, 101, false},
                          Case{2, t + 3601 * second * 2, 100, false}, Case{2, t + 3600 * second, 100, true},
                          Case{0, t, 100, false}, Case{6, t, 100, false}}) {
        EXPECT_EQ(h.FileMatchesDatabaseState(r, c.Time, 0, c.Slot, c.Size), c.Matches)
            << "slot " << c.Slot << " size " << c.Size << " +" << (c.Time - t) / second << " s";
    }
}
