// The verified copy and the binary comparison: block digests, result codes,
// progress, cancel and what is left behind after a failure.
#include "base/KrFileCopy.h"
#include "base/KrMD5Utils.h"
#include "base/SysUtilsW.h"
#include "platform/FileNames.h"
#include "tests/support/FsFixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace KrFileCopy;
using KrMD5Utils::TMD5;

namespace {

// A linear congruential generator that wraps at 32 bits, so the same length gives the same bytes
// on each run and a shorter pattern is a prefix of a longer one. The top byte is taken because the
// low bits of such a generator repeat after short periods, which could hide blocks written in the
// wrong place.
QByteArray pattern(qsizetype n) {
    QByteArray b(n, '\0');
    std::uint32_t x = 12345;
    for (qsizetype i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = char(x >> 24);
    }
    return b;
}

void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(data), data.size());
}

// The marker text keeps a missing file apart from an empty one, which gives an empty array.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Context object for the record callback. Besides keeping what the copy reports, it can interfere
// with the running copy in three ways: raise a cancel flag, shorten a file, or refuse to go on
// through answer.
struct Recorder {
    std::vector<std::int64_t> done;
    std::int64_t total = -1;
    QString name;
    std::atomic<std::int32_t>* setFlag = nullptr; // set on the first call
    QString truncate;                             // shortened on the first call
    bool answer = true;
};

// The truncation is tied to the first entry in done, so a Recorder can shorten a file once only
// and a new case needs a new one. Returning false asks the copy to stop.
bool record(const QString& name, void* ctx, std::int64_t total, std::int64_t done) {
    auto& r = *static_cast<Recorder*>(ctx);
    r.done.push_back(done);
    r.total = total;
    r.name = name;
    if (r.setFlag) r.setFlag->store(1);
    if (!r.truncate.isEmpty() && r.done.size() == 1) QFile::resize(r.truncate, 100000);
    return r.answer;
}

// Fixes the switches that these cases do not vary. The callback is passed only together with a
// recorder, since record dereferences its context without a check. A bufferSize of 0 selects the
// default, which the progress values below show to be 65512 bytes.
std::int64_t copy(const QString& src, const QString& dst, TMD5* digests, Recorder* rec = nullptr,
                  const std::atomic<std::int32_t>* cancel = nullptr, std::int32_t bufferSize = 0,
                  std::int64_t* sizeOut = nullptr) {
    return CopyFile(src, dst, false, false, true, false, nullptr, false, cancel, digests, sizeOut,
                    rec ? record : nullptr, rec, bufferSize);
}

class FileCopy : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString path(const char* name) const { return tmp.path() + "/" + name; }
};

} // namespace

