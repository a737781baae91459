// Copying one entry through the run: exact bytes, times and permission bits
// by every way the bytes travel, the destination replaced only whole, moves,
// conflict names, appending, and the failures that must leave the old
// destination as it was.
#include "engine/run/CopyTemporary.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"
#include "platform/Locations.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncSimpleMemDatabase.h"
#include "tests/engine/run/CopyFixture.h"
#include "tests/support/FsFixtures.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// Same Size and Seed give the same bytes, so a test can call it again to get the expected content
// instead of keeping a copy. The last block is cut to fit: 199999 bytes are three full blocks
// (196608) and 3391 bytes of a fourth, and size 0 gives an empty array.
QByteArray pattern(qint64 Size, int Seed) {
    // 64 KiB of pseudo-random bytes, repeated with a running counter mixed in.
    QByteArray block(65536, Qt::Uninitialized);
    // Unsigned 32-bit arithmetic wraps by definition, so the sequence is the same on every
    // platform.
    std::uint32_t x = 2166136261u ^ std::uint32_t(Seed);
    for (char& c : block) {
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after very short
        // periods.
        c = char(x >> 24);
    }
    QByteArray b;
    b.reserve(Size);
    for (qint64 n = 0; b.size() < Size; ++n) {
        // Only the first byte differs between blocks, enough to show a block that was dropped,
        // doubled or swapped. The counter is one byte wide, so the content repeats after 256
        // blocks, which is 16 MiB.
        block[0] = char(n);
        b += block.left(Size - b.size());
    }
    return b;
}

// The data extents of a file (outside them it reads zeros).
std::vector<std::pair<qint64, qint64>> extents(int Fd, qint64 Size) {
    // Each pair is a half-open range, start of the data and start of the hole behind it. The
    // queries move the descriptor's position, so a caller has to seek before it reads.
    std::vector<std::pair<qint64, qint64>> out;
    for (qint64 at = 0; at < Size;) {
        const off_t data = ::lseek(Fd, at, SEEK_DATA);
        // SEEK_DATA fails when nothing but a hole is left up to the end, the normal way out for a
        // file with a sparse tail.
        if (data < 0) break;
        // The end of the file counts as a hole, so data reaching the end yields the file size here
        // and the loop finishes.
        const off_t hole = ::lseek(Fd, data, SEEK_HOLE);
        out.emplace_back(data, hole);
        at = hole;
    }
    return out;
}

// Equal sizes and bytes, read only where either file has data: a large
// sparse file reads its holes slowly, and holes of both are zeros anyway.
bool sameSparse(const QString& A, const QString& B) {
    QFile a(A), b(B);
    // The sizes must be compared here: the ranges below cover data only, so files differing just
    // in the length of a trailing hole would otherwise pass as equal.
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() != b.size()) return false;
    auto ranges = extents(a.handle(), a.size());
    const auto more = extents(b.handle(), b.size());
    // Ranges of both files are needed. Bytes present only in the copy would go unnoticed if just
    // the original's data were visited. Where the two overlap, the same bytes are merely compared
    // twice.
    ranges.insert(ranges.end(), more.begin(), more.end());
    for (const auto& [from, to] : ranges) {
        // Reading in steps of at most 1 MiB bounds the memory used for a long extent; a range of
        // 100000 bytes takes a single step.
        for (qint64 at = from; at < to; at += 1 << 20) {
            const qint64 n = std::min<qint64>(1 << 20, to - at);
            if (!a.seek(at) || !b.seek(at) || a.read(n) != b.read(n)) return false;
        }
    }
    return true;
}

// A failed stat is recorded as a test failure but does not stop the test; the caller then gets a
// default FileInfo.
platform::FileInfo info(const QString& Path) {
    platform::FileInfo i;
    EXPECT_TRUE(platform::statPath(Path, i)) << Path.toStdString();
    return i;
}

// Leaves the comparison to cmp, whose exit status tells whether the files are equal; -s keeps it
// from printing the difference.
bool sameBytes(const QString& A, const QString& B) {
    return run(QStringLiteral("cmp"), {QStringLiteral("-s"), A, B});
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky:
// 0100444 becomes 0444.
unsigned modeOf(const QString& Path) {
    return info(Path).mode & 07777;
}

// Names in Folder that a copy in progress would leave.
QStringList temporaries(const QString& Folder) {
    // Asks CopyTemporary itself which names are its own, so the tests need not repeat the naming
    // scheme.
    QStringList t;
    for (const QString& n : namesIn(Folder))
        if (CopyTemporary::IsTemporaryName(n)) t << n;
    return t;
}

// A time with a fraction of a second the file system keeps (100 ns steps).
const FileTime64 FineTime = DefaultFixtureTime() + 1234567;

class FileCopyTest : public CopyFixture {};

} // namespace

