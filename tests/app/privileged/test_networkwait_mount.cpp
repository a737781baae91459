// A profile that waits for its share runs once the share is mounted: the
// test declares a mount point of its own in an fstab of its own, and mounts
// a tmpfs there (needs root).
#include "app/CheckNetwork.h"
#include "platform/Volumes.h"
#include "profile/SyncProfileBaseClass.h"

#include "tests/app/EventLoop.h"
#include "tests/app/SchedulerFakes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using namespace CheckNetwork;

TEST(NetworkWait, AWaitingProfileRunsFiveToSevenSecondsAfterItsShareIsMounted) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    apptest::ensureApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString share = dir.path() + QStringLiteral("/share");
    ASSERT_TRUE(QDir().mkpath(share));
    QFile fstab(dir.path() + QStringLiteral("/fstab"));
    ASSERT_TRUE(fstab.open(QIODevice::WriteOnly));
    fstab.write("//nas/backup " + share.toUtf8() + " cifs noauto 0 0\n");
    fstab.close();
    platform::setFstabFile(fstab.fileName());

    apptest::FakeRows rows;
    rows.add("Docs", SyncProfileBaseClass::CurrentTime());
    TNetworkWaiters waiters(rows);
    const QString left = share + QStringLiteral("/data"), right = dir.path() + QStringLiteral("/right");
    // What a scheduler pass does with a due profile that waits for its
    // paths; the repeat interval is 1 s.
    auto passRuns = [&] {
        const TDateTime next = rows.rows[0].nextRun;
        if (next == SchedulerRows::WaitingForNetwork || SyncProfileBaseClass::CurrentTime() < next) return false;
        return waiters.ReadyToRun("Docs", 0, left, right, 1);
    };

    EXPECT_FALSE(passRuns());
    EXPECT_EQ(rows.rows[0].nextRun, SchedulerRows::WaitingForNetwork);
    apptest::spin(2500);
    EXPECT_EQ(rows.rows[0].nextRun, SchedulerRows::WaitingForNetwork);

    ASSERT_EQ(::mount("tmpfs", share.toUtf8().constData(), "tmpfs", 0, "size=1m"), 0);
    QElapsedTimer sinceMount;
    sinceMount.start();
    bool ran = false;
    while (!ran && sinceMount.elapsed() < 10000) {
        apptest::spin(100);
        ran = passRuns();
    }
    const qint64 ms = sinceMount.elapsed();
    RecordProperty("ms_after_mount", int(ms));
    ::umount2(share.toUtf8().constData(), MNT_DETACH);
    platform::setFstabFile(QString());
    ASSERT_TRUE(ran);
    EXPECT_GE(ms, 5000);
    EXPECT_LE(ms, 7000);
}

} // namespace
