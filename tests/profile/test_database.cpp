// The reference database: file layout, ids, binary chunks, slots with
// volume identity, old formats, the dump, and what a damaged, unreadable or
// oversized file does.
#include "base/Exceptions.h"
#include "base/KrutilsPaths.h"
#include "base/SysUtilsW.h"
#include "platform/DurableFile.h"
#include "platform/ErrorCodes.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncFileStuffRunContext.h"
#include "profile/SyncSimpleMemDatabase.h"

#include "tests/support/FsFixtures.h"
#include "tests/support/Privileges.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <random>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace SyncDatabase;
using SyncSimpleMemDatabase::tSyncSimpleMemDatabase;

namespace {

using testsupport::readAll;
using testsupport::writeAll;

std::int32_t i32At(const QByteArray& D, int Offset) {
    std::int32_t v;
    std::memcpy(&v, D.constData() + Offset, 4);
    return v;
}

TFileListEntry entry(const QString& Folder, const QString& Name) {
    TFileListEntry e;
    SyncFileStuff::SetEntryFolder(e, Folder);
    SyncFileStuff::SetEntryName(e, Name);
    e.Lexists = e.Rexists = true;
    e.TimeLeft = 133000000000000000LL;
    e.TimeRight = 133000000000000001LL;
    e.SizeLeft = 10;
    e.SizeRight = 11;
    return e;
}

// Volumes by path prefix, so that slot tests do not depend on the machine.
TVolumeIdentity fakeVolume(const QString& Path) {
    TVolumeIdentity v;
    v.DriveKind = QStringLiteral("HOST");
    v.Size = 5000000000LL;
    if (Path.startsWith(QLatin1String("/volA")))
        v.Serial = 0xA0A0A0A0u, v.Label = QStringLiteral("A");
    else if (Path.startsWith(QLatin1String("/volB")))
        v.Serial = 0xB0B0B0B0u, v.Label = QStringLiteral("B");
    else if (Path.startsWith(QLatin1String("/vol")))
        v.Serial = 0x1000u + Path.at(4).unicode(), v.Label = Path.mid(1, 4);
    return v;
}

struct RunLogCapture {
    QList<QByteArray> Lines;
    SyncFileStuff::TRunContext Context;
    std::unique_ptr<SyncFileStuff::TRunContextScope> Scope;
    RunLogCapture() {
        Context.RunLog = [this](const QByteArray& L) { Lines << L; };
        Scope = std::make_unique<SyncFileStuff::TRunContextScope>(Context);
    }
};

class Database : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& Name) const { return dir.path() + QLatin1Char('/') + Name; }

    // Saves paths "a", "b" and "c" (ids 1, 2, 3; "a" owning 500 bytes in two
    // chunks) to File and returns the file's bytes.
    QByteArray savedThreePaths(const QString& File) {
        tSyncSimpleMemDatabase db;
        db.LeftSlot = 1;
        db.RightSlot = 2;
        for (const char* n : {"a", "b", "c"})
            db.StoreEntry(entry(QString(), QString::fromLatin1(n)), true, false);
        TSyncDbRecord r;
        db.GetRecord(1, r);
        db.AddBinaryData(r, 1, QByteArray(500, 'q'));
        db.PutRecord(1, r);
        EXPECT_TRUE(db.SaveToFile(File));
        return readAll(File);
    }
};

} // namespace

TEST_F(Database, MissingFileIsNewDatabaseAndFirstIdIsTwo) {
    RunLogCapture log;
    tSyncSimpleMemDatabase db;
    const QString file = path(QStringLiteral("none.syncdb"));
    ASSERT_TRUE(db.LoadFromFile(file, true));
    EXPECT_EQ(db.RecordCount, 0);
    EXPECT_EQ(db.PathCount, 0);
    ASSERT_EQ(log.Lines.size(), 1);
    EXPECT_EQ(log.Lines[0], "New database created: " + file.toUtf8());
    db.LeftSlot = 1;
    db.RightSlot = 2;
    const std::int32_t idx = db.StoreEntry(entry(QString(), QStringLiteral("a.txt")), true, false);
    ASSERT_EQ(idx, 1);
    EXPECT_EQ(db.RecordAt(1).Id(), 2);
}

TEST_F(Database, SavedFileHasExactLayoutAndUnchangedSaveWritesNothing) {
    tSyncSimpleMemDatabase db;
    const QString file = path(QStringLiteral("P.syncdb"));
    ASSERT_TRUE(db.LoadFromFile(file, true));
    db.LeftSlot = 1;
    db.RightSlot = 2;
    EXPECT_EQ(db.StoreEntry(entry(QStringLiteral("/sub"), QStringLiteral("b.txt")), true, false), 1);
    EXPECT_EQ(db.StoreEntry(entry(QString(), QStringLiteral("a.txt")), true, false), 1);
    EXPECT_EQ(db.StoreEntry(entry(QStringLiteral("/sub"), QStringLiteral("a.txt")), true, false), 2);
    ASSERT_TRUE(db.SaveToFile(file));

    const QByteArray d = readAll(file);
    ASSERT_EQ(d.size(), 1824);
    EXPECT_EQ(i32At(d, 312), 14);
    EXPECT_EQ(i32At(d, 316), 3);
    EXPECT_EQ(i32At(d, 268), 4); // next id: ids 2, 3, 4 were handed out
    const char* paths[] = {"/a.txt", "/sub/a.txt", "/sub/b.txt"};
    const int ids[] = {3, 4, 2};
    for (int i = 0; i < 3; ++i) {
        const int o = 456 * (i + 1);
        EXPECT_EQ(d[o], 0);
        EXPECT_EQ(i32At(d, o + 1), ids[i]);
        EXPECT_EQ(d.mid(o + 6, quint8(d[o + 5])), QByteArray(paths[i]));
        // Left slot 1 at 261, right slot 2 at 290: flags valid + exists.
        EXPECT_EQ(i32At(d, o + 261 + 25), 3);
        EXPECT_EQ(i32At(d, o + 290 + 25), 3);
        std::int64_t size;
        std::memcpy(&size, d.constData() + o + 290 + 17, 8);
        EXPECT_EQ(size, 11);
    }

    // Reload, save again without a change: nothing is written.
    tSyncSimpleMemDatabase again;
    ASSERT_TRUE(again.LoadFromFile(file, true));
    EXPECT_EQ(again.PathCount, 3);
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
    usleep(20000);
    EXPECT_TRUE(again.Save());
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

// A run that changes nothing, or only the header's last-used times, does
// not replace the file; what is on disk afterwards is byte for byte what a
// whole rewrite would have written, and a real change still rewrites it.
TEST_F(Database, SaveWritesOnlyWhatDiffersFromTheFile) {
    const QString file = path(QStringLiteral("S.syncdb"));
    savedThreePaths(file);
    auto identity = [&]() {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        return std::make_pair(st.st_ino, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
    };
    auto wholeRewrite = [&](tSyncSimpleMemDatabase& Db) {
        const QString other = path(QStringLiteral("whole.syncdb"));
        QFile::remove(other);
        EXPECT_TRUE(Db.SaveToFile(other));
        return readAll(other);
    };
    // A save of the loaded file, and how often it announced a replacement
    // (with the file still as it was then).
    auto replacementsBy = [&](tSyncSimpleMemDatabase& Db) {
        int n = 0;
        const auto before = identity();
        Db.BeforeRecordsWritten = [&] {
            ++n;
            EXPECT_EQ(identity(), before);
        };
        EXPECT_TRUE(Db.Save());
        Db.BeforeRecordsWritten = nullptr;
        return n;
    };

    tSyncSimpleMemDatabase db;
    db.VolumeQuery = fakeVolume;
    ASSERT_TRUE(db.LoadFromFile(file, true));
    const auto loaded = identity();
    // Every record put back as it was: marked modified, nothing to write.
    for (std::int32_t i = 1; i <= db.RecordCount; ++i) {
        TSyncDbRecord r = db.RecordAt(i);
        ASSERT_EQ(db.PutRecord(i, r), i);
    }
    ASSERT_TRUE(db.Modified);
    usleep(20000);
    EXPECT_EQ(replacementsBy(db), 0);
    EXPECT_EQ(identity(), loaded);

    // The slots' last-used times alone: the header is written in place.
    ASSERT_TRUE(db.LoadFromFile(file, true));
    db.SelectLeftSlot(QStringLiteral("/volA/x"), QStringLiteral("/volB/y"));
    db.SelectRightSlot(QStringLiteral("/volB/y"), db.LeftSlot);
    usleep(20000);
    EXPECT_EQ(replacementsBy(db), 0);
    const auto inPlace = identity();
    EXPECT_EQ(inPlace.first, loaded.first);
    EXPECT_NE(inPlace.second, loaded.second);
    EXPECT_EQ(readAll(file), wholeRewrite(db));
    EXPECT_NE(db.RecordAt(0).HdrLastUsed(db.LeftSlot), 0.0);
    // Saving again right away finds nothing to write; a later run's time is
    // written in place again.
    ASSERT_TRUE(db.Save());
    EXPECT_EQ(identity(), inPlace);
    ASSERT_TRUE(db.LoadFromFile(file, true));
    EXPECT_EQ(identity(), inPlace);
    db.SelectLeftSlot(QStringLiteral("/volA/x"), QStringLiteral("/volB/y"));
    usleep(20000);
    ASSERT_TRUE(db.Save());
    EXPECT_EQ(identity().first, loaded.first);
    EXPECT_EQ(readAll(file), wholeRewrite(db));

    // A changed record is written in place, its journal gone again; the
    // next unchanged save after it writes nothing.
    ASSERT_TRUE(db.LoadFromFile(file, true));
    db.LeftSlot = 1;
    db.RightSlot = 2;
    TFileListEntry changed = entry(QString(), QStringLiteral("b"));
    changed.SizeLeft = 99;
    ASSERT_GT(db.StoreEntry(changed, true, false), 0);
    usleep(20000);
    EXPECT_EQ(replacementsBy(db), 1);
    const auto rewritten = identity();
    EXPECT_EQ(rewritten.first, loaded.first);
    EXPECT_NE(rewritten.second, inPlace.second);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral(".S.syncdb.journal"))));
    TSyncDbRecord r = db.RecordAt(2);
    db.PutRecord(2, r);
    ASSERT_TRUE(db.Save());
    EXPECT_EQ(identity(), rewritten);
    tSyncSimpleMemDatabase check;
    check.LockOnLoad = false;
    ASSERT_TRUE(check.LoadFromFile(file, true));
    EXPECT_EQ(check.RecordAt(2).Slot(1).Size, 99);
    check.Modified = true;
    EXPECT_EQ(readAll(file), wholeRewrite(check));

    // An added record replaces the file.
    ASSERT_TRUE(db.LoadFromFile(file, true));
    ASSERT_GT(db.StoreEntry(entry(QString(), QStringLiteral("d")), true, false), 0);
    EXPECT_EQ(replacementsBy(db), 1);
    EXPECT_NE(identity().first, loaded.first);
    EXPECT_EQ(readAll(file), wholeRewrite(db));
}