TEST_F(FileCopyTest, SizesCopyExactlyWithTimesByEveryWay) {
    // Besides the empty and the one-byte file, the sizes sit just below and exactly at the
    // 200,000-byte digest slice, and one byte past 1 MiB.
    const std::vector<qint64> sizes = {0, 1, 199999, 200000, 1048577};
    // Kernel is the pass with both switches off, Digests adds partial updating with a database,
    // and SystemCopy turns on UseWindowsCopy alone.
    enum Way { Kernel, Digests, SystemCopy };
    for (const Way way : {Kernel, Digests, SystemCopy}) {
        SCOPED_TRACE(int(way));
        Build(sdLeft, QString());
        Build(sdRight, QString());
        for (const qint64 s : sizes)
            Write(sdLeft, QStringLiteral("d/f%1").arg(s), pattern(s, int(s)), FineTime);
        // Every copy replaces an older version, except the smallest.
        for (const qint64 s : sizes)
            if (s > 0) Write(sdRight, QStringLiteral("d/f%1").arg(s), "old");
        QByteArray digests;
        RunWith([&](HeadlessHost& h) {
            // Digests are computed for large files whenever the run has a
            // database to keep them in.
            h.PartialUpdating = way == Digests;
            if (way == Digests)
                h.tSyncProfilePrep::Database = std::make_unique<SyncSimpleMemDatabase::tSyncSimpleMemDatabase>();
            h.UseWindowsCopy = way == SystemCopy;
            for (const qint64 s : sizes) {
                EXPECT_EQ(CopyEntry(h, QStringLiteral("d/f%1").arg(s)), 0) << s;
                // Fetched directly after the largest file's copy, while CurrentDigests still
                // belongs to that file.
                if (s == 1048577) digests = h.PartialUpdate.CurrentDigests;
            }
        });
        for (const qint64 s : sizes) {
            const QString name = QStringLiteral("/d/f%1").arg(s);
            EXPECT_TRUE(sameBytes(Left() + name, Right() + name)) << s;
            // FineTime lies 0.1234567 s past a fixture time, so a copy that rounds to whole
            // seconds or microseconds fails here.
            EXPECT_EQ(info(Right() + name).lastWriteTime, FineTime) << s;
        }
        EXPECT_EQ(temporaries(Right() + "/d"), QStringList());
        if (way == Digests) {
            // One MD5 per 200,000-byte slice of what was written.
            const QByteArray data = pattern(1048577, 1048577);
            QByteArray expected;
            // 1048577 bytes make five full slices and a last one of 48577 bytes, so six digests of
            // 16 bytes, 96 bytes in all. mid() shortens the last slice by itself.
            for (qint64 at = 0; at < data.size(); at += 200000)
                expected += QCryptographicHash::hash(data.mid(at, 200000), QCryptographicHash::Md5);
            EXPECT_EQ(digests.toHex(), expected.toHex());
        }
    }
    // 200000 / 1024 is 195.3, and the decimal sign may be a comma or a point, so either text is
    // accepted.
    EXPECT_TRUE(RunLogText().contains("KOPIERE L->R " + (Left() + "/d/f200000  (195,3 kB)").toUtf8()) ||
                RunLogText().contains("KOPIERE L->R " + (Left() + "/d/f200000  (195.3 kB)").toUtf8()))
        << RunLogText().toStdString();
}

TEST_F(FileCopyTest, PermissionBitsFollowTheSource) {
    // Bits the umask takes from a new file (group and others' write) must
    // come back all the same, by the block copy and by the system's copy.
    struct Case {
        const char* name;
        unsigned mode;
    };
    // With umask 022 a new file asked for as 0666 or 0664 ends up as 0644, so "shared" and "group"
    // come out right only if the mode is set again after creation.
    const Case cases[] = {{"ro", 0444}, {"run", 0755}, {"private", 0600}, {"shared", 0666}, {"group", 0664}};
    // The umask belongs to the whole process. The destructor restores it even when a failed ASSERT
    // leaves the test early, so later tests are not affected.
    struct UmaskScope {
        mode_t before = ::umask(022);
        ~UmaskScope() { ::umask(before); }
    } umaskScope;
    for (const bool systemCopy : {false, true}) {
        SCOPED_TRACE(systemCopy);
        Build(sdLeft, QStringLiteral("ro=read only, run=script, private=secret, shared=all, group=team"));
        Build(sdRight, QString());
        // "ro" already exists on the right, which makes this case a replacement whose result must
        // take the source's mode, not keep the old file's.
        Write(sdRight, QStringLiteral("ro"), "old");
        for (const Case& c : cases)
            ASSERT_EQ(::chmod(enc(Left() + "/" + c.name).constData(), c.mode), 0);
        RunWith([&](HeadlessHost& h) {
            h.UseWindowsCopy = systemCopy;
            for (const Case& c : cases)
                EXPECT_EQ(CopyEntry(h, QString::fromLatin1(c.name)), 0) << c.name;
        });
        for (const Case& c : cases)
            EXPECT_EQ(modeOf(Right() + "/" + c.name), c.mode) << c.name;
        EXPECT_EQ(readAll(Right() + "/ro"), QByteArray("read only"));
    }
}

