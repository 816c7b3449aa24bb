#pragma once

#include <cstdint>

#include "console/scan_codes.hpp"
#include "helpfiles/text_stream.hpp"

// The viewer's run-wide records, all zero at program start.
namespace viewer {

struct ViewerState {
    int monochrome = 0;
    std::int16_t key = 0;
    std::int32_t requestedPosition = 0;
    std::int16_t startSelection = 0;
    std::int16_t selection = 0;
};

extern ViewerState viewerState;

// `key` after Quit, whichever way Quit was chosen: the value of the Escape key.
inline constexpr std::int16_t kQuitKey = console::valueOf(console::KeyByte::kEscape);

// The page line being drawn, the command links' texts, and the index words of a lookup.
extern char lineBuffer[helpfiles::kLineBufferSize];

// The help document and the topic index, open for the whole run of the viewer.
extern helpfiles::TextStream documentStream;
extern helpfiles::TextStream indexStream;

// Every colour of the viewer has a monochrome and a colour value.
struct ColourPair {
    int monochrome;
    int colour;
};

inline int pick(ColourPair pair) {
    return viewerState.monochrome != 0 ? pair.monochrome : pair.colour;
}

// Puts every run-wide record back to its program-start state (for tests that run the viewer
// more than once in a process).
void resetViewerRecords();

}  // namespace viewer
