#pragma once

#include "helpfiles/exit_status.hpp"

// The viewer from start to end: opens the help document and the topic index (building the
// index when it cannot be opened), shows TOP, and makes one pass per page until Quit.
namespace viewer {

// Returns no failure after Quit; otherwise the failure to show and end with (the builder's,
// or a document or index that cannot be opened).
helpfiles::Failure runViewer(const char* baseName);

}  // namespace viewer
