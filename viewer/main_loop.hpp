#pragma once

// The viewer from start to end: opens the help document and the topic index (building the
// index when it cannot be opened), shows TOP, and makes one pass per page until Quit.
namespace viewer {

inline constexpr int kStatusDocumentMissing = 1;
inline constexpr int kStatusIndexUnusable = 2;

// Returns the exit status of a normal end, 0.
int runViewer(const char* baseName);

}  // namespace viewer
