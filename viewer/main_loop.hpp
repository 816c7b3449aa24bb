#pragma once

// The viewer from start to end: opens the help document and the topic index (building the
// index when it cannot be opened), shows TOP, and makes one pass per page until Quit.
namespace viewer {

// Returns the exit status of a normal end, 0.
int runViewer(const char* baseName);

}  // namespace viewer