// What was read is not what a save would keep: a file with a cut-off tail
// or an older layout is rewritten whole even when no record changed.
TEST_F(Database, RepairedOrConvertedFileIsRewrittenWhole) {
    const QString file = path(QStringLiteral("T.syncdb"));
    QByteArray d = savedThreePaths(file);
    writeAll(file, d + QByteArray(100, '\0'));
    tSyncSimpleMemDatabase db;
    ASSERT_TRUE(db.LoadFromFile(file, true));
    for (std::int32_t i = 1; i <= db.RecordCount; ++i) {
        TSyncDbRecord r = db.RecordAt(i);
        db.PutRecord(i, r);
    }
    ASSERT_TRUE(db.Save());
    EXPECT_EQ(readAll(file), d);
    // A record's bytes changed behind the digest's back by another writer
    // that ignored the lock: the file's status tells, and it is replaced.
    ASSERT_TRUE(db.LoadFromFile(file, true));
    QByteArray other = d;
    other[456 + 300] = 7;
    usleep(20000);
    writeAll(file, other);
    TSyncDbRecord r = db.RecordAt(1);
    db.PutRecord(1, r);
    ASSERT_TRUE(db.Save());
    EXPECT_EQ(readAll(file), d);
}

TEST_F(Database, BinaryDataChunksAndDamage) {
    tSyncSimpleMemDatabase db;
    db.LeftSlot = 1;
    db.RightSlot = 2;
    const std::int32_t a = db.StoreEntry(entry(QString(), QStringLiteral("a")), false, false);
    const std::int32_t b = db.StoreEntry(entry(QString(), QStringLiteral("b")), false, false);
    const std::int32_t c = db.StoreEntry(entry(QString(), QStringLiteral("c")), false, false);
    ASSERT_EQ(std::vector<int>({a, b, c}), std::vector<int>({1, 2, 3}));

    struct Case {
        int Index;
        int Length;
        int Chunks;
    } cases[] = {{1, 860, 2}, {2, 431, 2}, {3, 0, 0}};
    QByteArray data[4];
    for (const Case& k : cases) {
        TSyncDbRecord r;
        ASSERT_TRUE(db.GetRecord(k.Index, r));
        for (int i = 0; i < k.Length; ++i)
            data[k.Index].append(char((i * 7 + k.Index) & 0xFF));
        db.AddBinaryData(r, 1, data[k.Index]);
        EXPECT_EQ(r.ChunkCount(), k.Chunks);
        db.PutRecord(k.Index, r);
    }
    EXPECT_EQ(db.RecordCount, 3 + 4);
    EXPECT_EQ(db.PathCount, 3);
    for (const Case& k : cases)
        EXPECT_EQ(db.GetBinaryData(db.RecordAt(k.Index).Id(), 1), data[k.Index]) << k.Length;
    const std::int32_t first = db.FindChunk(1, db.RecordAt(1).Id(), 0);
    ASSERT_GT(first, 3);
    EXPECT_EQ(db.RecordAt(first).ChunkLength(), 430);
    EXPECT_EQ(db.RecordAt(first + 1).ChunkLength(), 430);
    EXPECT_EQ(db.RecordAt(db.FindChunk(1, db.RecordAt(2).Id(), 1)).ChunkLength(), 1);

    // Replacing the data replaces the chunks.
    TSyncDbRecord r;
    db.GetRecord(1, r);
    db.AddBinaryData(r, 1, QByteArray(20, 'x'));
    db.PutRecord(1, r);
    EXPECT_EQ(r.ChunkCount(), 1);
    EXPECT_EQ(db.RecordCount, 3 + 3);
    EXPECT_EQ(db.GetBinaryData(r.Id(), 1), QByteArray(20, 'x'));

    // A damaged chunk length in the file reads as no data.
    const QString file = path(QStringLiteral("bin.syncdb"));
    ASSERT_TRUE(db.SaveToFile(file));
    const std::int32_t ownerB = db.RecordAt(2).Id();
    const std::int32_t chunkB = db.FindChunk(1, ownerB, 1);
    for (std::int32_t bad : {0, 431}) {
        QByteArray d = readAll(file);
        std::memcpy(d.data() + 456 * chunkB + 9, &bad, 4);
        writeAll(file + QStringLiteral(".bad"), d);
        tSyncSimpleMemDatabase damaged;
        ASSERT_TRUE(damaged.LoadFromFile(file + QStringLiteral(".bad"), true));
        EXPECT_TRUE(damaged.GetBinaryData(ownerB, 1).isEmpty()) << bad;
        EXPECT_EQ(damaged.GetBinaryData(r.Id(), 1), QByteArray(20, 'x'));
    }

    // Loading without binary data drops every chunk; counts stay until
    // DeleteBinaryData resets them.
    tSyncSimpleMemDatabase slim;
    ASSERT_TRUE(slim.LoadFromFile(file, false));
    EXPECT_EQ(slim.RecordCount, 3);
    TSyncDbRecord rb;
    slim.GetRecord(2, rb);
    EXPECT_EQ(rb.ChunkCount(), 2);
    EXPECT_TRUE(slim.DeleteBinaryData(rb));
    EXPECT_EQ(rb.ChunkCount(), 0);
}

