// Base folders: effective paths, multi-folder lists and the right base
// folder of each left base folder.
#include "base/Exceptions.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "tests/support/TwoSidedFixture.h"

#include <gtest/gtest.h>

#include <QDir>

using SyncProfilePrep::CommonPathPrefix;
using testsupport::HeadlessHost;

namespace {

QString resolved(const QString& Left) {
    HeadlessHost p(nullptr);
    p.LeftPath = Left;
    p.RightPath = QStringLiteral("/r");
    p.ResolveBasePaths(false);
    return p.LeftPathExpanded;
}

QString resolveError(const QString& Left) {
    HeadlessHost p(nullptr);
    p.LeftPath = Left;
    p.RightPath = QStringLiteral("/r");
    try {
        p.ResolveBasePaths(true);
    } catch (const Exception& e) {
        return e.message();
    }
    return QString();
}

QStringList parse(const QString& Text, bool Merge, bool IgnoreKinds = true) {
    HeadlessHost p(nullptr);
    return *p.ParseFolderList(Text, Merge, IgnoreKinds, true);
}

} // namespace

TEST(BasePaths, EffectivePaths) {
    EXPECT_EQ(resolved(QStringLiteral("/data/")), QStringLiteral("/data"));
    EXPECT_EQ(resolved(QStringLiteral("/data//")), QStringLiteral("/data"));
    EXPECT_EQ(resolved(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(resolved(QStringLiteral("/a/")), QStringLiteral("/a/"));
    EXPECT_EQ(resolved(QStringLiteral("/data/back\\")), QStringLiteral("/data/back\\")) << "a name character";
    EXPECT_EQ(resolved(QStringLiteral("ftp://h/x\\")), QStringLiteral("ftp://h/x"));
    EXPECT_EQ(resolved(QStringLiteral("*")), QStringLiteral("*"));

    HeadlessHost p(nullptr);
    p.StartTime = 45356.5; // 2024-03-05
    p.LeftPath = QStringLiteral("/backup/$YEAR");
    p.RightPath = QStringLiteral("/r");
    p.ResolveBasePaths(false);
    EXPECT_EQ(p.LeftPathExpanded, QStringLiteral("/backup/2024"));

    SyncProfilePrep::SetPathOverrides(QStringLiteral("/override/left"), QString());
    p.ResolveBasePaths(false);
    SyncProfilePrep::SetPathOverrides(QString(), QString());
    EXPECT_EQ(p.LeftPathExpanded, QStringLiteral("/override/left"));
    EXPECT_EQ(p.LeftPath, QStringLiteral("/backup/$YEAR")) << "the stored path stays";
}

TEST(BasePaths, BadInputGetsAClearError) {
    qputenv("TMX_EMPTY_FOLDER", "");
    EXPECT_EQ(
        resolveError(QStringLiteral("%TMX_EMPTY_FOLDER%")),
        QStringLiteral("Der linke Pfad ist nach dem Einsetzen der Platzhalter leer: %TMX_EMPTY_FOLDER%"));
    EXPECT_TRUE(resolveError(QStringLiteral("/data") + QChar(0) + QStringLiteral("x"))
                    .startsWith(QStringLiteral("Der linke Pfad enthält ein NUL-Zeichen")));
    EXPECT_EQ(resolveError(QStringLiteral("NOSUCHLABEL:/x")),
              QStringLiteral("Datenträger konnte nicht gefunden werden:  NOSUCHLABEL"));
    EXPECT_EQ(resolveError(QStringLiteral("/plain/a:b")), QString()) << "a colon after a folder is a name";
}

TEST(BasePaths, CommonPrefixEndsAtAFolderAndIsNeverAMountPointAlone) {
    EXPECT_EQ(CommonPathPrefix(QStringLiteral("/home/a/x"), QStringLiteral("/home/a/y")),
              QStringLiteral("/home/a/"));
    EXPECT_EQ(CommonPathPrefix(QStringLiteral("/data"), QStringLiteral("/data/sub")),
              QStringLiteral("/data"));
    EXPECT_EQ(CommonPathPrefix(QStringLiteral("/data"), QStringLiteral("/database")), QString());
    EXPECT_EQ(CommonPathPrefix(QStringLiteral("/a"), QStringLiteral("/b")), QString());
    EXPECT_EQ(CommonPathPrefix(QStringLiteral("home/u"), QStringLiteral("/backup")), QString());
}

TEST(MultiFolderLists, CleaningAndMerging) {
    // Without merging: every cleaned item, duplicates and order kept.
    EXPECT_EQ(parse(QStringLiteral("/b,/a,/b"), false), QStringList({"/b", "/a", "/b"}));
    EXPECT_EQ(parse(QStringLiteral("/photos/*.jpg, /docs?, \"/with, comma\""), false),
              QStringList({"/photos/", "/docs", "/with, comma"}));
    // The selection text's own line form.
    EXPECT_EQ(parse(QStringLiteral("\\home\\u\\docs*,\\srv\\x%2Cy"), false),
              QStringList({"/home/u/docs", "/srv/x,y"}));

    EXPECT_EQ(parse(QStringLiteral("/data,/data/sub"), true), QStringList({"/data"}));
    EXPECT_EQ(parse(QStringLiteral("/data/sub,/data"), true), QStringList({"/data"}));
    EXPECT_EQ(parse(QStringLiteral("/home/a/x,/home/a/y"), true), QStringList({"/home/a"}));
    // Only a mount point in common ("/" included): two items.
    EXPECT_EQ(parse(QStringLiteral("/data,/database"), true), QStringList({"/data", "/database"}));
    EXPECT_EQ(parse(QStringLiteral("/a,/b"), true), QStringList({"/a", "/b"}));

    // Kinds kept apart: a documents folder never merges with another one.
    EXPECT_EQ(parse(QStringLiteral("\"/u/My Documents\",/u/music"), true, false),
              QStringList({"/u/My Documents", "/u/music"}));
    EXPECT_EQ(parse(QStringLiteral("\"/u/My Documents\",/u/music"), true, true), QStringList({"/u"}));
}

TEST(MultiFolderLists, NestedBaseFolderIsLeftToItsOwnScan) {
    HeadlessHost p(nullptr);
    p.LeftPath = QStringLiteral("*");
    p.BaseFolderItems = QStringLiteral("\\data*,\\data\\sub*");
    p.BuildBaseFolderList(false, true);
    ASSERT_TRUE(p.BaseFolderList);
    EXPECT_EQ(*p.BaseFolderList, QStringList({"/data", "/data/sub"}));
    EXPECT_TRUE(p.OnlyBaseFolder.isEmpty());
    p.BuildBaseFolderLists(false);
    p.MarkNestedBaseFoldersIgnored(QStringLiteral("/data"));
    EXPECT_EQ(*p.SelectionListA, QStringList({"/data", ":::IGNORE:::/data/sub"}));
    p.UnmarkIgnoredFolders();
    EXPECT_EQ(*p.SelectionListA, QStringList({"/data", "/data/sub"}));

    // The first pass merges them into one base folder.
    p.BuildBaseFolderList(true, true);
    EXPECT_EQ(*p.BaseFolderList, QStringList({"/data"}));
    EXPECT_EQ(p.OnlyBaseFolder, QStringLiteral("/data"));
    EXPECT_EQ(p.FirstBaseFolder, QStringLiteral("/data"));
}

TEST(RightBaseFolders, ByNamingMode) {
    struct Case {
        int mode;
        const char* right;
        const char* item;
        const char* expected; // empty: refused
    };
    const Case cases[] = {
        {1, "/backup/data", "/data", "/backup/data"},
        {1, "/backup", "/srv/data", "/backup/data"},
        {0, "/backup", "/srv/data", "/backup/SYNC/srv/data"},
        {0, "/backup/SYNC", "/srv/data", "/backup/SYNC/srv/data"},
        {2, "/backup", "/home/u/docs", "/backup/home/u/docs"},
        {2, "/backup/home", "/home/u/docs", "/backup/home/u/docs"},
        // Naming by the whole path can give the item itself: refused.
        {2, "/home", "/home/u/docs", ""},
        {2, "/", "/home/u/docs", ""},
        {1, "/home/u", "/home/u/docs", ""},
    };
    for (const Case& c : cases) {
        HeadlessHost p(nullptr);
        p.RightFolderNaming = std::uint8_t(c.mode);
        p.RightPathExpanded = QString::fromUtf8(c.right);
        const bool ok = p.DetermineRightBaseFolder(QString::fromUtf8(c.item), true, false);
        if (*c.expected) {
            EXPECT_TRUE(ok) << c.mode << " " << c.right << " " << c.item;
            EXPECT_EQ(p.CurrentRightBase, QString::fromUtf8(c.expected)) << c.mode << " " << c.right;
        } else {
            EXPECT_FALSE(ok) << c.mode << " " << c.right << " " << c.item;
            EXPECT_TRUE(p.AccessErrorText.contains("oder enthält ihn")) << p.AccessErrorText.toStdString();
        }
    }
}

// The refused pair is never created or touched.
class RightBaseFixture : public testsupport::TwoSidedFixture {};

TEST_F(RightBaseFixture, RefusedRightBaseIsNotCreated) {
    HeadlessHost& h = Run();
    h.RightFolderNaming = 1;
    h.RightPathExpanded = Left();
    EXPECT_FALSE(h.DetermineRightBaseFolder(Left() + QStringLiteral("/sub"), true, true));
    EXPECT_FALSE(QDir(Left() + QStringLiteral("/sub")).exists());
    h.RightPathExpanded = Right();
    EXPECT_TRUE(h.DetermineRightBaseFolder(Left() + QStringLiteral("/sub"), true, true));
    EXPECT_TRUE(QDir(Right() + QStringLiteral("/sub")).exists());
    EXPECT_TRUE(h.CreatedFolders.contains(Right() + QStringLiteral("/sub")));
}
