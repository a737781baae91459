/*
 * Exercises whole-file replacement from the outside: content, mode, owner, inode and last error
 * after success, failure, a full disk and a killed writer. A writer fills a temporary file beside
 * the target and commit renames it into place, so an object dropped before that leaves the target
 * alone. Later tests turn to readers that refuse links, special files or large files, to copies
 * kept where others may write, and to a small in-place overwrite tied to the status the caller
 * last saw. Stray temporary files are counted in a folder of the test's own, which keeps the
 * counts apart.
 */
#include "platform/DurableFile.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"
#include "platform/Locations.h"
#include "tests/support/Privileges.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

namespace {
// The marker text keeps a file that cannot be opened distinct from an empty one, so a comparison
// with expected content fails visibly.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
// Temporary names begin with a dot, so QDir::Hidden is needed; without it the list would be empty
// and the checks for leftovers would prove nothing.
QStringList leftovers(const QString& dir) {
    return QDir(dir).entryList(QStringList{QStringLiteral(".*.tmp-*")}, QDir::Files | QDir::Hidden);
}
} // namespace

TEST(DurableFile, NewFileIs0600AndReplacedFileKeepsItsMode) {
    const QString dir = testsupport::testHome() + QStringLiteral("/durable");
    ASSERT_TRUE(ensureDir(dir));
    const QString path = dir + QStringLiteral("/a.ini");
    ASSERT_TRUE(writeFileDurably(path, "one"));
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // 0644 differs from the 0600 of a new file, so the second write shows whether the mode was
    // inherited or set afresh.
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0644), 0);
    // Saved here because the next stat overwrites st. The old and new files exist side by side
    // until the rename, so their inode numbers must differ.
    const ino_t oldInode = st.st_ino;
    ASSERT_TRUE(writeFileDurably(path, "two"));
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_NE(st.st_ino, oldInode); // replaced by rename, never rewritten in place
    EXPECT_EQ(readFile(path), QByteArray("two"));
    EXPECT_TRUE(leftovers(dir).isEmpty());
}

TEST(DurableFile, SymlinkedTargetStaysALink) {
    const QString dir = testsupport::testHome() + QStringLiteral("/durable-link");
    ASSERT_TRUE(ensureDir(dir));
    ASSERT_TRUE(writeFileDurably(dir + QStringLiteral("/real.ini"), "old"));
    // The link text is relative and resolves against the link's own folder, not the working
    // directory of the process.
    ASSERT_EQ(symlink("real.ini", QFile::encodeName(dir + QStringLiteral("/link.ini")).constData()), 0);
    ASSERT_TRUE(writeFileDurably(dir + QStringLiteral("/link.ini"), "new"));
    EXPECT_EQ(QFileInfo(dir + QStringLiteral("/link.ini")).isSymLink(), true);
    EXPECT_EQ(readFile(dir + QStringLiteral("/real.ini")), QByteArray("new"));
}

