// Partial-update slice digests: slices by position, the digests kept in the
// reference database, and a small copy loop standing in for the copy engine.
#include "base/KrMD5Utils.h"
#include "base/SysUtilsW.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncFileStuffRunContext.h"
#include "profile/SyncPartialUpdateLogic.h"
#include "profile/SyncSimpleMemDatabase.h"

#include "tests/support/FsFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace SyncPartialUpdateLogic;
using SyncDatabase::TSyncDbRecord;
using SyncSimpleMemDatabase::tSyncSimpleMemDatabase;

namespace {

using testsupport::readAll;
using testsupport::writeAll;

// Repeatable pseudo-random bytes: a seed gives the same data in each run, and another seed starts
// another sequence. Each byte is the top eight bits of the 32-bit state, as the low bits of such a
// generator repeat quickly.
QByteArray sample(int Size, int Seed) {
    QByteArray d(Size, '\0');
    std::uint32_t x = std::uint32_t(Seed) * 2654435761u + 7;
    for (int i = 0; i < Size; ++i) {
        x = x * 1664525u + 1013904223u;
        d[i] = char(x >> 24);
    }
    return d;
}

// Computes the expected digests apart from the tested functions: 16 bytes per slice, joined in
// file order, the last slice hashed at its real length. For 400001 bytes the slices start at 0,
// 200000 and 400000, the third hashes a single byte, and the result is 48 bytes long.
QByteArray sliceDigests(const QByteArray& Data) {
    QByteArray out;
    for (qsizetype p = 0; p < Data.size(); p += SliceSize)
        out += KrMD5Utils::MD5OfBlock(Data.constData() + p,
                                      size_t(std::min<qsizetype>(SliceSize, Data.size() - p)));
    return out;
}

// The run as the slice logic sees it, with an in-memory database. The other answers come from
// plain fields, so a test can change them between two calls on the same entry.
class FakeRun : public TPartialUpdateRun {
public:
    tSyncSimpleMemDatabase Db;
    TPartialUpdateTotals Sums;
    bool LeftLocal = true;
    bool RightLocal = true;
    bool Matches = false;
    QString ShareBase;
    SyncDatabase::tSyncDatabase* RunDatabase() override { return &Db; }
    TPartialUpdateTotals& Totals() override { return Sums; }
    bool SideIsLocal(bool Left) override { return Left ? LeftLocal : RightLocal; }
    // The arguments are ignored; Matches alone decides whether a file counts as unchanged since
    // its record was stored.
    bool FileMatchesDatabaseState(const TSyncDbRecord&, FileTime64, std::uint32_t, std::int32_t,
                                  std::int64_t) override {
        return Matches;
    }
    // Without the check for an empty ShareBase, an entry with an empty base would count as a share
    // although none is set. The comparison is exact, so ShareBase must be spelled like the entry's
    // base.
    bool IsNetworkShare(const QString& BasePath) override {
        return !ShareBase.isEmpty() && BasePath == ShareBase;
    }
};

// rec is given the address of run, so run is declared first and destroyed after it.
class PartialUpdate : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakeRun run;
    TPartialUpdateLogic rec;

    void SetUp() override {
        QDir().mkpath(dir.path() + QStringLiteral("/L/sub"));
        QDir().mkpath(dir.path() + QStringLiteral("/R/sub"));
        run.Db.LeftSlot = 1;
        run.Db.RightSlot = 2;
        InitPartialUpdate(rec, &run);
    }
    QString left(const QString& Name) const { return dir.path() + QStringLiteral("/L/sub/") + Name; }
    QString right(const QString& Name) const { return dir.path() + QStringLiteral("/R/sub/") + Name; }

