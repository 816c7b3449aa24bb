/*
 * Holds the one definition of each record the viewer's parts share, and a reset that clears them,
 * except lineBuffer, and closes both streams between runs.
 */
#include "viewer/viewer_state.hpp"

#include "viewer/history.hpp"
#include "viewer/link_table.hpp"

namespace viewer {

ViewerState viewerState;
char lineBuffer[helpfiles::kLineBufferSize];
helpfiles::TextStream documentStream;
helpfiles::TextStream indexStream;
LinkTable linkTable{};
NavigationHistory navigationHistory{};

void resetViewerRecords() {
    viewerState = ViewerState{};
    linkTable = LinkTable{};
    navigationHistory = NavigationHistory{};
    helpfiles::entryPosition = 0;
    documentStream.close();
    indexStream.close();
}

}  // namespace viewer
