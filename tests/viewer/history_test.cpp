// The history's operations on their own.
#include "viewer/history.hpp"

#include <gtest/gtest.h>

#include "viewer/viewer_state.hpp"

namespace {

TEST(NavigationHistory, PushStopsAtLevel49AndReplacesIt) {
    viewer::ViewerRecords records;
    viewer::NavigationHistory& navigationHistory = records.navigationHistory;
    // The first push goes to level 1, so push i lands on level i: level 48 holds 480. Pushes 50 to
    // 60 each overwrite level 49, which ends up with 600.
    for (int i = 1; i <= 60; ++i)
        viewer::pushHistory(records, i * 10);
    EXPECT_EQ(navigationHistory.top, 49);
    EXPECT_EQ(navigationHistory.positions[48], 480);
    EXPECT_EQ(navigationHistory.positions[49], 600);
}

TEST(NavigationHistory, BackRestoresPositionAndSelectionAndStopsAtZero) {
    viewer::ViewerRecords records;
    viewer::NavigationHistory& navigationHistory = records.navigationHistory;
    // Level 0 holds 7, level 1 gets 30 with selection 2, and level 2 gets 50. The first Back
    // therefore gives 30 and 2, the second gives 7 and 0, and the third stays at level 0.
    viewer::fillHistory(records, 7);
    viewer::pushHistory(records, 30);
    viewer::recordSelection(records, 2);
    viewer::pushHistory(records, 50);
    viewer::historyBack(records);
    EXPECT_EQ(navigationHistory.top, 1);
    EXPECT_EQ(records.viewerState.requestedPosition, 30);
    EXPECT_EQ(records.viewerState.startSelection, 2);
    viewer::historyBack(records);
    viewer::historyBack(records);
    EXPECT_EQ(navigationHistory.top, 0);
    EXPECT_EQ(records.viewerState.requestedPosition, 7);
    EXPECT_EQ(records.viewerState.startSelection, 0);
}

TEST(NavigationHistory, ResetTopKeepsPositions) {
    viewer::ViewerRecords records;
    viewer::NavigationHistory& navigationHistory = records.navigationHistory;
    viewer::pushHistory(records, 30);
    viewer::pushHistory(records, 50);
    viewer::resetHistoryTop(records);
    EXPECT_EQ(navigationHistory.top, 0);
    // Only top moves; the 50 pushed to level 2 is still in the array.
    EXPECT_EQ(navigationHistory.positions[2], 50);
}

}  // namespace