TEST_F(Database, PathLimitsAndLookup) {
    tSyncSimpleMemDatabase db;
    db.LeftSlot = 1;
    db.RightSlot = 2;
    // Keys carry a leading "/", so a 255-byte key holds a 254-byte name.
    EXPECT_GT(db.StoreEntry(entry(QString(), QString(254, QLatin1Char('n'))), true, false), 0);
    EXPECT_EQ(db.StoreEntry(entry(QString(), QString(255, QLatin1Char('n'))), true, false), -1);
    // Raw form: two zero bytes + UTF-16, so 126 characters fit.
    const QString wide = QString(QChar(0x0416)) + QString(124, QLatin1Char('w'));
    EXPECT_GT(db.StoreEntry(entry(QString(), wide), true, false), 0); // "/" + 125 = 126 characters
    EXPECT_EQ(db.StoreEntry(entry(QString(), wide + QLatin1Char('w')), true, false), -1);
    EXPECT_EQ(db.PathCount, 2);

    db.StoreEntry(entry(QStringLiteral("/sub"), QStringLiteral("a.txt")), true, false);
    QString doubled = QStringLiteral("/sub//a.txt");
    TSyncDbRecord r;
    const std::int32_t idx = db.FindPathRecord(doubled, r);
    ASSERT_GT(idx, 0);
    EXPECT_EQ(SysUtilsW::UnpackWide(r.PackedPath()), QStringLiteral("/sub/a.txt"));
    QString p = QStringLiteral("//sub///a.txt");
    EXPECT_EQ(db.FindPath(p, true, false), idx);
    EXPECT_EQ(p, QStringLiteral("/sub/a.txt"));
    QString missing = QStringLiteral("/sub/zz");
    EXPECT_EQ(db.FindPath(missing, true, false), -1);
    EXPECT_EQ(db.FindPathRecord(missing, r), 0);
}

TEST_F(Database, SearchAgreesWithLinearScanAndInvariantsHold) {
    tSyncSimpleMemDatabase db;
    db.LeftSlot = 1;
    db.RightSlot = 2;
    std::mt19937 rng(7);
    QStringList names;
    for (int i = 0; i < 400; ++i) {
        QString n;
        const int len = 1 + int(rng() % 6);
        for (int k = 0; k < len; ++k)
            n += QChar(u"ab.Zé\u0416"[rng() % 6]);
        names << n;
        TFileListEntry e = entry(QString(), n);
        db.StoreEntry(e, true, false);
        if (i % 5 == 0) {
            TSyncDbRecord r;
            QString key = QStringLiteral("/") + n;
            const std::int32_t idx = db.FindPathRecord(key, r);
            if (idx > 0) {
                db.AddBinaryData(r, 1, QByteArray(int(rng() % 1000), 'd'));
                db.PutRecord(idx, r);
            }
        }
        if (i % 7 == 3 && db.PathCount > 0) db.DeleteRecord(1 + int(rng() % db.PathCount));
    }
    // Sorted, paths before chunks, counts right, ids unique.
    QSet<int> ids;
    int paths = 0;
    for (int i = 1; i <= db.RecordCount; ++i) {
        if (i > 1) {
            EXPECT_LT(tSyncSimpleMemDatabase::CompareRecords(db.RecordAt(i - 1), db.RecordAt(i)), 0);
        }
        if (db.RecordAt(i).Kind() == KindPath) {
            ++paths;
            EXPECT_FALSE(ids.contains(db.RecordAt(i).Id()));
            ids.insert(db.RecordAt(i).Id());
            // Every chunk count matches its chunks, and the data reads back.
            const QByteArray data = db.GetBinaryData(db.RecordAt(i).Id(), 1);
            EXPECT_EQ((data.size() + 429) / 430, db.RecordAt(i).ChunkCount());
        }
    }
    EXPECT_EQ(paths, db.PathCount);
    for (int i = 1; i <= db.RecordCount; ++i) {
        if (db.RecordAt(i).Kind() == KindChunk) {
            EXPECT_TRUE(ids.contains(db.RecordAt(i).OwnerId()));
        }
    }
    for (const QString& n : names) {
        const QByteArray key = SysUtilsW::PackWide(QStringLiteral("/") + n);
        int linear = 1;
        while (linear <= db.PathCount && db.RecordAt(linear).PackedPath() < key)
            ++linear;
        bool found = false;
        EXPECT_EQ(db.SearchPacked(key, found), linear) << n.toStdString();
        EXPECT_EQ(found, linear <= db.PathCount && db.RecordAt(linear).PackedPath() == key);
    }
}

TEST_F(Database, RefusesNewRecordsOnceTheArrayCannotGrow) {
    tSyncSimpleMemDatabase db;
    db.LeftSlot = 1;
    db.RightSlot = 2;
    db.RecordLimit = 2;
    EXPECT_EQ(db.StoreEntry(entry(QString(), QStringLiteral("a")), true, false), 1);
    EXPECT_EQ(db.StoreEntry(entry(QString(), QStringLiteral("b")), true, false), 2);
    EXPECT_EQ(db.StoreEntry(entry(QString(), QStringLiteral("c")), true, false), 0);
    EXPECT_TRUE(db.OutOfMemory);
    // Existing records are still updated.
    EXPECT_EQ(db.StoreEntry(entry(QString(), QStringLiteral("a")), true, false), 1);
    db.RecordLimit = 100;
    EXPECT_EQ(db.StoreEntry(entry(QString(), QStringLiteral("c")), true, false), 0);
    EXPECT_EQ(db.RecordCount, 2);
}

TEST_F(Database, StoreAndUpdateEntryFlags) {
    tSyncSimpleMemDatabase db;
    db.LeftSlot = 3;
    db.RightSlot = 5;
    TFileListEntry e = entry(QStringLiteral("/d"), QStringLiteral("f"));
    e.IsFolderLeft = true;
    e.Rexists = false;
    e.Flags = 0x08 | 0x10 | 0x80 | 0x300 | 0x20;
    e.RecordedAction = cmLeftToRight;
    const std::int32_t idx = db.StoreEntry(e, true, false);
    TSyncDbRecord r = db.RecordAt(idx);
    EXPECT_EQ(r.Slot(3).Flags, 0x07);
    EXPECT_EQ(r.Slot(3).LastAction, cmLeftToRight);
    EXPECT_EQ(r.Slot(3).FileTime, e.TimeLeft);
    EXPECT_EQ(r.Slot(5).Flags, 0x01 | 0x20 | 0x10 | 0x80 | 0x300);
    EXPECT_EQ(r.Slot(5).Size, 11);
    EXPECT_GT(r.Slot(5).Recorded, 40000.0);
    EXPECT_EQ(r.Slot(1).Flags, 0);

    // A deleted right slot stays while the entry is missing there.
    TSyncDbSideSlot del = r.Slot(5);
    del.Flags = SlotValid | SlotDeleted;
    del.LastAction = cmDelete;
    r.SetSlot(5, del);
    db.PutRecord(idx, r);
    e.SizeLeft = 99;
    ASSERT_TRUE(db.UpdateEntryRecord(e, idx));
    r = db.RecordAt(idx);
    EXPECT_EQ(r.Slot(3).Size, 99);
    EXPECT_EQ(r.Slot(3).LastAction, 0);
    EXPECT_EQ(r.Slot(5).Flags, SlotValid | SlotDeleted);
    EXPECT_EQ(r.Slot(5).LastAction, cmDelete);
    EXPECT_FALSE(db.UpdateEntryRecord(e, 99));

    db.RecordFolderDeleted(QStringLiteral("/d/f"));
    EXPECT_EQ(db.RecordAt(idx).Slot(3).Flags, 0x0D);
    EXPECT_EQ(db.RecordAt(idx).Slot(5).LastAction, cmDelete);
    db.RecordFolderPresent(QStringLiteral("/d/f"));
    EXPECT_EQ(db.RecordAt(idx).Slot(5).Flags, 0x07);
    EXPECT_FALSE(SlotUnusedInAllRecords(db, 3));
    EXPECT_TRUE(SlotUnusedInAllRecords(db, 2));

    TSyncDbSideSlot s;
    s.Flags = SlotValid | SlotExists;
    s.FileTime = 9LL << 32;
    tSyncDatabase::NormalizeSlot(s);
    EXPECT_EQ(s.Flags, SlotValid);
    s.Flags = SlotValid | SlotExists;
    s.FileTime = 10LL << 32;
    tSyncDatabase::NormalizeSlot(s);
    EXPECT_EQ(s.Flags, SlotValid | SlotExists);
}

