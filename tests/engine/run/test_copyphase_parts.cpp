// The copy phase's parts on their own: moving a file within a side, the
// folder lists, the deletion of one file, the confirmations of an attended
// run, the free-space check, the check of a broken-off copy before it goes
// on, and the order of encoded names.
#include "base/WinFile64.h"
#include "kit/InfoChoice.h"
#include "platform/Fs.h"
#include "profile/SyncFileStuffNames.h"
#include "tests/kit/KitFixture.h"
#include "tests/support/FsFixtures.h"
#include "tests/support/HeadlessHost.h"

#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

using testsupport::HeadlessHost;
using testsupport::readAll;
using testsupport::writeAll;

namespace {

// Gives each test fresh left and right folders side by side in a temporary directory, and a
// headless run object set to copy from left to right. The tests call single steps of the copy
// phase on that object directly, without a file list or a whole run. Places outside both sides,
// such as the folder for deleted files, are made in dir beside them.
class Parts : public ::testing::Test {
protected:
    // Declared before h and so destroyed after it: the folders still exist while the run object is
    // torn down.
    QTemporaryDir dir;
    QString left, right;
    std::unique_ptr<HeadlessHost> h;

    // A failed ASSERT here makes gtest skip the test body, so the tests can use h without checking
    // it for null.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        left = dir.path() + QStringLiteral("/left");
        right = dir.path() + QStringLiteral("/right");
        ASSERT_TRUE(platform::forceDirectories(left));
        ASSERT_TRUE(platform::forceDirectories(right));
        h = std::make_unique<HeadlessHost>(nullptr, QByteArray("P"));
        // Both forms of the path get the same text, so a step works on the same folder whichever
        // of the two it reads.
        h->LeftPath = h->LeftPathExpanded = left;
        h->RightPath = h->RightPathExpanded = right;
        h->LeftToRight = true;
        h->RunUnattended = true;
    }
};

bool exists(const QString& Path) {
    return platform::getAttributes(Path) != platform::INVALID_FILE_ATTRIBUTES;
}

} // namespace

// Moves a file within the right side and pins the three results: 0 for a move, 183 for a target
// that exists, 3 for a target folder that cannot be made.
TEST_F(Parts, RenameWithinSide) {
    writeAll(right + "/a", "a");
    writeAll(right + "/taken", "old");
    writeAll(right + "/taken2", "x");
    writeAll(right + "/file", "not a folder");
    // The scope needs a name so that it lasts to the end of the test; an unnamed one would end
    // with this statement, before the first call.
    auto scope = h->EnterRunThread();
    EXPECT_EQ(h->RenameWithinSide(true, "a", right + "/a", right + "/new/deeper/a"), 0);
    EXPECT_EQ(readAll(right + "/new/deeper/a"), QByteArray("a"));
    // Both new and new/deeper were missing, so the one move made and counted two folders.
    EXPECT_EQ(h->Results->FoldersCreatedRight, 2);
    EXPECT_EQ(h->RenameWithinSide(true, "taken2", right + "/taken2", right + "/taken"), 183);
    EXPECT_EQ(readAll(right + "/taken"), QByteArray("old")) << "an existing target is never replaced";
    // "file" is a plain file, so file/sub cannot be made below it.
    EXPECT_EQ(h->RenameWithinSide(true, "taken2", right + "/taken2", right + "/file/sub/taken2"), 3);
    // The source has to outlast both refusals, the existing target and the impossible folder.
    EXPECT_TRUE(exists(right + "/taken2"));
}