TEST(MD5Utils, BlockCountAndDigests) {
    // The count rounds up: 200000 bytes fill one block and one byte more needs a second. The last
    // size lies just above 32 bits; 4294967297 / 200000 is about 21474.8, hence 21475, while a
    // size cut to 32 bits would be 1 and give a single block.
    const std::pair<std::int64_t, std::int32_t> counts[] = {{0, 0},      {1, 1},      {200000, 1},
                                                            {200001, 2}, {450000, 3}, {4294967297LL, 21475}};
    for (const auto& [size, blocks] : counts)
        EXPECT_EQ(KrMD5Utils::BlockCount(size), blocks) << size;

    EXPECT_EQ(KrMD5Utils::MD5OfBlock("abc", 3).toHex(), "900150983cd24fb0d6963f7d28e17f72");
    const QByteArray empty = KrMD5Utils::MD5OfBlock("", 0);
    // Hex digits match in either case, but the length must be exactly 32: one digit less, one
    // digit more and a changed last digit are all refused.
    EXPECT_TRUE(KrMD5Utils::DigestMatchesHex(empty, "d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_TRUE(KrMD5Utils::DigestMatchesHex(empty, "D41D8CD98F00B204E9800998ECF8427E"));
    EXPECT_FALSE(KrMD5Utils::DigestMatchesHex(empty, "d41d8cd98f00b204e9800998ecf8427"));
    EXPECT_FALSE(KrMD5Utils::DigestMatchesHex(empty, "d41d8cd98f00b204e9800998ecf8427e0"));
    EXPECT_FALSE(KrMD5Utils::DigestMatchesHex(empty, "d41d8cd98f00b204e9800998ecf8427f"));
}

TEST_F(FileCopy, DigestsCoverEvery200000ByteBlock) {
    const QByteArray data = pattern(450000);
    writeFile(path("src"), data);
    // Filled with rubbish first, so that the size check also proves that the call replaces old
    // content and does not append to it.
    TMD5 digests = "stale";
    Recorder rec;
    std::int64_t size = -1;
    EXPECT_EQ(copy(path("src"), path("dst"), &digests, &rec, nullptr, 0, &size), 0);
    EXPECT_EQ(readFile(path("dst")), data);
    EXPECT_EQ(size, 450000);
    ASSERT_EQ(digests.size(), 48);
    // Each digest takes 16 bytes, so block k starts at 16 * k. The last block is short:
    // min(200000, 450000 - 400000) leaves 50000 bytes to hash.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(digests.mid(16 * k, 16),
                  KrMD5Utils::MD5OfBlock(data.constData() + 200000 * k,
                                         std::size_t(std::min(200000, 450000 - 200000 * k))))
            << "block " << k;
    // Once per block, Done not yet counting it.
    EXPECT_EQ(rec.done, (std::vector<std::int64_t>{0, 200000, 400000}));
    EXPECT_EQ(rec.total, 450000);
    EXPECT_EQ(rec.name, path("src"));
}

TEST_F(FileCopy, EmptyAndSmallSourcesAndBufferSizes) {
    writeFile(path("empty"), "");
    // The destination has content beforehand, so a copy that skipped its work for an empty source
    // would leave 11 bytes here.
    writeFile(path("dst"), "old content");
    TMD5 digests = "stale";
    Recorder rec;
    EXPECT_EQ(copy(path("empty"), path("dst"), &digests, &rec), 0);
    EXPECT_TRUE(QFile::exists(path("dst")));
    EXPECT_EQ(QFileInfo(path("dst")).size(), 0);
    EXPECT_TRUE(digests.isEmpty());
    EXPECT_TRUE(rec.done.empty()) << "the loop is never entered";

    const QByteArray data = pattern(200000);
    writeFile(path("src"), data);
    Recorder plain;
    EXPECT_EQ(copy(path("src"), path("dst"), nullptr, &plain), 0);
    EXPECT_EQ(readFile(path("dst")), data);
    // Three default buffers make 196536 bytes, so a fourth call announces the remaining 3464. Each
    // value is the offset at which a block begins.
    EXPECT_EQ(plain.done, (std::vector<std::int64_t>{0, 65512, 131024, 196536}));
    Recorder big;
    EXPECT_EQ(copy(path("src"), path("dst"), nullptr, &big, nullptr, 150000), 0);
    EXPECT_EQ(big.done, (std::vector<std::int64_t>{0, 150000}));
    Recorder ignored; // digests always take 200,000-byte blocks
    EXPECT_EQ(copy(path("src"), path("dst"), &digests, &ignored, nullptr, 4096), 0);
    EXPECT_EQ(ignored.done, (std::vector<std::int64_t>{0}));
    EXPECT_EQ(readFile(path("dst")), data);
}

TEST_F(FileCopy, ReadOnlySourceGivesReadOnlyCopy) {
    writeFile(path("src"), "data");
    // Sets read-only (0x01) and archive (0x20). The check on the copy masks out all but the
    // read-only bit, so it does not depend on the others.
    ASSERT_EQ(SysUtilsW::FileSetAttrW(path("src"), 0x21), 0);
    EXPECT_EQ(copy(path("src"), path("dst"), nullptr), 0);
    EXPECT_EQ(SysUtilsW::FileGetAttrW(path("dst")) & 0x01, 0x01);
    EXPECT_EQ(readFile(path("dst")), "data");
}

TEST_F(FileCopy, CompareCodes) {
    const QByteArray data = pattern(300000);
    QByteArray changed = data;
    // One flipped bit in the middle and one in the very last byte: a comparison that stopped early
    // or skipped the tail would call these files equal.
    changed[150000] = char(changed[150000] ^ 1);
    QByteArray lastChanged = data;
    lastChanged[299999] = char(lastChanged[299999] ^ 0x80);
    // The first file ends exactly on a buffer boundary here, so only a look past that boundary can
    // reveal the longer second file.
    const QByteArray small = pattern(65512);
    struct Case {
        const char* what;
        QByteArray first, second;
        std::int64_t code;
    } cases[] = {
        {"equal", data, data, 0},
        {"both empty", "", "", 0},
        {"one changed byte", data, changed, ResultContentDiffers},
        {"last byte changed", data, lastChanged, ResultContentDiffers},
        {"shorter second", data, data.left(299999), ResultCountDiffers},
        {"longer second", data, data + "x", ResultCountDiffers},
        // One whole buffer agreeing on every byte of the first file.
        {"longer second, one buffer", small, small + "tail", ResultCountDiffers},
        {"empty second", small, "", ResultCountDiffers},
    };
    for (const Case& c : cases) {
        writeFile(path("a"), c.first);
        writeFile(path("b"), c.second);
        EXPECT_EQ(CompareFilesBinary(path("a"), path("b"), true, false, nullptr, nullptr, nullptr, nullptr),
                  c.code)
            << c.what;
        EXPECT_EQ(readFile(path("b")), c.second) << "a comparison never writes";
    }
    // A missing file gives code 2 on either side. This is a system error code and is returned
    // through the same value as the module's own Result codes.
    EXPECT_EQ(CompareFilesBinary(path("missing"), path("b"), true, false, nullptr, nullptr, nullptr, nullptr),
              2);
    EXPECT_EQ(CompareFilesBinary(path("a"), path("missing"), true, false, nullptr, nullptr, nullptr, nullptr),
              2);
}

TEST_F(FileCopy, CancelGivesAbortCodeAndLeavesNothing) {
    writeFile(path("src"), pattern(450000));
    std::atomic<std::int32_t> flag{0};
    Recorder setter;
    setter.setFlag = &flag;
    TMD5 digests;
    // The recorder keeps answering true, so the abort comes from the flag alone. The source has
    // three blocks, which means that a copy ignoring the flag would record three calls.
    EXPECT_EQ(copy(path("src"), path("dst"), &digests, &setter, &flag), ResultAborted);
    EXPECT_EQ(setter.done.size(), 1u) << "stops after the first block's read";
    EXPECT_TRUE(digests.isEmpty());
    EXPECT_FALSE(QFile::exists(path("dst")));

    Recorder refuser;
    refuser.answer = false;
    // The flag still holds 1 but is not passed, so this time the callback's refusal alone stops
    // the copy.
    EXPECT_EQ(copy(path("src"), path("dst"), &digests, &refuser), ResultAborted);
    EXPECT_TRUE(digests.isEmpty());
    EXPECT_FALSE(QFile::exists(path("dst")));

    writeFile(path("other"), pattern(450000));
    // Raised before the call and without a callback, so the comparison has to look at the flag by
    // itself.
    flag = 1;
    EXPECT_EQ(CompareFilesBinary(path("src"), path("other"), true, false, nullptr, &flag, nullptr, nullptr),
              ResultAborted);
    EXPECT_TRUE(QFile::exists(path("other"))) << "a comparison never removes its second file";
}

TEST_F(FileCopy, SourceShortenedDuringCopyIsReadFailure) {
    writeFile(path("src"), pattern(450000));
    Recorder shrink;
    shrink.truncate = path("src");
    TMD5 digests;
    // The source had 450000 bytes at the start and is cut to 100000 during the first callback. The
    // copy must treat the early end as a failure and not as a shorter file that was copied
    // completely.
    EXPECT_EQ(copy(path("src"), path("dst"), &digests, &shrink), ResultReadFault);
    EXPECT_TRUE(digests.isEmpty());
    EXPECT_FALSE(QFile::exists(path("dst"))) << "the incomplete copy is removed";

    // Written again because the first half of the case left the source at 100000 bytes.
    writeFile(path("src"), pattern(450000));
    writeFile(path("same"), pattern(450000));
    Recorder shrink2;
    shrink2.truncate = path("src");
    // The shortened block no longer matches the other file's block.
    EXPECT_EQ(CompareFilesBinary(path("src"), path("same"), true, false, nullptr, nullptr, record, &shrink2),
              ResultCountDiffers)
        << "a comparison cut short is not equality";
}

TEST_F(FileCopy, OpenFailuresGiveTheirCodesAndCreateNothing) {
    TMD5 digests = "stale";
    // The code tells what is absent: 2 for the file itself, 3 for a folder on the way to it,
    // whether on the source or the destination side. Digests are emptied even when the source
    // never opened.
    EXPECT_EQ(copy(path("missing"), path("dst"), &digests), 2);
    EXPECT_TRUE(digests.isEmpty());
    EXPECT_FALSE(QFile::exists(path("dst")));
    EXPECT_EQ(copy(path("nofolder/missing"), path("dst"), nullptr), 3);
    writeFile(path("src"), "data");
    EXPECT_EQ(copy(path("src"), path("nofolder/dst"), nullptr), 3);
    EXPECT_EQ(copy(path("src"), tmp.path(), nullptr), 5) << "a folder is no destination";
}

namespace {

// Stands in for the progress window and keeps each label text, including the empty one that clears
// the label.
struct FakeWindow : ProgressDisplay::tProgressWindow {
    bool cancel = false;
    QStringList lines;
    bool Showing() override { return true; }
    bool CancelPressed() override { return cancel; }
    void SetTextLine(const QString& Text) override { lines.append(Text); }
};

struct FakeBar : ProgressDisplay::tProgressBar {
    bool visible = false;
    int max = 0;
    std::vector<int> positions;
    void SetVisible(bool v) override { visible = v; }
    void SetMax(int m) override { max = m; }
    void SetPosition(int p) override { positions.push_back(p); }
};

// The progress window is registered globally while the fake lives on the stack. The destructor
// unregisters it on any way out of the test, including a failed ASSERT; the guard must be declared
// after the window so that it is destroyed first.
struct WindowGuard {
    explicit WindowGuard(ProgressDisplay::tProgressWindow* w) { ProgressDisplay::SetProgressWindow(w); }
    ~WindowGuard() { ProgressDisplay::SetProgressWindow(nullptr); }
};

} // namespace

TEST_F(FileCopy, ProgressLabelBarAndWindowCancel) {
    FakeWindow window;
    WindowGuard guard(&window);
    FakeBar bar;
    // Exactly 21 default buffers, so the label is set 21 times and cleared once, giving 22
    // entries. Entry 20 comes with 20 of 21 buffers done, and 20 * 100 / 21 is cut to 95.
    writeFile(path("big.dat"), pattern(21 * 65512));
    EXPECT_EQ(CopyFile(path("big.dat"), path("dst"), false, false, true, false, &bar, false, nullptr, nullptr,
                       nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(window.lines.size(), 22); // every block, then cleared
    EXPECT_EQ(window.lines.first(), "Vergleiche 0% big.dat");
    EXPECT_EQ(window.lines.at(20), "Vergleiche 95% big.dat");
    EXPECT_EQ(window.lines.last(), "");
    EXPECT_TRUE(bar.visible);
    EXPECT_EQ(bar.max, 100);
    EXPECT_EQ(bar.positions.back(), 100);

    window.lines.clear();
    writeFile(path("small.dat"), pattern(20 * 65512)); // fewer than 20 buffers beyond the first
    EXPECT_EQ(copy(path("small.dat"), path("dst"), nullptr), 0);
    EXPECT_TRUE(window.lines.isEmpty()) << "short copies never touch the label";

    // Neither a flag nor a callback is passed, so the window's cancel button is the only thing
    // that can stop this copy.
    window.cancel = true;
    TMD5 digests;
    EXPECT_EQ(copy(path("big.dat"), path("dst"), &digests), ResultAborted);
    EXPECT_TRUE(digests.isEmpty());
}

using testsupport::namesIn;

// Whatever stops the copy, the destination must still hold its earlier bytes. The folder listing
// must show just the two known names, which also catches a temporary file that was not cleaned up.
TEST_F(FileCopy, FailedCopyKeepsTheFormerDestination) {
    const QByteArray old = "the former version";
    writeFile(path("src"), pattern(450000));
    std::atomic<std::int32_t> flag{0};
    struct Case {
        const char* what;
        std::int64_t code;
        // One recorder per case, because its truncation fires only on the first call it ever sees.
        Recorder rec;
        bool digests;
    } cases[] = {
        {"cancelled by the callback", ResultAborted, {}, true},
        {"cancelled by the callback, no digests", ResultAborted, {}, false},
        {"source shortened while copying", ResultReadFault, {}, true},
        {"source shortened, no digests", ResultReadFault, {}, false},
    };
    cases[0].rec.answer = cases[1].rec.answer = false;
    for (Case& c : cases) {
        writeFile(path("src"), pattern(450000));
        if (c.code == ResultReadFault) c.rec.truncate = path("src");
        writeFile(path("dst"), old);
        TMD5 digests;
        // Without digests the blocks are 100000 bytes, so the shortened source ends exactly on a
        // block boundary and no partial block gives the loss away. With digests the blocks stay at
        // 200000 and the end falls inside the first one. The flag is passed but stays 0, so it
        // plays no part in the abort.
        EXPECT_EQ(copy(path("src"), path("dst"), c.digests ? &digests : nullptr, &c.rec, &flag, 100000),
                  c.code)
            << c.what;
        EXPECT_EQ(readFile(path("dst")), old) << c.what;
        EXPECT_EQ(namesIn(tmp.path()), (QStringList{"dst", "src"})) << c.what << ": nothing left behind";
    }
}

// A link in the place of the destination gives way to a regular file, and what it points to stays
// as it was. Both forms of the copy are tried, with and without digests, against a file, a missing
// name and a folder as targets.
TEST_F(FileCopy, LinkAtTheDestinationIsReplacedNotWrittenThrough) {
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.path() + "/outside";
    writeFile(outside, "not ours");
    writeFile(path("src"), "new content");
    const struct {
        const char* what;
        QString target;
    } cases[] = {
        {"link to a file", outside},
        {"dangling link", elsewhere.path() + "/missing"},
        {"link to a folder", elsewhere.path()},
    };
    for (const auto& c : cases) {
        for (const bool withDigests : {false, true}) {
            TMD5 digests;
            // The round before left a regular file under this name, and QFile::link does not
            // replace an existing one.
            QFile::remove(path("dst"));
            ASSERT_TRUE(QFile::link(c.target, path("dst")));
            EXPECT_EQ(copy(path("src"), path("dst"), withDigests ? &digests : nullptr), 0) << c.what;
            EXPECT_FALSE(QFileInfo(path("dst")).isSymLink()) << c.what;
            EXPECT_EQ(readFile(path("dst")), "new content") << c.what;
            EXPECT_EQ(readFile(outside), "not ours") << c.what;
            // Writing through the dangling link would have created this file.
            EXPECT_FALSE(QFile::exists(elsewhere.path() + "/missing")) << c.what;
            EXPECT_EQ(namesIn(elsewhere.path()), QStringList{"outside"}) << c.what;
        }
    }
}

namespace {

// Progress callback for the forked child; ctx points to the write end of the pipe. The byte is
// sent only on the first call, where done is 0, so the parent gets a single signal.
bool slowBlocks(const QString&, void* ctx, std::int64_t, std::int64_t done) {
    // Tells the parent that the copy runs, then lets each block take a while
    // so that kills land inside the copy.
    if (done == 0) {
        const char c = 'r';
        (void)::write(*static_cast<int*>(ctx), &c, 1);
    }
    ::usleep(150);
    return true;
}

} // namespace

// Kills a copying child at random moments and checks that the destination is wholly old or wholly
// new each time. The kill cannot be caught, so no cleanup code in the child can help; only the way
// in which the copy puts its result in place counts.
TEST_F(FileCopy, KilledCopyLeavesTheOldOrTheNewFile) {
    // Hex doubles the length to 600000 characters, which are cut to 300000. Old and new differ in
    // both size and content, so no mixture can pass for one of them.
    const QByteArray oldData = pattern(300000).toHex().left(300000);
    const QByteArray newData = pattern(1 << 20);
    writeFile(path("src"), newData);
    std::mt19937 rng(std::random_device{}());
    // With 16384-byte buffers the new file takes 64 blocks, at least 9.6 ms of sleep; with digests
    // it takes 6 blocks, about 0.9 ms. Delays of up to 12 ms therefore fall both inside and after
    // the copy.
    std::uniform_int_distribution<int> delayUs(0, 12000);
    int sawOld = 0, sawNew = 0;
    const int trials = 60;
    for (int trial = 0; trial < trials; ++trial) {
        writeFile(path("dst"), oldData);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const bool digests = trial % 2 == 0;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit, so it runs neither the test framework's shutdown nor the
        // destructor of the temporary folder, which the parent still uses.
        if (pid == 0) {
            ::close(pipeFds[0]);
            TMD5 d;
            const std::int64_t r =
                CopyFile(path("src"), path("dst"), false, false, true, false, nullptr, false, nullptr,
                         digests ? &d : nullptr, nullptr, slowBlocks, &pipeFds[1], 16384);
            ::_exit(r == 0 ? 0 : 1);
        }
        ::close(pipeFds[1]);
        char c;
        // The parent has closed its own write end, so a child that ends without reporting gives
        // end of file here instead of blocking the read forever.
        const bool started = ::read(pipeFds[0], &c, 1) == 1;
        ::close(pipeFds[0]);
        ::usleep(useconds_t(delayUs(rng)));
        ::kill(pid, SIGKILL);
        // The child may already have finished when the kill is sent. It is not reaped until this
        // wait, so its process id cannot have passed to another process. The status is not judged,
        // since both endings are allowed.
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(started) << "trial " << trial;
        const QByteArray now = readFile(path("dst"));
        if (now == oldData)
            ++sawOld;
        else if (now == newData)
            ++sawNew;
        else
            ADD_FAILURE() << "trial " << trial << ": destination holds " << now.size() << " other bytes";
    }
    EXPECT_EQ(sawOld + sawNew, trials);
    // Without at least one old result, the trials might all have run to completion and shown
    // nothing about interruption. New results are not demanded, because their number depends on
    // timing.
    EXPECT_GT(sawOld, 0) << "no kill landed inside a copy";
}