    // Builds the entry from the given sizes without looking at the disk, so a test must write
    // files that fit them. A negative size means that the side has no file: 400001 and -1 describe
    // a file on the left only.
    TFileListEntry entryFor(const QString& Name, std::int64_t LeftSize, std::int64_t RightSize) {
        TFileListEntry e;
        e.LeftBase = SysUtilsW::PackWide(dir.path() + QStringLiteral("/L"));
        e.RightBase = SysUtilsW::PackWide(dir.path() + QStringLiteral("/R"));
        SyncFileStuff::SetEntryFolder(e, QStringLiteral("/sub"));
        SyncFileStuff::SetEntryName(e, Name);
        e.Lexists = LeftSize >= 0;
        e.Rexists = RightSize >= 0;
        e.SizeLeft = LeftSize;
        e.SizeRight = RightSize;
        return e;
    }
    QByteArray storedDigests(const TFileListEntry& E) {
        TSyncDbRecord r;
        const std::int32_t idx = run.Db.FindPathRecord(SyncDatabase::tSyncDatabase::EntryRelativePath(E), r);
        // A missing record gives a non-empty text, so a check for empty digests passes only while
        // the record is still there.
        return idx > 0 ? run.Db.GetBinaryData(r.Id(), DigestKind) : QByteArray("<no record>");
    }
};

} // namespace

TEST_F(PartialUpdate, FileDigestsMatchSlicesAndSliceCountsRoundUp) {
    for (int size : {400000, 400001, 1}) {
        const QByteArray data = sample(size, size);
        writeAll(left(QStringLiteral("f")), data);
        const TFileListEntry e = entryFor(QStringLiteral("f"), size, -1);
        rec.FileSize = size;
        rec.SliceCount = KrMD5Utils::BlockCount(size);
        ASSERT_TRUE(ComputeFileDigests(rec, e, true));
        EXPECT_EQ(rec.CurrentDigests.size(), size == 400000 ? 32 : size == 400001 ? 48 : 16);
        EXPECT_EQ(rec.CurrentDigests, sliceDigests(data));
    }
    // A file shorter than its size fails.
    const TFileListEntry e = entryFor(QStringLiteral("f"), 1, -1);
    // The file still holds the single byte of the last round, so the 200001 announced bytes cannot
    // be read.
    rec.FileSize = 200001;
    rec.SliceCount = 2;
    EXPECT_FALSE(ComputeFileDigests(rec, e, true));
    EXPECT_FALSE(ComputeFileDigests(rec, entryFor(QStringLiteral("missing"), 5, -1), true));
}

TEST_F(PartialUpdate, SliceNumberFollowsThePositionAndIsLogged) {
    QList<QByteArray> log;
    SyncFileStuff::TRunContext ctx;
    ctx.RunLog = [&log](const QByteArray& L) { log << L; };
    SyncFileStuff::TRunContextScope scope(ctx);
    ClearPartialUpdate(rec, true);
    rec.Active = true;
    std::int32_t sliceSize = 0;
    StartPartialFile(rec, sliceSize, 0, 1000000);
    EXPECT_EQ(sliceSize, 200000);
    EXPECT_EQ(rec.SliceCount, 5);
    const QByteArray block = sample(200000, 9);
    UpdateSliceDigest(rec, block.constData(), 0, 200000, 1000000);
    EXPECT_EQ(rec.CurrentSlice, 1);
    // Position 600000 is slice 3 (600000 / 200000), but the counter stands at 1. The position
    // wins: the jump is logged, the digest goes to bytes 48 to 63, and the counter moves on to 4.
    // Slice 2 was never passed in, so its digest stays zero.
    UpdateSliceDigest(rec, block.constData(), 600000, 200000, 1000000);
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0], QByteArray("Incorrect MD5 Slice Number Corrected: 1 -> 3"));
    EXPECT_EQ(rec.CurrentSlice, 4);
    EXPECT_EQ(rec.CurrentDigests.mid(48, 16), KrMD5Utils::MD5OfBlock(block.constData(), 200000));
    EXPECT_EQ(rec.CurrentDigests.mid(32, 16), QByteArray(16, '\0'));

    // Previous written slice before position 1,000,000.
    EXPECT_EQ(LogPreviousSlice(rec, 1000000), 0);
    MarkSliceWritten(rec, 200000, 0);
    MarkSliceWritten(rec, 200000, 200000);
    EXPECT_EQ(LogPreviousSlice(rec, 1000000), 200000);
    EXPECT_EQ(run.Sums.Written, 400000);
    EXPECT_EQ(run.Sums.WrittenDir[0], 400000);
    EXPECT_EQ(AddSavedBytes(rec, 5), 5);
    EXPECT_EQ(run.Sums.SavedDir[0], 5);

    // Data running past the announced size switches the bookkeeping off.
    rec.ChangedSlicesOnly = true;
    // 900000 + 200000 ends 100000 bytes past the announced size. SliceDiffers has to come out
    // true, or a copy loop would skip the block.
    UpdateSliceDigest(rec, block.constData(), 900000, 200000, 1000000);
    EXPECT_FALSE(rec.Active);
    EXPECT_TRUE(rec.SliceDiffers);
}

