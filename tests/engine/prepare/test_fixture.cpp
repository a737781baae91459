// The two-sided fixture itself: trees from tables, changes, comparisons.
#include "platform/FileNames.h"
#include "tests/support/TwoSidedFixture.h"

#include <gtest/gtest.h>

using testsupport::DefaultFixtureTime;

// Checks that a tree written as a one-line table and the tree read back afterwards agree, since
// other tests build on both. Build makes the tree, ExpectTree and Describe read it back, and each
// later change is looked for in Describe's text.
class Fixture : public testsupport::TwoSidedFixture {};

TEST_F(Fixture, TreesFromTablesAndChanges) {
    Build(sdLeft, QStringLiteral("A/a1, A/a2=hello, B/ @+60\nC/c1=x @2024-01-02T03:04:05Z"));
    // The same tree in another order, with a space for the T in the time: neither may matter to
    // the comparison.
    ExpectTree(sdLeft, QStringLiteral("C/c1=x@2024-01-02 03:04:05, A/a2=hello, A/a1, B/@+60"));
    EXPECT_EQ(Describe(sdLeft),
              QStringLiteral("A/\nA/a1=A/a1@2024-01-01T10:00:00Z\nA/a2=hello@2024-01-01T10:00:00Z\n"
                             "B/\nC/\nC/c1=x@2024-01-02T03:04:05Z"));
    ExpectTree(sdRight, QString());

    Append(sdLeft, QStringLiteral("A/a2"), "!");
    Remove(sdLeft, QStringLiteral("B"));
    Rename(sdLeft, QStringLiteral("C/c1"), QStringLiteral("D/c1"));
    // 20,000,000 units of 100 ns are 2 s, so 10:00:00 becomes 10:00:02 below.
    Touch(sdLeft, QStringLiteral("A/a1"), DefaultFixtureTime() + 20000000);
    const QString now = Describe(sdLeft);
    EXPECT_TRUE(now.contains(QStringLiteral("A/a1=A/a1@2024-01-01T10:00:02Z\n")));
    EXPECT_TRUE(now.contains(QStringLiteral("A/a2=hello!@"))) << "appending changed the content";
    EXPECT_TRUE(now.contains(QStringLiteral("D/c1=x@2024-01-02T03:04:05Z")));
    EXPECT_FALSE(now.contains(QStringLiteral("C/c1")));
    EXPECT_FALSE(now.contains(QStringLiteral("B/")));
}

// Names are bytes: one that is not UTF-8 survives the round trip.
TEST_F(Fixture, NamesAreBytes) {
    const QString odd = platform::decodeFileName(QByteArray("caf\xe9"));
    Write(sdRight, odd, "v");
    EXPECT_EQ(Describe(sdRight), odd + QStringLiteral("=v@2024-01-01T10:00:00Z"));
}