TEST(DurableFile, ReplaceModeReplacesAPlantedLinkWhereFollowWritesThroughIt) {
    const QString dir = testsupport::testHome() + QStringLiteral("/durable-replace");
    ASSERT_TRUE(ensureDir(dir));
    const QString victim = dir + QStringLiteral("/victim.txt");
    const QString link = dir + QStringLiteral("/copy.db");
    ASSERT_TRUE(writeFileDurably(victim, "victim"));
    // 0444 matches neither the default 0600 nor the 0640 passed below, so the later checks can
    // tell which file a mode came from.
    ASSERT_EQ(chmod(QFile::encodeName(victim).constData(), 0444), 0);
    ASSERT_EQ(symlink(QFile::encodeName(victim).constData(), QFile::encodeName(link).constData()), 0);

    // Follow: the file behind the link gets the content and keeps its mode.
    ASSERT_TRUE(writeFileDurably(link, "through"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(victim), QByteArray("through"));

    // Replace: the link itself becomes a regular file with the new-file mode
    // (not the mode of what it pointed to); the former target is untouched.
    struct stat before {};
    // Taken after the write through the link, because that write may itself have given the victim
    // a new inode.
    ASSERT_EQ(stat(QFile::encodeName(victim).constData(), &before), 0);
    ASSERT_TRUE(writeFileDurably(link, "copy", 0640, nullptr, LinkAtTarget::Replace));
    struct stat st {};
    // lstat looks at the name itself; stat would follow a surviving link and report the victim as
    // a regular file.
    ASSERT_EQ(lstat(QFile::encodeName(link).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readFile(link), QByteArray("copy"));
    EXPECT_EQ(readFile(victim), QByteArray("through"));
    struct stat after {};
    ASSERT_EQ(stat(QFile::encodeName(victim).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0444u);

    // A read-only regular file lends its mode, but its owner keeps write
    // access so the next replacement still works.
    ASSERT_EQ(chmod(QFile::encodeName(link).constData(), 0444), 0);
    ASSERT_TRUE(writeFileDurably(link, "again", 0600, nullptr, LinkAtTarget::Replace));
    ASSERT_EQ(lstat(QFile::encodeName(link).constData(), &st), 0);
    // The 0600 argument gives way to the mode of the existing file, and the owner's write bit is
    // added: 0444 | 0200 = 0644.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_TRUE(leftovers(dir).isEmpty());
}

TEST(DurableFile, FailuresLeaveTheOldFileAndSetTheLastError) {
    const QString dir = testsupport::testHome() + QStringLiteral("/durable-fail");
    ASSERT_TRUE(ensureDir(dir));
    // The parent folder is not created on demand, and its absence is reported as a missing path,
    // not as a missing file.
    EXPECT_FALSE(writeFileDurably(dir + QStringLiteral("/missing/x.ini"), "x"));
    EXPECT_EQ(lastError(), ERROR_PATH_NOT_FOUND);

    // An uncommitted file changes nothing.
    const QString path = dir + QStringLiteral("/keep.ini");
    ASSERT_TRUE(writeFileDurably(path, "keep"));
    {
        // The inner scope makes the destructor run before the checks below. Since commit is never
        // called, it has to drop the half-written temporary file.
        DurableFile f;
        ASSERT_TRUE(f.open(path));
        ASSERT_TRUE(f.write(QByteArray("half")));
    }
    EXPECT_EQ(readFile(path), QByteArray("keep"));
    EXPECT_TRUE(leftovers(dir).isEmpty());
}

TEST(DurableFile, DiskFullKeepsTheOldFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a tmpfs";
    char tmpl[] = "/tmp/tmxfull.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    if (mount("tmpfs", tmpl, "tmpfs", 0, "size=1m") != 0) {
        rmdir(tmpl);
        GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    const QString dir = QString::fromLocal8Bit(tmpl);
    const QString path = dir + QStringLiteral("/s.ini");
    // The tmpfs holds 1024 KiB. 600 KiB and 700 KiB each fit alone, but together they need 1300
    // KiB, so the failure comes while the old file is still in place.
    const QByteArray old(600 * 1024, 'o');
    ASSERT_TRUE(writeFileDurably(path, old));
    // Old and new cannot both fit, so the new copy fails part-way.
    EXPECT_FALSE(writeFileDurably(path, QByteArray(700 * 1024, 'n')));
    EXPECT_EQ(lastError(), ERROR_DISK_FULL);
    EXPECT_EQ(readFile(path), old);
    EXPECT_TRUE(leftovers(dir).isEmpty());
    // A mount point cannot be removed, so the unmount has to come before rmdir.
    umount(tmpl);
    rmdir(tmpl);
}

TEST(DurableFile, NextReplacementRemovesTemporaryFilesOfKilledWriters) {
    const QString dir = testsupport::testHome() + QStringLiteral("/durable-stale");
    ASSERT_TRUE(ensureDir(dir));
    const QString path = dir + QStringLiteral("/s.ini");
    ASSERT_TRUE(writeFileDurably(path, "old"));
    // Writers killed while writing, and one that is alive and waits.
    for (int i = 0; i < 2; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            DurableFile f;
            // SIGKILL cannot be caught, so no destructor runs and the temporary file stays behind.
            // The exit below is reached when open or write fails, and WIFSIGNALED in the parent
            // then reports it.
            if (f.open(path) && f.write("half")) kill(getpid(), SIGKILL);
            _exit(1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    // Two pipes fix the order: ready tells the parent that the child's temporary file exists, and
    // go holds the child back until the parent has made its own replacement.
    int go[2], ready[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(ready), 0);
    const pid_t alive = fork();
    ASSERT_GE(alive, 0);
    if (alive == 0) {
        DurableFile f;
        const bool opened = f.open(path) && f.write("alive");
        (void)!::write(ready[1], "r", 1);
        char c;
        (void)!::read(go[0], &c, 1);
        // _exit skips the test framework's cleanup, which belongs to the parent. Status 0 means
        // that open, write and the late commit all succeeded.
        _exit(opened && f.commit() ? 0 : 1);
    }
    char c;
    // Blocks until the child has tried its write; counting earlier could miss its temporary file.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    // Two killed writers and the live one make three. The first leftover outlived two later opens,
    // so opening and writing alone do not clear stale files.
    EXPECT_EQ(leftovers(dir).size(), 3);
    // Names of another pattern are never touched, even when nobody holds them.
    const QString others[] = {dir + QStringLiteral("/.t.ini.tmp-0123456789ab"),
                              dir + QStringLiteral("/.s.ini.tmp-0123"),
                              dir + QStringLiteral("/s.ini.tmp-0123456789ab")};
    // Each name misses the pattern in one way: another base name, 4 hex digits where 12 are
    // expected, and no leading dot.
    for (const QString& o : others)
        ASSERT_TRUE(writeFileDurably(o, "other"));
    // This full replacement does the cleaning: it removes the two abandoned files and must leave
    // the one whose writer is still running.
    ASSERT_TRUE(writeFileDurably(path, "new"));
    // Only the live writer's file is left of s.ini's pattern, and it can still finish.
    EXPECT_EQ(
        leftovers(dir).filter(QRegularExpression(QStringLiteral("^\\.s\\.ini\\.tmp-[0-9a-f]{12}$"))).size(),
        1);
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    int status = 0;
    waitpid(alive, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The child commits after the parent, so its rename comes last and "alive" takes the place of
    // "new".
    EXPECT_EQ(readFile(path), QByteArray("alive"));
    for (const QString& o : others)
        EXPECT_EQ(readFile(o), QByteArray("other")) << o.toStdString();
    for (int fd : {go[0], go[1], ready[0], ready[1]})
        ::close(fd);
}

TEST(DurableFile, SpecialFileAtTheTargetIsRefusedAtOnce) {
    const QString dir = testsupport::testHome() + QStringLiteral("/durable-fifo");
    ASSERT_TRUE(ensureDir(dir));
    const QString fifo = dir + QStringLiteral("/fifo.ini");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A plain open of a FIFO waits for the other end, which nobody opens here. The numbers 1 to 4
    // tell which step went wrong: the write, the lock, the read or the type query.
    const int rc = testsupport::inChild([&] {
        if (writeFileDurably(fifo, "x") || lastError() != ERROR_ACCESS_DENIED) return 1;
        FileUpdateLock lock;
        if (lock.lock(fifo, true) || lastError() != ERROR_ACCESS_DENIED) return 2;
        QByteArray content;
        if (readWholeFile(fifo, content) != ReadResult::Failed || lastError() != ERROR_ACCESS_DENIED)
            return 3;
        return isSpecialFile(fifo) ? 0 : 4;
    });
    EXPECT_EQ(rc, 0);
    // A FIFO exists but does not count as a regular file, so a replacement by a regular file would
    // show here.
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile()); // still the FIFO
    EXPECT_TRUE(leftovers(dir).isEmpty());
}

// Files in folders that others may write to: a link is not followed, and a
// file larger than the reader wants is not read at all.
TEST(DurableFile, ReadWholeFileCanRefuseLinksAndLargeFiles) {
    const QString dir = testsupport::testHome() + QStringLiteral("/read-whole");
    ASSERT_TRUE(ensureDir(dir));
    ASSERT_TRUE(writeFileDurably(dir + QStringLiteral("/ten"), "0123456789"));
    ASSERT_EQ(symlink("ten", QFile::encodeName(dir + QStringLiteral("/link")).constData()), 0);
    ReadWholeOptions noLinks;
    noLinks.noFollow = true;
    ReadWholeOptions upToNine;
    upToNine.maxBytes = 9;
    ReadWholeOptions upToTen;
    upToTen.maxBytes = 10;
    struct Case {
        const char* name;
        // The first row binds a temporary to this reference. Brace initialisation of the aggregate
        // extends its life to that of the array, so the loop may still use it.
        const ReadWholeOptions& options;
        ReadResult result;
        QByteArray content;
    } cases[] = {
        {"link", ReadWholeOptions(), ReadResult::Ok, "0123456789"},
        {"link", noLinks, ReadResult::Missing, ""},
        {"ten", noLinks, ReadResult::Ok, "0123456789"},
        {"ten", upToNine, ReadResult::Failed, ""},
        {"ten", upToTen, ReadResult::Ok, "0123456789"},
    };
    // The limit is inclusive: ten bytes pass with maxBytes 10 and fail with 9. A refused link
    // counts as Missing, not Failed, and content is empty after either refusal.
    for (const Case& c : cases) {
        QByteArray content;
        EXPECT_EQ(readWholeFile(dir + '/' + c.name, content, c.options), c.result) << c.name;
        EXPECT_EQ(content, c.content) << c.name;
    }
    QByteArray content;
    // Repeated because the last row of the loop succeeded, so the error has to be produced anew
    // before it is read.
    readWholeFile(dir + QStringLiteral("/ten"), content, upToNine);
    EXPECT_EQ(lastError(), ERROR_FILE_TOO_LARGE);
}

// What the program leaves where others may write: whatever stood at the
// name (another account's file open to all, a link) lends the new file
// neither its mode, nor its owner, nor its content, and the copy carries
// the times of its original.
TEST(DurableFile, FreshPrivateCopyTakesNothingFromWhatStoodThere) {
    // Giving the planted file to another account below needs root.
    REQUIRE_ROOT();
    const QString dir = testsupport::testHome() + QStringLiteral("/durable-fresh");
    ASSERT_TRUE(ensureDir(dir));
    const QString source = dir + QStringLiteral("/home.db");
    ASSERT_TRUE(writeFileDurably(source, "the database"));
    const FileTime64 then = fileTimeFromUnix(1600000000, 0);
    // An old, fixed time cannot be mistaken for the moment of copying, so the check on st_mtim
    // proves that the time was carried over.
    ASSERT_TRUE(setFileTimes(source, 0, then, then));
    const QString victim = dir + QStringLiteral("/victim");
    ASSERT_TRUE(writeFileDurably(victim, "victim"));
    for (const char* planted : {"file", "link"}) {
        const QString target = dir + QStringLiteral("/copy.db");
        // Clears the copy left by the first pass. On a link this would remove the link and not its
        // target.
        QFile::remove(target);
        const QByteArray t = QFile::encodeName(target);
        // The conversion makes this a comparison of text; two plain char pointers would be
        // compared by address.
        if (QByteArray(planted) == "file") {
            ASSERT_TRUE(writeFileDurably(target, "planted"));
            ASSERT_EQ(chown(t.constData(), testsupport::kNobodyId, testsupport::kNobodyId), 0);
            ASSERT_EQ(chmod(t.constData(), 0666), 0);
        } else {
            ASSERT_EQ(symlink(QFile::encodeName(victim).constData(), t.constData()), 0);
        }
        ASSERT_TRUE(copyAsFreshPrivateFile(source, target)) << planted;
        struct stat st {};
        // lstat again, so that a link left in place would show as a link and not pass for the file
        // behind it.
        ASSERT_EQ(lstat(t.constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << planted;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << planted;
        EXPECT_EQ(st.st_uid, geteuid()) << planted;
        EXPECT_EQ(st.st_mtim.tv_sec, 1600000000) << planted;
        EXPECT_EQ(readFile(target), QByteArray("the database")) << planted;
        EXPECT_EQ(readFile(victim), QByteArray("victim")) << planted;
    }
    EXPECT_TRUE(leftovers(dir).isEmpty());
}

// A copy read back from where others may write counts only as a regular
// file of this account that no one else can write.
TEST(DurableFile, PrivateCopyIsOursAndClosedToOthers) {
    REQUIRE_ROOT();
    const QString dir = testsupport::testHome() + QStringLiteral("/private-copy");
    ASSERT_TRUE(ensureDir(dir));
    const auto at = [&](const char* Name) { return dir + '/' + QLatin1String(Name); };
    // The lambda returns nothing, as the ASSERT macros require; a failed one leaves this lambda
    // and not the whole test.
    const auto plant = [&](const char* Name, unsigned Mode, uid_t Owner) {
        ASSERT_TRUE(writeFileDurably(at(Name), "copy"));
        ASSERT_EQ(chown(QFile::encodeName(at(Name)).constData(), Owner, 0), 0);
        ASSERT_EQ(chmod(QFile::encodeName(at(Name)).constData(), Mode), 0);
    };
    plant("ours", 0600, 0);
    // Others may read but not write, which is still acceptable. The verdict turns on the write
    // bits of group and others: 0644 has neither, 0620 has the first and 0606 the second.
    plant("readable", 0644, 0);
    plant("group-writable", 0620, 0);
    plant("world-writable", 0606, 0);
    plant("foreign", 0600, testsupport::kNobodyId);
    ASSERT_EQ(symlink("ours", QFile::encodeName(at("link")).constData()), 0);
    ASSERT_EQ(mkfifo(QFile::encodeName(at("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(ensureDir(at("folder")));
    const struct {
        const char* name;
        PrivateCopy verdict;
    } cases[] = {
        {"ours", PrivateCopy::Ok},
        {"readable", PrivateCopy::Ok},
        {"group-writable", PrivateCopy::OpenToOthers},
        {"world-writable", PrivateCopy::OpenToOthers},
        {"foreign", PrivateCopy::OtherOwner},
        {"link", PrivateCopy::Link},
        {"fifo", PrivateCopy::Unreadable},
        {"folder", PrivateCopy::Unreadable},
        {"missing", PrivateCopy::Missing},
    };
    for (const auto& c : cases) {
        // The numbers tell a wrong verdict (1) from a descriptor that does not fit the verdict (2)
        // and a wrong status (3).
        const int rc = testsupport::inChild([&] {
            PrivateCopy verdict = PrivateCopy::Ok;
            FileInfo status;
            const int fd = openPrivateCopy(at(c.name), verdict, &status);
            if (verdict != c.verdict) return 1;
            // A descriptor comes back exactly when the verdict is Ok, so callers have nothing to
            // close after a refusal.
            if ((fd >= 0) != (c.verdict == PrivateCopy::Ok)) return 2;
            // plant wrote "copy", which is 4 bytes.
            if (fd >= 0 && status.size != 4) return 3;
            return 0;
        });
        EXPECT_EQ(rc, 0) << c.name;
    }
}

// A small in-place change: only to the file the caller knows, never through
// a link, never across a sector boundary, and the old file stays whole when
// it is refused.
TEST(DurableFile, OverwriteWithinSectorOnlyTouchesTheExpectedFile) {
    const QString dir = testsupport::testHome() + QStringLiteral("/in-place");
    ASSERT_TRUE(ensureDir(dir));
    const QString path = dir + QStringLiteral("/db");
    const QByteArray old(1024, 'o');
    ASSERT_TRUE(writeFileDurably(path, old));
    ASSERT_EQ(symlink("db", QFile::encodeName(dir + QStringLiteral("/link")).constData()), 0);
    FileInfo known;
    ASSERT_TRUE(statPath(path, known));
    FileInfo stale = known;
    // Everything but the change time still matches, so a difference of one unit there must be
    // enough for a refusal.
    stale.changeTime -= 1;

    struct Case {
        const char* name;
        const char* file;
        std::int64_t offset;
        qsizetype size;
        const FileInfo& expected;
        std::uint32_t error;
    } refused[] = {
        {"crosses a sector", "db", 500, 20, known, ERROR_INVALID_PARAMETER},
        {"beyond the end", "db", 1024, 8, known, ERROR_SHARING_VIOLATION},
        {"another version", "db", 0, 456, stale, ERROR_SHARING_VIOLATION},
        {"through a link", "link", 0, 456, known, ERROR_CANT_RESOLVE_FILENAME},
        {"missing", "none", 0, 456, known, ERROR_FILE_NOT_FOUND},
    };
    // With 512-byte sectors, 500 + 20 = 520 passes the boundary at 512, a fault of the arguments.
    // Offset 1024 lies at the end of the 1024-byte file and is reported like a changed file. The
    // other rows use 456 bytes from 0, which fit one sector, so their refusal has another cause.
    for (const Case& c : refused) {
        EXPECT_FALSE(overwriteWithinSector(dir + '/' + c.file, c.offset, QByteArray(c.size, 'n'), c.expected))
            << c.name;
        EXPECT_EQ(lastError(), c.error) << c.name;
        EXPECT_EQ(readFile(path), old) << c.name;
    }

    // File times can advance in coarse steps; the pause gives the clock room to move on before the
    // check for a later write time.
    usleep(2000);
    FileInfo written;
    // The write covers 512 to 968 and stays inside the second sector, so the first 512 and the
    // last 56 bytes must survive.
    ASSERT_TRUE(overwriteWithinSector(path, 512, QByteArray(456, 'n'), known, &written));
    EXPECT_EQ(readFile(path), old.left(512) + QByteArray(456, 'n') + old.mid(968));
    // The same inode shows a write in place, in contrast to writeFileDurably, which brings in a
    // new file.
    EXPECT_EQ(written.inode, known.inode);
    EXPECT_GT(written.lastWriteTime, known.lastWriteTime);
    FileInfo now;
    ASSERT_TRUE(statPath(path, now));
    EXPECT_EQ(now.lastWriteTime, written.lastWriteTime);
    EXPECT_EQ(now.changeTime, written.changeTime);
    // The status it handed back describes the file for the next change.
    EXPECT_TRUE(overwriteWithinSector(path, 0, QByteArray(1, 'x'), written));
    // Two writes have happened since known was taken, so it no longer describes the file. Callers
    // must carry the returned status forward from change to change.
    EXPECT_FALSE(overwriteWithinSector(path, 0, QByteArray(1, 'y'), known));
    EXPECT_TRUE(leftovers(dir).isEmpty());

    // A large file read whole (its pages cached): the block written past
    // the cache and the partial block at the end, which cannot be, both
    // read back exactly.
    const QString big = dir + QStringLiteral("/big");
    QByteArray content(1024 * 1024 + 100, '\0');
    // i * 7 repeats every 256 bytes, which would make all 4096-byte pages alike. Adding i / 4096
    // shifts each page from the one before, so data read from the wrong page is noticed.
    for (qsizetype i = 0; i < content.size(); ++i) content[i] = char(i * 7 + i / 4096);
    ASSERT_TRUE(writeFileDurably(big, content));
    ASSERT_EQ(readFile(big), content);
    FileInfo state;
    ASSERT_TRUE(statPath(big, state));
    // 5000 to 5040 lies within the sector from 4608 to 5120. The second write starts 40 bytes into
    // the 100-byte tail after the full mebibyte and ends 20 bytes before the end of the file.
    for (const std::int64_t at : {std::int64_t(5000), std::int64_t(content.size() - 60)}) {
        const QByteArray bytes(40, char('a' + at % 26));
        // state is both the expected status and the place for the new one, so the second pass
        // accepts the file that the first has changed.
        ASSERT_TRUE(overwriteWithinSector(big, at, bytes, state, &state)) << at;
        content.replace(at, bytes.size(), bytes);
        EXPECT_EQ(readFile(big), content) << at;
    }
    // Overwriting never lengthens the file, even close to its end.
    EXPECT_EQ(state.size, content.size());
}

TEST(FileUpdateLock, MissingFileWithoutCreateIsNotFound) {
    FileUpdateLock lock;
    // With false the lock must not create the file, so there is nothing to lock and the reason is
    // left in the last error.
    EXPECT_FALSE(lock.lock(testsupport::testHome() + QStringLiteral("/nothing.ini"), false));
    EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND);
}