TEST_F(Database, BaseFolderSlots) {
    tSyncSimpleMemDatabase db;
    db.VolumeQuery = fakeVolume;
    // Left and right on one volume: the left one is told apart by its path.
    ASSERT_TRUE(db.SelectLeftSlot(QStringLiteral("/volA/left"), QStringLiteral("/volA/right")));
    ASSERT_TRUE(db.SelectRightSlot(QStringLiteral("/volA/right"), db.LeftSlot));
    EXPECT_EQ(db.LeftSlot, 1);
    EXPECT_EQ(db.RightSlot, 2);
    EXPECT_EQ(db.RecordAt(0).HdrId(1), Krutils::PathHash("/volA/left"));
    EXPECT_EQ(std::uint32_t(db.RecordAt(0).HdrId(2)), 0xA0A0A0A0u);
    EXPECT_EQ(db.RecordAt(0).HdrDriveKind(1), QByteArray("HOST"));
    EXPECT_EQ(db.RecordAt(0).HdrLabel(2), QByteArray("A"));
    // The same again finds the same slots.
    db.SelectLeftSlot(QStringLiteral("/volA/left"), QStringLiteral("/volA/right"));
    db.SelectRightSlot(QStringLiteral("/volA/right"), db.LeftSlot);
    EXPECT_EQ(db.LeftSlot, 1);
    EXPECT_EQ(db.RightSlot, 2);

    // A remote base folder.
    std::int32_t id = 0;
    QString text;
    HashUrl(QStringLiteral("sftp://u:p") + QChar(0xFF) + QStringLiteral("example.com/backup"), id, text);
    EXPECT_EQ(text, QStringLiteral("example.com/backup"));
    EXPECT_EQ(id, 405147701);
    EXPECT_EQ(Krutils::PathHash("a"), 24832);
    EXPECT_EQ(db.FindOrAssignBaseSlot(QStringLiteral("ftp://example.com/backup"), QString()), 3);
    EXPECT_EQ(db.RecordAt(0).HdrId(3), 405147701);
    EXPECT_EQ(db.RecordAt(0).HdrLabel(3), QByteArray("example.com/backu"
                                                     "p")
                                              .left(20));

    // Fill slots 4 and 5, make slot 2 the least recently used, then a sixth
    // base folder takes slot 2 and clears it in every record.
    db.LeftSlot = 1;
    db.RightSlot = 2;
    const std::int32_t idx = db.StoreEntry(entry(QString(), QStringLiteral("x")), true, false);
    EXPECT_EQ(db.FindOrAssignBaseSlot(QStringLiteral("/vol4"), QString()), 4);
    EXPECT_EQ(db.FindOrAssignBaseSlot(QStringLiteral("/vol5"), QString()), 5);
    TSyncDbRecord h = db.RecordAt(0);
    for (int s = 1; s <= 5; ++s)
        h.SetHdrLastUsed(s, 45000.0 + s);
    h.SetHdrLastUsed(2, 44000.0);
    db.PutRecord(0, h);
    EXPECT_NE(db.RecordAt(idx).Slot(2).Flags, 0);
    EXPECT_EQ(db.FindOrAssignBaseSlot(QStringLiteral("/vol6"), QString()), 2);
    EXPECT_EQ(db.RecordAt(idx).Slot(2).Flags, 0);
    EXPECT_NE(db.RecordAt(idx).Slot(1).Flags, 0);
    EXPECT_EQ(std::uint32_t(db.RecordAt(0).HdrId(2)), 0x1000u + '6');

    // Spare volume: not left/right, not the left's drive kind.
    db.LeftSlot = 1;
    db.RightSlot = 2;
    EXPECT_FALSE(db.FindSpareVolumeSlot()); // all share the drive kind "HOST"
    h = db.RecordAt(0);
    h.SetHdrDriveKind(4, "OTHER");
    db.PutRecord(0, h);
    EXPECT_TRUE(db.FindSpareVolumeSlot());
    EXPECT_EQ(db.ThirdSlot, 4);
}

TEST_F(Database, OldFormatsConvertAndSaveAsVersion14) {
    // Version 13 (40-byte slots, no kind or id), in sort order; version 12
    // out of order.
    auto oldFile = [&](std::int32_t Version, const QList<QByteArray>& Paths) {
        QByteArray d(456 * (Paths.size() + 1), '\0');
        std::memcpy(d.data() + 312, &Version, 4);
        const std::int32_t n = std::int32_t(Paths.size());
        std::memcpy(d.data() + 316, &n, 4);
        for (int i = 0; i < Paths.size(); ++i) {
            char* r = d.data() + 456 * (i + 1);
            r[0] = char(Paths[i].size());
            std::memcpy(r + 1, Paths[i].constData(), size_t(Paths[i].size()));
            // Slot 2: action 1, size 1000 + i, flags 3.
            char* s = r + 216 + 80;
            s[0] = 1;
            const std::int64_t size = 1000 + i;
            std::memcpy(s + 24, &size, 8);
            const std::int32_t flags = 3;
            std::memcpy(s + 32, &flags, 4);
        }
        return d;
    };
    const QString v13 = path(QStringLiteral("v13.syncdb"));
    writeAll(v13, oldFile(13, {"/a", "/b", "/c"}));
    tSyncSimpleMemDatabase db;
    // Without binary data too: an old file has nothing to drop.
    ASSERT_TRUE(db.LoadFromFile(v13, false));
    ASSERT_EQ(db.RecordCount, 3);
    EXPECT_EQ(db.PathCount, 3);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(db.RecordAt(i).Id(), i);
        EXPECT_EQ(db.RecordAt(i).Slot(2).Size, 1000 + i - 1);
        EXPECT_EQ(db.RecordAt(i).Slot(2).Flags, 3);
        EXPECT_EQ(db.RecordAt(i).Slot(2).LastAction, 1);
    }
    EXPECT_EQ(db.RecordAt(0).HdrNextId(), 4);
    ASSERT_TRUE(db.Save());
    EXPECT_EQ(i32At(readAll(v13), 312), 14);

    const QString v12 = path(QStringLiteral("v12.syncdb"));
    writeAll(v12, oldFile(12, {"/c", "/a", "/b"}));
    tSyncSimpleMemDatabase db12;
    ASSERT_TRUE(db12.LoadFromFile(v12, true));
    EXPECT_EQ(db12.RecordAt(1).PackedPath(), QByteArray("/a"));
    EXPECT_EQ(db12.RecordAt(1).Id(), 2); // ids are given before the sort
    EXPECT_EQ(db12.RecordAt(3).PackedPath(), QByteArray("/c"));
    QString key = QStringLiteral("/b");
    EXPECT_EQ(db12.FindPath(key, true, false), 2);
    ASSERT_TRUE(db12.Save());
    EXPECT_EQ(i32At(readAll(v12), 312), 14);
}

