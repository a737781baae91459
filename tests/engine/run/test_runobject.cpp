// The run object's life cycle and the answers of its own host operations.
#include "profile/SyncPartialUpdateLogic.h"
#include "tests/support/HeadlessHost.h"

#include <gtest/gtest.h>

using testsupport::HeadlessHost;

// ResumePath decides what Reset does to the statistics: while it is set, the four added files
// survive, and once it is empty the same call brings them to 0. The error flag and the problem
// list go even when the statistics stay.
TEST(RunObject, ResetKeepsTheStatisticsOfEarlierPartsOnly) {
    HeadlessHost h(nullptr, QByteArray("P"));
    ASSERT_TRUE(h.Results);
    h.Results->FilesAddedRight = 4;
    h.TooManyErrors = true;
    h.ProblemList = std::make_unique<QStringList>(QStringList{"x"});
    h.ResumePath = QStringLiteral("/data/m");
    h.Reset();
    EXPECT_EQ(h.Results->FilesAddedRight, 4) << "a further part adds to the parts before it";
    EXPECT_FALSE(h.TooManyErrors);
    EXPECT_FALSE(h.ProblemList);
    h.ResumePath.clear();
    h.Reset();
    EXPECT_EQ(h.Results->FilesAddedRight, 0);
}

TEST(RunObject, OwnHostOperationsAnswerAsDocumented) {
    HeadlessHost h(nullptr, QByteArray("P"));
    EXPECT_EQ(h.GetCopyBufferSize(), 1048576);
    EXPECT_TRUE(h.UsePreviewWindow());
    EXPECT_FALSE(h.HidePreviewAfterAnswer());
    EXPECT_TRUE(h.DecideUnattended(true));
    EXPECT_FALSE(h.DecideUnattended(false));
    EXPECT_EQ(h.ShowZipPackageProgress(), nullptr);
    EXPECT_EQ(h.GetZipPackageLabel(), nullptr);
    // The address itself is compared: whoever polls the flag must see the run's own CancelRequest
    // change, which a copy would not show.
    EXPECT_EQ(h.GetCancelFlag(), &h.CancelRequest);
}

// The second argument of ClearPartialUpdate picks the direction that later calls are credited to,
// true being left to right. The switch to false must therefore come before the 1000 bytes are
// added. The total joins both directions: 400000 + 1000 = 401000.
TEST(RunObject, PartialUpdateTotalsLandInTheResults) {
    HeadlessHost h(nullptr, QByteArray("P"));
    SyncPartialUpdateLogic::ClearPartialUpdate(h.PartialUpdate, true);
    SyncPartialUpdateLogic::MarkSliceWritten(h.PartialUpdate, 200000, 0);
    SyncPartialUpdateLogic::AddSavedBytes(h.PartialUpdate, 400000);
    SyncPartialUpdateLogic::ClearPartialUpdate(h.PartialUpdate, false);
    SyncPartialUpdateLogic::AddSavedBytes(h.PartialUpdate, 1000);
    EXPECT_EQ(h.Results->PartialTransferLeftToRight(), 200000);
    EXPECT_EQ(h.Results->PartialSavingsLeftToRight(), 400000);
    EXPECT_EQ(h.Results->PartialSavingsRightToLeft(), 1000);
    EXPECT_EQ(h.Results->PartialSavingsTotal(), 401000);
}
