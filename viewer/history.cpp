/*
 * Keeps a stack of visited document positions, each with a selection, in the shared ViewerRecords.
 * A topic jump seeks the document and pushes where it landed; going back only sets the request
 * that runViewer then seeks to. A selection belongs to the level on top, so it must be recorded
 * before the next push.
 */
#include "viewer/history.hpp"

#include <cstring>

#include "helpfiles/topic_name.hpp"
#include "viewer/viewer_state.hpp"

namespace viewer {

void gotoTopic(ViewerRecords& records, char* text) {
    if (std::strlen(text) < 2) return;
    helpfiles::formLookupText(text);
    std::int32_t position =
        helpfiles::findTopic(records.indexStream, text, records.lineBuffer, records.entryPosition);
    records.documentStream.seek(position);
    if (position != 0) pushHistory(records, position);
}

void pushHistory(ViewerRecords& records, std::int32_t position) {
    NavigationHistory& h = records.navigationHistory;
    // At top 49 this steps to 48, so the new position overwrites slot 49 and the older levels
    // stay.
    if (h.top == kHistoryLevels - 1) h.top = kHistoryLevels - 2;
    ++h.top;
    h.positions[static_cast<std::size_t>(h.top)] = position;
}

void fillHistory(ViewerRecords& records, std::int32_t position) {
    // Includes slot 0, which historyBack reads at the bottom although the first push lands in slot
    // 1.
    records.navigationHistory.positions.fill(position);
}

void recordSelection(ViewerRecords& records, std::int16_t selection) {
    NavigationHistory& h = records.navigationHistory;
    h.selections[static_cast<std::size_t>(h.top)] = selection;
}

void resetHistoryTop(ViewerRecords& records) {
    records.navigationHistory.top = 0;
}

void historyBack(ViewerRecords& records) {
    NavigationHistory& h = records.navigationHistory;
    ViewerState& state = records.viewerState;
    if (h.top > 0) {
        --h.top;
        state.requestedPosition = h.positions[static_cast<std::size_t>(h.top)];
        state.startSelection = h.selections[static_cast<std::size_t>(h.top)];
    } else {
        state.requestedPosition = h.positions[0];
        state.startSelection = 0;
    }
}

}  // namespace viewer
