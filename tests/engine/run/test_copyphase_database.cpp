// The reference database through whole runs: saved whenever the run has
// one and never otherwise, the records a run leaves for copies in move mode
// and for deletions, the comparison of a file with its recorded state, and
// a save that fails, which leaves the run incomplete with the reason.
#include "base/KrutilsMessages.h"
#include "base/QuestionHooks.h"
#include "platform/DurableFile.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"
#include "profile/SyncSimpleMemDatabase.h"
#include "tests/support/FsFixtures.h"
#include "tests/support/TwoSidedFixture.h"

#include <QFile>
#include <QFileInfo>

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

// The next run would compare with an older state than the sides have: the
// run did not do all it had to, and says why.
TEST_F(DatabaseRun, AFailedSaveMakesTheRunIncompleteWithItsReason) {
    Profile().SmartTracking = true;
    Build(sdLeft, "a");
    // Once the database is loaded, a folder takes its place: it cannot be
    // replaced.
    BeforeCopyPhase = [](HeadlessHost& h) { platform::forceDirectories(h.SmartTrackingDatabasePath()); };
    Run();
    const QByteArray result = StoredResultText();
    const QByteArray prefix = "UNVOLLSTÄNDIG: 1 kopiert, FEHLER beim Speichern der Referenzdatenbank: ";
    ASSERT_TRUE(result.startsWith(prefix)) << result.constData();
    const QByteArray reason = result.mid(prefix.size());
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_TRUE(RunLogText().contains("FEHLER beim Speichern der Referenzdatenbank " +
                                      Host().SmartTrackingDatabasePath().toUtf8() + "\r\n (Error: " + reason +
                                      ")"))
        << RunLogText().constData();
    EXPECT_TRUE(Host().IsIncomplete());
    Forget();
}

