// A destination file system that runs full during a copy. Needs root to
// mount a small tmpfs; skips otherwise.
#include "engine/run/CopyTemporary.h"
#include "tests/engine/run/CopyFixture.h"
#include "tests/support/FsFixtures.h"
#include "tests/support/Privileges.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {
class FullDisk : public CopyFixture {};
} // namespace

TEST_F(FullDisk, UnattendedCopySkipsTheFileAndLeavesNoPartialFile) {
    REQUIRE_ROOT();
    Mount m;
    if (!mountTmpfs(m, Right(), "size=1M")) GTEST_SKIP() << "tmpfs mount refused";
    Build(sdLeft, QString());
    Write(sdLeft, "big", QByteArray(2 << 20, 'n'));
    Write(sdLeft, "small", QByteArray(1000, 's'));
    Write(sdRight, "big", "old version");
    // Waiting is allowed, but a full disk is never waited for.
    Profile().TolerateDisconnections = true;
    Profile().WaitMinutes = 10;
    HeadlessHost& h = RunWith([&](HeadlessHost& h) {
        EXPECT_EQ(CopyEntry(h, "big"), 112);
        EXPECT_EQ(LastJob.FailureSide, 2);
        EXPECT_EQ(h.ZipTransferErrorText, QByteArray("Schreibprobleme (voll?)"));
        EXPECT_EQ(CopyEntry(h, "small"), 0) << "the next file still fits";
    });
    EXPECT_TRUE(h.ProgressTexts.empty()) << "nothing was waited for";
    EXPECT_EQ(readAll(Right() + "/big"), QByteArray("old version"));
    EXPECT_EQ(namesIn(Right()), QStringList({"big", "small"}));
    EXPECT_TRUE(RunLogText().contains("Schreibfehler bei " + (Right() + "/big").toUtf8()));
    EXPECT_TRUE(RunLogText().contains(" - diese Datei wird übersprungen\r\n"));
}