TEST_F(Database, DamagedSizesAndCountsAreRecounted) {
    const QString file = path(QStringLiteral("d.syncdb"));
    const QByteArray good = savedThreePaths(file);

    struct Case {
        const char* What;
        QByteArray Data;
    };
    QByteArray tooHigh = good;
    const std::int32_t big = 50;
    std::memcpy(tooHigh.data() + 316, &big, 4);
    QByteArray torn = good + QByteArray(100, 'z');
    QByteArray zero = good;
    std::memset(zero.data() + 316, 0, 4);
    for (const Case& c :
         {Case{"count too high", tooHigh}, Case{"torn tail", torn}, Case{"count zero", zero}}) {
        writeAll(file, c.Data);
        tSyncSimpleMemDatabase d;
        ASSERT_TRUE(d.LoadFromFile(file, true)) << c.What;
        EXPECT_EQ(d.RecordCount, 5) << c.What;
        EXPECT_EQ(d.PathCount, 3) << c.What;
        EXPECT_EQ(d.GetBinaryData(d.RecordAt(1).Id(), 1), QByteArray(500, 'q')) << c.What;
    }
}

TEST_F(Database, IdsAndCountsOutOfRangeAreRepairedOrRefused) {
    const QString file = path(QStringLiteral("ids.syncdb"));
    const QByteArray good = savedThreePaths(file);
    constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
    auto with = [&](std::initializer_list<std::pair<int, std::int32_t>> Fields) {
        QByteArray d = good;
        for (const auto& [offset, value] : Fields)
            std::memcpy(d.data() + offset, &value, 4);
        return d;
    };

    struct Case {
        const char* What;
        QByteArray Data;
        std::int32_t NewId; // id of a stored new path; 0: refused
    };
    const Case cases[] = {
        {"next id at the limit", with({{268, Max}}), 4},
        {"next id negative", with({{268, -5}}), 4},
        {"next id below ids present", with({{268, 1}}), 4},
        {"negative record id", with({{456 * 2 + 1, -3}}), 4},
        {"chunk count at the limit", with({{456 + 406, Max}}), 4},
        {"chunk count negative", with({{456 + 406, -7}}), 4},
        {"every id handed out", with({{268, Max}, {456 * 3 + 1, Max}}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        writeAll(file, c.Data);
        tSyncSimpleMemDatabase d;
        d.LeftSlot = 1;
        d.RightSlot = 2;
        ASSERT_TRUE(d.LoadFromFile(file, true));
        ASSERT_EQ(d.PathCount, 3);
        // The chunks of "a" stay readable, and replacing them keeps a sane count.
        TSyncDbRecord a;
        d.GetRecord(1, a);
        EXPECT_EQ(d.GetBinaryData(a.Id(), 1), QByteArray(500, 'q'));
        d.AddBinaryData(a, 1, QByteArray(10, 'n'));
        EXPECT_GE(a.ChunkCount(), 1);
        EXPECT_LE(a.ChunkCount(), MaxRecords + 1);
        d.PutRecord(1, a);
        EXPECT_EQ(d.GetBinaryData(a.Id(), 1), QByteArray(10, 'n'));
        // A record whose id reads as none gets a fresh one when written back.
        TSyncDbRecord b;
        d.GetRecord(2, b);
        if (b.Id() == 0) {
            EXPECT_EQ(d.PutRecord(2, b), 2);
            EXPECT_EQ(d.RecordAt(2).Id(), 4);
            continue;
        }
        const std::int32_t idx = d.StoreEntry(entry(QString(), QStringLiteral("new")), true, false);
        if (c.NewId == 0) {
            EXPECT_EQ(idx, 0);
            EXPECT_EQ(d.PathCount, 3);
        } else {
            ASSERT_GT(idx, 0);
            EXPECT_EQ(d.RecordAt(idx).Id(), c.NewId);
        }
        // The record with the highest id can still drop its chunks.
        TSyncDbRecord last;
        d.GetRecord(3, last);
        d.AddBinaryData(last, 1, QByteArray(3, 'z'));
        d.PutRecord(3, last);
        EXPECT_EQ(d.GetBinaryData(last.Id(), 1), QByteArray(3, 'z'));
        EXPECT_TRUE(d.DeleteBinaryData(last));
        EXPECT_TRUE(d.GetBinaryData(last.Id(), 1).isEmpty());
    }

    // A negative format version is no version at all: never read or replaced.
    for (const std::int32_t version : {-1, std::numeric_limits<std::int32_t>::min()}) {
        writeAll(file, with({{312, version}}));
        tSyncSimpleMemDatabase d;
        EXPECT_FALSE(d.LoadFromFile(file, true)) << version;
        EXPECT_EQ(platform::lastError(), platform::ERROR_FILE_CORRUPT) << version;
        EXPECT_EQ(d.RecordCount, 0);
        d.LeftSlot = 1;
        d.StoreEntry(entry(QString(), QStringLiteral("x")), true, false);
        EXPECT_FALSE(d.Save());
        EXPECT_EQ(readAll(file), with({{312, version}}));
    }
}

TEST_F(Database, LaterVersionsReadInTheCurrentLayoutAndSaveAsVersion14) {
    const QString file = path(QStringLiteral("later.syncdb"));
    QByteArray one;
    {
        tSyncSimpleMemDatabase db;
        db.LeftSlot = 1;
        db.RightSlot = 2;
        ASSERT_GT(db.StoreEntry(entry(QString(), QStringLiteral("a")), true, false), 0);
        ASSERT_TRUE(db.SaveToFile(file));
        one = readAll(file);
    }
    for (const std::int32_t version : {15, std::numeric_limits<std::int32_t>::max()}) {
        SCOPED_TRACE(version);
        QByteArray later = one;
        std::memcpy(later.data() + 312, &version, 4);
        writeAll(file, later);
        {
            tSyncSimpleMemDatabase db;
            db.LeftSlot = 1;
            db.RightSlot = 2;
            ASSERT_TRUE(db.LoadFromFile(file, true));
            EXPECT_EQ(db.PathCount, 1);
            QString a = QStringLiteral("/a");
            EXPECT_GT(db.FindPath(a, true, false), 0);
            ASSERT_GT(db.StoreEntry(entry(QString(), QStringLiteral("b")), true, false), 0);
            ASSERT_TRUE(db.Save());
        }
        EXPECT_EQ(i32At(readAll(file), 312), 14);
        tSyncSimpleMemDatabase again;
        ASSERT_TRUE(again.LoadFromFile(file, true));
        EXPECT_EQ(again.PathCount, 2);
        for (const char* name : {"/a", "/b"}) {
            QString p = QString::fromLatin1(name);
            EXPECT_GT(again.FindPath(p, true, false), 0) << name;
        }
    }
}

TEST_F(Database, UnreadableFileIsAnErrorAndIsNeverReplaced) {
    // A folder where the file should be: exists, cannot be read.
    const QString file = path(QStringLiteral("dir.syncdb"));
    ASSERT_TRUE(QDir().mkdir(file));
    RunLogCapture log;
    tSyncSimpleMemDatabase db;
    EXPECT_FALSE(db.LoadFromFile(file, true));
    EXPECT_TRUE(log.Lines.isEmpty());
    EXPECT_EQ(db.RecordCount, 0);
    db.LeftSlot = 1;
    db.RightSlot = 2;
    db.StoreEntry(entry(QString(), QStringLiteral("a")), true, false);
    EXPECT_FALSE(db.Save());
    EXPECT_TRUE(QFileInfo(file).isDir());

    // A readable file that this object failed to load earlier stays protected
    // even after it becomes readable, unless loaded again.
    const QString other = path(QStringLiteral("other.syncdb"));
    EXPECT_TRUE(db.SaveToFile(other));
}

TEST_F(Database, SpecialFilesNeverBlock) {
    // A FIFO at the database: refused at once, never replaced.
    const QString fifo = path(QStringLiteral("fifo.syncdb"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    {
        tSyncSimpleMemDatabase db;
        EXPECT_FALSE(db.LoadFromFile(fifo, true));
        EXPECT_EQ(platform::lastError(), platform::ERROR_ACCESS_DENIED);
        db.LeftSlot = 1;
        db.StoreEntry(entry(QString(), QStringLiteral("a")), true, false);
        EXPECT_FALSE(db.Save());
    }
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A FIFO where the lock goes: reading works, a save cannot take the
    // lock and says so, and nothing waits on the FIFO.
    const QString file = path(QStringLiteral("L.syncdb"));
    {
        tSyncSimpleMemDatabase db;
        db.LeftSlot = 1;
        db.StoreEntry(entry(QString(), QStringLiteral("a")), true, false);
        ASSERT_TRUE(db.SaveToFile(file));
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral(".L.syncdb.lock"))).constData(), 0600), 0);
    tSyncSimpleMemDatabase db;
    ASSERT_TRUE(db.LoadFromFile(file, true));
    EXPECT_EQ(db.PathCount, 1);
    db.StoreEntry(entry(QString(), QStringLiteral("b")), true, false);
    EXPECT_FALSE(db.Save());
    EXPECT_EQ(platform::lastError(), platform::ERROR_ACCESS_DENIED);
    EXPECT_EQ(readAll(file).size(), 2 * 456);
}

TEST_F(Database, OneWriterFromLoadToSave) {
    const QString file = path(QStringLiteral("W.syncdb"));
    auto names = [&](const QString& File) {
        tSyncSimpleMemDatabase d;
        d.LockOnLoad = false;
        EXPECT_TRUE(d.LoadFromFile(File, true));
        QStringList out;
        for (std::int32_t i = 1; i <= d.PathCount; ++i)
            out << SysUtilsW::UnpackWide(d.RecordAt(i).PackedPath());
        return out;
    };
    tSyncSimpleMemDatabase first;
    first.LeftSlot = 1;
    ASSERT_TRUE(first.LoadFromFile(file, true));
    EXPECT_TRUE(first.HoldsLock());

    // A second writer waits, then gives up with a clear error and may not
    // save; a reader does not wait.
    tSyncSimpleMemDatabase second;
    second.LockWaitMs = 200;
    second.LeftSlot = 1;
    EXPECT_FALSE(second.LoadFromFile(file, true));
    EXPECT_EQ(platform::lastError(), platform::ERROR_SHARING_VIOLATION);
    second.StoreEntry(entry(QString(), QStringLiteral("lost")), true, false);
    EXPECT_FALSE(second.Save());
    EXPECT_EQ(names(file), QStringList());

    first.StoreEntry(entry(QString(), QStringLiteral("a")), true, false);
    ASSERT_TRUE(first.Save());
    EXPECT_FALSE(first.HoldsLock());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral(".W.syncdb.lock"))));

    // The next writer sees what the first one saved.
    tSyncSimpleMemDatabase third;
    third.LeftSlot = 1;
    ASSERT_TRUE(third.LoadFromFile(file, true));
    EXPECT_EQ(third.PathCount, 1);
    third.StoreEntry(entry(QString(), QStringLiteral("b")), true, false);
    ASSERT_TRUE(third.Save());

    // The first writer saving again would drop "b": refused.
    first.StoreEntry(entry(QString(), QStringLiteral("c")), true, false);
    EXPECT_FALSE(first.Save());
    EXPECT_EQ(platform::lastError(), platform::ERROR_SHARING_VIOLATION);
    EXPECT_EQ(names(file), QStringList({QStringLiteral("/a"), QStringLiteral("/b")}));

    // Saving again after its own save, with nobody in between, is fine.
    third.StoreEntry(entry(QString(), QStringLiteral("d")), true, false);
    ASSERT_TRUE(third.Save());
    EXPECT_EQ(names(file).size(), 3);
}

