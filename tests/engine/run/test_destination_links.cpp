// A destination folder that becomes a symbolic link between the scan and
// the copy phase: nothing is written, replaced or deleted below it (the
// entries fail and count as errors), while a file that became a link is
// replaced as a whole, never written through.
#include "base/SysUtilsW.h"
#include "profile/SyncFileStuffEntries.h"
#include "tests/support/FsFixtures.h"
#include "tests/support/TwoSidedFixture.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

class DestinationLinkRun : public TwoSidedFixture {
protected:
    DestinationLinkRun() { CopyPhase = true; }

    QString Outside() const { return Root() + QStringLiteral("/outside"); }
    // The outside folder: names with their contents.
    QString OutsideTree() const {
        QString all;
        for (const QString& name : namesIn(Outside()))
            all += name + QLatin1Char('=') + QString::fromUtf8(readAll(Outside() + QLatin1Char('/') + name)) +
                   QLatin1Char('\n');
        return all;
    }
    // The right item Path is replaced by a link to Target once the list is
    // built.
    void LinkBeforeCopyPhase(const QString& Path, const QString& Target) {
        BeforeCopyPhase = [this, Path, Target](HeadlessHost&) {
            const QString at = Right() + QLatin1Char('/') + Path;
            ASSERT_TRUE(run(QStringLiteral("rm"), {QStringLiteral("-rf"), at}));
            ASSERT_TRUE(run(QStringLiteral("ln"), {QStringLiteral("-s"), Target, at}));
        };
    }
};

} // namespace

TEST_F(DestinationLinkRun, AFolderThatBecameALinkIsNeitherWrittenNorDeletedBelow) {
    struct Case {
        const char* What;
        bool Mirror;
        const char* LeftTree;
        const char* RightTree;
    };
    const Case cases[] = {
        // Replaced, new and in a new subfolder.
        {"copies", false, "sub/a=new a, sub/b=new b, sub/deep/c=new c", "sub/a=old a @-7200"},
        {"deletions", true, "sub/a=same",
         "sub/a=same, sub/a.txt=gone on the left, sub/only-outside=gone, sub/empty/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ASSERT_TRUE(run(QStringLiteral("rm"), {QStringLiteral("-rf"), Outside()}));
        ASSERT_TRUE(run(QStringLiteral("mkdir"), {Outside()}));
        writeAll(Outside() + QStringLiteral("/a"), "outside a");
        writeAll(Outside() + QStringLiteral("/a.txt"), "outside a.txt");
        writeAll(Outside() + QStringLiteral("/only-outside"), "outside only");
        ASSERT_TRUE(run(QStringLiteral("mkdir"), {Outside() + QStringLiteral("/empty")}));
        const QString before = OutsideTree();
        Profile().ExactMirror = Profile().MayDeleteFiles = c.Mirror;
        Build(sdLeft, QString::fromUtf8(c.LeftTree));
        Build(sdRight, QString::fromUtf8(c.RightTree));
        LinkBeforeCopyPhase(QStringLiteral("sub"), Outside());
        Run();
        EXPECT_EQ(OutsideTree().toStdString(), before.toStdString());
        EXPECT_FALSE(QFileInfo::exists(Outside() + QStringLiteral("/deep")));
        EXPECT_GT(Host().Results->FilesWithErrors, 0);
        EXPECT_NE(StoredResultText(), QByteArray("Es gab nichts zu tun.")) << StoredResultText().constData();
        EXPECT_FALSE(StoredResultText().startsWith("3 kopiert")) << StoredResultText().constData();
    }
}

TEST_F(DestinationLinkRun, AFileThatBecameALinkIsReplacedNotWrittenThrough) {
    ASSERT_TRUE(run(QStringLiteral("mkdir"), {Outside()}));
    writeAll(Outside() + QStringLiteral("/target"), "outside target");
    Build(sdLeft, "f=new");
    Build(sdRight, "f=old @-7200");
    LinkBeforeCopyPhase(QStringLiteral("f"), Outside() + QStringLiteral("/target"));
    Run();
    EXPECT_EQ(readAll(Outside() + QStringLiteral("/target")), QByteArray("outside target"));
    EXPECT_FALSE(QFileInfo(Right() + QStringLiteral("/f")).isSymLink());
    EXPECT_EQ(readAll(Right() + QStringLiteral("/f")), QByteArray("new"));
}

TEST_F(DestinationLinkRun, AFileIsNeverMovedIntoAFolderThatBecameALink) {
    // The left file went from A to B; the right side would follow by a
    // rename into B, which became a link to the outside folder.
    ASSERT_TRUE(run(QStringLiteral("mkdir"), {Outside()}));
    Unattended = false;
    Build(sdLeft, "B/x=moved, B/keep");
    Build(sdRight, "A/x=moved, A/other, B/keep");
    BeforeCopyPhase = [this](HeadlessHost& h) {
        MarkMove(h, QStringLiteral("/A/x"), QStringLiteral("/B/x"));
        const QString at = Right() + QStringLiteral("/B");
        ASSERT_TRUE(run(QStringLiteral("rm"), {QStringLiteral("-rf"), at}));
        ASSERT_TRUE(run(QStringLiteral("ln"), {QStringLiteral("-s"), Outside(), at}));
    };
    Run();
    EXPECT_EQ(namesIn(Outside()), QStringList());
    EXPECT_EQ(readAll(Right() + QStringLiteral("/A/x")), QByteArray("moved"));
    EXPECT_GT(Host().Results->FilesWithErrors, 0);
}

TEST_F(DestinationLinkRun, AFolderIsNeverMadeBelowAFolderThatBecameALink) {
    // The left folder d went from A to B; the right side makes it in B, which
    // became a link to the outside folder.
    ASSERT_TRUE(run(QStringLiteral("mkdir"), {Outside()}));
    Unattended = false;
    Build(sdLeft, "B/d/, B/keep");
    Build(sdRight, "A/d/, A/other, B/keep");
    BeforeCopyPhase = [this](HeadlessHost& h) {
        MarkMove(h, QStringLiteral("/A/d"), QStringLiteral("/B/d"));
        const QString at = Right() + QStringLiteral("/B");
        ASSERT_TRUE(run(QStringLiteral("rm"), {QStringLiteral("-rf"), at}));
        ASSERT_TRUE(run(QStringLiteral("ln"), {QStringLiteral("-s"), Outside(), at}));
    };
    Run();
    EXPECT_EQ(namesIn(Outside()), QStringList());
    EXPECT_GT(Host().Results->FilesWithErrors, 0);
}