// A name is held once, either plain or with a leading star. Adding the plain form beside a starred
// one changes nothing, while adding the starred form takes the plain one's place.
TEST(MarkedNames, StarredFormSupersedesThePlainOne) {
    TFolderList list;
    tSyncProfileRun::AddMarkedName(list, "*/r/A");
    tSyncProfileRun::AddMarkedName(list, "/r/A");
    EXPECT_EQ(list, TFolderList({"*/r/A"}));
    // Spaces around a name are trimmed before it is stored. The starred /r/B then matches the
    // stored one and replaces it, and the empty name adds nothing, which leaves two entries.
    tSyncProfileRun::AddMarkedName(list, "  /r/B  ");
    tSyncProfileRun::AddMarkedName(list, "*/r/B");
    tSyncProfileRun::AddMarkedName(list, "");
    EXPECT_EQ(list, TFolderList({"*/r/A", "*/r/B"}));
    tSyncProfileRun::AddMarkedName(list, "/r/C");
    EXPECT_TRUE(tSyncProfileRun::ContainsMarkedName(list, "/r/A"));
    EXPECT_TRUE(tSyncProfileRun::ContainsMarkedName(list, "*/r/C"));
    EXPECT_FALSE(tSyncProfileRun::ContainsMarkedName(list, "/r/D"));
    // The removal takes them from last to first: deeper folders first,
    // marked ones last.
    tSyncProfileRun::AddMarkedName(list, "/r/C/x");
    EXPECT_EQ(*list.rbegin(), QStringLiteral("/r/C/x"));
    EXPECT_EQ(*list.begin(), QStringLiteral("*/r/A"));
}

// Sorts names by the time in their suffix, oldest first, whatever the text before it says.
TEST(EncodedNames, SortByTheTimesTheyCarry) {
    HeadlessHost h(nullptr, QByteArray("P"));
    auto scope = h.EnterRunThread();
    // The suffix is appended in place, so the helper works on its own string and returns it.
    const auto stamped = [](const char* Name, int Year, int Month, int Day) {
        QString n = QString::fromLatin1(Name);
        const QDateTime t(QDate(Year, Month, Day), QTime(12, 0), Qt::UTC);
        SyncFileStuff::AppendTimestampSuffix(n, platform::fileTimeFromUnix(t.toSecsSinceEpoch(), 0),
                                             QChar('/'));
        return n;
    };
    // The alphabet and the calendar disagree on purpose: aaa.txt is the newer file. Month and day
    // disagree with the year as well, so a comparison that began with 12-31 against 05-01 would
    // give the wrong order.
    const QString newer = stamped("aaa.txt", 2023, 5, 1), older = stamped("zzz.txt", 2022, 12, 31);
    // Starts in the wrong order, so that a sort that did nothing would fail.
    QStringList names{newer, older};
    tSyncProfileRun::SortNamesByEncodedTime(names);
    EXPECT_EQ(names, QStringList({older, newer}));
}

