/*
 * Runs the platform layer's path-based file calls on real files in fresh temporary folders and
 * checks the outcome with Qt or plain system calls as well as with the layer itself. The tests
 * build a fixture, make a call, then compare its return value and, after a refusal, lastError().
 * That code is shared by the calls, so it has to be read before another call can replace it. A
 * refused call is often followed by a look at the files, to show that nothing was changed. Tests
 * that need unnamed files or a second file system skip themselves where there are none.
 */
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "platform/PinnedPath.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <atomic>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace platform;

namespace {

// Counted in steps of 100 ns since 1601: (1704067200 + 11644473600) seconds times 10,000,000. The
// same moment appears below as the Unix time 1704067200.
constexpr FileTime64 kNewYear2024 = 133485408000000000LL; // 2024-01-01 00:00:00 UTC

// An ASSERT in a helper leaves only the helper, so after a failed write the calling test is marked
// as failed but still runs on. The data is flushed when f goes out of scope, so callers can stat
// or read the file right away.
void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(data), data.size());
}

// The marker text keeps a file that can't be opened apart from an empty one, so a comparison with
// the expected content fails in a readable way.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// System calls take bytes, not a QString. The temporary lives until the end of the full
// expression, so enc(p).constData() is valid as a call argument but must not be stored as a
// pointer.
QByteArray enc(const QString& p) {
    return encodeFileName(p);
}

} // namespace

