// Verified copy and folder listing against a full file system and another
// user's rights. They skip when not run as root or when a mount is refused.
#include "base/KrFileCopy.h"
#include "base/KrFolderTraverse.h"
#include "base/KrutilsMessages.h"
#include "platform/FileNames.h"

#include "tests/support/FsFixtures.h"
#include "tests/support/Privileges.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::asNobody;
using testsupport::enc;
using testsupport::Mount;
using testsupport::mountTmpfs;

void writeFile(const QString& path, qsizetype size) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'q'));
}

int askCount = 0;
bool yesOnceThenNo(const QByteArray&, bool, bool, int) {
    return ++askCount == 1;
}

bool alwaysYes(const QByteArray&, bool, bool, int) {
    ++askCount;
    return true;
}

} // namespace

TEST(PrivilegedCopy, FullDestinationGives101AndNoPartialFile) {
    REQUIRE_ROOT();
    QTemporaryDir tmp, src;
    Mount m;
    if (!mountTmpfs(m, tmp.path(), "size=1M")) GTEST_SKIP() << "tmpfs mount refused";
    writeFile(src.path() + "/five", 5 * 1024 * 1024);
    KrMD5Utils::TMD5 digests;
    for (KrMD5Utils::TMD5* d : {static_cast<KrMD5Utils::TMD5*>(nullptr), &digests}) {
        EXPECT_EQ(KrFileCopy::CopyFile(src.path() + "/five", tmp.path() + "/five", false, false, true, false,
                                       nullptr, false, nullptr, d, nullptr, nullptr, nullptr),
                  KrFileCopy::ResultWriteFailed);
        EXPECT_FALSE(QFile::exists(tmp.path() + "/five"));
    }
    EXPECT_TRUE(digests.isEmpty());

    // Not silent: the retry question is asked until the answer is no.
    const auto oldHook = Krutils::OnAskQuestion.exchange(yesOnceThenNo);
    askCount = 0;
    EXPECT_EQ(KrFileCopy::CopyFile(src.path() + "/five", tmp.path() + "/five", false, false, false, false,
                                   nullptr, false, nullptr, nullptr, nullptr, nullptr, nullptr),
              KrFileCopy::ResultWriteFailed);
    Krutils::OnAskQuestion = oldHook;
    EXPECT_EQ(askCount, 2);
    EXPECT_FALSE(QFile::exists(tmp.path() + "/five"));

    // An answer that is always yes (a headless default) must not retry for ever.
    const auto oldHook2 = Krutils::OnAskQuestion.exchange(alwaysYes);
    askCount = 0;
    EXPECT_EQ(KrFileCopy::CopyFile(src.path() + "/five", tmp.path() + "/five", false, false, false, false,
                                   nullptr, false, nullptr, nullptr, nullptr, nullptr, nullptr),
              KrFileCopy::ResultWriteFailed);
    Krutils::OnAskQuestion = oldHook2;
    EXPECT_EQ(askCount, 10);
    EXPECT_FALSE(QFile::exists(tmp.path() + "/five"));
}

TEST(PrivilegedCopy, UnwritableDestinationFolderGives5AndCreatesNothing) {
    REQUIRE_ROOT();
    QTemporaryDir tmp;
    ::chmod(enc(tmp.path()).constData(), 0755);
    writeFile(tmp.path() + "/src", 1000);
    ::chmod(enc(tmp.path() + "/src").constData(), 0644);
    const QString dest = tmp.path() + "/dst";
    EXPECT_EQ(asNobody([&] {
                  return int(KrFileCopy::CopyFile(tmp.path() + "/src", dest, false, false, true, false,
                                                  nullptr, false, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr));
              }),
              5);
    EXPECT_FALSE(QFile::exists(dest));
}

TEST(PrivilegedTraverse, UnreadableSubfolderFailsAloneAndSiblingsList) {
    REQUIRE_ROOT();
    QTemporaryDir tmp;
    ::chmod(enc(tmp.path()).constData(), 0755);
    ASSERT_TRUE(QDir().mkdir(tmp.path() + "/closed"));
    ASSERT_TRUE(QDir().mkdir(tmp.path() + "/open"));
    writeFile(tmp.path() + "/open/f", 1);
    ::chmod(enc(tmp.path() + "/closed").constData(), 0700);
    ::chmod(enc(tmp.path() + "/open").constData(), 0755);
    ::chmod(enc(tmp.path() + "/open/f").constData(), 0644);
    const int result = asNobody([&] {
        KrFolderTraverse::tKrWindowsFolderTraverse t;
        SysUtilsW::TSearchRecW rec;
        const int closed = t.FindFirst(tmp.path() + "/closed/*", 0x37, 1, 2, false, false, rec);
        t.FindClose(rec);
        if (closed != 5 || t.LastError != 5) return 1;
        int entries = 0;
        int code = t.FindFirst(tmp.path() + "/*", 0x37, 1, 2, false, false, rec);
        for (; code == 0; code = t.FindNext(rec))
            ++entries;
        t.FindClose(rec);
        if (code != 18 || entries != 4) return 2;
        code = t.FindFirst(tmp.path() + "/open/*", 0x27, 1, 2, false, false, rec);
        const bool found = code == 0 && rec.Name == "f";
        t.FindClose(rec);
        return found ? 0 : 3;
    });
    EXPECT_EQ(result, 0);
}