// The lock file of a database that is locked on every run can stay: the
// lock is the flock alone, so a lock file left by a writer that died holding
// it, or kept on purpose, never keeps the next writer out, and writers still
// exclude each other through it.
TEST_F(Database, KeptLockFileStaysAndNeverBlocksTheNextWriter) {
    const QString file = path(QStringLiteral("K.syncdb"));
    const QString lockFile = path(QStringLiteral(".K.syncdb.lock"));
    // A writer that dies between its load and its save.
    EXPECT_EQ(testsupport::inChild([&] {
                  tSyncSimpleMemDatabase db;
                  db.KeepLockFile = true;
                  return db.LoadFromFile(file, true) && db.HoldsLock() ? 0 : 1;
              }),
              0);
    EXPECT_TRUE(QFileInfo(lockFile).isFile());

    tSyncSimpleMemDatabase first;
    first.KeepLockFile = true;
    first.LockWaitMs = 0;
    first.LeftSlot = 1;
    ASSERT_TRUE(first.LoadFromFile(file, true));
    tSyncSimpleMemDatabase second;
    second.KeepLockFile = true;
    second.LockWaitMs = 100;
    EXPECT_FALSE(second.LoadFromFile(file, true));
    EXPECT_EQ(platform::lastError(), platform::ERROR_SHARING_VIOLATION);
    first.StoreEntry(entry(QString(), QStringLiteral("a")), true, false);
    ASSERT_TRUE(first.Save());
    EXPECT_FALSE(first.HoldsLock());
    EXPECT_TRUE(QFileInfo(lockFile).isFile());

    // The next writer takes the kept file at once and sees what was saved;
    // one that does not keep it removes it with its lock.
    tSyncSimpleMemDatabase third;
    third.LockWaitMs = 0;
    ASSERT_TRUE(third.LoadFromFile(file, true));
    EXPECT_TRUE(third.HoldsLock());
    EXPECT_EQ(third.PathCount, 1);
    third.ReleaseLock();
    EXPECT_FALSE(QFileInfo::exists(lockFile));
}

TEST_F(Database, HugeSparseFileRaisesOutOfMemoryAndIsKept) {
    const QString file = path(QStringLiteral("huge.syncdb"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(2145203664LL));
    }
    tSyncSimpleMemDatabase db;
    try {
        db.LoadFromFile(file, true);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Out of memory"));
    }
    EXPECT_EQ(db.RecordCount, 0);
    db.LeftSlot = 1;
    db.StoreEntry(entry(QString(), QStringLiteral("a")), true, false);
    EXPECT_FALSE(db.Save());
    EXPECT_EQ(QFileInfo(file).size(), 2145203664LL);
}

TEST_F(Database, SaveReplacesAPlantedLinkInsteadOfFollowingIt) {
    const QString victim = path(QStringLiteral("victim.txt"));
    writeAll(victim, "keep me");
    const QString link = path(QStringLiteral("P.syncdb"));
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(link).constData()), 0);
    tSyncSimpleMemDatabase db;
    db.LeftSlot = 1;
    db.RightSlot = 2;
    db.StoreEntry(entry(QString(), QStringLiteral("a")), true, false);
    ASSERT_TRUE(db.SaveToFile(link));
    EXPECT_EQ(readAll(victim), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(link).size(), 912);
}

TEST_F(Database, DumpText) {
    // A database that was never loaded hands out ids from 1.
    tSyncSimpleMemDatabase db;
    db.LeftSlot = 1;
    db.RightSlot = 2;
    db.StoreEntry(entry(QStringLiteral("/sub"), QStringLiteral("b.txt")), true, false);
    const std::int32_t idx = db.StoreEntry(entry(QString(), QStringLiteral("a.txt")), true, false);
    TSyncDbRecord r;
    db.GetRecord(idx, r);
    db.AddBinaryData(r, 1, QByteArray(48, 'm'));
    db.PutRecord(idx, r);
    const QString file = path(QStringLiteral("dump.txt"));
    ASSERT_TRUE(db.DumpToText(file));
    const QByteArray t = readAll(file);
    SCOPED_TRACE(t.toStdString());
    EXPECT_TRUE(
        t.startsWith("Database dump. LeftVolIdx:1, RightVolIdx:2, ThirdVolIdx:0, Next File ID:2\r\n\r\n"
                     "List of volumes.\r\n1. Sys="));
    EXPECT_TRUE(
        t.contains("\r\n\r\nList of files.\r\n\r\n     1, ID=     2 : /a.txt\r\n   vol 1 Last Action:cmNot "
                   "        on "));
    EXPECT_TRUE(t.contains("     2, ID=     1 : /sub/b.txt\r\n"));
    EXPECT_TRUE(t.contains("     3 ID=     2 : Binary Data (MD5), total size =48 this size=48, index=0\r\n"));
    EXPECT_TRUE(t.contains("   flags:3\r\n"));
    EXPECT_FALSE(t.contains("vol 3"));
    EXPECT_EQ(t.count("\n"), t.count("\r\n"));
}