TEST_F(FileCopyTest, SparseFileOfFiveGiBStaysSparseAndEqual) {
    const qint64 size = 5LL << 30;
    Build(sdLeft, QString());
    {
        QFile f(Left() + "/big.img");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.write(pattern(65536, 1)) == 65536);
        // Seeking past the end before writing leaves a hole of almost 3 GiB. The extra 12345 bytes
        // make the second piece start off any block boundary.
        ASSERT_TRUE(f.seek((3LL << 30) + 12345));
        ASSERT_TRUE(f.write(pattern(100000, 2)) == 100000);
        // Growing the file to its full size adds another hole, so the copy must also keep a tail
        // that has no data after it.
        ASSERT_TRUE(f.resize(size));
    }
    // The time is set after the block above has closed the file, since a late flush would change
    // it again.
    Touch(sdLeft, "big.img", FineTime);
    RunWith([&](HeadlessHost& h) {
        h.UseWindowsCopy = false;
        EXPECT_EQ(CopyEntry(h, "big.img"), 0);
        h.UseWindowsCopy = true;
        // The job's destination is changed to "big.img2", so the second way gets a file of its own
        // and both results can be checked afterwards.
        EXPECT_EQ(CopyEntry(h, "big.img", cmLeftToRight, [&](TFileCopyJob& j) { j.DestPath += "2"; }), 0);
    });
    const QString dest = Right() + "/big.img";
    EXPECT_EQ(info(dest).size, size);
    EXPECT_EQ(info(dest).lastWriteTime, FineTime);
    struct stat st {};
    ASSERT_EQ(::stat(enc(dest).constData(), &st), 0);
    // st_blocks counts units of 512 bytes. The file holds about 162 KiB of data, so 64 MiB leaves
    // ample room for coarse allocation while a fully written 5 GiB copy is far above it.
    EXPECT_LT(std::int64_t(st.st_blocks) * 512, 64LL << 20) << "the holes were written out";
    EXPECT_TRUE(sameSparse(Left() + "/big.img", dest));
    EXPECT_TRUE(sameSparse(Left() + "/big.img", dest + "2"));
    ASSERT_EQ(::stat(enc(dest + "2").constData(), &st), 0);
    EXPECT_LT(std::int64_t(st.st_blocks) * 512, 64LL << 20) << "the system copy wrote the holes out";
    EXPECT_EQ(info(dest + "2").size, size);
}

TEST_F(FileCopyTest, LinkAtDestinationIsReplacedNeverWrittenThrough) {
    Build(sdLeft, QStringLiteral("a=new content, b=other"));
    QTemporaryDir outside;
    const QString victim = outside.path() + "/victim";
    writeAll(victim, "keep me");
    // Both destinations link to the same outside file, one for each way of copying, so a write
    // through either link would show in its content.
    ASSERT_EQ(::symlink(enc(victim).constData(), enc(Right() + "/a").constData()), 0);
    ASSERT_EQ(::symlink(enc(victim).constData(), enc(Right() + "/b").constData()), 0);
    RunWith([&](HeadlessHost& h) {
        EXPECT_EQ(CopyEntry(h, "a"), 0);
        h.UseWindowsCopy = true;
        EXPECT_EQ(CopyEntry(h, "b"), 0);
    });
    EXPECT_EQ(readAll(victim), QByteArray("keep me"));
    EXPECT_FALSE(info(Right() + "/a").isSymlink());
    EXPECT_EQ(readAll(Right() + "/a"), QByteArray("new content"));
    EXPECT_EQ(readAll(Right() + "/b"), QByteArray("other"));
}

