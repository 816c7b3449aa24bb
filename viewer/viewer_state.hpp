#pragma once

#include <cstdint>

#include "console/scan_codes.hpp"
#include "helpfiles/index_builder.hpp"
#include "helpfiles/text_stream.hpp"
#include "viewer/history.hpp"
#include "viewer/link_table.hpp"

// The viewer's run-wide records, in one object that the program creates and hands to each
// procedure that needs them; a fresh object is the viewer's program-start state.
namespace viewer {

struct ViewerState {
    int monochrome = 0;
    std::int16_t key = 0;
    std::int32_t requestedPosition = 0;
    std::int16_t startSelection = 0;
    std::int16_t selection = 0;
};

// `key` after Quit, whichever way Quit was chosen: the value of the Escape key.
inline constexpr std::int16_t kQuitKey = console::valueOf(console::KeyByte::kEscape);

struct ViewerRecords {
    ViewerRecords() = default;
    ViewerRecords(const ViewerRecords&) = delete;
    ViewerRecords& operator=(const ViewerRecords&) = delete;

    ViewerState viewerState;
    LinkTable linkTable{};
    NavigationHistory navigationHistory{};
    // The page line being drawn, the command links' texts, and the index words of a lookup.
    char lineBuffer[helpfiles::kLineBufferSize] = {};
    // The lookup's last entry number, lasting from one lookup to the next of the run.
    std::int32_t entryPosition = 0;
    // The help document and the topic index, open for the whole run of the viewer.
    helpfiles::TextStream documentStream;
    helpfiles::TextStream indexStream;
    // The files' names, which the failures point at after the run.
    helpfiles::IndexFileNames files;
};

// Every colour of the viewer has a monochrome and a colour value.
struct ColourPair {
    int monochrome;
    int colour;
};

inline int pick(const ViewerState& state, ColourPair pair) {
    return state.monochrome != 0 ? pair.monochrome : pair.colour;
}

}  // namespace viewer
