// Copies made ahead on worker threads: what one holds, and that a copy
// nobody takes leaves neither a file nor a descriptor behind.
#include "engine/run/CopyAhead.h"
#include "engine/run/CopyRoutine.h"
#include "platform/Fs.h"
#include "tests/support/FsFixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

using namespace testsupport;
using CopyAhead::tPreparedCopy;

namespace {

int openDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

std::unique_ptr<tPreparedCopy> copyOf(const QString& Source, const QString& Dest, const void* Key = nullptr) {
    auto c = std::make_unique<tPreparedCopy>();
    c->Key = Key;
    c->SourcePath = Source;
    c->DestPath = Dest;
    c->SourceBase = Source.left(Source.lastIndexOf('/'));
    c->SourceBase = c->SourceBase.left(c->SourceBase.lastIndexOf('/'));
    c->DestBase = Dest.left(Dest.lastIndexOf('/'));
    c->DestBase = c->DestBase.left(c->DestBase.lastIndexOf('/'));
    return c;
}

void prepare(tPreparedCopy& C) {
    CopyAhead::tHeldFolders held;
    CopyAhead::Prepare(C, held);
}

} // namespace

TEST(CopyAhead, APreparedCopyHoldsBytesTimesAndModeWithoutAName) {
    QTemporaryDir dir;
    const QString src = dir.path() + "/src", dst = dir.path() + "/dst";
    ASSERT_TRUE(QDir().mkpath(src) && QDir().mkpath(dst));
    writeAll(src + "/a", "three");
    ASSERT_EQ(::chmod(enc(src + "/a").constData(), 0640), 0);
    platform::FileInfo source;
    ASSERT_TRUE(platform::statPath(src + "/a", source));

    const auto c = copyOf(src + "/a", dst + "/a");
    prepare(*c);
    ASSERT_TRUE(c->Ok);
    EXPECT_EQ(c->Mode, 0640u);
    EXPECT_EQ(c->SourceInfo.size, 5);
    EXPECT_EQ(c->DestInfo.size, 5);
    EXPECT_EQ(c->DestInfo.lastWriteTime, source.lastWriteTime);
    char bytes[8] = {};
    EXPECT_EQ(::pread(c->DestFd, bytes, sizeof bytes, 0), 5);
    EXPECT_STREQ(bytes, "three");
    EXPECT_EQ(namesIn(dst), QStringList()) << "only the copy loop names a copy";

    // What the loop must do itself: a missing source, a file too large to
    // go in one piece, a missing destination folder.
    writeAll(src + "/big", QByteArray(CopyAhead::MaxSize + 1, 'x'));
    const int before = openDescriptors();
    for (const auto& [from, to] : {std::pair{src + "/gone", dst + "/gone"}, std::pair{src + "/big", dst + "/big"},
                                   std::pair{src + "/a", dst + "/missing/a"}}) {
        auto failed = copyOf(from, to);
        prepare(*failed);
        EXPECT_FALSE(failed->Ok) << qPrintable(from) << " -> " << qPrintable(to);
    }
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(namesIn(dst), QStringList());
}