TEST_F(FileCopyTest, ListedNamesNeverLeadOutsideTheBase) {
    Build(sdLeft, QStringLiteral("a=data"));
    RunWith([&](HeadlessHost& h) {
        // The entry starts out with an ordinary name; each refusal below is then due only to the
        // name or folder put in afterwards.
        auto entry = MakeEntry(h.LeftPathExpanded, h.RightPathExpanded, "a", cmLeftToRight);
        TFileCopyJob job;
        for (const char* bad : {"..", "x/../../evil", "."}) {
            // Covers a bare parent, a parent hidden inside a longer name, and the folder itself.
            SyncFileStuff::SetEntryName(*entry, QString::fromLatin1(bad));
            EXPECT_FALSE(h.PrepareFileCopy(*entry, true, job)) << bad;
        }
        SyncFileStuff::SetEntryName(*entry, "a");
        // The name is valid again, so this refusal must come from the folder part.
        SyncFileStuff::SetEntryFolder(*entry, "/../escape");
        EXPECT_FALSE(h.PrepareFileCopy(*entry, true, job));
        // A destination path made elsewhere is checked once more.
        EXPECT_EQ(
            CopyEntry(h, "a", cmLeftToRight, [&](TFileCopyJob& j) { j.DestPath = Right() + "/../escaped"; }),
            123);
    });
    // Right() + "/../escaped" would land beside the right folder, so the parent is searched as
    // well as the base itself.
    EXPECT_EQ(namesIn(Root()).contains("escaped"), false);
    EXPECT_EQ(namesIn(Right()), QStringList());
}

TEST_F(FileCopyTest, SourcesOpenOnlyBelowTheirBaseOrInThePrivateTemporaryFolder) {
    Build(sdLeft, QStringLiteral("a=data"));
    writeAll(Root() + "/outside", "elsewhere");
    const QString temp = platform::privateTempDir();
    ASSERT_FALSE(temp.isEmpty());
    // The process id keeps test processes running at the same time from using each other's file.
    const QString own = temp + "/copy-own-" + QString::number(::getpid());
    writeAll(own, "own");
    const QString link = own + "-link";
    ASSERT_EQ(::symlink(QFile::encodeName(Root() + "/outside").constData(), QFile::encodeName(link).constData()), 0);
    RunWith([&](HeadlessHost& h) {
        struct Case {
            QString base, path;
            QByteArray content;
            // Only failures with a fixed code name it; ~0u accepts any code but zero, because the
            // code for the link is left open.
            std::uint32_t error; // ~0u: any
        };
        const Case cases[] = {
            {Left(), Left() + "/a", "data", 0},
            // Below no base: never by its path, whatever it leads to.
            {Left(), Root() + "/outside", {}, 87},
            {QString(), Root() + "/outside", {}, 87},
            // The run's own file in its private folder, never through a link.
            {QString(), own, "own", 0},
            {Left(), own, "own", 0},
            {QString(), link, {}, ~0u},
        };
        for (const Case& c : cases) {
            platform::OpenOptions o;
            platform::FileInfo status;
            // Cleared before each case, so the nonzero check below cannot pass on an error left by
            // an earlier call.
            platform::setLastError(0);
            const int fd = h.OpenHeldSource(c.base, c.path, o, status);
            if (c.error == 0) {
                // A failed ASSERT returns from the lambda only, so the files in the private folder
                // are still removed at the end of the test.
                ASSERT_GE(fd, 0) << c.path.toStdString();
                QByteArray got(64, '\0');
                // Cut to the count read returned; the rest of the buffer is still zeros and would
                // spoil the comparison.
                got.truncate(int(::read(fd, got.data(), 64)));
                EXPECT_EQ(got, c.content) << c.path.toStdString();
                EXPECT_EQ(status.size, c.content.size());
                // The descriptor belongs to the caller once the open has succeeded.
                platform::closeFile(fd);
            } else {
                EXPECT_LT(fd, 0) << c.path.toStdString();
                if (c.error != ~0u) {
                    EXPECT_EQ(platform::lastError(), c.error) << c.path.toStdString();
                }
                EXPECT_NE(platform::lastError(), 0u) << c.path.toStdString();
            }
        }
    });
    ::unlink(QFile::encodeName(own).constData());
    ::unlink(QFile::encodeName(link).constData());
}

TEST_F(FileCopyTest, MissingFoldersAreCreatedAndCounted) {
    Build(sdLeft, QStringLiteral("x/y/z/f=deep"));
    HeadlessHost& h = RunWith([&](HeadlessHost& h) { EXPECT_EQ(CopyEntry(h, "x/y/z/f"), 0); });
    EXPECT_EQ(readAll(Right() + "/x/y/z/f"), QByteArray("deep"));
    // One each for x, x/y and x/y/z, counted on the side written to.
    EXPECT_EQ(h.Results->FoldersCreatedRight, 3);
}

