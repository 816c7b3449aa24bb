#pragma once

#include "helpfiles/exit_status.hpp"
#include "viewer/viewer_state.hpp"

// The viewer from start to end: opens the help document and the topic index (building the
// index when it cannot be opened), shows TOP, and makes one pass per page until Quit.
namespace viewer {

// Returns no failure after Quit; otherwise the failure to show and end with (the builder's,
// or a document or index that cannot be opened).
// The failure's names point into `records`.
helpfiles::Failure runViewer(ViewerRecords& records, const char* baseName);

}  // namespace viewer