TEST(CopyAhead, ASourceIsReachedOnlyThroughFoldersBelowItsBase) {
    // The folder of the source, or the source itself, is a link to a folder
    // outside the base by the time the worker comes to it; or the source
    // lies outside the base it was given. No copy is made: the loop copies
    // it itself and says why.
    QTemporaryDir dir;
    const QString base = dir.path() + "/base", outside = dir.path() + "/outside", dst = dir.path() + "/dst";
    ASSERT_TRUE(QDir().mkpath(base + "/real") && QDir().mkpath(outside) && QDir().mkpath(dst));
    writeAll(outside + "/a", "secret");
    writeAll(base + "/real/a", "mine!!");
    ASSERT_EQ(::symlink(enc(outside).constData(), enc(base + "/linked").constData()), 0);
    ASSERT_EQ(::symlink(enc(outside + "/a").constData(), enc(base + "/real/b").constData()), 0);
    CopyAhead::tHeldFolders held;
    const auto copy = [&](const QString& Source, const QString& Base) {
        auto c = copyOf(Source, dst + "/a");
        c->SourceBase = Base;
        CopyAhead::Prepare(*c, held);
        return c;
    };
    EXPECT_TRUE(copy(base + "/real/a", base)->Ok);
    EXPECT_FALSE(copy(base + "/linked/a", base)->Ok) << "a folder on the way is a link";
    EXPECT_FALSE(copy(base + "/real/b", base)->Ok) << "the source itself is a link";
    EXPECT_FALSE(copy(outside + "/a", base)->Ok) << "outside its base";
    EXPECT_FALSE(copy(base + "/real/a", QString())->Ok) << "no base given";
    // The held folder is swapped for a link between two copies.
    ASSERT_TRUE(QDir().rename(base + "/real", base + "/moved"));
    ASSERT_EQ(::symlink(enc(outside).constData(), enc(base + "/real").constData()), 0);
    // What the worker reads is the folder it had reached, never the link.
    const auto swapped = copy(base + "/real/a", base);
    if (swapped->Ok) {
        char bytes[8] = {};
        EXPECT_EQ(::pread(swapped->DestFd, bytes, sizeof bytes, 0), 6);
        EXPECT_STREQ(bytes, "mine!!");
    }
    CopyAhead::tHeldFolders fresh;
    auto anew = copyOf(base + "/real/a", dst + "/a");
    anew->SourceBase = base;
    CopyAhead::Prepare(*anew, fresh);
    EXPECT_FALSE(anew->Ok) << "a folder reached afresh through the link";
    // A profile that follows links on purpose reads through them.
    auto followed = copyOf(base + "/linked/a", dst + "/a");
    followed->FollowLinks = true;
    CopyAhead::Prepare(*followed, held);
    EXPECT_TRUE(followed->Ok);
}

TEST(CopyAhead, TheCopyIsMadeOnlyInADestinationFolderHeldFromItsBase) {
    // The destination folder is a link to a folder elsewhere, or lies
    // outside the base it was given: the copy is left to the loop, which
    // says why, and nothing is made there.
    QTemporaryDir dir;
    const QString src = dir.path() + "/src", base = dir.path() + "/dst", outside = dir.path() + "/outside";
    ASSERT_TRUE(QDir().mkpath(src) && QDir().mkpath(base + "/real") && QDir().mkpath(outside));
    writeAll(src + "/a", "data");
    ASSERT_EQ(::symlink(enc(outside).constData(), enc(base + "/linked").constData()), 0);
    CopyAhead::tHeldFolders held;
    const auto copy = [&](const QString& Dest, const QString& Base, bool Follow = false) {
        auto c = copyOf(src + "/a", Dest);
        c->DestBase = Base;
        c->FollowLinks = Follow;
        CopyAhead::Prepare(*c, held);
        return c->Ok;
    };
    EXPECT_TRUE(copy(base + "/real/a", base));
    EXPECT_FALSE(copy(base + "/linked/a", base)) << "the destination folder is a link";
    EXPECT_FALSE(copy(outside + "/a", base)) << "outside its base";
    EXPECT_FALSE(copy(base + "/real/a", QString())) << "no base given";
    // A profile that follows links on purpose writes through them.
    EXPECT_TRUE(copy(base + "/linked/a", base, true));
    EXPECT_EQ(namesIn(outside), QStringList());
}

TEST(CopyAhead, CopiesNotTakenVanishWithTheirDescriptors) {
    QTemporaryDir dir;
    const QString src = dir.path() + "/src", dst = dir.path() + "/dst";
    ASSERT_TRUE(QDir().mkpath(src) && QDir().mkpath(dst));
    int keys[CopyAhead::Window] = {};
    for (int i = 0; i < int(CopyAhead::Window); ++i) writeAll(src + "/f" + QString::number(i), "data");
    const int before = openDescriptors();
    {
        CopyAhead::tCopyAhead ahead(3);
        std::vector<std::unique_ptr<tPreparedCopy>> batch;
        for (int i = 0; i < int(CopyAhead::Window); ++i)
            batch.push_back(copyOf(src + "/f" + QString::number(i), dst + "/f" + QString::number(i), &keys[i]));
        ahead.Submit(batch);
        EXPECT_EQ(ahead.Outstanding(), std::size_t(CopyAhead::Window));
        // The loop reaches the middle one: the ones before it are passed.
        const int middle = int(CopyAhead::Window) / 2;
        const auto taken = ahead.Take(&keys[middle], true);
        EXPECT_EQ(ahead.Outstanding(), std::size_t(CopyAhead::Window) - middle - 1);
        // Either made (and then whole) or left to the loop, never half.
        if (taken) {
            EXPECT_EQ(taken->DestInfo.size, 4);
            // The loop hands its descriptors back to be closed.
            ahead.CloseLater(std::exchange(taken->SourceFd, -1));
            ahead.CloseLater(std::exchange(taken->DestFd, -1));
        }
        // A key that was never submitted passes all the rest.
        int other = 0;
        EXPECT_FALSE(ahead.Take(&other, true));
        EXPECT_EQ(ahead.Outstanding(), 0u);
        // The rest goes with the workers, whatever state it is in.
        std::vector<std::unique_ptr<tPreparedCopy>> more;
        for (int i = 0; i < 4; ++i) more.push_back(copyOf(src + "/f0", dst + "/g" + QString::number(i), &keys[i]));
        ahead.Submit(more);
    }
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(namesIn(dst), QStringList());
}

