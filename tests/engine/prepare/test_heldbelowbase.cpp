// The preparation's looks at a side after its scan reach a name through its
// folder held from the base: a level swapped for a link since is refused,
// unless the profile follows links on purpose.
#include "engine/prepare/HeldBelowBase.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using SyncProfilePrep::HeldNameBelowBase;

// Sets up a base with a folder, a file and a link to a folder outside it, then asks
// HeldNameBelowBase for a table of paths. A refusal must give an invalid name and the expected
// error code; a name that is reached must answer statAt as a regular file.
TEST(HeldBelowBase, NamesAreReachedFromTheBaseOnly) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString base = tmp.path() + "/base";
    ASSERT_TRUE(QDir().mkpath(base + "/d") && QDir().mkpath(tmp.path() + "/outside"));
    for (const QString& f : {base + "/d/f", tmp.path() + "/outside/f", base + "/top"}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The link's target does hold a file f, so l/f is refused for the link and not because nothing
    // is there.
    ASSERT_TRUE(QFile::link(tmp.path() + "/outside", base + "/l"));

    struct Case {
        const char* what;
        QString path;
        bool follow;
        std::uint32_t error; // 0: reached
    };
    // Following links lifts only the refusal of l/f; a path outside the base gets
    // ERROR_INVALID_PARAMETER either way.
    const Case cases[] = {
        {"below a folder", base + "/d/f", false, 0},
        {"in the base itself", base + "/top", false, 0},
        {"a level that is a link", base + "/l/f", false, platform::ERROR_CANT_RESOLVE_FILENAME},
        {"through the link on purpose", base + "/l/f", true, 0},
        {"a missing level", base + "/gone/f", false, platform::ERROR_PATH_NOT_FOUND},
        {"outside the base", tmp.path() + "/outside/f", false, platform::ERROR_INVALID_PARAMETER},
        {"outside the base, following", tmp.path() + "/outside/f", true, platform::ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::PinnedPath folder;
        // Cleared for each case, or a code left by the case before could pass for this one's.
        platform::setLastError(0);
        const platform::HeldName at = HeldNameBelowBase(folder, base, c.path, c.follow);
        if (c.error != 0) {
            EXPECT_FALSE(at.isValid());
            EXPECT_EQ(platform::lastError(), c.error);
            continue;
        }
        ASSERT_TRUE(at.isValid()) << platform::lastError();
        platform::FileInfo info;
        EXPECT_TRUE(platform::statAt(at, info));
        EXPECT_TRUE(info.isRegular());
    }
}