TEST_F(Database, DumpIsUtf8AndShowsStoredTimesAsWritten) {
    tSyncSimpleMemDatabase db;
    db.LeftSlot = 1;
    db.RightSlot = 2;
    const std::int32_t idx = db.StoreEntry(entry(QString(), QStringLiteral("ä.txt")), true, false);
    // 31 March 2024, 02:30 local: a time Berlin skips (only a damaged or
    // foreign file holds one); the dump shows it as stored.
    const TDateTime skipped = 45382.0 + 2.5 / 24;
    TSyncDbRecord r;
    db.GetRecord(idx, r);
    TSyncDbSideSlot slot = r.Slot(1);
    slot.Recorded = skipped;
    r.SetSlot(1, slot);
    db.PutRecord(idx, r);
    TSyncDbRecord h;
    db.GetRecord(0, h);
    h.SetHdrLabel(1, QByteArray("K\xc3\xbc"
                                "che")); // UTF-8, as this program writes it
    h.SetHdrLabel(2, QByteArray("B\xfc"
                                "ro")); // Latin-1, from an older file
    h.SetHdrLastUsed(2, skipped);
    db.PutRecord(0, h);
    const QString file = path(QStringLiteral("dump.txt"));
    ASSERT_TRUE(db.DumpToText(file));
    const QByteArray t = readAll(file);
    SCOPED_TRACE(t.toStdString());
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(t);
    EXPECT_FALSE(utf8.hasError());
    EXPECT_TRUE(text.contains(QStringLiteral(" Küche LastUsed:")));
    EXPECT_TRUE(text.contains(QStringLiteral(" Büro LastUsed:")));
    EXPECT_TRUE(text.contains(QStringLiteral(" : /ä.txt\r\n")));
    EXPECT_EQ(t.count(" 02:30:00"), 2);
}

TEST_F(Database, GrowsFarBeyondItsFirstBlockAndReloads) {
    // Several megabytes: the array is remapped many times on the way.
    tSyncSimpleMemDatabase db;
    db.LeftSlot = 1;
    db.RightSlot = 2;
    constexpr int count = 30000;
    for (int i = 0; i < count; ++i) {
        TSyncDbRecord r;
        r.SetPackedPath(QStringLiteral("/f%1").arg(i, 6, 10, QLatin1Char('0')).toLatin1());
        ASSERT_GT(db.AddRecord(r), 0) << i;
    }
    ASSERT_EQ(db.PathCount, count);
    EXPECT_FALSE(db.OutOfMemory);
    const QString file = path(QStringLiteral("big.syncdb"));
    ASSERT_TRUE(db.SaveToFile(file));
    tSyncSimpleMemDatabase again;
    ASSERT_TRUE(again.LoadFromFile(file, true));
    EXPECT_EQ(again.PathCount, count);
    TSyncDbRecord r;
    EXPECT_EQ(again.FindPathRecord(QStringLiteral("/f012345"), r), 12346);
    EXPECT_EQ(r.Id(), 12346);
}

TEST_F(Database, AnyRecordBytesComeBackExactAfterRewritesAndReload) {
    // Records held in a compact form must give back every byte, whatever
    // the record holds: side slots equal to the one before, zeros inside
    // and around slots, bytes behind the path and in the unused tail, and
    // records rewritten longer and shorter many times over. Times near
    // today's and fields at their extremes too, since slots of records made
    // now are held against a slot of today.
    std::mt19937 rng(11);
    const std::int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
    const auto randomRecord = [&](int I) {
        TSyncDbRecord r;
        r.SetPackedPath(QStringLiteral("/p%1").arg(I, 5, 10, QLatin1Char('0')).toLatin1());
        r.SetId(I + 1);
        const int shape = int(rng() % 8);
        for (int s = 1; s <= SlotCount; ++s) {
            TSyncDbSideSlot slot;
            if ((shape == 0 || shape == 6) && s > 2) break;
            slot.LastAction = std::uint8_t(rng() % 3);
            slot.FileTime = shape == 1 ? 0 : std::int64_t(rng()) << 20;
            slot.Size = std::int64_t(rng() % 5000);
            slot.Flags = int(rng() % 8);
            slot.Recorded = shape == 2 ? 0.0 : 46000.5 + I;
            if (shape == 6) { // as a run records them, a second or a year apart
                const std::int64_t ms = nowMs + std::int64_t(rng() % 2000) - 1000 -
                                        (rng() % 2 ? std::int64_t(365) * 86400000 : 0);
                slot.Recorded = 25569.0 + double(ms) / 86400000.0;
                slot.FileTime = 116444736000000000LL + (ms - std::int64_t(rng() % 100000)) * 10000;
                slot.Flags = rng() % 2 ? 3 : 7;
            }
            if (shape == 7) { // each field all ones or all zeros
                slot.LastAction = rng() % 2 ? 0xff : 0;
                slot.FileTime = rng() % 2 ? -1 : 0;
                slot.Size = rng() % 2 ? -1 : 0;
                slot.Flags = rng() % 2 ? -1 : 0;
                slot.Recorded = 0.0;
            }
            r.SetSlot(s, slot);
            if (shape == 7 && rng() % 2) std::memset(r.Bytes + Rec::SlotBase + SideSlotSize * s + 1, 0xff, 8);
            if (shape == 3 && s > 1) r.SetSlot(s, r.Slot(1)); // every slot the same
        }
        if (shape == 4)
            for (int k = 0; k < 40; ++k) // scattered bytes anywhere after the key
                r.Bytes[Rec::Path + 1 + 10 + int(rng() % (RecordSize - Rec::Path - 11))] =
                    std::uint8_t(rng());
        if (shape == 5)
            for (int k = Rec::Path + 20; k < RecordSize; k += 1 + int(rng() % 4))
                r.Bytes[k] = std::uint8_t(1 + rng() % 255); // zeros only in short gaps
        // A count out of range would be repaired on loading.
        r.SetChunkCount(int(rng() % 3));
        return r;
    };
    tSyncSimpleMemDatabase db;
    std::vector<TSyncDbRecord> expected;
    for (int i = 0; i < 300; ++i) {
        TSyncDbRecord r = randomRecord(i);
        ASSERT_EQ(db.AddRecord(r), i + 1);
        expected.push_back(r);
    }
    for (int round = 0; round < 2000; ++round) {
        const int i = int(rng() % expected.size());
        TSyncDbRecord r = randomRecord(i);
        r.SetPackedPath(expected[std::size_t(i)].PackedPath());
        ASSERT_EQ(db.PutRecord(i + 1, r), i + 1);
        expected[std::size_t(i)] = r;
    }
    const auto same = [&](tSyncSimpleMemDatabase& D) {
        ASSERT_EQ(D.RecordCount, int(expected.size()));
        for (int i = 0; i < int(expected.size()); ++i) {
            const TSyncDbRecord got = D.RecordAt(i + 1);
            int k = 0;
            while (k < RecordSize && got.Bytes[k] == expected[std::size_t(i)].Bytes[k])
                ++k;
            ASSERT_EQ(k, RecordSize) << "record " << i << " differs first at byte " << k;
        }
    };
    same(db);
    const QString file = path(QStringLiteral("any.syncdb"));
    ASSERT_TRUE(db.SaveToFile(file));
    const QByteArray bytes = readAll(file);
    ASSERT_EQ(bytes.size(), (int(expected.size()) + 1) * RecordSize);
    for (int i = 0; i < int(expected.size()); ++i)
        ASSERT_EQ(
            std::memcmp(bytes.constData() + (i + 1) * RecordSize, expected[std::size_t(i)].Bytes, RecordSize),
            0)
            << i;
    tSyncSimpleMemDatabase again;
    ASSERT_TRUE(again.LoadFromFile(file, true));
    same(again);
}