TEST(CopyAhead, DescriptorsGivenBackStayFewWhileTheWorkersAreBusy) {
    // Every worker held up in a copy, and copies still waiting for them:
    // the descriptors the loop hands back meanwhile (two for every file it
    // copies itself) must not pile up until opening the next file fails.
    QTemporaryDir dir;
    const QString src = dir.path() + "/src", dst = dir.path() + "/dst";
    ASSERT_TRUE(QDir().mkpath(src) && QDir().mkpath(dst));
    writeAll(src + "/f", "data");
    const int workers = 2;
    std::mutex lock;
    std::condition_variable changed;
    int held = 0;
    bool goOn = false;
    TDCopy::AfterBytesCopied = [&](const QString&) {
        std::unique_lock<std::mutex> guard(lock);
        ++held;
        changed.notify_all();
        changed.wait(guard, [&] { return goOn; });
    };
    int keys[CopyAhead::Window] = {};
    const int before = openDescriptors();
    {
        CopyAhead::tCopyAhead ahead(workers);
        std::vector<std::unique_ptr<tPreparedCopy>> batch;
        for (int i = 0; i < int(CopyAhead::Window); ++i)
            batch.push_back(copyOf(src + "/f", dst + "/c" + QString::number(i), &keys[i]));
        ahead.Submit(batch);
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return held == workers; });
        }
        int most = 0;
        for (int i = 0; i < 2000; ++i) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ahead.CloseLater(fd);
            if (i % 20 == 0) most = std::max(most, openDescriptors() - before);
        }
        EXPECT_LE(most, int(CopyAhead::MaxClosing + CopyAhead::CloseBatch + 4 * CopyAhead::Window));
        {
            std::lock_guard<std::mutex> guard(lock);
            goOn = true;
        }
        changed.notify_all();
    }
    TDCopy::AfterBytesCopied = nullptr;
    EXPECT_EQ(openDescriptors(), before) << "the pool's end closes everything";
    EXPECT_EQ(namesIn(dst), QStringList());
}

TEST(CopyAhead, HoldsOfFilesWhoseNamesWentAreAllLetGoOfByThePoolsEnd) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/d";
    ASSERT_TRUE(QDir().mkpath(folder));
    // More than wait for the releasing thread at most: the rest the loop
    // lets go of itself.
    const int count = int(CopyAhead::MaxHeld) + 40;
    for (int i = 0; i < count; ++i)
        writeAll(folder + "/f" + QString::number(i), "data");
    const int before = openDescriptors();
    {
        CopyAhead::tCopyAhead ahead(2);
        for (int i = 0; i < count; ++i) {
            const QString path = folder + "/f" + QString::number(i);
            const int hold = platform::holdItem(path);
            ASSERT_GE(hold, 0);
            ASSERT_TRUE(platform::deleteFile(path));
            ahead.ReleaseLater(hold);
        }
        EXPECT_EQ(namesIn(folder), QStringList()) << "the names go at once";
    }
    EXPECT_EQ(openDescriptors(), before);
    // A link is held as itself, never followed; a missing item is not held.
    ASSERT_EQ(::symlink("/nonexistent", enc(folder + "/link").constData()), 0);
    const int link = platform::holdItem(folder + "/link");
    EXPECT_GE(link, 0);
    platform::closeFile(link);
    EXPECT_LT(platform::holdItem(folder + "/missing"), 0);
}