// A profile stored under a name too long for its database's file: the user
// goes on with a new database, and its save fails for that reason, not for
// a refused access.
TEST_F(DatabaseRun, AnOverlongNameFailsTheSaveForItsLength) {
    Profile().SmartTracking = true;
    Profile().ProfileName = QString(300, u'a');
    Build(sdLeft, "a");
    Unattended = false;
    QStringList boxes;
    static QStringList* shown = nullptr;
    shown = &boxes;
    Krutils::MessageBoxHook = +[](const QString& Text, const QString&, Krutils::TBoxKind) {
        *shown << Text;
        return 1;
    };
    Krutils::AnswerQuestionsWithDefault = false;
    Run();
    Krutils::MessageBoxHook = nullptr;
    const QByteArray tooLong = platform::errorText(platform::ERROR_FILENAME_EXCED_RANGE).toUtf8();
    ASSERT_GE(boxes.size(), 2);
    EXPECT_TRUE(boxes.first().startsWith(QStringLiteral("Datenbank kann nicht geöffnet werden\r\n") +
                                         QString::fromUtf8(tooLong)))
        << boxes.first().toStdString();
    EXPECT_TRUE(boxes.contains(QStringLiteral("FEHLER beim Speichern der Referenzdatenbank\r\n") +
                               Host().SmartTrackingDatabasePath() + QStringLiteral("\r\nError: ") +
                               QString::fromUtf8(tooLong)))
        << boxes.join(u'|').toStdString();
    EXPECT_EQ(StoredResultText(),
              "UNVOLLSTÄNDIG: 1 kopiert, FEHLER beim Speichern der Referenzdatenbank: " + tooLong);
    EXPECT_FALSE(RunLogText().contains(platform::errorText(platform::ERROR_ACCESS_DENIED).toUtf8()));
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

namespace {

// A two-way SmartTracking pair in which a file changed on both sides is a
// conflict and a deletion on one side deletes on the other (into the
// deleted-files folders).
class TwoWayRecords : public DatabaseRun {
protected:
    void SetUp() override {
        DatabaseRun::SetUp();
        tSyncProfileBase& p = Profile();
        p.LeftToRight = p.RightToLeft = true;
        p.SmartTracking = p.SmartTrackingCopy1 = true;
        p.BothChangedMode = 0;
        p.DeletionMode = 1;
        p.MayDeleteFiles = true;
        p.MoveDeletedFiles = true;
        p.DeletedFilesFolderLeft = Root() + QStringLiteral("/deleted-left");
        p.DeletedFilesFolderRight = Root() + QStringLiteral("/deleted-right");
    }
};

} // namespace

TEST_F(TwoWayRecords, SidesMadeEqualByHandAreRecordedByARunWithNothingToDo) {
    const FileTime64 t = DefaultFixtureTime(), minute = 600000000;
    Build(sdLeft, "f=same");
    Build(sdRight, "f=same");
    RecordSyncedState();
    Write(sdLeft, "f", "left edit", t + minute);
    Write(sdRight, "f", "right edit", t + 2 * minute);
    Run();
    ASSERT_EQ(StoredResultText(), QByteArray("0 kopiert, 1 Konflikt"));
    // The user settles it: the left file over the right one, time and all.
    Write(sdRight, "f", "left edit", t + minute);
    Run();
    ASSERT_EQ(StoredResultText(), QByteArray("Es gab nichts zu tun."));
    // Only the right side changed since the sides became equal.
    Write(sdRight, "f", "right again", t + 3 * minute);
    Run();
    EXPECT_EQ(StoredResultText(), QByteArray("1 kopiert"));
    ExpectTree(sdLeft, "f=right again @+180");
}

// A run with nothing to do leaves the database file as it was, save for its
// header written in place; a run that copies over a file writes the changed
// records in place; a run that adds a file replaces the database.
TEST_F(TwoWayRecords, ARunWithNothingToDoDoesNotRewriteTheDatabase) {
    Build(sdLeft, "a=1, D/b=2");
    Build(sdRight, "a=1, D/b=2");
    Run();
    const QString db = DatabasePath();
    const auto state = [&]() {
        platform::FileInfo i;
        EXPECT_TRUE(platform::statPath(db, i));
        return i;
    };
    const platform::FileInfo first = state();
    const QByteArray records = readAll(db).mid(456);
    Run();
    ASSERT_EQ(StoredResultText(), QByteArray("Es gab nichts zu tun."));
    EXPECT_EQ(state().inode, first.inode);
    EXPECT_EQ(readAll(db).mid(456), records);

    Write(sdLeft, "a", "changed", DefaultFixtureTime() + 600000000);
    Run();
    ASSERT_EQ(StoredResultText(), QByteArray("1 kopiert"));
    EXPECT_EQ(state().inode, first.inode);
    const QByteArray changed = readAll(db).mid(456);
    EXPECT_EQ(changed.size(), records.size());
    EXPECT_NE(changed, records);
    EXPECT_FALSE(QFile::exists(QFileInfo(db).path() + QStringLiteral("/.") + QFileInfo(db).fileName() +
                               QStringLiteral(".journal")));

    Write(sdLeft, "n", "new", DefaultFixtureTime());
    Run();
    ASSERT_EQ(StoredResultText(), QByteArray("1 kopiert"));
    EXPECT_NE(state().inode, first.inode);
    EXPECT_GT(readAll(db).size(), changed.size() + 456);
}

// A run that writes into folders records the times it left on them, and
// the records of entries it left alone as they were: the next run with
// nothing to do finds nothing to record.
TEST_F(TwoWayRecords, ARunThatWritesIntoFoldersLeavesTheNextRunNothingToRecord) {
    Build(sdLeft, "a=1, D/b=2");
    Build(sdRight, "a=1, D/b=2");
    Run();
    TSyncDbSideSlot l, r;
    ASSERT_TRUE(Slots("/a", l, r));
    const TDateTime recorded = r.Recorded;
    // A file into a folder both sides have, and a folder new on one side.
    Write(sdLeft, "D/n", "new");
    Write(sdRight, "E/c", "3");
    Run();
    ASSERT_EQ(StoredResultText(), QByteArray("2 kopiert"));
    ASSERT_TRUE(Slots("/a", l, r));
    EXPECT_EQ(r.Recorded, recorded) << "an entry left alone keeps its record";

    const QString db = DatabasePath();
    platform::FileInfo before, after;
    ASSERT_TRUE(platform::statPath(db, before));
    const QByteArray records = readAll(db).mid(456);
    Run();
    ASSERT_EQ(StoredResultText(), QByteArray("Es gab nichts zu tun."));
    ASSERT_TRUE(platform::statPath(db, after));
    EXPECT_EQ(after.inode, before.inode) << "the database was replaced";
    EXPECT_EQ(readAll(db).mid(456), records);
}

TEST_F(TwoWayRecords, APathGoneFromBothSidesIsNewWhenItComesBack) {
    Build(sdLeft, "x=one, E/e=x");
    Build(sdRight, "x=one, E/e=x");
    RecordSyncedState();
    // x vanishes from both sides in one run: deleted on the left, moved
    // away on the right; so does the folder E with its file. The left base
    // is empty then.
    Remove(sdLeft, "x");
    Rename(sdRight, "x", "y");
    Remove(sdLeft, "E");
    Remove(sdRight, "E");
    Run();
    ASSERT_EQ(StoredResultText(), QByteArray("1 kopiert"));
    TSyncDbSideSlot l, r;
    for (const char* gone : {"/x", "/E/e", "/E"}) {
        ASSERT_TRUE(Slots(QString::fromLatin1(gone), l, r)) << gone;
        EXPECT_FALSE(exists(l) || exists(r)) << gone;
    }
    // Moved back on the right: x is new there, y a deletion.
    Rename(sdRight, "y", "x");
    Write(sdRight, "E/e", "again");
    Run();
    EXPECT_EQ(StoredResultText(), QByteArray("2 kopiert, 1 gelöscht"));
    ExpectTree(sdLeft, "x=one, E/e=again");
    ExpectTree(sdRight, "x=one, E/e=again");
}

TEST_F(TwoWayRecords, DifferentFilesNewOnBothSidesWhereARecordSaysNeitherHadOneConflict) {
    Profile().BothNewConflict = true;
    Build(sdLeft, "x=one, keep=k");
    Build(sdRight, "x=one, keep=k");
    RecordSyncedState();
    // Deleted on the left, carried over: the record says neither side has x.
    Remove(sdLeft, "x");
    Run();
    ASSERT_EQ(StoredResultText(), QByteArray("0 kopiert, 1 gelöscht"));
    // Each side makes its own new x: neither may replace the other.
    Write(sdLeft, "x", "left's new x", DefaultFixtureTime() + 600000000);
    Write(sdRight, "x", "right's newer x", DefaultFixtureTime() + 1200000000);
    Run();
    EXPECT_EQ(StoredResultText(), QByteArray("0 kopiert, 1 Konflikt"));
    ExpectTree(sdLeft, "x=left's new x @+60, keep=k");
    ExpectTree(sdRight, "x=right's newer x @+120, keep=k");
}

TEST_F(TwoWayRecords, RecordsOfPathsTheScanDidNotSeeInFullStay) {
    Build(sdLeft, "A/a=1, A/skip.tmp=t, b=2");
    Build(sdRight, "A/a=1, A/skip.tmp=t, b=2");
    RecordSyncedState();
    // Excluded now: the scan skips it, in its folder as at the top.
    Profile().ExcludeMasks = QStringLiteral("*.tmp");
    Remove(sdLeft, "A/a");
    Remove(sdRight, "A/a");
    Run();
    TSyncDbSideSlot l, r;
    ASSERT_TRUE(Slots("/A/skip.tmp", l, r));
    EXPECT_TRUE(exists(l) && exists(r)) << "a record of an excluded file stays as it was";
    ASSERT_TRUE(Slots("/A/a", l, r));
    EXPECT_TRUE(exists(l) && exists(r)) << "its folder was not read in full";
    // Included again, a deletion on one side still carries over.
    Profile().ExcludeMasks.clear();
    Remove(sdRight, "A/skip.tmp");
    Run();
    EXPECT_EQ(StoredResultText(), QByteArray("0 kopiert, 1 gelöscht"));
    ExpectTree(sdLeft, "A/, b=2");
}

// An unattended run keeps no entry for a file equal on both sides and
// recorded so; its record still counts as seen by the sweep at the end.
TEST_F(TwoWayRecords, AnUnattendedRunListsOnlyWhatItCannotLeaveToItsRecords) {
    Build(sdLeft, "a=1, gone=g, D/c=3, D/d=4");
    Build(sdRight, "a=1, gone=g, D/c=3, D/d=4");
    Run();
    TSyncDbSideSlot l, r;
    const auto recordedAt = [&](const char* Path) {
        EXPECT_TRUE(Slots(QString::fromLatin1(Path), l, r)) << Path;
        return r.Recorded;
    };
    const TDateTime aRecorded = recordedAt("/a"), dRecorded = recordedAt("/D/d");
    Remove(sdLeft, "gone");
    Remove(sdRight, "gone");
    Write(sdLeft, "D/c", "changed", DefaultFixtureTime() + 600000000);
    Write(sdRight, "new", "n");
    Run();
    ASSERT_EQ(StoredResultText(), QByteArray("2 kopiert"));
    QStringList listed;
    for (const auto& e : Host().FileList)
        listed << SyncDatabase::tSyncDatabase::EntryRelativePath(*e);
    listed.sort();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("/D"), QStringLiteral("/D/c"), QStringLiteral("/new")}));
    for (const auto& [kept, recorded] : {std::pair{"/a", aRecorded}, std::pair{"/D/d", dRecorded}}) {
        ASSERT_TRUE(Slots(QString::fromLatin1(kept), l, r)) << kept;
        EXPECT_TRUE(exists(l) && exists(r)) << kept;
        EXPECT_EQ(r.Recorded, recorded) << kept << ": a record that holds its file is left alone";
    }
    ASSERT_TRUE(Slots("/gone", l, r));
    EXPECT_FALSE(exists(l) || exists(r)) << "a path gone from both sides is recorded as absent";
    ASSERT_TRUE(Slots("/new", l, r));
    EXPECT_TRUE(exists(l) && exists(r));

    // A run that a user previews lists every file.
    Unattended = false;
    Run();
    for (const char* path : {"a", "D/d", "new"})
        EXPECT_NE(Entry(QString::fromLatin1(path)), nullptr) << path;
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
