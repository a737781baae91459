// The first-instance lock: one holder at a time, free again when the holder
// goes, and never taken through a link planted in the runtime folder.
#include "platform/InstanceLock.h"
#include "platform/Locations.h"

#include <gtest/gtest.h>

#include <QFile>

#include <unistd.h>

TEST(InstanceLock, OneHolderAtATimeAndNeverThroughALink) {
    const QString name = QStringLiteral("InstanceLockTest");
    auto first = platform::TInstanceLock::Claim(name);
    ASSERT_TRUE(first);
    EXPECT_FALSE(platform::TInstanceLock::Claim(name));
    first.reset();
    EXPECT_TRUE(platform::TInstanceLock::Claim(name));

    const QString dir = platform::runtimeDir();
    const QString target = dir + QStringLiteral("/elsewhere");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                        QFile::encodeName(dir + QStringLiteral("/Linked")).constData()),
              0);
    EXPECT_FALSE(platform::TInstanceLock::Claim(QStringLiteral("Linked")));
    EXPECT_FALSE(QFile::exists(target));
}