TEST_F(FileCopyTest, RightToLeftCopiesTheOtherWay) {
    Build(sdRight, QStringLiteral("r=from the right"));
    RunWith([&](HeadlessHost& h) { EXPECT_EQ(CopyEntry(h, "r", cmRightToLeft), 0); });
    EXPECT_EQ(readAll(Left() + "/r"), QByteArray("from the right"));
    // The arrow turns round, but the path logged is still that of the source, here on the right.
    EXPECT_TRUE(RunLogText().contains("KOPIERE L<-R " + (Right() + "/r").toUtf8()));
}

TEST_F(FileCopyTest, MoveWithinOneFileSystemRenames) {
    Build(sdLeft, QStringLiteral("m=moving"));
    // Taken before the run because a rename keeps the inode while a copy would get a new one;
    // equality afterwards proves that no bytes were copied.
    const std::uint64_t inode = info(Left() + "/m").inode;
    Profile().MoveFilesMode = 1;
    HeadlessHost& h = RunWith([&](HeadlessHost& h) { EXPECT_EQ(CopyEntry(h, "m"), 0); });
    EXPECT_EQ(info(Right() + "/m").inode, inode);
    EXPECT_EQ(namesIn(Left()), QStringList());
    // A renamed source still counts as a deleted file on its side.
    EXPECT_EQ(h.Results->FilesDeletedLeft, 1);
    EXPECT_TRUE(RunLogText().contains("VERSCHIEBE L->R " + (Left() + "/m").toUtf8()));
}

TEST_F(FileCopyTest, MoveAcrossFileSystemsCopiesThenDeletesTheSource) {
    QTemporaryDir shm(QStringLiteral("/dev/shm/tmxmove-XXXXXX"));
    // A rename cannot cross file systems, so the test means something only if the device numbers
    // differ. Where /dev/shm is missing or shares the device, it is skipped.
    if (!shm.isValid() || info(shm.path()).device == info(Right()).device)
        GTEST_SKIP() << "no second file system";
    writeAll(shm.path() + "/m", pattern(300000, 7));
    Profile().LeftPath = shm.path();
    Profile().MoveFilesMode = 1;
    RunWith([&](HeadlessHost& h) { EXPECT_EQ(CopyEntry(h, "m"), 0); });
    // The content is generated again for the comparison, as the source is gone by now.
    EXPECT_EQ(readAll(Right() + "/m"), pattern(300000, 7));
    EXPECT_EQ(namesIn(shm.path()), QStringList());
    EXPECT_TRUE(RunLogText().contains("VERSCHIEBE L->R " + (shm.path() + "/m").toUtf8()));
}

TEST_F(FileCopyTest, ConflictCopyTakesTheFirstFreeNumberOnBothSides) {
    // One side at a time holds a-1.txt: a number used on either side is used for both. Each pass
    // expects number 2 again, so the a-2.txt of the pass before must be gone after Build.
    for (const TSide taken : {sdLeft, sdRight}) {
        SCOPED_TRACE(int(taken));
        Build(sdLeft, QStringLiteral("a.txt=left"));
        Build(sdRight, QStringLiteral("a.txt=right"));
        Write(taken, "a-1.txt", "taken");
        RunWith([&](HeadlessHost& h) { EXPECT_EQ(CopyEntry(h, "a.txt", cmLeftToRightAfterRename), 0); });
        EXPECT_EQ(readAll(Left() + "/a-2.txt"), QByteArray("left"));
        EXPECT_EQ(readAll(Right() + "/a-2.txt"), QByteArray("left"));
        // The right side's own version stays under the old name; only the left file changes its
        // name and is then copied.
        EXPECT_EQ(readAll(Right() + "/a.txt"), QByteArray("right"));
        EXPECT_FALSE(namesIn(Left()).contains("a.txt"));
        EXPECT_EQ(LastJob.RenamedSourcePath, Left() + "/a-2.txt");
    }
    // A name that already carries a number starts again from its stem.
    Build(sdLeft, QStringLiteral("a-1.txt=again"));
    Build(sdRight, QStringLiteral("a-1.txt=there"));
    // Number 1 is taken by the entry itself, so the stem "a" goes on to a-2.txt and not to
    // a-1-1.txt.
    RunWith([&](HeadlessHost& h) { EXPECT_EQ(CopyEntry(h, "a-1.txt", cmRenameLeftCopyBoth), 0); });
    EXPECT_EQ(readAll(Right() + "/a-2.txt"), QByteArray("again"));
}

