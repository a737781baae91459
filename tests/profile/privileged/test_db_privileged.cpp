// Reference database saves against another user's rights and a full file
// system. They skip when not run as root or when a mount is refused.
#include "platform/FileNames.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncSimpleMemDatabase.h"

#include "tests/support/FsFixtures.h"
#include "tests/support/Privileges.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using SyncSimpleMemDatabase::tSyncSimpleMemDatabase;

namespace {

using testsupport::asNobody;
using testsupport::enc;
using testsupport::Mount;
using testsupport::mountTmpfs;
using testsupport::readAll;

// Names run from f0 upwards, so a second call with a larger Count updates the records it finds and
// adds the rest: 3 and then 5 leaves PathCount at 5.
void store(tSyncSimpleMemDatabase& Db, int Count) {
    Db.LeftSlot = 1;
    Db.RightSlot = 2;
    for (int i = 0; i < Count; ++i) {
        TFileListEntry e;
        SyncFileStuff::SetEntryName(e, QStringLiteral("f%1").arg(i));
        e.Lexists = e.Rexists = true;
        Db.StoreEntry(e, true, false);
    }
}

} // namespace

TEST(DatabasePrivileged, SaveIntoReadOnlyFolderFailsAndKeepsOldFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    QTemporaryDir dir;
    ::chmod(enc(dir.path()).constData(), 0755);
    const QString file = dir.path() + QStringLiteral("/P.syncdb");
    {
        tSyncSimpleMemDatabase db;
        store(db, 3);
        ASSERT_TRUE(db.SaveToFile(file));
    }
    ::chmod(enc(file).constData(), 0644);
    // Read after the mode change, so a difference found later can come only from the save
    // attempted below.
    const QByteArray before = readAll(file);
    // Root is not held back by mode bits, hence the other user: 0755 on the folder lets that user
    // read the file but not create or rename anything beside it. The returned number tells which
    // step went wrong.
    const int rc = asNobody([&] {
        tSyncSimpleMemDatabase db;
        // A missing file also loads successfully, as a new database, so the count of 3 is what
        // proves that the stored records were read.
        if (!db.LoadFromFile(file, true) || db.PathCount != 3) return 1;
        store(db, 5);
        if (db.SaveToFile(file)) return 2;
        return db.PathCount == 5 ? 0 : 3; // the memory is kept
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(readAll(file), before);
}

TEST(DatabasePrivileged, FullDiskLeavesOldFileAndNoTemporaryFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs";
    QTemporaryDir dir;
    // Declared after dir and therefore destroyed before it, so the folder itself is removed last.
    Mount m;
    if (!mountTmpfs(m, dir.path(), "size=64k")) GTEST_SKIP() << "tmpfs mount refused";
    const QString file = dir.path() + QStringLiteral("/P.syncdb");
    {
        tSyncSimpleMemDatabase db;
        store(db, 10);
        EXPECT_TRUE(db.SaveToFile(file));
        const QByteArray before = readAll(file);
        // The file takes 456 bytes per record plus a header of the same size: 401 * 456 = 182856
        // bytes against a 65536 byte mount. The first save needed only 11 * 456 = 5016.
        store(db, 400); // about 180 KB: does not fit
        EXPECT_FALSE(db.SaveToFile(file));
        EXPECT_EQ(readAll(file), before);
        // Hidden files are listed too, or a leftover whose name starts with a dot would go
        // unnoticed.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("P.syncdb")});
        // The new object shows what is on disk, whereas db has already been given the 400 entries
        // in memory.
        tSyncSimpleMemDatabase again;
        EXPECT_TRUE(again.LoadFromFile(file, true));
        EXPECT_EQ(again.PathCount, 10);
    }
}
