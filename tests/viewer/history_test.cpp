// The history's operations on their own.
#include "viewer/history.hpp"

#include <gtest/gtest.h>

#include "viewer/viewer_state.hpp"

namespace {

using viewer::navigationHistory;

// Push number i stores i * 10 at level i up to level 49. Pushes 50 to 60 then overwrite level 49,
// so it ends with 600 while level 48 keeps 480.
TEST(NavigationHistory, PushStopsAtLevel49AndReplacesIt) {
    viewer::resetViewerRecords();
    for (int i = 1; i <= 60; ++i)
        viewer::pushHistory(i * 10);
    EXPECT_EQ(navigationHistory.top, 49);
    EXPECT_EQ(navigationHistory.positions[48], 480);
    EXPECT_EQ(navigationHistory.positions[49], 600);
}

TEST(NavigationHistory, BackRestoresPositionAndSelectionAndStopsAtZero) {
    viewer::resetViewerRecords();
    // Level 0 holds 7, level 1 holds 30 with selection 2, and level 2 holds 50. The first Back
    // therefore asks for 30 and selection 2.
    viewer::fillHistory(7);
    viewer::pushHistory(30);
    viewer::recordSelection(2);
    viewer::pushHistory(50);
    viewer::historyBack();
    EXPECT_EQ(navigationHistory.top, 1);
    EXPECT_EQ(viewer::viewerState.requestedPosition, 30);
    EXPECT_EQ(viewer::viewerState.startSelection, 2);
    // The second Back reaches level 0 and the third stays there, still asking for 7.
    viewer::historyBack();
    viewer::historyBack();
    EXPECT_EQ(navigationHistory.top, 0);
    EXPECT_EQ(viewer::viewerState.requestedPosition, 7);
    EXPECT_EQ(viewer::viewerState.startSelection, 0);
}

TEST(NavigationHistory, ResetTopKeepsPositions) {
    viewer::resetViewerRecords();
    viewer::pushHistory(30);
    viewer::pushHistory(50);
    viewer::resetHistoryTop();
    EXPECT_EQ(navigationHistory.top, 0);
    // Only the top moves; the position pushed at level 2 is still stored.
    EXPECT_EQ(navigationHistory.positions[2], 50);
}

}  // namespace
