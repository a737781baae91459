// A run killed while it copies over existing files: every destination holds
// its old or its new content, never a mix, and what the killed run left is
// cleared by the next one.
#include "engine/run/CopyTemporary.h"
#include "platform/Fs.h"
#include "tests/support/EntryFixture.h"
#include "tests/support/FsFixtures.h"
#include "tests/support/HeadlessHost.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

namespace {

QByteArray filled(qsizetype Size, char C) {
    return QByteArray(Size, C);
}

void copyAll(tSyncProfileRun& H, const QString& Left, const QString& Right, const QStringList& Names) {
    for (const QString& n : Names) {
        const auto entry = MakeEntry(Left, Right, n, cmLeftToRight);
        TFileCopyJob job;
        if (H.PrepareFileCopy(*entry, true, job)) H.FileCopy(job);
    }
}

} // namespace

TEST(KilledCopy, DestinationsHoldOldOrNewContentAndLeftoversGo) {
    QTemporaryDir dir;
    const QString left = dir.path() + "/left", right = dir.path() + "/right";
    ASSERT_TRUE(platform::forceDirectories(left));
    ASSERT_TRUE(platform::forceDirectories(right));
    QStringList names;
    for (int i = 0; i < 6; ++i)
        names << QStringLiteral("f%1").arg(i);
    const QByteArray oldContent = filled(1 << 20, 'o'), newContent = filled(3 << 19, 'n');
    for (const QString& n : names)
        writeAll(left + "/" + n, newContent);

    std::mt19937 random(20261214);
    int midCopy = 0, leftovers = 0;
    for (int trial = 0; trial < 52; ++trial) {
        for (const QString& n : names)
            writeAll(right + "/" + n, oldContent);
        // By the block copy and by the system's copy function, each into
        // an unnamed new version and into a named temporary file (file
        // systems without unnamed files).
        const bool system = trial % 2 == 1, named = trial % 4 >= 2;
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipeFds[0]);
            CopyTemporary::UseUnnamedFiles = !named;
            HeadlessHost h(nullptr, QByteArray("K"));
            h.RunUnattended = true;
            h.LeftPathExpanded = left;
            h.RightPathExpanded = right;
            h.UseWindowsCopy = system;
            auto scope = h.EnterRunThread();
            // Ready: the kill is timed from here, not from the fork, so the
            // set-up's cost never decides where it lands.
            if (::write(pipeFds[1], "R", 1) != 1) ::_exit(1);
            for (;;) {
                for (const QString& n : names) {
                    // 'S' when a copy starts, 'D' when it is done.
                    if (::write(pipeFds[1], "S", 1) != 1) ::_exit(1);
                    copyAll(h, left, right, {n});
                    if (::write(pipeFds[1], "D", 1) != 1) ::_exit(1);
                }
            }
        }
        ::close(pipeFds[1]);
        // The kill lands within the second copy: its moment is drawn from
        // the length of the first, so how fast this machine copies never
        // decides whether a kill can land mid-copy.
        char mark[2] = {0, 0};
        ASSERT_EQ(::read(pipeFds[0], mark, 1), 1); // ready
        ASSERT_EQ(::read(pipeFds[0], mark, 1), 1); // first copy starts
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(::read(pipeFds[0], mark + 1, 1), 1); // and is done
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - started)
                              .count();
        const int span = int(std::max<long long>(took, 200));
        ::usleep(useconds_t(std::uniform_int_distribution<int>(span / 20, span - span / 20)(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        char last = 0, c = 0;
        while (::read(pipeFds[0], &c, 1) == 1)
            last = c;
        ::close(pipeFds[0]);
        if (last == 'S') ++midCopy;

        for (const QString& n : names) {
            const QByteArray got = readAll(right + "/" + n);
            EXPECT_TRUE(got == oldContent || got == newContent)
                << "trial " << trial << " " << n.toStdString();
        }
        for (const QString& n : namesIn(right))
            if (CopyTemporary::IsTemporaryName(n)) ++leftovers;

        // The next run clears what the killed one left.
        CopyTemporary::UseUnnamedFiles = !named;
        HeadlessHost h(nullptr, QByteArray("K"));
        h.RunUnattended = true;
        h.LeftPathExpanded = left;
        h.RightPathExpanded = right;
        auto scope = h.EnterRunThread();
        copyAll(h, left, right, names.mid(0, 1));
        for (const QString& n : namesIn(right))
            EXPECT_FALSE(CopyTemporary::IsTemporaryName(n)) << n.toStdString();
    }
    CopyTemporary::UseUnnamedFiles = true;
    // Most kills landed while a file was being copied, and named temporary
    // files were left behind (and cleared) on the way.
    EXPECT_GT(midCopy, 26);
    EXPECT_GT(leftovers, 0);
}
