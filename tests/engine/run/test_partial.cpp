// Partial updating of local destinations through whole runs: only changed
// slices are written (digests from the reference database or from a
// receiving service's answer files), files below two slices are copied
// whole, and outdated answers are asked for again.
#include "engine/run/CopyRoutine.h"
#include "platform/Fs.h"
#include "tests/support/FsFixtures.h"
#include "tests/support/TwoSidedFixture.h"
#include "tests/support/PatternBytes.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>

#include <atomic>
#include <thread>

using namespace testsupport;

namespace {

QByteArray pattern(qsizetype Size, int Seed) {
    return testsupport::PatternBytes(Size, Seed);
}

QByteArray sliceDigests(const QByteArray& Data) {
    QByteArray out;
    for (qsizetype at = 0; at < Data.size(); at += 200000)
        out += QCryptographicHash::hash(Data.mid(at, 200000), QCryptographicHash::Md5);
    return out;
}

class PartialRun : public TwoSidedFixture {
protected:
    PartialRun() { CopyPhase = true; }
    void SetUp() override {
        TwoSidedFixture::SetUp();
        Profile().PartialUpdating = true;
        Profile().DatabaseNotOnLeft = Profile().DatabaseNotOnRight = true;
    }
    QByteArray Content(TSide Side, const QString& Path) const {
        QFile f(Base(Side) + QLatin1Char('/') + Path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static FileTime64 At(int Seconds) { return DefaultFixtureTime() + FileTime64(Seconds) * 10000000; }
};

} // namespace

TEST_F(PartialRun, OneChangedSliceIsAllThatIsWritten) {
    Build(sdLeft, QString());
    Build(sdRight, QString());
    QByteArray data = pattern(1000000, 1);
    Write(sdLeft, "big", data, At(0));
    Write(sdLeft, "small", pattern(399999, 2), At(0));
    Run();
    ASSERT_EQ(Content(sdRight, "big"), data);
    EXPECT_TRUE(RunLogText().contains("Not using partial file updating for small (too small)"))
        << RunLogText().toStdString();

    data.replace(400000, 200000, pattern(200000, 3));
    Write(sdLeft, "big", data, At(100));
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    EXPECT_EQ(Content(sdRight, "big"), data);
    EXPECT_EQ(Host().Results->Partial.Written, 200000);
    EXPECT_EQ(Host().Results->Partial.Saved, 800000);
}

// Slices are read ahead and digested several at a time: a file of more
// than one such window, ending in a short slice, is updated slice for slice,
// and the digests kept by one update serve the next.
TEST_F(PartialRun, UpdatesAcrossReadAheadWindowsKeepTrueDigests) {
    Build(sdLeft, QString());
    Build(sdRight, QString());
    QByteArray data = pattern(7000123, 1);
    Write(sdLeft, "big", data, At(0));
    Run();
    ASSERT_EQ(Content(sdRight, "big"), data);

    // The first slice, one in the second window and the short last one.
    data.replace(0, 10, "0123456789");
    data.replace(33 * 200000 + 5, 3, "abc");
    data[7000122] = char(data[7000122] ^ 1);
    Write(sdLeft, "big", data, At(100));
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    EXPECT_EQ(Content(sdRight, "big"), data);
    EXPECT_EQ(Host().Results->Partial.Written, 2 * 200000 + 123);

    data.replace(20 * 200000 + 199999, 1, "x");
    Write(sdLeft, "big", data, At(200));
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    EXPECT_EQ(Content(sdRight, "big"), data);
    EXPECT_EQ(Host().Results->Partial.Written, 200000);
}

TEST_F(PartialRun, ChangedDestinationIsCopiedWhole) {
    Build(sdLeft, QString());
    Build(sdRight, QString());
    Write(sdLeft, "big", pattern(600000, 1), At(0));
    Run();
    Write(sdRight, "big", pattern(600000, 5), At(50));
    Write(sdLeft, "big", pattern(600000, 6), At(100));
    Run();
    EXPECT_EQ(Content(sdRight, "big"), pattern(600000, 6));
    EXPECT_TRUE(RunLogText().contains("(dest file does not match database)")) << RunLogText().toStdString();
}

TEST_F(PartialRun, ServiceAnswersAreUsedAndOutdatedOnesAskedForAgain) {
    Build(sdLeft, QString());
    Build(sdRight, QString());
    Profile().UseRemoteMd5Service = true;
    const QByteArray old = pattern(1000000, 1);
    QByteArray data = old;
    data.replace(0, 200000, pattern(200000, 9));
    Write(sdRight, "sub/big", old, At(0));
    Write(sdLeft, "sub/big", data, At(100));
    const QString answer = Right() + "/sub/big.Tmx.md5.$$$";
    const QString request = Right() + "/Tmx.checksumrequest.$$$";
    // An outdated answer: 64 bytes where 80 are due.
    {
        QFile f(answer);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(64, 'x'));
    }
    // The fake service: answers the request once the run asked again.
    std::atomic<bool> stop{false}, sawRequest{false};
    QByteArray requestText;
    std::thread service([&] {
        while (!stop) {
            if (QFile::exists(request) && !QFile::exists(answer)) {
                QFile r(request);
                if (r.open(QIODevice::ReadOnly)) requestText = r.readAll();
                sawRequest = true;
                QFile::remove(request);
                QFile a(answer + ".tmp");
                if (a.open(QIODevice::WriteOnly)) a.write(sliceDigests(old));
                a.close();
                QFile::rename(answer + ".tmp", answer);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    Run();
    stop = true;
    service.join();
    EXPECT_TRUE(sawRequest);
    EXPECT_EQ(requestText, QByteArray("sub\\big\r\n"));
    EXPECT_EQ(Content(sdRight, "sub/big"), data);
    const QByteArray log = RunLogText();
    EXPECT_TRUE(log.contains("Prüfsummendatei veraltet")) << log.toStdString();
    EXPECT_TRUE(log.contains("Prüfsummendatei erfolgreich eingelesen")) << log.toStdString();
    EXPECT_FALSE(QFile::exists(answer));
    EXPECT_EQ(Host().Results->Partial.Written, 200000);
}

// Right to left without fast mode the service's digests describe the
// source: the destination's own come from the working copy made of it, the
// slices found equal are neither read nor written, and the working copy
// takes the destination's place.
TEST_F(PartialRun, ServiceDigestsFromRightToLeftGoIntoAWorkingCopy) {
    Build(sdLeft, QString());
    Build(sdRight, QString());
    Profile().LeftToRight = false;
    Profile().RightToLeft = true;
    Profile().UseRemoteMd5Service = true;
    const QByteArray old = pattern(1000000, 1);
    QByteArray data = old;
    data.replace(600000, 200000, pattern(200000, 9));
    Write(sdLeft, "big", old, At(0));
    Write(sdRight, "big", data, At(100));
    const QString answer = Right() + "/big.Tmx.md5.$$$";
    {
        QFile a(answer);
        ASSERT_TRUE(a.open(QIODevice::WriteOnly));
        a.write(sliceDigests(data));
    }
    Touch(sdRight, "big.Tmx.md5.$$$", At(200));
    platform::FileInfo before;
    ASSERT_TRUE(platform::statPath(Left() + "/big", before));
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    EXPECT_EQ(Content(sdLeft, "big"), data);
    platform::FileInfo after;
    ASSERT_TRUE(platform::statPath(Left() + "/big", after));
    EXPECT_NE(after.inode, before.inode);
    EXPECT_FALSE(QFile::exists(Left() + "/big.$$$"));
    EXPECT_EQ(Host().Results->Partial.Written, 200000);
    EXPECT_EQ(Host().Results->Partial.Saved, 800000);
    EXPECT_FALSE(RunLogText().contains("Incorrect MD5 Slice Number")) << RunLogText().toStdString();
}

// A destination larger than the copy buffer goes into the working copy in
// several blocks: each block's slices get their own digests, so again only
// the changed slice (here in the last block) is written.
TEST_F(PartialRun, WorkingCopyOfSeveralBlocksKeepsEachSliceDigest) {
    Build(sdLeft, QString());
    Build(sdRight, QString());
    Profile().LeftToRight = false;
    Profile().RightToLeft = true;
    Profile().UseRemoteMd5Service = true;
    const QByteArray old = pattern(2400000, 4);
    QByteArray data = old;
    data.replace(2200000, 200000, pattern(200000, 5));
    Write(sdLeft, "big", old, At(0));
    Write(sdRight, "big", data, At(100));
    {
        QFile a(Right() + "/big.Tmx.md5.$$$");
        ASSERT_TRUE(a.open(QIODevice::WriteOnly));
        a.write(sliceDigests(data));
    }
    Touch(sdRight, "big.Tmx.md5.$$$", At(200));
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    EXPECT_EQ(Content(sdLeft, "big"), data);
    EXPECT_EQ(Host().Results->Partial.Written, 200000);
    EXPECT_EQ(Host().Results->Partial.Saved, 2200000);
}

// A cancel while the working copy is made ends the copy with 217 and leaves
// no working copy; the destination stays as it was.
TEST_F(PartialRun, CancelWhileMakingTheWorkingCopyRemovesIt) {
    Build(sdLeft, QString());
    Build(sdRight, QString());
    Profile().LeftToRight = false;
    Profile().RightToLeft = true;
    const QByteArray old = pattern(1000000, 1);
    Write(sdRight, "big", old, At(0));
    Run();
    ASSERT_EQ(Content(sdLeft, "big"), old);
    QByteArray data = old;
    data.replace(0, 10, "0123456789");
    Write(sdRight, "big", data, At(100));
    BeforeBuild = [](HeadlessHost& H) {
        H.OnProgressText = [&H](const QString& Text) {
            if (Text.startsWith(QStringLiteral("Arbeitskopie wird erstellt für "))) H.CancelRequest = 1;
        };
    };
    Run();
    EXPECT_EQ(Content(sdLeft, "big"), old);
    EXPECT_FALSE(QFile::exists(Left() + "/big.$$$"));
}

TEST_F(PartialRun, AWorkingCopyIsNeverDeletedThroughAFolderThatBecameALink) {
    // Once the bytes are in the working copy of L/d/big, L/d is swapped for
    // a link to a folder outside holding a file of the working copy's name,
    // and the source changes so that the copy fails and is cleaned up.
    Build(sdLeft, QString());
    Build(sdRight, QString());
    Profile().LeftToRight = false;
    Profile().RightToLeft = true;
    const QByteArray old = pattern(1000000, 1);
    Write(sdRight, "d/big", old, At(0));
    Run();
    ASSERT_EQ(Content(sdLeft, "d/big"), old);
    QByteArray data = old;
    data.replace(0, 10, "0123456789");
    Write(sdRight, "d/big", data, At(100));
    const QString outside = Root() + QStringLiteral("/outside");
    ASSERT_TRUE(platform::forceDirectories(outside));
    writeAll(outside + QStringLiteral("/big.$$$"), "outside");
    bool swapped = false;
    TDCopy::AfterBytesCopied = [&](const QString& Source) {
        if (swapped || !Source.endsWith(QStringLiteral("/d/big"))) return;
        swapped = true;
        ASSERT_TRUE(run(QStringLiteral("mv"), {Left() + QStringLiteral("/d"), Left() + QStringLiteral("/d.moved")}));
        ASSERT_TRUE(run(QStringLiteral("ln"), {QStringLiteral("-s"), outside, Left() + QStringLiteral("/d")}));
        Write(sdRight, "d/big", pattern(1000000, 7), At(200));
    };
    Run();
    TDCopy::AfterBytesCopied = nullptr;
    EXPECT_TRUE(swapped);
    EXPECT_EQ(readAll(outside + QStringLiteral("/big.$$$")), QByteArray("outside"));
    EXPECT_EQ(namesIn(outside), QStringList({QStringLiteral("big.$$$")}));
    EXPECT_FALSE(QFile::exists(Left() + QStringLiteral("/d.moved/big.$$$"))) << "dropped where it was made";
}