TEST_F(PartialUpdate, KnownDigestsOfTheWrongLengthAreRecomputed) {
    ClearPartialUpdate(rec, false);
    rec.Active = true;
    rec.DigestsKnown = true;
    // 500000 bytes make three slices, so only 48 bytes of digests would fit.
    rec.CurrentDigests = QByteArray(17, 'x');
    std::int32_t sliceSize = 0;
    StartPartialFile(rec, sliceSize, 0, 500000);
    EXPECT_FALSE(rec.DigestsKnown);
    EXPECT_EQ(rec.CurrentDigests, QByteArray(48, '\0'));
    std::int64_t len = -1;
    // Without known digests the slice has to be written, and the -1 shows that len is left alone.
    SliceNeedsWrite(rec, len, 0, 500000, 500000, 200000);
    EXPECT_TRUE(rec.NeedsWrite);
    EXPECT_EQ(len, -1);
}

// The copy loop of the copy engine, in both of its modes.
TEST_F(PartialUpdate, CopyLoopWritesOnlyTheChangedSlice) {
    const QByteArray oldData = sample(1000000, 1);
    QByteArray newData = oldData;
    // The 100 bytes lie in slice 2 (400000 / 200000), and XOR with a non-zero value changes each
    // of them.
    for (int i = 400000; i < 400100; ++i)
        newData[i] = char(newData[i] ^ 0x5A);

    // With true, the source digests are computed beforehand and SliceNeedsWrite skips equal slices
    // before their data is fetched. With false, each block is fetched and hashed first, and
    // SliceDiffers decides.
    for (bool changedSlicesMode : {true, false}) {
        SCOPED_TRACE(changedSlicesMode);
        run.Sums = TPartialUpdateTotals();
        writeAll(left(QStringLiteral("big")), newData);
        writeAll(right(QStringLiteral("big")), oldData);
        // The destination's digests as a previous run stored them.
        TFileListEntry e = entryFor(QStringLiteral("big"), 1000000, 1000000);
        e.Action = cmRightToLeft; // the right file describes the content
        const std::int32_t idx = run.Db.StoreEntry(e, true, true);
        StoreSliceDigests(rec, e, idx, true);
        ASSERT_EQ(storedDigests(e), sliceDigests(oldData));

        // Has to come after StoreSliceDigests, which works on the same rec, and before the fields
        // for the copy are set.
        ClearPartialUpdate(rec, true);
        rec.Active = true;
        rec.CompareWithOld = true;
        rec.OldDigests = storedDigests(e);
        if (changedSlicesMode) {
            TFileListEntry src = entryFor(QStringLiteral("big"), 1000000, -1);
            rec.FileSize = 1000000;
            rec.SliceCount = 5;
            ASSERT_TRUE(ComputeFileDigests(rec, src, true));
            // In this mode skipped slices never reach UpdateSliceDigest, so their digests in the
            // final check can come only from this earlier pass.
            rec.DigestsKnown = true;
            rec.ChangedSlicesOnly = true;
        }
        std::int32_t sliceSize = 0;
        StartPartialFile(rec, sliceSize, 1000000, 1000000);
        QFile dest(right(QStringLiteral("big")));
        // ReadWrite does not truncate; the skipped slices rely on the old content staying in
        // place.
        ASSERT_TRUE(dest.open(QIODevice::ReadWrite));
        for (std::int64_t p = 0; p < 1000000; p += sliceSize) {
            std::int64_t len = std::min<std::int64_t>(sliceSize, 1000000 - p);
            if (changedSlicesMode) {
                SliceNeedsWrite(rec, len, p, 1000000, 1000000, sliceSize);
                if (!rec.NeedsWrite) {
                    AddSavedBytes(rec, len);
                    continue;
                }
            }
            const QByteArray block = newData.mid(p, len);
            UpdateSliceDigest(rec, block.constData(), p, len, 1000000);
            if (!rec.SliceDiffers) {
                AddSavedBytes(rec, len);
                continue;
            }
            // Skipped slices do not move the file position; without the seek, slice 2 would be
            // written at 0.
            dest.seek(p);
            dest.write(block);
            MarkSliceWritten(rec, len, p);
        }
        // Closing flushes the buffered data before the file is read back below.
        dest.close();
        // One changed slice is written (200000), and the other four are saved (4 * 200000 =
        // 800000).
        EXPECT_EQ(run.Sums.Written, 200000);
        EXPECT_EQ(run.Sums.Saved, 800000);
        EXPECT_EQ(run.Sums.WrittenDir[0], 200000);
        EXPECT_EQ(run.Sums.SavedDir[0], 800000);
        EXPECT_EQ(readAll(right(QStringLiteral("big"))), newData);
        EXPECT_EQ(rec.WrittenSlices, std::vector<bool>({false, false, true, false, false}));
        EXPECT_EQ(rec.CurrentDigests, sliceDigests(newData));
    }
}