// One item of each kind is put in a folder, and the listing is compared with a table that names
// exactly what may appear. The FIFO and the socket are there to be left out.
TEST(Fs, ListingReportsTheAttributeWordAndLeavesOutSpecialFiles) {
    QTemporaryDir tmp;
    const QString d = tmp.path();
    writeFile(d + "/file.txt", "abc");
    writeFile(d + "/.hidden", "x");
    writeFile(d + "/readonly", "x");
    ::chmod(enc(d + "/readonly").constData(), 0444);
    ASSERT_TRUE(createDirectory(d + "/sub"));
    // Link targets are relative, so they resolve inside the temporary folder: one leads to a file,
    // one to a folder and one to nothing.
    ASSERT_EQ(::symlink("file.txt", enc(d + "/link").constData()), 0);
    ASSERT_EQ(::symlink("sub", enc(d + "/dirlink").constData()), 0);
    ASSERT_EQ(::symlink("nowhere", enc(d + "/dangling").constData()), 0);
    ASSERT_EQ(::mkfifo(enc(d + "/fifo").constData(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    const QByteArray sp = enc(d + "/sock");
    // Strictly less, because the address was zeroed and at least one zero byte must remain after
    // the copied path to end it.
    ASSERT_LT(size_t(sp.size()), sizeof addr.sun_path);
    memcpy(addr.sun_path, sp.constData(), size_t(sp.size()));
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    QMap<QString, DirEntry> seen;
    // next() returns false both at the end and on failure, so only the error code after the loop
    // tells a complete listing from a broken one.
    DirReader r;
    ASSERT_TRUE(r.open(d));
    DirEntry e;
    while (r.next(e))
        seen.insert(e.name, e);
    EXPECT_EQ(lastError(), ERROR_NO_MORE_FILES);
    ::close(sock);

    // The words add up from single bits: 0x10 folder, 0x20 archive, 0x01 read-only, 0x02 hidden,
    // 0x400 link. A dot file is thus 0x20 + 0x02 = 0x22, and a link to a folder is 0x400 + 0x10 =
    // 0x410. A dangling link has no target to take a kind from and counts as a file, 0x420.
    // Folders and links report size 0.
    const struct {
        const char* name;
        std::uint32_t attr;
        std::int64_t size;
    } want[] = {
        {".", 0x10, 0},       {"..", 0x10, 0},       {"file.txt", 0x20, 3},
        {".hidden", 0x22, 1}, {"readonly", 0x21, 1}, {"sub", 0x10, 0},
        {"link", 0x420, 0},   {"dirlink", 0x410, 0}, {"dangling", 0x420, 0},
    };
    for (const auto& w : want) {
        // contains() has to come first: operator[] on a non-const QMap inserts an empty entry for
        // a missing name, which would also spoil the count checked below.
        ASSERT_TRUE(seen.contains(w.name)) << w.name;
        EXPECT_EQ(seen[w.name].info.attributes, w.attr) << w.name;
        EXPECT_EQ(seen[w.name].info.size, w.size) << w.name;
    }
    EXPECT_FALSE(seen.contains("fifo"));
    EXPECT_FALSE(seen.contains("sock"));
    // With each wanted name found, an equal count proves that nothing else was listed.
    EXPECT_EQ(seen.size(), qsizetype(std::size(want)));

    // Through the links: what they point to.
    FileInfo target;
    // The listing gave this link size 0; statTarget goes through it and sees the three bytes of
    // file.txt. For the dangling link there is nothing to reach, which is reported as a missing
    // file.
    ASSERT_TRUE(statTarget(d + "/link", target));
    EXPECT_TRUE(target.isRegular());
    EXPECT_EQ(target.size, 3);
    ASSERT_TRUE(statTarget(d + "/dirlink", target));
    EXPECT_TRUE(target.isDirectory());
    EXPECT_FALSE(target.isRegular());
    EXPECT_FALSE(statTarget(d + "/dangling", target));
    EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Fs, SparseFileOfFiveGiBReportsItsFullSize) {
    QTemporaryDir tmp;
    const QString p = tmp.path() + "/sparse";
    const int fd = ::open(enc(p).constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Extends the file without writing data, so it takes hardly any disk space. 5 * 2^30 bytes is
    // more than 32 bits can hold, so a size cut to 32 bits would show up as 1 GiB.
    ASSERT_EQ(::ftruncate(fd, 5368709120LL), 0);
    ::close(fd);
    FileInfo info;
    ASSERT_TRUE(statPath(p, info));
    EXPECT_EQ(info.size, 5368709120LL);
}

TEST(Fs, FileTimesRoundTripWithFullPrecision) {
    QTemporaryDir tmp;
    const QString p = tmp.path() + "/t";
    writeFile(p, "x");
    FileInfo before;
    ASSERT_TRUE(statPath(p, before));

    // The last argument is the write time and the one before it the access time. Zero means "do
    // not touch", so the access time must still equal the value read beforehand.
    ASSERT_TRUE(setFileTimes(p, 0, 0, kNewYear2024));
    struct stat st;
    ASSERT_EQ(::stat(enc(p).constData(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1704067200);
    FileInfo after;
    ASSERT_TRUE(statPath(p, after));
    EXPECT_EQ(after.lastWriteTime, kNewYear2024);
    EXPECT_EQ(after.lastAccessTime, before.lastAccessTime) << "a zero time is left alone";

    // 100 ns steps survive on a file system with nanosecond times.
    ASSERT_TRUE(setFileTimes(p, 0, kNewYear2024 + 1234567, kNewYear2024 + 7));
    ASSERT_TRUE(statPath(p, after));
    // The offsets of 7 and 1234567 steps are parts of a second, 700 ns and 123.4567 ms. They would
    // vanish if times were kept in whole seconds or microseconds.
    EXPECT_EQ(after.lastWriteTime, kNewYear2024 + 7);
    EXPECT_EQ(after.lastAccessTime, kNewYear2024 + 1234567);

    // Before 1970 and through a descriptor.
    const int fd = ::open(enc(p).constData(), O_RDONLY);
    // A negative Unix time with a positive nanosecond part: one day before 1970 is 864000000000
    // steps back, and 500 ns are 5 steps forward. The descriptor is open for reading only, which
    // is enough because changing times depends on owning the file.
    ASSERT_TRUE(setFileTimesFd(fd, 0, 0, fileTimeFromUnix(-86400, 500)));
    ::close(fd);
    ASSERT_TRUE(statPath(p, after));
    EXPECT_EQ(after.lastWriteTime, kUnixEpochAsFileTime - 864000000000LL + 5);
}

// The upper 16 bits hold the date as years since 1980, month and day; the lower 16 hold hours,
// minutes and seconds in steps of two. 0x5821 is year 44, month 1, day 1, and 0x0800 is 01:00,
// since Berlin is one hour ahead of UTC in winter. Both directions are checked with this value.
TEST(Fs, DosDateTimeIsLocalTime) {
    // TZ is Europe/Berlin in every test process.
    EXPECT_EQ(std::uint32_t(dosDateTimeFromFileTime(kNewYear2024)), 0x58210800u);
    EXPECT_EQ(fileTimeFromDosDateTime(0x58210800), kNewYear2024);
    // Summer time: 2024-07-01 12:00:00 UTC is 14:00 local.
    const FileTime64 july = fileTimeFromUnix(1719835200, 0);
    // Two hours ahead in summer: the offset must be the one valid at the given date, not the one
    // valid when the test runs.
    EXPECT_EQ(std::uint32_t(dosDateTimeFromFileTime(july)), (44u << 25 | 7u << 21 | 1u << 16 | 14u << 11));
    // The two directions fail differently: -1 for a time that has no DOS form, 0 for a DOS value
    // that is no date.
    EXPECT_EQ(dosDateTimeFromFileTime(fileTimeFromUnix(0, 0)), -1) << "1970 is before the DOS range";
    EXPECT_EQ(fileTimeFromDosDateTime(0), 0) << "month 0 is no date";
}

// Each case provokes one failure on real files and names the code it must be turned into. Several
// cases share one system error but need different codes: a missing file and a missing parent are
// both ENOENT to the system, yet callers must be able to tell them apart.
TEST(Fs, ErrorMapFromRealFixtures) {
    QTemporaryDir tmp;
    const QString d = tmp.path();
    writeFile(d + "/file", "x");
    ASSERT_TRUE(createDirectory(d + "/full"));
    writeFile(d + "/full/x", "x");
    // The link points to itself, so following it can never end.
    ASSERT_EQ(::symlink("loop", enc(d + "/loop").constData()), 0);
    FileInfo info;
    OpenOptions ro;

    // The operations capture d, info and ro by reference and run only in the loop below, after the
    // whole fixture is in place. Calls that return a descriptor are turned into a bool with ">=
    // 0", so that false means failure in all cases.
    struct Case {
        const char* what;
        std::function<bool()> op;
        std::uint32_t code;
    } cases[] = {
        {"missing file", [&] { return statPath(d + "/nope", info); }, ERROR_FILE_NOT_FOUND},
        {"missing parent", [&] { return statPath(d + "/nodir/nope", info); }, ERROR_PATH_NOT_FOUND},
        {"file as folder", [&] { return statPath(d + "/file/x", info); }, ERROR_PATH_NOT_FOUND},
        {"empty path", [&] { return statPath(QString(), info); }, ERROR_PATH_NOT_FOUND},
        {"name of 256 bytes", [&] { return createDirectory(d + "/" + QString(256, 'n')); },
         ERROR_FILENAME_EXCED_RANGE},
        {"path over 4096 bytes", [&] { return statPath(d + "/" + QString(4100, 'n'), info); },
         ERROR_FILENAME_EXCED_RANGE},
        {"folder not empty", [&] { return removeDirectory(d + "/full"); }, ERROR_DIR_NOT_EMPTY},
        {"folder exists", [&] { return createDirectory(d + "/full"); }, ERROR_ALREADY_EXISTS},
        {"target exists", [&] { return moveFile(d + "/full/x", d + "/file", 0); }, ERROR_ALREADY_EXISTS},
        {"symlink loop", [&] { return openFile(d + "/loop", ro) >= 0; }, ERROR_CANT_RESOLVE_FILENAME},
        {"open a folder", [&] { return openFile(d + "/full", ro) >= 0; }, ERROR_ACCESS_DENIED},
        {"remove a file as folder", [&] { return removeDirectory(d + "/file"); }, ERROR_DIRECTORY},
        {"delete a folder as file", [&] { return deleteFile(d + "/full"); }, ERROR_ACCESS_DENIED},
        {"NUL in a name", [&] { return statPath(d + QString(QChar(0)) + "x", info); }, ERROR_INVALID_NAME},
    };
    for (auto& c : cases) {
        // Cleared first, so a code left by the previous case cannot pass for this one.
        setLastError(0);
        EXPECT_FALSE(c.op()) << c.what;
        EXPECT_EQ(lastError(), c.code) << c.what;
    }
    // This file was the target of the refused move and the victim of the refused folder removal,
    // and it must have outlived both.
    EXPECT_EQ(readFile(d + "/file"), "x");
}

// A plain open of a FIFO for reading waits until someone opens it for writing. No writer ever
// comes here, so an openFile that waited would hang the test instead of failing it.
TEST(Fs, OpeningAFifoFailsWithoutBlocking) {
    QTemporaryDir tmp;
    const QString p = tmp.path() + "/fifo";
    ASSERT_EQ(::mkfifo(enc(p).constData(), 0600), 0);
    OpenOptions o;
    EXPECT_EQ(openFile(p, o), -1);
    EXPECT_EQ(lastError(), ERROR_ACCESS_DENIED);
}

// Two opens go together only if each one's share mode permits the other's access. The test checks
// this in both directions: a newcomer asking for access that a holder denies, and a newcomer
// denying access that a holder already has.
TEST(Fs, ShareModesHoldAmongOurOwnOpens) {
    QTemporaryDir tmp;
    const QString p = tmp.path() + "/f";
    writeFile(p, "content");
    auto open = [&](Access a, Share s, Disposition disp = Disposition::OpenExisting) {
        OpenOptions o;
        o.access = a;
        o.share = s;
        o.disposition = disp;
        return openFile(p, o);
    };
    const int reader = open(Access::Read, Share::Read); // denies writers
    ASSERT_GE(reader, 0);
    // The newcomer itself shares everything; it is refused because the first reader allows only
    // reading.
    EXPECT_EQ(open(Access::ReadWrite, Share::ReadWrite), -1);
    EXPECT_EQ(lastError(), ERROR_SHARING_VIOLATION);
    // The conflict must be found before the file is emptied. Had the truncation come with the
    // open, the refusal would be correct and the content gone all the same.
    EXPECT_EQ(open(Access::ReadWrite, Share::None, Disposition::CreateAlways), -1);
    EXPECT_EQ(readFile(p), "content") << "a refused create-always must not truncate";
    const int second = open(Access::Read, Share::ReadWrite);
    EXPECT_GE(second, 0) << "readers may join";
    closeFile(second);
    closeFile(reader);

    const int writer = open(Access::ReadWrite, Share::ReadWrite);
    ASSERT_GE(writer, 0);
    // The open writer would permit this reader, but the reader does not permit the writer, so the
    // later of the two is refused.
    EXPECT_EQ(open(Access::Read, Share::Read), -1) << "cannot deny writing to an open writer";
    const int other = open(Access::Write, Share::ReadWrite);
    EXPECT_GE(other, 0) << "writers that share writing coexist";
    closeFile(other);
    closeFile(writer);

    const int exclusive = open(Access::ReadWrite, Share::None);
    ASSERT_GE(exclusive, 0);
    // Sharing everything doesn't help against a holder that shares nothing.
    EXPECT_EQ(open(Access::Read, Share::ReadWrite), -1);
    closeFile(exclusive);
    const int again = open(Access::Read, Share::ReadWrite);
    EXPECT_GE(again, 0) << "closing releases the marks";
    closeFile(again);
}

TEST(Fs, CopyKeepsContentModeAndTimes) {
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/src", dst = tmp.path() + "/dst";
    // The 17 extra bytes make the last piece a short one, and the byte pattern shows lost or
    // shifted data that a file of equal bytes would hide.
    QByteArray data(3 * 1024 * 1024 + 17, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    writeFile(src, data);
    ::chmod(enc(src).constData(), 0640);
    // Set after writing, because the write itself would move the write time to now. The odd 5
    // steps show whether the copy keeps parts of a second.
    ASSERT_TRUE(setFileTimes(src, 0, kNewYear2024, kNewYear2024 + 5));

    std::vector<std::int64_t> calls;
    // The third argument forbids an existing target, as the second copy below shows. Progress
    // starts with a call at zero and ends with one at the full size; how many come between is left
    // open.
    ASSERT_TRUE(copyFile(src, dst, true, [&](std::int64_t total, std::int64_t done) {
        EXPECT_EQ(total, data.size());
        calls.push_back(done);
        return CopyProgressResult::Continue;
    }));
    EXPECT_EQ(readFile(dst), data);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), 0);
    EXPECT_EQ(calls.back(), data.size());
    FileInfo info;
    ASSERT_TRUE(statPath(dst, info));
    EXPECT_EQ(info.lastWriteTime, kNewYear2024 + 5);
    EXPECT_EQ(info.mode & 07777, 0640u);

    EXPECT_FALSE(copyFile(src, dst, true));
    EXPECT_EQ(lastError(), ERROR_FILE_EXISTS);
    // Here replacing is allowed, so only the check for source and target being the same file
    // stands between the call and an emptied source.
    EXPECT_FALSE(copyFile(src, src, false)) << "a file copied onto itself would be emptied";
    EXPECT_EQ(lastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(readFile(src), data);
    EXPECT_FALSE(copyFile(tmp.path() + "/missing", dst, false));
    EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Fs, CopyReplacesALinkAtTheTarget) {
    QTemporaryDir tmp, elsewhere;
    const QString src = tmp.path() + "/src", dst = tmp.path() + "/dst",
                  outside = elsewhere.path() + "/outside";
    writeFile(src, "new");
    writeFile(outside, "not ours");
    // Writing through the link would do different harm in each round: overwrite a foreign file,
    // create one in a foreign folder, or empty the source while it is being read. In each case the
    // link itself must give way to a regular file.
    for (const QString& linkTarget : {outside, elsewhere.path() + "/missing", src}) {
        // The previous round left a regular file at dst, and a link can't be made over it. In the
        // first round there is nothing to remove, and the result is ignored.
        QFile::remove(dst);
        ASSERT_TRUE(QFile::link(linkTarget, dst));
        EXPECT_TRUE(copyFile(src, dst, false)) << linkTarget.toStdString();
        EXPECT_FALSE(QFileInfo(dst).isSymLink());
        EXPECT_EQ(readFile(dst), "new");
    }
    EXPECT_EQ(readFile(outside), "not ours");
    EXPECT_FALSE(QFile::exists(elsewhere.path() + "/missing"));
    EXPECT_EQ(readFile(src), "new");
}

TEST(Fs, CancelledCopyRemovesThePartialTarget) {
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/src", dst = tmp.path() + "/dst";
    writeFile(src, QByteArray(40 * 1024 * 1024, 'x'));
    int calls = 0;
    EXPECT_FALSE(copyFile(src, dst, false, [&](std::int64_t, std::int64_t) {
        // The first call reports zero bytes done, so cancelling at the second one stops a copy
        // that is already under way.
        return ++calls == 2 ? CopyProgressResult::Cancel : CopyProgressResult::Continue;
    }));
    EXPECT_EQ(lastError(), ERROR_REQUEST_ABORTED);
    EXPECT_FALSE(QFile::exists(dst));

    // The flag is set before the copy starts and there is no progress callback, so the flag alone
    // must stop it, with the same code and no target left.
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(copyFile(src, dst, false, {}, &cancel));
    EXPECT_EQ(lastError(), ERROR_REQUEST_ABORTED);
    EXPECT_FALSE(QFile::exists(dst));
}

// With a cap of 1 MiB, 3 MiB + 5 bytes go over as three full pieces and one of 5 bytes, giving the
// reports 0, 1, 2 and 3 MiB and the full size. A cap of 0 means no limit: one piece, so only the
// start and the end are reported.
TEST(Fs, CappedCopyReportsAfterEveryPiece) {
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/src", dst = tmp.path() + "/dst";
    writeFile(src, QByteArray(3 * 1024 * 1024 + 5, 'x'));
    const int in = ::open(QFile::encodeName(src).constData(), O_RDONLY);
    const int out = ::open(QFile::encodeName(dst).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    const std::int64_t size = 3 * 1024 * 1024 + 5;
    for (const std::int64_t cap : {std::int64_t(1024 * 1024), std::int64_t(0)}) {
        // Both descriptors serve both rounds, so they are put back to the start. The target isn't
        // truncated between rounds; the second one overwrites the same bytes, and the size checked
        // at the end stays right.
        ASSERT_EQ(::lseek(in, 0, SEEK_SET), 0);
        ASSERT_EQ(::lseek(out, 0, SEEK_SET), 0);
        QList<std::int64_t> seen;
        EXPECT_EQ(copyFileData(
                      in, out, size,
                      [&](std::int64_t, std::int64_t Done) {
                          seen << Done;
                          return CopyProgressResult::Continue;
                      },
                      nullptr, cap),
                  0u);
        if (cap > 0)
            EXPECT_EQ(seen, (QList<std::int64_t>{0, 1 << 20, 2 << 20, 3 << 20, size}));
        else
            EXPECT_EQ(seen, (QList<std::int64_t>{0, size}));
    }
    ::close(in);
    ::close(out);
    EXPECT_EQ(QFileInfo(dst).size(), size);
}

// The source is 1 GiB long but holds only "head" at the start and "middle" at 512 MiB; the final
// resize adds a hole up to the end. The copy must have the same length and content without the
// holes becoming stored zeros.
TEST(Fs, CopyKeepsTheHolesOfASparseFile) {
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/sparse", dst = tmp.path() + "/copy";
    const qint64 size = 1LL << 30;
    {
        QFile f(src);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write("head"), 4);
        ASSERT_TRUE(f.seek(size / 2));
        ASSERT_EQ(f.write("middle"), 6);
        ASSERT_TRUE(f.resize(size));
    }
    ASSERT_TRUE(copyFile(src, dst, false));
    QFile f(dst);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.size(), size);
    EXPECT_EQ(f.read(4), QByteArray("head"));
    ASSERT_TRUE(f.seek(size / 2));
    EXPECT_EQ(f.read(6), QByteArray("middle"));
    ASSERT_TRUE(f.seek(size - 4));
    EXPECT_EQ(f.read(4), QByteArray(4, '\0'));
    struct stat st {};
    ASSERT_EQ(::stat(encodeFileName(dst).constData(), &st), 0);
    // st_blocks counts units of 512 bytes whatever the block size of the file system. The 16 MiB
    // limit leaves room for rounding up around the two pieces of data, yet is far below 1 GiB.
    EXPECT_LT(qint64(st.st_blocks) * 512, 16LL << 20) << "the holes were written out";
}

TEST(Fs, UnnamedFileAppearsOnlyWhenLinked) {
    QTemporaryDir tmp;
    const int fd = createUnnamedFile(tmp.path(), 0600);
    // Not every file system can make a file without a name; only that code leads to a skip, any
    // other failure is a real one.
    if (fd < 0 && lastError() == ERROR_NOT_SUPPORTED) GTEST_SKIP() << "no unnamed files here";
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    writeFile(tmp.path() + "/taken", "old");
    // Linking never replaces. The refused attempt must also leave the descriptor usable, since the
    // same one is linked under a free name next.
    EXPECT_FALSE(linkUnnamedFile(fd, tmp.path() + "/taken"));
    EXPECT_EQ(lastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(readFile(tmp.path() + "/taken"), QByteArray("old"));
    ASSERT_TRUE(linkUnnamedFile(fd, tmp.path() + "/new"));
    ::close(fd);
    EXPECT_EQ(readFile(tmp.path() + "/new"), QByteArray("new"));
    // Never linked: gone with its descriptor.
    const int gone = createUnnamedFile(tmp.path(), 0600);
    ASSERT_GE(gone, 0);
    ::close(gone);
    // Just "taken" and "new": the unnamed file closed without a link has left no entry.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    EXPECT_LT(createUnnamedFile(tmp.path() + "/missing", 0600), 0);
    EXPECT_EQ(lastError(), ERROR_PATH_NOT_FOUND);
}

// held.name() gives a path that leads through the open folder descriptor, so linking below it
// reaches the held folder itself. The rules for a taken name are the same as with an ordinary
// path.
TEST(Fs, UnnamedFileLinksIntoAHeldFolder) {
    QTemporaryDir tmp;
    PinnedPath held;
    ASSERT_TRUE(held.openFolderBelow(tmp.path(), tmp.path()));
    const int fd = createUnnamedFile(tmp.path(), 0600);
    if (fd < 0 && lastError() == ERROR_NOT_SUPPORTED) GTEST_SKIP() << "no unnamed files here";
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    writeFile(tmp.path() + "/taken", "old");
    EXPECT_FALSE(linkUnnamedFile(fd, held.name() + "/taken"));
    EXPECT_EQ(lastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(readFile(tmp.path() + "/taken"), QByteArray("old"));
    ASSERT_TRUE(linkUnnamedFile(fd, held.name() + "/new"));
    EXPECT_EQ(readFile(tmp.path() + "/new"), QByteArray("new"));
    // A folder no longer held is a missing one, as its /proc name says.
    const QString stale = held.name();
    held.close();
    EXPECT_FALSE(linkUnnamedFile(fd, stale + "/again"));
    EXPECT_EQ(lastError(), ERROR_PATH_NOT_FOUND);
    ::close(fd);
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + "/again"));
}

TEST(Fs, MoveReplacesOnlyWhenAsked) {
    QTemporaryDir tmp;
    const QString a = tmp.path() + "/a", b = tmp.path() + "/b";
    writeFile(a, "A");
    writeFile(b, "B");
    // Permission to copy is not permission to replace: with only that flag, an existing target
    // still stops the move.
    EXPECT_FALSE(moveFile(a, b, MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(lastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(readFile(b), "B");
    EXPECT_TRUE(moveFile(a, b, MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(readFile(b), "A");
    EXPECT_FALSE(QFile::exists(a));
    // The first move took a away while b exists, so both errors would fit; the missing source is
    // the one reported. In the next call the source exists and the missing folder is on the target
    // side.
    EXPECT_FALSE(moveFile(a, b, 0));
    EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(moveFile(b, tmp.path() + "/nodir/b", 0));
    EXPECT_EQ(lastError(), ERROR_PATH_NOT_FOUND);
}

TEST(Fs, MoveAcrossFileSystemsCopiesAndKeepsTheTime) {
    struct stat shm, here;
    QTemporaryDir tmp;
    if (::stat("/dev/shm", &shm) != 0 || ::stat(enc(tmp.path()).constData(), &here) != 0 ||
        shm.st_dev == here.st_dev)
        GTEST_SKIP() << "needs /dev/shm on another file system than the temporary folder";
    QTemporaryDir onShm(QStringLiteral("/dev/shm/tmxtest-XXXXXX"));
    const QString src = onShm.path() + "/moved", dst = tmp.path() + "/moved";
    writeFile(src, "payload");
    ASSERT_TRUE(setFileTimes(src, 0, 0, kNewYear2024));
    // Without the copy flag the move must fail and leave the source in place, as the next call
    // moves that same file.
    EXPECT_FALSE(moveFile(src, dst, 0));
    EXPECT_EQ(lastError(), ERROR_NOT_SAME_DEVICE);
    ASSERT_TRUE(moveFile(src, dst, MOVEFILE_COPY_ALLOWED));
    EXPECT_FALSE(QFile::exists(src));
    EXPECT_EQ(readFile(dst), "payload");
    FileInfo info;
    ASSERT_TRUE(statPath(dst, info));
    EXPECT_EQ(info.lastWriteTime, kNewYear2024);
    ASSERT_TRUE(createDirectory(onShm.path() + "/dir"));
    // The copy flag covers files only; a folder is refused with the same code as if the flag were
    // absent.
    EXPECT_FALSE(moveFile(onShm.path() + "/dir", tmp.path() + "/dir", MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(lastError(), ERROR_NOT_SAME_DEVICE);
}

TEST(Fs, ForceDirectoriesMakesEveryLevel) {
    QTemporaryDir tmp;
    // The trailing slash must not count as one more, empty level.
    EXPECT_TRUE(forceDirectories(tmp.path() + "/a/b/c/"));
    EXPECT_TRUE(forceDirectories(tmp.path() + "/a/b/c")) << "an existing folder is success";
    writeFile(tmp.path() + "/f", "x");
    EXPECT_FALSE(forceDirectories(tmp.path() + "/f/g"));
    EXPECT_EQ(lastError(), ERROR_PATH_NOT_FOUND);
}

TEST(Fs, WildcardsMatchIgnoringCase) {
    // "*.*" also matches a name without a dot, "?" needs exactly one character, and the text after
    // the last star must end the name, which is why "xaaybb" fails against "x*y*z". The last case
    // needs case folding beyond ASCII.
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "anything", true},    {"*.*", "noext", true},     {"*.log", "a.LOG", true},
        {"*.log", "a.log1", false}, {"a?c", "abc", true},       {"a?c", "ac", false},
        {"*b*", "abc", true},       {"x*y*z", "xaaybbz", true}, {"x*y*z", "xaaybb", false},
        {"ÄB*", "äbc", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchesWildcard(QString::fromUtf8(c.pattern), QString::fromUtf8(c.name)), c.match)
            << c.pattern << " " << c.name;
}

// The path given as base is itself a link and is accepted; from there down each level must be a
// real folder. The table gives the expected code for each way a level can fail.
TEST(FoldersBelow, NoLevelBelowTheBaseIsReachedThroughALink) {
    QTemporaryDir tmp;
    const QString root = tmp.path();
    ASSERT_TRUE(QDir().mkpath(root + "/real/base/a/b"));
    ASSERT_TRUE(QDir().mkpath(root + "/outside/x"));
    writeFile(root + "/real/base/a/file", "f");
    // The base itself may be reached through a link.
    ASSERT_EQ(::symlink(enc(root + "/real/base").constData(), enc(root + "/base").constData()), 0);
    ASSERT_EQ(::symlink(enc(root + "/outside").constData(), enc(root + "/real/base/a/link").constData()), 0);
    const QString base = root + "/base";
    struct Case {
        const char* Folder;
        std::uint32_t Error; // 0: reached
    };
    // "/a/link/x" does exist when the link is followed, so its refusal shows that the link and not
    // a missing folder is the reason. "/a/../b" is refused for the name ".." itself, without being
    // worked out.
    for (const Case& c :
         {Case{"", 0}, Case{"/a/b", 0}, Case{"/a/link", ERROR_CANT_RESOLVE_FILENAME},
          Case{"/a/link/x", ERROR_CANT_RESOLVE_FILENAME}, Case{"/a/missing", ERROR_PATH_NOT_FOUND},
          Case{"/a/file", ERROR_DIRECTORY}, Case{"/a/../b", ERROR_INVALID_NAME}}) {
        SCOPED_TRACE(c.Folder);
        PinnedPath held;
        EXPECT_EQ(held.openFolderBelow(base, base + c.Folder), c.Error == 0);
        if (c.Error != 0) {
            EXPECT_EQ(lastError(), c.Error);
        }
        int count = 0;
        QStringList created;
        // Making folders succeeds where the folder was reached and also where it was only missing,
        // since "/a/missing/new" is then created level by level. A link, a file or ".." in the way
        // still stops it.
        EXPECT_EQ(forceFoldersBelow(base, base + c.Folder + "/new", count, &created),
                  c.Error == 0 || c.Error == ERROR_PATH_NOT_FOUND);
    }
    // Made level by level, never below the link.
    int count = 0;
    QStringList created;
    EXPECT_TRUE(forceFoldersBelow(base, base + "/n1/n2", count, &created));
    EXPECT_EQ(count, 2);
    // Lists the new folders from the top down; the base existed already and is not among them.
    EXPECT_EQ(created, QStringList({base + "/n1", base + "/n1/n2"}));
    // These are the places where "/a/link/new" and "/a/link/x/new" would have ended up had the
    // link been followed.
    EXPECT_FALSE(QFileInfo::exists(root + "/outside/new"));
    EXPECT_FALSE(QFileInfo::exists(root + "/outside/x/new"));
    // A missing base is a missing folder.
    PinnedPath held;
    EXPECT_FALSE(held.openFolderBelow(root + "/nobase", root + "/nobase/a"));
    EXPECT_EQ(lastError(), ERROR_PATH_NOT_FOUND);
    // A file reached through the held folder lies in that folder.
    ASSERT_TRUE(held.openFolderBelow(base, base + "/a"));
    EXPECT_EQ(readFile(held.name() + "/file"), QByteArray("f"));
}

TEST(FoldersBelow, AFileBelowTheBaseIsHeldWithoutFollowingALink) {
    QTemporaryDir tmp;
    const QString base = tmp.path() + "/base";
    ASSERT_TRUE(QDir().mkpath(base + "/a"));
    ASSERT_TRUE(QDir().mkpath(tmp.path() + "/outside"));
    writeFile(base + "/a/file", "f");
    writeFile(tmp.path() + "/outside/file", "o");
    // Fixes a known mode on the outside file, so that the checks at the end can tell whether a
    // change came through one of the links.
    ASSERT_EQ(::chmod(enc(tmp.path() + "/outside/file").constData(), 0600), 0);
    ASSERT_EQ(::symlink(enc(tmp.path() + "/outside").constData(), enc(base + "/link").constData()), 0);
    ASSERT_EQ(::symlink(enc(tmp.path() + "/outside/file").constData(), enc(base + "/a/flink").constData()),
              0);
    struct Case {
        const char* Path;
        std::uint32_t Error; // 0: held
    };
    // Unlike openFolderBelow, the last level may be a file here, and a missing last name is a
    // missing file rather than a missing folder. A link is refused both as the last name and on
    // the way to it.
    for (const Case& c :
         {Case{"", 0}, Case{"/a", 0}, Case{"/a/file", 0}, Case{"/a/flink", ERROR_CANT_RESOLVE_FILENAME},
          Case{"/link/file", ERROR_CANT_RESOLVE_FILENAME}, Case{"/a/file/x", ERROR_DIRECTORY},
          Case{"/a/missing", ERROR_FILE_NOT_FOUND}, Case{"/a/..", ERROR_INVALID_NAME}}) {
        SCOPED_TRACE(c.Path);
        PinnedPath held;
        EXPECT_EQ(held.openBelow(base, base + c.Path), c.Error == 0);
        if (c.Error != 0) {
            EXPECT_EQ(lastError(), c.Error);
            continue;
        }
        // Read-only and back, on the held object itself.
        EXPECT_TRUE(held.setAttributes(FILE_ATTRIBUTE_READONLY));
        // Read-only means no write bit for owner, group or others. The mode is asked for after the
        // change and must already show it.
        EXPECT_EQ(held.mode() & 0222, 0u);
        // Put back at once: the base and "/a" are among the cases, and folders without write
        // permission could not be cleared away with the temporary folder.
        EXPECT_TRUE(held.setAttributes(0));
    }
    struct stat st;
    ASSERT_EQ(::stat(enc(tmp.path() + "/outside/file").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The last name looked at is what changes: a link there is left alone.
    EXPECT_EQ(setAttributes(base + "/a/flink", FILE_ATTRIBUTE_READONLY), ERROR_SUCCESS);
    ASSERT_EQ(::stat(enc(tmp.path() + "/outside/file").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}