TEST(ConflictNames, NumberIsStrippedOnlyWhenShort) {
    // One or two digits after the hyphen are taken for a conflict number; three digits or a letter
    // belong to the name. "-1" shows that the stem may end up empty.
    const std::pair<const char*, const char*> cases[] = {
        {"report-3", "report"},
        {"report-12", "report"},
        {"report-123", "report-123"},
        {"report", "report"},
        {"-1", ""},
        {"a-b", "a-b"},
    };
    for (const auto& [in, out] : cases) {
        QString n = QString::fromLatin1(in);
        // Changes the string in place, hence the copy n of each input.
        tSyncProfileRun::StripConflictNumber(n);
        EXPECT_EQ(n, QString::fromLatin1(out)) << in;
    }
}

TEST_F(FileCopyTest, AppendWritesOnlyTheMissingTail) {
    const QByteArray data = pattern(1048576 + 4321, 3);
    Build(sdLeft, QString());
    Write(sdLeft, "grow", data);
    // The destination is an exact prefix of the source, so 4321 bytes are missing.
    Write(sdRight, "grow", data.left(1048576));
    const std::uint64_t inode = info(Right() + "/grow").inode;
    Profile().AlwaysAppend = true;
    RunWith([&](HeadlessHost& h) { EXPECT_EQ(CopyEntry(h, "grow"), 0); });
    EXPECT_EQ(readAll(Right() + "/grow"), data);
    // A replacement through a temporary file would have brought a new inode.
    EXPECT_EQ(info(Right() + "/grow").inode, inode) << "an append writes where the file stands";
}

TEST_F(FileCopyTest, AppendPastFourGiBUsesWidePositions) {
    // Just above what 32 bits can hold: cut to 32 bits, this position would become 4096 and the
    // tail would land near the start of the file.
    const qint64 prefix = (4LL << 30) + 4096;
    Build(sdLeft, QString());
    Build(sdRight, QString());
    const QByteArray tail = pattern(8192, 9);
    for (const QString& path : {Left() + "/big", Right() + "/big"}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Resizing writes no data, so on a file system with holes the two 4 GiB files take hardly
        // any space or time.
        ASSERT_TRUE(f.resize(prefix));
    }
    {
        QFile f(Left() + "/big");
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(prefix));
        ASSERT_EQ(f.write(tail), tail.size());
    }
    Profile().AlwaysAppend = true;
    RunWith([&](HeadlessHost& h) { EXPECT_EQ(CopyEntry(h, "big"), 0); });
    QFile f(Right() + "/big");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.size(), prefix + tail.size());
    ASSERT_TRUE(f.seek(prefix));
    // Only the tail is read back; the size check before it already fails if the tail went into the
    // existing part.
    EXPECT_EQ(f.read(tail.size()), tail);
}

TEST_F(FileCopyTest, FailedAppendReadIsAFailure) {
    // The list says the source is longer than the destination; the source
    // itself has nothing more to give.
    Build(sdLeft, QStringLiteral("s=same"));
    Build(sdRight, QStringLiteral("s=same"));
    Profile().AlwaysAppend = true;
    RunWith([&](HeadlessHost& h) {
        // Both files hold 4 bytes, but the job claims 100, so the append looks for 96 more bytes
        // and finds none.
        const std::int32_t r = CopyEntry(h, "s", cmLeftToRight, [](TFileCopyJob& j) { j.SourceSize = 100; });
        EXPECT_NE(r, 0);
    });
    EXPECT_EQ(readAll(Right() + "/s"), QByteArray("same"));
    EXPECT_TRUE(RunLogText().contains("Fehler beim Anhängen von Datei "));
    EXPECT_TRUE(RunLogText().contains("(this is not an error)"));
}

namespace {

// A run whose directory listing of a source disagrees with what the opened
// file says, as when another program replaces the file meanwhile.
class DisagreeingListing : public HeadlessHost {
public:
    using HeadlessHost::HeadlessHost;
    // A negative value passes the real size through; from 0 upwards it replaces it.
    std::int64_t Listed = -1;

protected:
    std::int64_t ListedSizeAndTime(const platform::HeldName& At, FileTime64& LastWrite) override {
        // The base is called even when the size is faked, because it also fills in LastWrite,
        // which stays true.
        const std::int64_t real = HeadlessHost::ListedSizeAndTime(At, LastWrite);
        return Listed >= 0 ? Listed : real;
    }
};

} // namespace