TEST_F(PartialUpdate, StoredDigestsFollowTheFile) {
    const QByteArray big = sample(400001, 3);
    writeAll(left(QStringLiteral("a")), big);
    TFileListEntry e = entryFor(QStringLiteral("a"), 400001, -1);
    const std::int32_t idx = run.Db.StoreEntry(e, true, false);
    StoreSliceDigests(rec, e, idx, true);
    EXPECT_EQ(storedDigests(e), sliceDigests(big));

    // The dump shows the 48 bytes as one chunk.
    const QString dump = dir.path() + QStringLiteral("/dump.txt");
    ASSERT_TRUE(run.Db.DumpToText(dump));
    EXPECT_TRUE(readAll(dump).contains("total size =48 this size=48, index=0"));

    // Unchanged and already digested: the file is not read again.
    QFile::remove(left(QStringLiteral("a")));
    // With the file gone, a read would fail and the digests would be dropped, as the next step
    // shows. That they survive here means the file was not read.
    run.Matches = true;
    StoreSliceDigests(rec, e, idx, false);
    EXPECT_EQ(storedDigests(e), sliceDigests(big));
    // Changed but unreadable: the digests go.
    run.Matches = false;
    StoreSliceDigests(rec, e, idx, false);
    EXPECT_TRUE(storedDigests(e).isEmpty());
    // Only the digest chunk goes; the record itself stays under its index.
    EXPECT_EQ(run.Db.RecordAt(idx).ChunkCount(), 0);

    // Below two slices: removed.
    writeAll(left(QStringLiteral("a")), big);
    StoreSliceDigests(rec, e, idx, true);
    ASSERT_FALSE(storedDigests(e).isEmpty());
    writeAll(left(QStringLiteral("a")), big.left(399999));
    // 399999 bytes would still round up to two slices, so the limit is on the size itself: less
    // than 2 * 200000. The entry's size has to follow the file, as nothing here updates it.
    e.SizeLeft = 399999;
    StoreSliceDigests(rec, e, idx, true);
    EXPECT_TRUE(storedDigests(e).isEmpty());

    // Two remote sides keep no digests.
    writeAll(left(QStringLiteral("a")), big);
    e.SizeLeft = 400001;
    StoreSliceDigests(rec, e, idx, true);
    ASSERT_FALSE(storedDigests(e).isEmpty());
    run.LeftLocal = run.RightLocal = false;
    StoreSliceDigests(rec, e, idx, true);
    EXPECT_TRUE(storedDigests(e).isEmpty());
}

TEST_F(PartialUpdate, LeftShareMeansTheRightFileIsRead) {
    // Different seeds let the stored digests tell which of the two files was read.
    const QByteArray l = sample(500000, 4), r = sample(500000, 5);
    writeAll(left(QStringLiteral("s")), l);
    writeAll(right(QStringLiteral("s")), r);
    TFileListEntry e = entryFor(QStringLiteral("s"), 500000, 500000);
    const std::int32_t idx = run.Db.StoreEntry(e, true, false);
    StoreSliceDigests(rec, e, idx, true);
    EXPECT_EQ(storedDigests(e), sliceDigests(l));
    run.ShareBase = dir.path() + QStringLiteral("/L");
    StoreSliceDigests(rec, e, idx, true);
    EXPECT_EQ(storedDigests(e), sliceDigests(r));
}