namespace {

QString numbered(int I) {
    return QStringLiteral("f%1").arg(I, 5, 10, QLatin1Char('0'));
}

// Saves Count paths to File.
void savePaths(const QString& File, int Count) {
    tSyncSimpleMemDatabase db;
    db.LeftSlot = 1;
    db.RightSlot = 2;
    for (int i = 0; i < Count; ++i)
        ASSERT_GT(db.StoreEntry(entry(QString(), numbered(i)), true, false), 0);
    ASSERT_TRUE(db.SaveToFile(File));
}

// Loads File, gives every Step-th path the size Base + its number and saves.
bool changeEvery(tSyncSimpleMemDatabase& Db, const QString& File, int Count, int Step, std::int64_t Base) {
    if (!Db.LoadFromFile(File, true)) return false;
    Db.LeftSlot = 1;
    Db.RightSlot = 2;
    for (int i = 0; i < Count; i += Step) {
        TFileListEntry e = entry(QString(), numbered(i));
        e.SizeLeft = Base + i;
        if (Db.StoreEntry(e, true, false) <= 0) return false;
    }
    return Db.Save();
}

} // namespace

// The states a kill can leave an in-place save in, taken from a real save:
// the next load that may write finishes the save on the file; a journal that
// does not fit the file, or is damaged, is dropped; a load without the lock
// shows the finished records and leaves file and journal to their writer.
TEST_F(Database, InPlaceSaveLeftByAKillIsFinishedOrItsStaleJournalDropped) {
    const QString file = path(QStringLiteral("J.syncdb"));
    const QString journal = path(QStringLiteral(".J.syncdb.journal"));
    savePaths(file, 300);
    const QByteArray a = readAll(file);
    QByteArray journalBytes, fileAtJournal;
    {
        tSyncSimpleMemDatabase db;
        db.AfterJournalWritten = [&] {
            journalBytes = readAll(journal);
            fileAtJournal = readAll(file);
        };
        ASSERT_TRUE(changeEvery(db, file, 300, 37, 1000));
    }
    const QByteArray b = readAll(file);
    ASSERT_FALSE(journalBytes.isEmpty());
    ASSERT_EQ(fileAtJournal, a);
    ASSERT_NE(a, b);
    EXPECT_FALSE(QFile::exists(journal));
    // Another save of the same records, with other values.
    {
        tSyncSimpleMemDatabase db;
        ASSERT_TRUE(changeEvery(db, file, 300, 37, 5000));
    }
    const QByteArray c = readAll(file);
    // Records written not at all, in part and whole.
    QByteArray torn = a;
    int k = 0;
    for (qsizetype at = 0; at < a.size(); at += RecordSize)
        if (a.mid(at, RecordSize) != b.mid(at, RecordSize)) {
            const int cut = (k++ % 3) * 200;
            torn.replace(at, cut, b.mid(at, cut));
        }
    ASSERT_GE(k, 6);
    QByteArray damaged = journalBytes;
    damaged[40] = char(damaged[40] ^ 1);

    struct Case {
        const char* what;
        QByteArray held, journal, expected;
    };
    for (const Case& t : {Case{"killed before any record", a, journalBytes, b},
                          Case{"killed amid the records", torn, journalBytes, b},
                          Case{"killed before the journal went", b, journalBytes, b},
                          Case{"journal of another save", c, journalBytes, c},
                          Case{"damaged journal", a, damaged, a}}) {
        SCOPED_TRACE(t.what);
        ASSERT_TRUE(platform::writeFileDurably(file, t.held));
        writeAll(journal, t.journal);
        tSyncSimpleMemDatabase db;
        ASSERT_TRUE(db.LoadFromFile(file, true));
        EXPECT_EQ(readAll(file), t.expected);
        EXPECT_FALSE(QFile::exists(journal));
        db.Modified = true;
        const QString copy = path(QStringLiteral("copy.syncdb"));
        ASSERT_TRUE(db.SaveToFile(copy));
        EXPECT_EQ(readAll(copy), t.expected);
    }

    ASSERT_TRUE(platform::writeFileDurably(file, a));
    writeAll(journal, journalBytes);
    tSyncSimpleMemDatabase view;
    view.LockOnLoad = false;
    ASSERT_TRUE(view.LoadFromFile(file, true));
    EXPECT_EQ(readAll(file), a);
    EXPECT_TRUE(QFile::exists(journal));
    view.Modified = true;
    const QString copy = path(QStringLiteral("view.syncdb"));
    ASSERT_TRUE(view.SaveToFile(copy));
    EXPECT_EQ(readAll(copy), b);
}

// Saves that write records in place, killed at random moments: the next load
// finds every record old or every record new, never a mix.
TEST_F(Database, KilledInPlaceSavesLeaveTheOldOrTheNewRecords) {
    const QString file = path(QStringLiteral("K.syncdb"));
    const QString journal = path(QStringLiteral(".K.syncdb.journal"));
    constexpr int count = 16384, step = 1024;
    savePaths(file, count);
    const QByteArray a = readAll(file);
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
    {
        tSyncSimpleMemDatabase db;
        ASSERT_TRUE(changeEvery(db, file, count, step, 1000));
    }
    const QByteArray b = readAll(file);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino) << "the save did not write in place";
    ASSERT_NE(a, b);

    // The child tells when its save starts writing and when it is done; the
    // kills spread over that stretch.
    const auto runChild = [&](long delayUs) {
        int done[2];
        if (pipe(done) != 0) return 0L;
        const pid_t pid = fork();
        if (pid == 0) {
            tSyncSimpleMemDatabase db;
            db.BeforeRecordsWritten = [&] { (void)!::write(done[1], "s", 1); };
            changeEvery(db, file, count, step, 1000);
            (void)!::write(done[1], "x", 1);
            _exit(0);
        }
        close(done[1]);
        char ch;
        (void)!::read(done[0], &ch, 1);
        const auto start = std::chrono::steady_clock::now();
        if (delayUs >= 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            kill(pid, SIGKILL);
        }
        (void)!::read(done[0], &ch, 1);
        const auto took = std::chrono::steady_clock::now() - start;
        close(done[0]);
        waitpid(pid, nullptr, 0);
        return long(std::chrono::duration_cast<std::chrono::microseconds>(took).count());
    };
    const auto restoreA = [&] {
        ASSERT_TRUE(platform::writeFileDurably(file, a));
        QFile::remove(journal);
    };
    restoreA();
    const long spread = runChild(-1) * 5 / 4 + 50;
    std::mt19937 rng(57);
    int old = 0, changed = 0, journals = 0;
    for (int trial = 0; trial < 40; ++trial) {
        restoreA();
        runChild(long(rng() % unsigned(spread)));
        journals += QFile::exists(journal) ? 1 : 0;
        tSyncSimpleMemDatabase db;
        ASSERT_TRUE(db.LoadFromFile(file, true));
        db.ReleaseLock();
        // Each save records its own time: a record is new when it holds its
        // new size, and every other record must be as it was.
        const QByteArray held = readAll(file);
        ASSERT_EQ(held.size(), a.size());
        int news = 0, olds = 0;
        for (int i = 0; i < count; ++i) {
            const qsizetype at = qsizetype(i + 1) * RecordSize;
            if (held.mid(at, RecordSize) == a.mid(at, RecordSize))
                ++olds;
            else if (i % step == 0 && db.RecordAt(i + 1).Slot(1).Size == 1000 + i)
                ++news;
            else
                ADD_FAILURE() << "trial " << trial << ": record " << i << " is neither old nor new";
        }
        if (news == 0)
            ++old;
        else if (news == (count + step - 1) / step)
            ++changed;
        else
            ADD_FAILURE() << "trial " << trial << " left " << news << " new records and " << olds << " old";
        EXPECT_FALSE(QFile::exists(journal));
    }
    std::printf("in-place saves: %d old, %d new, %d journals finished (%ld us)\n", old, changed, journals, spread);
}
