// Files that change while a run works on them: a destination edited after
// the file list was built is neither replaced nor deleted, and a source
// that changes while it is copied leaves no copy and no record that look
// complete, so that the next run copies it again.
#include "engine/run/CopyRoutine.h"
#include "platform/Fs.h"
#include "tests/support/FsFixtures.h"
#include "tests/support/TwoSidedFixture.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

class CopyRace : public TwoSidedFixture {
protected:
    void SetUp() override {
        TwoSidedFixture::SetUp();
        CopyPhase = true;
        Profile().DatabaseNotOnLeft = Profile().DatabaseNotOnRight = true;
    }
    void TearDown() override { TDCopy::AfterBytesCopied = nullptr; }

    QByteArray Content(TSide Side, const QString& Path) const { return readAll(Base(Side) + "/" + Path); }
    void TwoWay() {
        Profile().RightToLeft = true;
        Profile().SmartTracking = true;
    }
};

QByteArray filled(int Size, char C) {
    return QByteArray(Size, C);
}

} // namespace

TEST_F(CopyRace, ADestinationChangedAfterTheListIsNeitherReplacedNorDeleted) {
    struct Case {
        const char* What;
        bool TwoWay;
        const char *Left, *Right, *Changed;
    };
    for (const Case& c : {Case{"replaced", true, "zz=left", "zz=old", "zz"},
                          Case{"replaced, mirror", false, "zz=left", "zz=old", "zz"},
                          Case{"deleted", false, "a", "a, zz=old", "zz"},
                          Case{"made meanwhile", false, "zz=left", "", "zz"}}) {
        SCOPED_TRACE(c.What);
        Profile().RightToLeft = c.TwoWay;
        Profile().SmartTracking = c.TwoWay;
        Profile().ExactMirror = !c.TwoWay;
        Profile().MayDeleteFiles = !c.TwoWay;
        Build(sdLeft, c.Left);
        Build(sdRight, c.Right);
        // The left file is the newer one.
        if (QByteArray(c.Left).contains("zz")) Touch(sdLeft, "zz", DefaultFixtureTime() + 600000000LL);
        // Edited now, so later than either listed file.
        BeforeCopyPhase = [&](HeadlessHost&) {
            Write(sdRight, c.Changed, "the right side's edit", DefaultFixtureTime() + 1200000000LL);
        };
        Run();
        EXPECT_EQ(Content(sdRight, c.Changed), QByteArray("the right side's edit"));
        EXPECT_EQ(Host().Results->FilesWithErrors, 1);
        EXPECT_TRUE(StoredResultText() == "UNVOLLSTÄNDIG: 0 kopiert von 1" ||
                    StoredResultText() == "UNVOLLSTÄNDIG: 0 kopiert")
            << StoredResultText().constData();
        EXPECT_TRUE(RunLogText().contains("seit dem Erstellen der Dateiliste geändert"))
            << RunLogText().constData();
        BeforeCopyPhase = nullptr;
        if (c.TwoWay) {
            // The next run sees the edit as it is, and carries it over.
            Run();
            EXPECT_EQ(Content(sdLeft, c.Changed), QByteArray("the right side's edit"));
            EXPECT_EQ(StoredResultText(), QByteArray("1 kopiert"));
        }
    }
}

TEST_F(CopyRace, ASourceChangedWhileCopiedIsCopiedAgainByTheNextRun) {
    struct Case {
        const char* What;
        bool TwoWay, Replaces, Grows;
        int Size;
    };
    // Small files, new or replacing others, are copied ahead by workers,
    // larger ones by the loop; a rewrite of the same size and time shows
    // only in the change time.
    for (const Case& c : {Case{"small, rewritten, mirror", false, false, false, 3000},
                          Case{"small, rewritten, replacing, mirror", false, true, false, 3000},
                          Case{"small, grown, two-way", true, false, true, 3000},
                          Case{"large, rewritten, two-way", true, false, false, 3 << 20},
                          Case{"large, grown, replacing, two-way", true, true, true, 3 << 20},
                          Case{"large, rewritten, replacing, mirror", false, true, false, 3 << 20}}) {
        SCOPED_TRACE(c.What);
        Profile().RightToLeft = c.TwoWay;
        Profile().SmartTracking = c.TwoWay;
        Profile().ExactMirror = !c.TwoWay;
        Profile().MayDeleteFiles = !c.TwoWay;
        run(QStringLiteral("rm"), {QStringLiteral("-rf"), DatabasePath()});
        Build(sdLeft, QString());
        Build(sdRight, QString());
        Write(sdLeft, "d/big", filled(c.Size, 'a'));
        Write(sdLeft, "d/other", "unchanged");
        if (c.Replaces) {
            Write(sdRight, "d/big", filled(c.Size, 'o'));
            Run();
            Write(sdLeft, "d/big", filled(c.Size, 'a'), DefaultFixtureTime() + 600000000LL);
        }
        const QByteArray final = c.Grows ? filled(c.Size, 'a') + "tail" : filled(c.Size, 'b');
        bool done = false;
        TDCopy::AfterBytesCopied = [&](const QString& Source) {
            if (done || !Source.endsWith("/d/big")) return;
            done = true;
            const FileTime64 time = c.Replaces ? DefaultFixtureTime() + 600000000LL : DefaultFixtureTime();
            if (c.Grows)
                Append(sdLeft, "d/big", "tail");
            else
                Write(sdLeft, "d/big", final, time);
        };
        Run();
        TDCopy::AfterBytesCopied = nullptr;
        EXPECT_TRUE(done);
        EXPECT_EQ(Host().Results->FilesWithErrors, 1);
        EXPECT_TRUE(StoredResultText().startsWith("UNVOLLSTÄNDIG: ")) << StoredResultText().constData();
        EXPECT_TRUE(RunLogText().contains("Datei während des Kopierens geändert")) << RunLogText().constData();
        EXPECT_EQ(Content(sdRight, "d/other"), QByteArray("unchanged"));
        EXPECT_EQ(Content(sdRight, "d/big"), c.Replaces ? filled(c.Size, 'o') : QByteArray())
            << "no copy of bytes the source never held together";

        Run();
        EXPECT_EQ(Content(sdRight, "d/big"), final);
        EXPECT_EQ(Content(sdLeft, "d/big"), final);
        EXPECT_EQ(StoredResultText(), QByteArray("1 kopiert"));
        Run();
        EXPECT_EQ(StoredResultText(), QByteArray("Es gab nichts zu tun."));
    }
}