TEST_F(FileCopyTest, SourceThatChangedSinceTheListIsCopiedOrSkippedWithCode5) {
    Build(sdLeft, QStringLiteral("grew=now longer, shaky=changing"));
    Write(sdRight, "shaky", "old");
    // The host is set up by hand because the test needs its own subclass. The profile must be
    // stored first, since LoadFromStorage reads it back.
    StoreProfile();
    DisagreeingListing h(nullptr, QByteArray("Docs"));
    ASSERT_TRUE(h.LoadFromStorage());
    h.LogFolder = LogFolder().toUtf8();
    h.RunUnattended = true;
    {
        auto scope = h.EnterRunThread();
        PrepareHost(h);
        h.UseWindowsCopy = false;
        // Listed size and file agree, only the file list is old: copied.
        EXPECT_EQ(CopyEntry(h, "grew", cmLeftToRight, [](TFileCopyJob& j) { j.SourceSize = 3; }), 0);
        // Now the listing says 2 bytes while the opened file has 8, a contradiction that is not
        // put down to an old file list.
        h.Listed = 2;
        EXPECT_EQ(CopyEntry(h, "shaky", cmLeftToRight, [](TFileCopyJob& j) { j.SourceSize = 3; }), 5);
        EXPECT_EQ(LastJob.FailureSide, 1);
        // Closed before the log is read back below.
        h.CloseRunLogFile();
    }
    EXPECT_EQ(readAll(Right() + "/grew"), QByteArray("now longer"));
    EXPECT_EQ(readAll(Right() + "/shaky"), QByteArray("old"));
    QFile log(h.RunLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(
        text.contains("File size of " + (Left() + "/grew").toUtf8() +
                      " has changed since building the file list. Current size is: 10 (this is not an "
                      "error)."));
    // Here the copy is given up, while "grew", whose 10 bytes agree with the listing, is copied
    // and its new size merely noted.
    EXPECT_TRUE(text.contains("File system reports inconsistent file sizes for " +
                              (Left() + "/shaky").toUtf8() +
                              ".\r\nFile may be changing, skipping this file for now."));
}

TEST_F(FileCopyTest, ReadErrorMidFileKeepsTheOldDestination) {
    Build(sdLeft, QString());
    Write(sdLeft, "big", pattern(3 << 20, 4));
    Write(sdRight, "big", "old version");
    // The speed limit is switched on for its waits: they call SleepMilliseconds, which gives the
    // test a point in the middle of the copy.
    Profile().ObeySpeedLimit = true;
    Profile().SpeedLimit = 1.0;
    RunWith([&](HeadlessHost& h) {
        // The first wait of the speed limit comes after the first block:
        // the source loses its tail right then.
        h.UseWindowsCopy = false;
        // 3 MiB shrink to 1 MiB after the copy has begun. Further waits would resize to the same
        // length and change nothing.
        h.SleepMilliseconds = [&](std::int32_t) { ASSERT_TRUE(QFile::resize(Left() + "/big", 1 << 20)); };
        EXPECT_EQ(CopyEntry(h, "big"), 30);
        EXPECT_EQ(LastJob.FailureSide, 1);
    });
    EXPECT_EQ(readAll(Right() + "/big"), QByteArray("old version"));
    // The partial data had gone to a temporary file, which has to be removed after the failure as
    // well.
    EXPECT_EQ(temporaries(Right()), QStringList());
    EXPECT_TRUE(RunLogText().contains("Unvollständige Datei vom Ziellaufwerk gelöscht"));
}

TEST_F(FileCopyTest, CancelDuringTheCopyKeepsTheOldDestination) {
    Build(sdLeft, QString());
    // Larger than one piece of the system's copy function, whose progress
    // call after the first piece stops it.
    Write(sdLeft, "big", pattern(40 << 20, 5));
    Write(sdRight, "big", "old version");
    Profile().ObeySpeedLimit = true;
    Profile().SpeedLimit = 1.0;
    RunWith([&](HeadlessHost& h) {
        // By the system's copy function (which gives up at once and leaves
        // the rest to the block copy) and by the block copy.
        for (const bool system : {true, false}) {
            h.UseWindowsCopy = system;
            // Replaces the real wait, so the test loses no time to the speed limit and the cancel
            // arrives while data is under way.
            h.SleepMilliseconds = [&](std::int32_t) { h.CancelRequest = 1; };
            EXPECT_EQ(CopyEntry(h, "big"), 217);
            // Both flags are cleared, or the block copy in the second pass would start out already
            // cancelled.
            h.CancelRequest = 0;
            h.AbortFlag = 0;
        }
    });
    EXPECT_EQ(readAll(Right() + "/big"), QByteArray("old version"));
    EXPECT_EQ(temporaries(Right()), QStringList());
    EXPECT_TRUE(RunLogText().contains("Benutzerabbruch bei Datei " + (Right() + "/big").toUtf8()));
    EXPECT_TRUE(RunLogText().contains("* OPERATION ABGEBROCHEN *"));
}

TEST_F(FileCopyTest, ProtectedOrVersionedDestinationIsKeptUnlessPermitted) {
    Build(sdLeft, QStringLiteral("ro=new, kept=new"));
    Build(sdRight, QStringLiteral("ro=old, kept=old"));
    ASSERT_EQ(::chmod(enc(Right() + "/ro").constData(), 0444), 0);
    Profile().OverwriteReadOnly = false;
    RunWith([&](HeadlessHost& h) {
        // The refusal is reported for side 2, the destination, unlike the read errors elsewhere,
        // which name side 1.
        EXPECT_EQ(CopyEntry(h, "ro"), 218);
        EXPECT_EQ(LastJob.FailureSide, 2);
        // A destination that becomes a version needs no permission.
        h.KeepMultipleVersions = true;
        h.MaxVersions = 2;
        EXPECT_EQ(CopyEntry(h, "kept"), 0);
    });
    EXPECT_EQ(readAll(Right() + "/ro"), QByteArray("old"));
    EXPECT_EQ(readAll(Right() + "/kept"), QByteArray("new"));
    // The replaced content moves to the first version name and is not lost.
    EXPECT_EQ(readAll(Right() + "/kept.$1$"), QByteArray("old"));
    EXPECT_EQ(temporaries(Right()), QStringList());
    Profile().OverwriteReadOnly = true;
    // A new run, so that the changed permission in the profile applies; the same file that was
    // refused before is now replaced.
    RunWith([&](HeadlessHost& h) { EXPECT_EQ(CopyEntry(h, "ro"), 0); });
    EXPECT_EQ(readAll(Right() + "/ro"), QByteArray("new"));
}

TEST_F(FileCopyTest, ServerSidesAreRefusedUntilTheirTransfersExist) {
    Build(sdLeft, QStringLiteral("plain=text"));
    RunWith([&](HeadlessHost& h) {
        // A server side: refused with its own code and text until the
        // transfers exist.
        EXPECT_EQ(CopyEntry(h, "plain", cmLeftToRight,
                            [](TFileCopyJob& j) {
                                j.DestBase = QStringLiteral("ftp://user:pw@host/base");
                                j.DestPath = j.DestBase + QStringLiteral("/plain");
                            }),
                  99);
        // Without Mac streams a file gets no companion.
        h.SplitResourceForks = true;
        // The same entry with its ordinary destination succeeds, so the refusal before it leaves
        // the host usable.
        EXPECT_EQ(CopyEntry(h, "plain"), 0);
    });
    EXPECT_EQ(namesIn(Right()), QStringList({"plain"}));
    EXPECT_TRUE(RunLogText().contains("** FTP FEHLER: ")) << RunLogText().toStdString();
    // The address of the job carries a user and password, and neither may reach the log.
    EXPECT_FALSE(RunLogText().contains("user:pw"));
}

TEST_F(FileCopyTest, LeftoverOfAKilledCopyIsClearedByTheNextOne) {
    Build(sdLeft, QStringLiteral("a=new, sub/b=new"));
    Build(sdRight, QStringLiteral("a=old, sub/c=kept"));
    // What a killed run leaves: half a temporary file, for a file copied
    // again and for one that is not.
    writeAll(CopyTemporary::PathFor(Right() + "/a"), "half");
    // No source is called "gone", so this leftover disappears only if the whole folder is swept,
    // not just the name being copied.
    writeAll(CopyTemporary::PathFor(Right() + "/sub/gone"), "half");
    RunWith([&](HeadlessHost& h) {
        EXPECT_EQ(CopyEntry(h, "a"), 0);
        EXPECT_EQ(CopyEntry(h, "sub/b"), 0);
    });
    EXPECT_EQ(namesIn(Right()), QStringList({"a", "sub"}));
    // The full listing shows both that the leftover went and that "c", which no copy touched,
    // stayed.
    EXPECT_EQ(namesIn(Right() + "/sub"), QStringList({"b", "c"}));
}

TEST_F(FileCopyTest, NextRunOfTheSameProfileSweepsAFolderAgain) {
    Build(sdLeft, QStringLiteral("a=new, b=new"));
    Build(sdRight, QStringLiteral("c=kept"));
    RunWith([&](HeadlessHost& h) {
        EXPECT_EQ(CopyEntry(h, "a"), 0);
        // Left by a later run that was killed; the next run of the same
        // profile object clears it before writing into the folder.
        writeAll(CopyTemporary::PathFor(Right() + "/gone"), "half");
        // Marks the start of the next run on the same object. The folder was already written to
        // for "a", yet the copy of "b" must sweep it once more.
        h.Reset();
        EXPECT_EQ(CopyEntry(h, "b"), 0);
    });
    EXPECT_EQ(namesIn(Right()), QStringList({"a", "b", "c"}));
}
