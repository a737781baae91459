// The one opener of every log: what each option lets through, and the
// locked append that shared logs use.
#include "platform/AppendFile.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "tests/support/FsFixtures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace platform;
using testsupport::enc;

namespace {

unsigned modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(enc(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Opens, appends "x" and closes; the last error on failure, 0 on success.
std::uint32_t appendX(const QString& path, const AppendOptions& o) {
    const int fd = openForAppend(path, o);
    if (fd < 0) return lastError();
    EXPECT_TRUE(appendData(fd, "x"));
    closeFile(fd);
    return 0;
}

} // namespace

TEST(AppendFile, OptionsDecideWhatIsOpened) {
    QTemporaryDir tmp;
    const QString d = tmp.path();
    testsupport::writeAll(d + "/target", "keep");
    ASSERT_EQ(::symlink("target", enc(d + "/link").constData()), 0);
    ASSERT_EQ(::mkfifo(enc(d + "/fifo").constData(), 0600), 0);
    // With a reader the open itself would succeed: the type decides.
    const int reader = ::open(enc(d + "/fifo").constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // Only root can give a file away; elsewhere that case is left out.
    const bool root = ::geteuid() == 0;
    testsupport::writeAll(d + "/foreign", "");
    if (root) {
        ASSERT_EQ(::chown(enc(d + "/foreign").constData(), 65534, 65534), 0);
    }

    AppendOptions ours; // the defaults: our own private log
    AppendOptions named;
    named.create = false;
    named.followLink = true;
    AppendOptions missingOnly = ours;
    missingOnly.create = false;
    AppendOptions privateLog;
    privateLog.ownerOnly = true;

    struct Case {
        const char* what;
        QString path;
        const AppendOptions& options;
        std::uint32_t error;
    } cases[] = {
        {"a link is refused", d + "/link", ours, ERROR_CANT_RESOLVE_FILENAME},
        {"a FIFO is refused at once", d + "/fifo", ours, ERROR_ACCESS_DENIED},
        {"a missing file is not created", d + "/absent", missingOnly, ERROR_FILE_NOT_FOUND},
        {"a missing folder", d + "/no/log", ours, ERROR_PATH_NOT_FOUND},
        {"a file of another user is refused", d + "/foreign", privateLog, ERROR_ACCESS_DENIED},
        {"a link the user named is followed", d + "/link", named, 0},
        {"a new file", d + "/new", ours, 0},
    };
    for (const Case& c : cases) {
        if (!root && c.path.endsWith("/foreign")) continue;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(appendX(c.path, c.options), c.error) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.what;
    }
    ::close(reader);
    EXPECT_EQ(testsupport::readAll(d + "/target"), QByteArray("keepx"));
    EXPECT_EQ(modeOf(d + "/new"), 0600u);
    EXPECT_EQ(testsupport::readAll(d + "/foreign"), QByteArray());

    // A private log that was left open to others is closed to them, and
    // emptied when asked.
    testsupport::writeAll(d + "/private", "old");
    ASSERT_EQ(::chmod(enc(d + "/private").constData(), 0644), 0);
    privateLog.truncate = true;
    EXPECT_EQ(appendX(d + "/private", privateLog), 0u);
    EXPECT_EQ(testsupport::readAll(d + "/private"), QByteArray("x"));
    EXPECT_EQ(modeOf(d + "/private"), 0600u);

    // In a folder that must not be a link either.
    ASSERT_EQ(::symlink(enc(d).constData(), enc(d + "/dirlink").constData()), 0);
    EXPECT_EQ(openForAppend(d + "/dirlink", "log"), -1);
    EXPECT_EQ(lastError(), ERROR_CANT_RESOLVE_FILENAME);
    EXPECT_EQ(openForAppend(d + "/target", "log"), -1);
    EXPECT_EQ(lastError(), ERROR_DIRECTORY);
    EXPECT_EQ(openForAppend(d + "/none", "log"), -1);
    EXPECT_EQ(lastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(openForAppend(d, "link"), -1);
    EXPECT_EQ(lastError(), ERROR_CANT_RESOLVE_FILENAME);
}

TEST(AppendFile, LockedAppendWaitsForTheHolderOrGivesUp) {
    QTemporaryDir tmp;
    const QString log = tmp.path() + "/shared.log";
    const int holder = openForAppend(log);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    const int fd = openForAppend(log);
    ASSERT_GE(fd, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(appendLocked(fd, "lost\n", 50));
    EXPECT_EQ(lastError(), ERROR_SHARING_VIOLATION);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_FALSE(appendLocked(fd, "lost\n", 0));

    // The holder lets go while the writer waits.
    ASSERT_TRUE(appendData(holder, "first\n"));
    std::thread release([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        closeFile(holder);
    });
    EXPECT_TRUE(appendLocked(fd, "second\n", 5000));
    release.join();
    closeFile(fd);
    EXPECT_EQ(testsupport::readAll(log), QByteArray("first\nsecond\n"));
}
