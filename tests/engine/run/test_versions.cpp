// Versions of replaced and deleted files through whole runs: rotation beside
// the file, the versions folder modes, numbered names in move mode 3, and
// renames that never replace a file they meet.
#include "platform/Fs.h"
#include "tests/support/TwoSidedFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace testsupport;

namespace {

// Runs here really copy, and by default three numbered versions are kept. Tests that need other
// settings change the profile after SetUp and before Run.
class VersionsRun : public TwoSidedFixture {
protected:
    // Set in the constructor, so it already holds when the base class's SetUp runs.
    VersionsRun() { CopyPhase = true; }

    void SetUp() override {
        TwoSidedFixture::SetUp();
        Profile().KeepMultipleVersions = true;
        Profile().MaxVersions = 3;
    }

    // The marker tells a file that cannot be opened from an empty one, so a failed comparison
    // shows which it was.
    QByteArray Content(TSide Side, const QString& Path) const {
        QFile f(Base(Side) + QLatin1Char('/') + Path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    bool Exists(TSide Side, const QString& Path) const {
        return platform::getAttributes(Base(Side) + QLatin1Char('/') + Path) != platform::INVALID_FILE_ATTRIBUTES;
    }
    // report.txt newer on the left than on the right.
    void NewerOnLeft(const QString& Path) {
        Write(sdRight, Path, "old", DefaultFixtureTime());
        // The later time on the left makes the run copy left to right, so the right side's "old"
        // is the content that has to be kept as a version.
        Write(sdLeft, Path, "new", DefaultFixtureTime() + 1000LL * 10000000);
    }
};

} // namespace

// With MaxVersions at 3 each version moves up one number: v3 drops out, v2 goes to $3$, v1 to $2$
// and the replaced file to $1$.
TEST_F(VersionsRun, ReplacedFileRotatesThroughTheNumberedVersions) {
    Build(sdLeft, QString());
    Build(sdRight, QString());
    NewerOnLeft(QStringLiteral("report.txt"));
    Write(sdRight, QStringLiteral("report.$1$.txt"), "v1");
    Write(sdRight, QStringLiteral("report.$2$.txt"), "v2");
    Write(sdRight, QStringLiteral("report.$3$.txt"), "v3");
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    EXPECT_EQ(Content(sdRight, "report.txt"), QByteArray("new"));
    EXPECT_EQ(Content(sdRight, "report.$1$.txt"), QByteArray("old"));
    EXPECT_EQ(Content(sdRight, "report.$2$.txt"), QByteArray("v1"));
    EXPECT_EQ(Content(sdRight, "report.$3$.txt"), QByteArray("v2"));
    EXPECT_FALSE(Exists(sdRight, "report.$4$.txt"));
    // The count is 1 although v1 and v2 changed their names too.
    EXPECT_EQ(Host().Results->NameChangesRight, 1);
    EXPECT_TRUE(RunLogText().contains("VERSCHIEBE ")) << RunLogText().toStdString();
}

// For a/b/f.txt the two switches give three places. The tree repeats a/b under one Older folder at
// the base, "below" puts an Older folder beside the file, and with both off the version lands
// directly in the top Older folder without its path.
TEST_F(VersionsRun, VersionsFolderModesPlaceTheVersions) {
    struct Case {
        const char* Name;
        bool Below, Tree;
        const char* Expected;
    } cases[] = {
        {"tree", false, true, "Older/a/b/f.$1$.txt"},
        {"below each folder", true, false, "a/b/Older/f.$1$.txt"},
        {"top", false, false, "Older/f.$1$.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Build(sdLeft, QString());
        Build(sdRight, QString());
        Profile().UseVersionsFolder = true;
        Profile().VersionsInOlderSubfolder = c.Below;
        Profile().VersionsOlderTree = c.Tree;
        Profile().VersionsFolder = QStringLiteral("Older");
        NewerOnLeft(QStringLiteral("a/b/f.txt"));
        Run();
        ASSERT_TRUE(Built()) << ResultText().toStdString();
        EXPECT_EQ(Content(sdRight, "a/b/f.txt"), QByteArray("new"));
        EXPECT_EQ(Content(sdRight, c.Expected), QByteArray("old")) << Describe(sdRight).toStdString();
    }
}

// With ".." as versions folder the old file would be moved above the base. As its version cannot
// be kept, the file is not replaced either, and "new" stays on the left.
TEST_F(VersionsRun, UnfitVersionsFolderNameKeepsTheFile) {
    Build(sdLeft, QString());
    Build(sdRight, QString());
    Profile().UseVersionsFolder = true;
    Profile().VersionsFolder = QStringLiteral("..");
    NewerOnLeft(QStringLiteral("f.txt"));
    Run();
    ASSERT_TRUE(Built());
    // Nothing was replaced, and nothing landed above the base.
    EXPECT_EQ(Content(sdRight, "f.txt"), QByteArray("old"));
    // This is where the version would have landed had ".." been followed from the right base.
    EXPECT_FALSE(platform::getAttributes(Root() + QStringLiteral("/f.$1$.txt")) != platform::INVALID_FILE_ATTRIBUTES);
}

// In this mode the existing file keeps its name and the incoming one takes a number. $1$ is
// occupied, so "new" goes to $2$, which is still within the limit of 2.
TEST_F(VersionsRun, MoveModeThreeTakesTheFirstFreeNumberedName) {
    Build(sdLeft, QString());
    Build(sdRight, QString());
    Profile().KeepMultipleVersions = false;
    Profile().MaxVersions = 2;
    Profile().MoveFilesMode = 3;
    NewerOnLeft(QStringLiteral("report.txt"));
    Write(sdRight, QStringLiteral("report.$1$.txt"), "taken");
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    EXPECT_EQ(Content(sdRight, "report.txt"), QByteArray("old"));
    EXPECT_EQ(Content(sdRight, "report.$1$.txt"), QByteArray("taken"));
    EXPECT_EQ(Content(sdRight, "report.$2$.txt"), QByteArray("new"));
}

// MaxVersions is 2, so $2$ would have to be emptied before v1 could move up. The file inside the
// folder prevents that.
TEST_F(VersionsRun, RotationNeverReplacesAFileItMeets) {
    Build(sdLeft, QString());
    Build(sdRight, QString());
    Profile().MaxVersions = 2;
    NewerOnLeft(QStringLiteral("r.txt"));
    Write(sdRight, QStringLiteral("r.$1$.txt"), "v1");
    // The oldest version cannot go: it is a folder that is not empty.
    Write(sdRight, QStringLiteral("r.$2$.txt/keep"), "kept");
    Run();
    ASSERT_TRUE(Built());
    EXPECT_EQ(Content(sdRight, "r.txt"), QByteArray("new"));
    EXPECT_EQ(Content(sdRight, "r.$2$.txt/keep"), QByteArray("kept"));
    // v1 went to the next free number instead of over the folder.
    EXPECT_EQ(Content(sdRight, "r.$3$.txt"), QByteArray("v1"));
    // With v1 out of the way, $1$ is free for the replaced file as usual.
    EXPECT_EQ(Content(sdRight, "r.$1$.txt"), QByteArray("old"));
}

// Stamped names differ from run to run, so a new copy does not overwrite the one before it and old
// copies have to be removed separately. Without kept versions one file remains; with MaxVersions
// at 1 there are two, the current copy and one older.
TEST_F(VersionsRun, OlderStampedCopiesArePrunedToTheKeptVersions) {
    struct Case {
        bool Keep;
        int Files;
    } cases[] = {{false, 1}, {true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Keep);
        Build(sdLeft, QString());
        Build(sdRight, QString());
        // The database of the case before would otherwise carry its knowledge of r.txt into this
        // one.
        platform::deleteFile(DatabasePath());
        Profile().StoreTimestampsInNameRight = true;
        Profile().KeepMultipleVersions = c.Keep;
        Profile().MaxVersions = 1;
        Write(sdLeft, QStringLiteral("r.txt"), "one", DefaultFixtureTime());
        Run();
        // The second run proves pruning just when the first left exactly one stamped copy, hence
        // the assertion here.
        ASSERT_EQ(QDir(Right()).entryList(QDir::Files).size(), 1) << Describe(sdRight).toStdString();
        Write(sdLeft, QStringLiteral("r.txt"), "two", DefaultFixtureTime() + 1000LL * 10000000);
        Run();
        ASSERT_TRUE(Built());
        EXPECT_EQ(QDir(Right()).entryList(QDir::Files).size(), c.Files)
            << Describe(sdRight).toStdString() << RunLogText().toStdString();
    }
}