// Follows one counter through three deletions: a file already gone, a read-only file, and a file
// moved to the folder for deleted files.
TEST_F(Parts, DeleteSideFile) {
    auto scope = h->EnterRunThread();
    std::int32_t deleted = 0;
    // The counters are pointers into the caller's variables, so deleted keeps adding up over the
    // calls that share c.
    TSideCounters c;
    c.Deleted = &deleted;
    TDeleteOptions plain;
    // A file that is gone already counts as deleted.
    EXPECT_EQ(h->DeleteSideFile(right + "/never", right, true, 0, plain, c), 0);
    EXPECT_EQ(deleted, 1);
    writeAll(right + "/ro", "x");
    // The read-only attribute must not stop a deletion: the call below has to return 0 and the
    // file has to be gone.
    platform::setAttributes(right + "/ro", platform::FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(h->DeleteSideFile(right + "/ro", right, true, 0, plain, c), 0);
    EXPECT_FALSE(exists(right + "/ro"));

    // Into the folder for deleted files, keeping the path below the base;
    // an older file of that name there is replaced.
    h->MoveDeletedFiles = true;
    h->RightDeletedFilesFolder = dir.path() + "/deleted";
    ASSERT_TRUE(platform::forceDirectories(right + "/sub"));
    ASSERT_TRUE(platform::forceDirectories(dir.path() + "/deleted/sub"));
    writeAll(right + "/sub/d", "new");
    writeAll(dir.path() + "/deleted/sub/d", "older");
    TDeleteOptions toFolder;
    // The move is asked for by the run's setting and by this option of the call; the plain
    // deletions above had neither.
    toFolder.DeletedFilesFolder = true;
    EXPECT_EQ(h->DeleteSideFile(right + "/sub/d", right, true, 0, toFolder, c), 0);
    EXPECT_EQ(readAll(dir.path() + "/deleted/sub/d"), QByteArray("new"));
    EXPECT_FALSE(exists(right + "/sub/d"));
    // One each for the missing file, the read-only one and the moved one: a move to the deleted
    // files counts as a deletion.
    EXPECT_EQ(deleted, 3);
}

TEST_F(Parts, NothingIsMovedToTheDeletedFilesFromAFolderThatBecameALink) {
    // The run holds sub once its first file went; sub is then swapped for a
    // link to a folder outside the side. The next file of sub is moved from
    // the folder held, never from the outside folder its path now leads to.
    auto scope = h->EnterRunThread();
    std::int32_t deleted = 0;
    TSideCounters c;
    c.Deleted = &deleted;
    h->MoveDeletedFiles = true;
    h->RightDeletedFilesFolder = dir.path() + "/deleted";
    const QString outside = dir.path() + "/outside";
    ASSERT_TRUE(platform::forceDirectories(right + "/sub"));
    ASSERT_TRUE(platform::forceDirectories(outside));
    writeAll(right + "/sub/x1", "x1");
    writeAll(right + "/sub/x2", "x2");
    // Has the name of the side's own x2 but other content, so the bytes show which of the two was
    // taken.
    writeAll(outside + "/x2", "outside");
    TDeleteOptions toFolder;
    toFolder.DeletedFilesFolder = true;
    EXPECT_EQ(h->DeleteSideFile(right + "/sub/x1", right, true, 0, toFolder, c), 0);
    // Renaming the folder leaves the run's hold on it intact; just the path right/sub is free for
    // the link.
    ASSERT_TRUE(platform::moveFile(right + "/sub", right + "/sub.moved", 0));
    ASSERT_EQ(::symlink(outside.toUtf8().constData(), (right + "/sub").toUtf8().constData()), 0);
    // The result is left open on purpose. Taking x2 from the held folder and refusing the move are
    // both acceptable, as long as the outside file is neither moved nor copied.
    h->DeleteSideFile(right + "/sub/x2", right, true, 0, toFolder, c);
    EXPECT_EQ(readAll(outside + "/x2"), QByteArray("outside"));
    EXPECT_NE(readAll(dir.path() + "/deleted/sub/x2"), QByteArray("outside"));
}

// With versions kept, a deletion becomes a rename: v turns into v.$1$ with its content unchanged,
// and the renamed counter goes up instead of the deleted one.
TEST_F(Parts, DeletedFileBecomesItsFirstVersion) {
    auto scope = h->EnterRunThread();
    h->KeepMultipleVersions = true;
    h->MaxVersions = 2;
    writeAll(right + "/v", "keep me");
    std::int32_t deleted = 0, renamed = 0;
    TSideCounters c;
    c.Deleted = &deleted;
    c.Renamed = &renamed;
    TDeleteOptions o;
    o.VersionsAndLog = true;
    EXPECT_EQ(h->DeleteSideFile(right + "/v", right, true, 0, o, c), 0);
    EXPECT_FALSE(exists(right + "/v"));
    EXPECT_EQ(readAll(right + "/v.$1$"), QByteArray("keep me"));
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(renamed, 1);
}

TEST_F(Parts, AVersionIsNeverKeptThroughAVersionsFolderThatIsALink) {
    // The versions folder at the top of the side leads outside it: nothing
    // is made or moved there, and the file stays where it is.
    auto scope = h->EnterRunThread();
    h->KeepMultipleVersions = true;
    h->UseVersionsFolder = true;
    h->VersionsFolder = QStringLiteral("Older");
    const QString outside = dir.path() + "/outside";
    ASSERT_TRUE(platform::forceDirectories(outside));
    ASSERT_TRUE(platform::forceDirectories(right + "/sub"));
    ASSERT_EQ(::symlink(outside.toUtf8().constData(), (right + "/Older").toUtf8().constData()), 0);
    // Both layouts of the versions folder must refuse the link, as each builds its target path
    // below right/Older.
    for (const bool tree : {false, true}) {
        SCOPED_TRACE(tree ? "older tree" : "one folder");
        h->VersionsOlderTree = tree;
        // Written anew in each round, so the second layout starts with the file in place whatever
        // the first one did.
        writeAll(right + "/sub/v", "keep me");
        std::int32_t deleted = 0, renamed = 0;
        TSideCounters c;
        c.Deleted = &deleted;
        c.Renamed = &renamed;
        TDeleteOptions o;
        o.VersionsAndLog = true;
        // Any error will do here; what counts is that nothing was made outside and the file kept
        // its content.
        EXPECT_NE(h->DeleteSideFile(right + "/sub/v", right, true, 0, o, c), 0);
        EXPECT_EQ(testsupport::namesIn(outside), QStringList());
        EXPECT_EQ(readAll(right + "/sub/v"), QByteArray("keep me"));
    }
}

// The space check has to leave the reserve free on top of the file's size, and lets the copy go on
// when the free space cannot be read.
TEST_F(Parts, FreeSpace) {
    auto scope = h->EnterRunThread();
    std::int64_t free = 10 * 1048576;
    bool known = true;
    // Captures free and known by reference, so changing them later changes the next reading. The
    // return value says whether the reading is valid.
    h->FreeSpaceQuery = [&](const QString&, std::int64_t& Free) {
        Free = free;
        return known;
    };
    h->RightSpaceReserve = 4096;
    // With 10485760 bytes free, a file of that size would leave nothing of the 4096 reserved.
    EXPECT_FALSE(h->EnsureRightSpace(right + "/f", 10 * 1048576)) << "the reserve must stay free";
    // The exact limit: 10481664 bytes plus the reserve of 4096 is 10485760, all that is free, and
    // that is still enough.
    EXPECT_TRUE(h->EnsureRightSpace(right + "/f", 10 * 1048576 - 4096));
    known = false;
    EXPECT_TRUE(h->EnsureRightSpace(right + "/f", 100 * 1048576)) << "an unknown reading stops nothing";
}

namespace {

// KitTest supplies the scripted backend, which answers the questions from a queue and counts how
// many were shown.
class AttendedConfirmation : public KitTest {};

} // namespace

// The first argument is the kind of question: 1 for a larger target, 2 for a newer one, 3 for a
// deletion, 4 for the deletion of a protected file. The result is 0 to go ahead, 218 for a refusal
// and 217 for a cancelled run.
TEST_F(AttendedConfirmation, NoneAllAndTheSwitchOffAreRememberedForTheRun) {
    HeadlessHost h(nullptr, QByteArray("P"));
    h.RunUnattended = false;
    h.InitDeletionPermissions();
    using Answer = tScriptedBackend::tChoiceAnswer;
    // "Keine größeren Dateien überschreiben": refused, and no more questions
    // about larger files.
    backend.ChoiceAnswers.push_back(Answer{true, 2, false});
    EXPECT_EQ(h.ConfirmOverwriteOrDelete(1, "/l/a", "/r/a", true, 1, 2, 0, 0), 218);
    EXPECT_EQ(InfoChoice::InfoChoiceForm()->Choices.at(2),
              QStringLiteral("Keine größeren Dateien überschreiben"));
    EXPECT_EQ(InfoChoice::InfoChoiceForm()->Message, QStringLiteral("Ziel-Datei ist größer."));
    // No answer is queued for this call. The remembered refusal has to decide it, and the count of
    // shown questions stays at 1.
    EXPECT_EQ(h.ConfirmOverwriteOrDelete(1, "/l/b", "/r/b", true, 1, 2, 0, 0), 218);
    EXPECT_EQ(backend.ChoicesShown, 1);
    // The check box: like "all", and the profile's warning goes off.
    backend.ChoiceAnswers.push_back(Answer{true, -1, true});
    EXPECT_EQ(h.ConfirmOverwriteOrDelete(2, "/l/c", "/r/c", true, 1, 1, 0, 0), 0);
    EXPECT_FALSE(h.WarnNewer);
    // Again without a queued answer: the check box allowed this kind for the rest of the run.
    EXPECT_EQ(h.ConfirmOverwriteOrDelete(2, "/l/d", "/r/d", true, 1, 1, 0, 0), 0);
    // This file only, then cancel: the run is aborted.
    backend.ChoiceAnswers.push_back(Answer{true, 1, false});
    EXPECT_EQ(h.ConfirmOverwriteOrDelete(3, QString(), "/r/e", false, 0, 1, 0, 0), 0);
    EXPECT_EQ(InfoChoice::InfoChoiceForm()->Message, QStringLiteral("Eine Datei ist zu löschen."));
    backend.ChoiceAnswers.push_back(Answer{false, -1, false});
    // Choice 1 covered /r/e alone, so /r/f is asked about again, and this time the question is
    // cancelled.
    EXPECT_EQ(h.ConfirmOverwriteOrDelete(3, QString(), "/r/f", false, 0, 1, 0, 0), 217);
    EXPECT_TRUE(h.IsAborted());
    // A protected file to delete is asked about even with the deletion
    // warning off.
    h.WarnDeletions = false;
    // Clears what the cancelled question left behind, so the next questions meet a run that is not
    // aborted.
    h.AbortFlag = 0;
    h.CancelRequest = 0;
    h.InitDeletionPermissions();
    backend.ChoiceAnswers.push_back(Answer{true, 0, false});
    EXPECT_EQ(h.ConfirmOverwriteOrDelete(4, QString(), "/r/g", false, 0, 1, 0, 0), 218);
    // A plain deletion passes without a queued answer because its warning is off; the refusal just
    // given for the protected file does not extend to it.
    EXPECT_EQ(h.ConfirmOverwriteOrDelete(3, QString(), "/r/g", false, 0, 1, 0, 0), 0);
}

// Without a user the profile's permissions decide. Replacing a newer file (2) and deleting (3 and
// 4) are refused, while an ordinary overwrite (0) goes through.
TEST(UnattendedConfirmation, FollowsTheProfilesPermissions) {
    HeadlessHost h(nullptr, QByteArray("P"));
    h.RunUnattended = true;
    h.OverwriteNewer = false;
    h.MayDeleteFiles = false;
    h.InitDeletionPermissions();
    EXPECT_EQ(h.ConfirmOverwriteOrDelete(2, "/l/a", "/r/a", true, 1, 1, 0, 0), 218);
    EXPECT_EQ(h.ConfirmOverwriteOrDelete(3, QString(), "/r/a", false, 0, 1, 0, 0), 218);
    EXPECT_EQ(h.ConfirmOverwriteOrDelete(0, "/l/a", "/r/a", true, 1, 1, 0, 0), 0);
    EXPECT_EQ(h.ConfirmOverwriteOrDelete(4, QString(), "/r/a", false, 0, 1, 0, 0), 218);
    // Moving to the deleted files permits the deletion even though MayDeleteFiles is still off.
    // The permissions are worked out again after the change.
    h.MoveDeletedFiles = true;
    h.InitDeletionPermissions();
    EXPECT_EQ(h.ConfirmOverwriteOrDelete(3, QString(), "/r/a", false, 0, 1, 0, 0), 0);
}

namespace {

// A source and a broken-off destination that differ from Agree to
// DifferTo (-1: to the end).
struct Broken {
    std::unique_ptr<WinFile64::tWinFile64> Source, Dest;
    // The destination starts as the source's first DestSize bytes, filled up with 'x' if the
    // source is shorter. Inverting the bytes from Agree on makes each of them differ for certain.
    // With Agree equal to DestSize the loop changes nothing.
    Broken(const QString& Folder, qint64 Size, qint64 DestSize, qint64 Agree, qint64 DifferTo) {
        QByteArray s(Size, Qt::Uninitialized);
        for (qint64 i = 0; i < Size; ++i)
            s[i] = char((i * 7919) >> 5);
        QByteArray d = s.left(DestSize);
        if (d.size() < DestSize) d += QByteArray(DestSize - d.size(), 'x');
        for (qint64 i = Agree; i < (DifferTo < 0 ? d.size() : DifferTo); ++i)
            d[i] = char(~d[i]);
        writeAll(Folder + "/s", s);
        writeAll(Folder + "/d", d);
        Source = WinFile64::NewWinFile();
        Source->FileName = Folder + "/s";
        Dest = WinFile64::NewWinFile();
        Dest->FileName = Folder + "/d";
        // EXPECT instead of ASSERT, because ASSERT returns from the function and cannot be used in
        // a constructor.
        EXPECT_TRUE(Source->OpenRead(false));
        EXPECT_TRUE(Dest->OpenReadWrite());
    }
};

} // namespace

// VerifySlices gets the end of the written part in its last argument and replaces it with the
// place from which the copy can go on, always the start of a slice in these cases.
TEST_F(Parts, VerifySlicesFindsWhereSourceAndDestinationStillAgree) {
    auto scope = h->EnterRunThread();
    const std::int32_t slice = 65536;
    struct Case {
        const char* What;
        qint64 Size, DestSize, Agree, DifferTo, WrittenTo;
        std::int32_t Slice;
        bool Ok;
        qint64 Position;
    };
    // The expected position is the start of the lowest slice that differs. An end of 90 slices and
    // 5 bytes is rounded down to 90; a difference from 40 slices and 3 bytes on gives 40. In the
    // last case a slice is 5 MiB, so a difference 3 bytes into the second one leaves 5 MiB.
    const std::vector<Case> cases = {
        {"all written slices agree", 100 * slice, 90 * slice, 90 * slice, -1, 90 * slice + 5, slice, true,
         90 * slice},
        {"the written end differs", 100 * slice, 90 * slice, 40 * slice + 3, -1, 90 * slice, slice, true,
         40 * slice},
        {"the slices below the last one are checked too", 100 * slice, 90 * slice, 30 * slice, 31 * slice,
         90 * slice, slice, true, 30 * slice},
        {"a break-off within the first slice starts again", 100 * slice, slice / 2, 0, -1, slice / 2, slice,
         true, 0},
        {"a source shorter than the written part", 10 * slice, 20 * slice, 20 * slice, -1, 20 * slice, slice,
         false, 0},
        {"a large slice is enough on its own", 15 * 1048576, 15 * 1048576, 5 * 1048576 + 3, -1, 15 * 1048576,
         5242880, true, 5 * 1048576},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Broken b(dir.path(), c.Size, c.DestSize, c.Agree, c.DifferTo);
        std::int64_t at = c.WrittenTo;
        EXPECT_EQ(h->VerifySlices(*b.Source, *b.Dest, c.Slice, at), c.Ok);
        // The position means something on success alone; then the destination must also stand
        // there, ready for the next write.
        if (c.Ok) {
            EXPECT_EQ(at, c.Position);
            EXPECT_EQ(b.Dest->GetPosition(), c.Position);
        }
    }
}
