// The access test before the run, as the unprivileged user 65534 (as root
// every file can be read): one unreadable source stops the whole run before
// anything is copied, and the probe files of the destinations never replace
// what is there.
#include "tests/support/FsFixtures.h"
#include "tests/support/Privileges.h"
#include "tests/support/TwoSidedFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using testsupport::HeadlessHost;

namespace {

class AccessTest : public testsupport::TwoSidedFixture {
protected:
    // The skip for other users comes before the profile is touched. Root is needed because the
    // tests go on to act as another user.
    void SetUp() override {
        TwoSidedFixture::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "needs root";
        Profile().CheckDestinationWriteable = true;
    }
    // Calls Execute as a whole instead of single phases, so that the access test runs in its place
    // and can end the run before the copying.
    void RunEngine(HeadlessHost& H) override {
        H.StartTime = SyncProfileBaseClass::CurrentTime();
        H.Execute(true, false, false);
    }
    // The capital X adds the execute bit to folders, which the other user needs to enter them, but
    // not to plain files without one.
    void openTrees() {
        for (const QString& side : {Left(), Right()})
            ASSERT_TRUE(testsupport::run(QStringLiteral("chmod"),
                                         {QStringLiteral("-R"), QStringLiteral("a+rwX"), side}));
    }
};

} // namespace

TEST_F(AccessTest, OneUnreadableSourceStopsTheRun) {
    Build(sdLeft, QStringLiteral("a, B/b, B/c"));
    Build(sdRight, QStringLiteral("a=old"));
    openTrees();
    // Must follow openTrees, whose recursive chmod would make the file readable again. Only B/b is
    // closed; a and B/c could still be copied, and a copied a would show in the right tree.
    ASSERT_EQ(::chmod(testsupport::enc(Left() + QStringLiteral("/B/b")).constData(), 0), 0);
    const QString right = Describe(sdRight);
    const int answer = RunAsNobody([](HeadlessHost& H) {
        const QByteArray expected =
            "kann nicht von Datei lesen - Abbruch wegen der Option \"Zugriff vor Ausführung testen\": ";
        // Each failed check sets its own bit, so one number tells them apart: 6 means the state
        // was right but text and path were wrong.
        return (H.RunState == 2 ? 0 : 1) | (H.LastResult.startsWith(expected) ? 0 : 2) |
               (H.LastResult.contains("/B/b") ? 0 : 4);
    });
    ::chmod(testsupport::enc(Left() + QStringLiteral("/B/b")).constData(), 0644);
    EXPECT_EQ(answer, 0) << "bits: 1 state, 2 text, 4 path";
    EXPECT_EQ(Describe(sdRight), right) << "the right tree is unchanged";
    EXPECT_TRUE(StoredResultText().startsWith("kann nicht von Datei lesen - Abbruch wegen der Option"))
        << StoredResultText().toStdString();
}

TEST_F(AccessTest, AnUnwritableDestinationIsNeitherTruncatedNorRemoved) {
    Build(sdLeft, QStringLiteral("a=neu @+60"));
    Build(sdRight, QStringLiteral("a=alt"));
    openTrees();
    // Only the file is read-only. Its folder stays writable after openTrees, so the user could
    // still delete the file, and the final look at its content covers that too.
    ASSERT_EQ(::chmod(testsupport::enc(Right() + QStringLiteral("/a")).constData(), 0444), 0);
    Profile().WarnReadOnly = false;
    Profile().OverwriteReadOnly = false;
    const int answer = RunAsNobody([](HeadlessHost& H) {
        return H.LastResult.startsWith("kann nicht auf Datei schreiben - Abbruch wegen der Option") ? 0 : 1;
    });
    EXPECT_EQ(answer, 0) << StoredResultText().toStdString();
    EXPECT_EQ(testsupport::readAll(Right() + QStringLiteral("/a")), QByteArray("alt"));
}
