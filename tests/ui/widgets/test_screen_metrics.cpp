/*
 * Checks that the test overrides for dots per inch and screen area take effect, and that 0 and an
 * empty rectangle lift them, leaving later tests the real screen.
 */
#include "ui/widgets/ScreenMetrics.h"

#include <gtest/gtest.h>

TEST(ScreenMetrics, TestsStandForAnotherScreen) {
    ScreenMetrics::SetLogicalDpiForTests(120);
    ScreenMetrics::SetAvailableAreaForTests(QRect(0, 0, 800, 600));
    EXPECT_EQ(ScreenMetrics::LogicalDpi(), 120);
    EXPECT_EQ(ScreenMetrics::AvailableArea(), QRect(0, 0, 800, 600));
    ScreenMetrics::SetLogicalDpiForTests(0);
    ScreenMetrics::SetAvailableAreaForTests(QRect());
    // The offscreen screen stands at 96 logical dots per inch.
    EXPECT_EQ(ScreenMetrics::LogicalDpi(), 96);
    EXPECT_FALSE(ScreenMetrics::AvailableArea().isEmpty());
}
