/*
 * Keeps a stack of page positions with the selection made on each. A jump to a found topic pushes
 * its page; going back pops one and hands position and selection to the main loop through
 * viewerState.
 */
#include "viewer/history.hpp"

#include <cstring>

#include "helpfiles/topic_name.hpp"
#include "viewer/viewer_state.hpp"

namespace viewer {

void gotoTopic(char* text) {
    if (std::strlen(text) < 2) return;
    helpfiles::formLookupText(text);
    std::int32_t position = helpfiles::findTopic(indexStream, text, lineBuffer);
    documentStream.seek(position);
    if (position != 0) pushHistory(position);
}

void pushHistory(std::int32_t position) {
    NavigationHistory& h = navigationHistory;
    // A full stack reuses its last level: top 49 drops to 48 and rises again, replacing the newest
    // page and keeping the older ones.
    if (h.top == kHistoryLevels - 1) h.top = kHistoryLevels - 2;
    ++h.top;
    h.positions[static_cast<std::size_t>(h.top)] = position;
}

void fillHistory(std::int32_t position) {
    navigationHistory.positions.fill(position);
}

void recordSelection(std::int16_t selection) {
    navigationHistory.selections[static_cast<std::size_t>(navigationHistory.top)] = selection;
}

void resetHistoryTop() {
    navigationHistory.top = 0;
}

void historyBack() {
    NavigationHistory& h = navigationHistory;
    if (h.top > 0) {
        --h.top;
        viewerState.requestedPosition = h.positions[static_cast<std::size_t>(h.top)];
        viewerState.startSelection = h.selections[static_cast<std::size_t>(h.top)];
    } else {
        viewerState.requestedPosition = h.positions[0];
        viewerState.startSelection = 0;
    }
}

}  // namespace viewer
