// The copy phase on small file systems of their own (tmpfs mounts, root
// only; skipped otherwise): a file the destination has no room for, and the
// copies of the reference database at the mount point of a base folder.
#include "platform/Fs.h"
#include "profile/SyncSimpleMemDatabase.h"
#include "tests/support/FsFixtures.h"
#include "tests/support/Privileges.h"
#include "tests/support/TwoSidedFixture.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

class SmallVolume : public TwoSidedFixture {
protected:
    void SetUp() override {
        TwoSidedFixture::SetUp();
        CopyPhase = true;
        run(QStringLiteral("rm"), {QStringLiteral("-rf"), DatabasePath()});
    }
    bool Exists(const QString& Path) const {
        return platform::getAttributes(Path) != platform::INVALID_FILE_ATTRIBUTES;
    }
};

} // namespace

TEST_F(SmallVolume, AFileTheDestinationHasNoRoomForIsNotCopied) {
    REQUIRE_ROOT();
    Mount m;
    if (!mountTmpfs(m, Right(), "size=1M")) GTEST_SKIP() << "tmpfs mount refused";
    Build(sdLeft, QString());
    Write(sdLeft, "big", QByteArray(2 << 20, 'b'));
    Write(sdLeft, "small", QByteArray(1000, 's'));
    Run();
    EXPECT_TRUE(RunLogText().contains("Wird nicht kopiert wegen Platzmangels: big"))
        << RunLogText().constData();
    EXPECT_TRUE(Host().StoppedForLackOfSpace);
    EXPECT_EQ(namesIn(Right()), QStringList({"small"})) << "nothing of the big file was written";
    EXPECT_EQ(StoredResultText(), QByteArray("UNVOLLSTÄNDIG: 1 kopiert von 2"));
}

TEST_F(SmallVolume, TheDatabaseCopyGoesToTheMountPointZippedWhenSpaceIsShort) {
    REQUIRE_ROOT();
    // The home copy lies on a fixed disk, the left base on a RAM disk: the
    // mount point of the left base gets a copy.
    const QString point = Root() + QStringLiteral("/lmnt");
    ASSERT_TRUE(platform::forceDirectories(point));
    Mount m;
    if (!mountTmpfs(m, point, "size=64k")) GTEST_SKIP() << "tmpfs mount refused";
    Profile().LeftPath = point + QStringLiteral("/left");
    Profile().SmartTracking = true;
    Profile().DatabaseNotOnRight = true;
    ASSERT_TRUE(platform::forceDirectories(point + QStringLiteral("/left")));
    for (int i = 0; i < 40; ++i)
        writeAll(point + QStringLiteral("/left/e%1").arg(i), QByteArray());
    const QString copy = point + QStringLiteral("/Docs.syncdb");

    // A tenth of the free space is less than the database: zipped.
    Run();
    EXPECT_EQ(StoredResultText(), QByteArray("40 kopiert"));
    EXPECT_TRUE(
        RunLogText().contains("Kopie der Referenzdatenbank gespeichert als " + copy.toUtf8() + ".zip"))
        << RunLogText().constData();
    EXPECT_TRUE(Exists(copy + QStringLiteral(".zip")));
    EXPECT_FALSE(Exists(copy));

    // With room enough a plain copy, and the zipped one goes.
    ASSERT_TRUE(
        run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,size=16m"), point}));
    writeAll(point + QStringLiteral("/left/new"), "n");
    Run();
    EXPECT_TRUE(
        RunLogText().contains("Kopie der Referenzdatenbank gespeichert als " + copy.toUtf8() + "\r\n"));
    EXPECT_FALSE(Exists(copy + QStringLiteral(".zip")));
    SyncSimpleMemDatabase::tSyncSimpleMemDatabase side;
    side.LockOnLoad = false;
    ASSERT_TRUE(side.LoadFromFile(copy, false));
    EXPECT_EQ(side.PathCount, Host().tSyncProfilePrep::Database->PathCount);
}
