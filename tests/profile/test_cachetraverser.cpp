// The cache decorator: remote listings answered from the reference
// database, everything else handed to the wrapped traverser.
#include "base/SysUtilsW.h"
#include "profile/EntryFlags.h"
#include "profile/SyncCacheTraverser.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncSimpleMemDatabase.h"

#include <gtest/gtest.h>

using namespace SyncCacheTraverser;
using SyncDatabase::TSyncDbRecord;
using SyncDatabase::TSyncDbSideSlot;
using SyncSimpleMemDatabase::tSyncSimpleMemDatabase;

namespace {

// Stands in for the wrapped traverser and counts the calls that reach it. Its listings hold
// exactly one entry, "from-inner", so a result with that name shows that the decorator passed the
// search on. The comma expressions count the call first and then return the fixed answer.
class FakeInner : public KrFolderTraverse::tKrFolderTraverse {
public:
    int FindFirstCalls = 0;
    int FindNextCalls = 0;
    int FindCloseCalls = 0;
    int Other = 0;
    ~FakeInner() override { ++*Destroyed; }
    // The destructor counts through this pointer because a counter inside the object cannot be
    // read after deletion. By default it points at the object's own member; a test that deletes
    // the object points it at a local variable.
    int* Destroyed = &destroyedStore_;

    std::uint32_t SetCurrentDir(const QString&) override { return ++Other, 0; }
    bool DirectoryExists(const QString&) override { return ++Other, true; }
    bool FileExists(const QString&, int) override { return ++Other, true; }
    int FindFirst(const QString&, std::int32_t, std::int32_t, std::int32_t, bool, bool,
                  TSearchRecW& S) override {
        ++FindFirstCalls;
        S.Name = QStringLiteral("from-inner");
        return 0;
    }
    // Any result other than 0 ends the loop in list().
    int FindNext(TSearchRecW&) override { return ++FindNextCalls, 18; }
    void FindClose(TSearchRecW&) override { ++FindCloseCalls; }
    FindHandleW FindFirstFileData(const QString&, Win32FindDataW&) override { return ++Other, FindHandleW(); }
    bool FindCloseHandle(FindHandleW&) override { return ++Other, true; }
    bool CanResume() override { return ++Other, false; }
    bool CanRename() override { return ++Other, false; }
    bool GetLastDestFileTime(FileTime64&) override { return ++Other, true; }
    bool IsHttpSource() override { return ++Other, true; }

private:
    int destroyedStore_ = 0;
};

class CacheTraverser : public ::testing::Test {
protected:
    tSyncSimpleMemDatabase db;
    FakeInner inner;

    void SetUp() override {
        db.LeftSlot = 1;
        db.RightSlot = 2;
        // The base folder is set on the inner traverser, and the tests' patterns are chosen
        // relative to it.
        inner.BasePath = QStringLiteral("ftp://host/backup");
    }
    // Stores one path with the right side in slot 2 and the left side in slot 1. LeftFlags
    // defaults to 0, which leaves the left slot unused.
    void add(const QString& Path, std::int32_t RightFlags, std::int64_t Size = 5,
             std::int32_t LeftFlags = 0) {
        TSyncDbRecord r;
        r.SetPackedPath(SysUtilsW::PackWide(Path));
        TSyncDbSideSlot s;
        s.Flags = RightFlags;
        s.Size = Size;
        // The time is derived from the size so that records can be told apart: size 10 gives
        // 133000000000000010.
        s.FileTime = 133000000000000000LL + Size;
        r.SetSlot(2, s);
        // s is reused on purpose: the left slot gets the same size and time and differs only in
        // its flags.
        s.Flags = LeftFlags;
        r.SetSlot(1, s);
        ASSERT_GT(db.AddRecord(r), 0);
    }
    // Runs a whole search the way a caller does: FindFirst, then FindNext while the result is 0,
    // then FindClose even when nothing was found.
    QStringList list(tKrCacheFolderTraverse& T, const QString& Pattern, QList<TSearchRecW>* Recs = nullptr) {
        QStringList names;
        TSearchRecW s;
        for (int rc = T.FindFirst(Pattern, 0x37, 1, 2, false, false, s); rc == 0; rc = T.FindNext(s)) {
            names << s.Name;
            if (Recs) *Recs << s;
        }
        T.FindClose(s);
        return names;
    }
};

} // namespace

