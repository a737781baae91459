// The local folder traverser: one level per listing with the Windows codes,
// links listed but never followed, errors per folder.
#include "base/KrFolderTraverse.h"
#include "base/KrutilsMessages.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <unistd.h>

using KrFolderTraverse::tKrWindowsFolderTraverse;
using SysUtilsW::TSearchRecW;

namespace {

void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

void symlinkTo(const QString& target, const QString& link) {
    ASSERT_EQ(
        ::symlink(platform::encodeFileName(target).constData(), platform::encodeFileName(link).constData()),
        0);
}

struct Listing {
    int code = 0; // the code that ended it: 18 when complete
    QMap<QString, TSearchRecW> entries;
};

Listing listLevel(tKrWindowsFolderTraverse& t, const QString& pattern, std::int32_t attr) {
    Listing l;
    TSearchRecW rec;
    l.code = t.FindFirst(pattern, attr, 1, 2, false, false, rec);
    while (l.code == 0) {
        l.entries.insert(rec.Name, rec);
        l.code = t.FindNext(rec);
    }
    t.FindClose(rec);
    return l;
}

class Traverse : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString base;
    tKrWindowsFolderTraverse t;
    void SetUp() override {
        base = tmp.path();
        writeFile(base + "/a.txt", "hello");
        writeFile(base + "/.hidden", "x");
        ASSERT_TRUE(QDir().mkdir(base + "/sub"));
        writeFile(base + "/sub/deep.txt", "deeper");
        symlinkTo(base + "/sub", base + "/dirlink");
        symlinkTo("loop", base + "/loop");
    }
};

} // namespace

TEST_F(Traverse, ListsOneLevelCompletelyWithoutFollowingLinks) {
    const Listing all = listLevel(t, base + "/*", 0x37);
    EXPECT_EQ(all.code, 18);
    EXPECT_EQ(t.LastError, 18u);
    EXPECT_EQ(all.entries.keys(), QStringList({".", "..", ".hidden", "a.txt", "dirlink", "loop", "sub"}));
    EXPECT_EQ(all.entries["a.txt"].Size, 5);
    EXPECT_EQ(all.entries["a.txt"].Attr, 0x20);
    EXPECT_EQ(all.entries[".hidden"].Attr, 0x22);
    EXPECT_EQ(all.entries["sub"].Attr & 0x10, 0x10);
    EXPECT_NE(all.entries["dirlink"].Attr & 0x400, 0) << "a link is reported as such";
    EXPECT_NE(all.entries["loop"].Attr & 0x400, 0);
    EXPECT_EQ(all.entries["a.txt"].FindData.cFileName, "a.txt");
    EXPECT_GT(all.entries["a.txt"].FindData.ftLastWriteTime, 0);
    EXPECT_FALSE(t.ServedFromCache);

    // Without the folder bit the preparation's file listing skips folders.
    const Listing files = listLevel(t, base + "/*", 0x27);
    EXPECT_EQ(files.code, 18);
    EXPECT_EQ(files.entries.keys(), QStringList({".hidden", "a.txt", "loop"}));
}

TEST_F(Traverse, ErrorsBelongToTheFolderOnly) {
    struct Case {
        const char* pattern;
        int code;
    } cases[] = {
        {"/missing/*", 3},
        {"/missing/deeper/*", 3},
        {"/loop/*", 1921}, // a link loop is an error of that entry
        {"/a.txt/*", 3},
    };
    for (const Case& c : cases) {
        const Listing l = listLevel(t, base + c.pattern, 0x37);
        EXPECT_EQ(l.code, c.code) << c.pattern;
        EXPECT_EQ(t.LastError, std::uint32_t(c.code)) << c.pattern;
        EXPECT_TRUE(l.entries.isEmpty());
    }
    // A folder removed while its parent is being scanned.
    ASSERT_TRUE(QDir(base + "/sub").removeRecursively());
    EXPECT_EQ(listLevel(t, base + "/sub/*", 0x37).code, 3);
    EXPECT_EQ(listLevel(t, base + "/*", 0x37).code, 18) << "the siblings still list";
}

TEST_F(Traverse, ExistenceTestsKeepTheirErrors) {
    EXPECT_TRUE(t.DirectoryExists(base + "/sub"));
    EXPECT_EQ(t.LastError, 0u);
    EXPECT_TRUE(t.DirectoryExists(base + "/dirlink"));

    EXPECT_FALSE(t.DirectoryExists(base + "/missing"));
    EXPECT_EQ(t.LastError, 2u);
    EXPECT_EQ(t.LastErrorText, Krutils::SysErrorText(2, "", "", false));
    EXPECT_FALSE(t.LastErrorText.isEmpty());
    EXPECT_FALSE(t.DirectoryExists(base + "/missing/deeper"));
    EXPECT_EQ(t.LastError, 3u);
    EXPECT_FALSE(t.DirectoryExists(base + "/a.txt"));
    EXPECT_NE(t.LastError, 0u);

    EXPECT_TRUE(t.FileExists(base + "/a.txt", 0));
    EXPECT_EQ(t.LastError, 0u);
    EXPECT_FALSE(t.FileExists(base + "/sub", 0)) << "a folder is not a file";
    EXPECT_FALSE(t.FileExists(base + "/nothing", 0));
    EXPECT_EQ(t.LastError, 2u);

    EXPECT_EQ(t.SetCurrentDir(base + "/sub"), 0u);
    EXPECT_EQ(t.SetCurrentDir(base + "/missing/deeper"), 3u);
    EXPECT_NE(QDir::currentPath(), base + "/sub") << "the process's folder never changes";
}

TEST_F(Traverse, FindDataAndFixedAnswers) {
    SysUtilsW::Win32FindDataW data;
    SysUtilsW::FindHandleW h = t.FindFirstFileData(base + "/a.txt", data);
    ASSERT_TRUE(h);
    EXPECT_EQ(data.cFileName, "a.txt");
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_TRUE(t.FindCloseHandle(h));
    EXPECT_FALSE(h);
    EXPECT_FALSE(t.FindCloseHandle(h));
    EXPECT_FALSE(t.FindFirstFileData(base + "/missing", data));
    EXPECT_EQ(platform::lastError(), 2u);

    TSearchRecW rec;
    ASSERT_EQ(t.FindFirst(base + "/a.txt", 0x37, 1, 2, false, false, rec), 0);
    QString longName = "stale";
    EXPECT_FALSE(t.GetLongNameByShortName(base.toUtf8(), rec, longName));
    EXPECT_TRUE(longName.isEmpty());
    t.FindClose(rec);

    EXPECT_TRUE(t.CanResume());
    EXPECT_TRUE(t.CanRename());
    EXPECT_TRUE(t.CanSetFileTime());
    EXPECT_TRUE(t.PrefetchListings(base.toUtf8(), false, false));
    FileTime64 ft = 0;
    EXPECT_FALSE(t.GetLastDestFileTime(ft));
    EXPECT_FALSE(t.IsHttpSource());
    EXPECT_EQ(t.PathDelimiter(), QChar('/'));
    t.Abort();
}