TEST_F(CacheTraverser, ListsFoldersFromTheDatabase) {
    add(QStringLiteral("/a.txt"), 3, 10);
    add(QStringLiteral("/gone.txt"), 1); // valid but not existing: skipped
    // 3 means valid and existing; the additional 4 marks a folder, which is listed with attribute
    // 16 instead of 32.
    add(QStringLiteral("/sub"), 7);
    add(QStringLiteral("/sub/deep/x"), 3);
    // The size needs more than 32 bits, so it must come back split into 1 (high) and 0x23456789
    // (low). The two extra flags must show up as extra attribute bits.
    add(QStringLiteral("/sub/f"), 3 | 0x20 | 0x100, 0x123456789LL);
    // "-" sorts before "/", so this record lies between "/sub" and the records inside it. Listing
    // the base folder must pass over those children, and listing "/sub" must not pick this one up.
    add(QStringLiteral("/sub-x"), 3);
    // false selects the right side, true the left.
    tKrCacheFolderTraverse t(&inner, false, &db);
    t.CacheAllowed = true;

    QList<TSearchRecW> recs;
    EXPECT_EQ(list(t, QStringLiteral("ftp://host/backup/*"), &recs),
              QStringList({QStringLiteral("a.txt"), QStringLiteral("sub"), QStringLiteral("sub-x")}));
    EXPECT_TRUE(t.ServedFromCache);
    EXPECT_EQ(recs[0].Attr, 32);
    EXPECT_EQ(recs[0].Size, 10);
    EXPECT_EQ(recs[1].Attr, 16);
    EXPECT_EQ(recs[0].FindData.ftLastWriteTime, 133000000000000010LL);

    recs.clear();
    // The base folder is matched without regard to case: "FTP" and "Backup" differ from BasePath
    // and are still served from the database.
    EXPECT_EQ(list(t, QStringLiteral("FTP://host/Backup/sub/*"), &recs),
              QStringList({QStringLiteral("f")})); // "deep" has no record of its own
    ASSERT_EQ(recs.size(), 1);
    EXPECT_EQ(recs[0].FindData.dwFileAttributes, 32u | 0x00080000u | 0x01000000u);
    EXPECT_EQ(recs[0].FindData.nFileSizeHigh, 1u);
    EXPECT_EQ(recs[0].FindData.nFileSizeLow, 0x23456789u);
    // The names alone do not rule out an extra search on the inner traverser; the counter does.
    EXPECT_EQ(inner.FindFirstCalls, 0);
    EXPECT_EQ(inner.FindCloseCalls, 2); // closing is always forwarded

    // The same record for the left side: plain attributes.
    tKrCacheFolderTraverse l(&inner, true, &db);
    // Only the side differs from the traverser above, so the missing extra attribute bits below
    // are due to that alone.
    l.CacheAllowed = true;
    db.LeftSlot = 2; // the left side's slot holds the same data here
    recs.clear();
    list(l, QStringLiteral("ftp://host/backup/sub/*"), &recs);
    ASSERT_EQ(recs.size(), 1);
    EXPECT_EQ(recs[0].FindData.dwFileAttributes, 32u);
}

TEST_F(CacheTraverser, DelegatesWhatItCannotAnswer) {
    add(QStringLiteral("/a.txt"), 3);
    struct Case {
        const char* Why;
        QString Pattern;
        bool Allowed;
    } cases[] = {
        {"cache not allowed", QStringLiteral("ftp://host/backup/*"), false},
        {"local pattern", QStringLiteral("/data/*"), true},
        {"outside the base folder", QStringLiteral("ftp://host/other/*"), true},
        {"sibling with the base as prefix", QStringLiteral("ftp://host/backupX/*"), true},
        {"not ending in /*", QStringLiteral("ftp://host/backup/a*"), true},
    };
    for (const Case& c : cases) {
        // A new decorator for each case, so ServedFromCache cannot carry over from the one before.
        tKrCacheFolderTraverse t(&inner, false, &db);
        t.CacheAllowed = c.Allowed;
        // The inner traverser is shared by all cases, so its count is compared with the value
        // before the call.
        const int before = inner.FindFirstCalls;
        EXPECT_EQ(list(t, c.Pattern), QStringList({QStringLiteral("from-inner")})) << c.Why;
        EXPECT_EQ(inner.FindFirstCalls, before + 1) << c.Why;
        EXPECT_FALSE(t.ServedFromCache) << c.Why;
    }

    // An unused slot, an empty database, or none at all.
    tKrCacheFolderTraverse unused(&inner, true, &db);
    // add() left slot 1 with flags 0, so the database knows nothing about the left side. Answering
    // from it would present the folder as empty.
    unused.CacheAllowed = true;
    EXPECT_EQ(list(unused, QStringLiteral("ftp://host/backup/*")),
              QStringList({QStringLiteral("from-inner")}));
    tSyncSimpleMemDatabase empty;
    // The slot is chosen here, so the lack of records is the only reason left to delegate.
    empty.RightSlot = 2;
    tKrCacheFolderTraverse e(&inner, false, &empty);
    e.CacheAllowed = true;
    EXPECT_EQ(list(e, QStringLiteral("ftp://host/backup/*")), QStringList({QStringLiteral("from-inner")}));
    tKrCacheFolderTraverse none(&inner, false, nullptr);
    none.CacheAllowed = true;
    EXPECT_EQ(list(none, QStringLiteral("ftp://host/backup/*")), QStringList({QStringLiteral("from-inner")}));
}

TEST_F(CacheTraverser, ForwardsOtherOperationsAndUnwraps) {
    int destroyed = 0;
    auto* heapInner = new FakeInner;
    // The local counter outlives the object and can still be read after the delete below.
    heapInner->Destroyed = &destroyed;
    KrFolderTraverse::tKrFolderTraverse* t = new tKrCacheFolderTraverse(heapInner, false, &db);
    EXPECT_TRUE(t->DirectoryExists(QStringLiteral("x")));
    EXPECT_FALSE(t->CanResume());
    // One count each for DirectoryExists and CanResume.
    EXPECT_EQ(heapInner->Other, 2);
    // Not forwarded: prefetch, last destination time, HTTP source.
    FileTime64 ft = 0;
    EXPECT_TRUE(t->PrefetchListings("x", false, false));
    // The inner traverser would answer true here and for IsHttpSource, so false shows that the
    // decorator replied itself.
    EXPECT_FALSE(t->GetLastDestFileTime(ft));
    EXPECT_FALSE(t->IsHttpSource());
    EXPECT_EQ(heapInner->Other, 2);

    // t is not used after this call. The inner traverser must survive the unwrapping, and the test
    // then owns and deletes it.
    EXPECT_EQ(UnwrapCacheTraverser(t), heapInner);
    EXPECT_EQ(destroyed, 0);
    // A traverser that is not wrapped comes back unchanged, so a caller need not know which kind
    // it holds.
    EXPECT_EQ(UnwrapCacheTraverser(heapInner), heapInner);
    delete heapInner;
    EXPECT_EQ(destroyed, 1);
}
