#pragma once

#include <cstdint>

#include "helpfiles/page_layout.hpp"

// One topic page: the page phase draws the lines from the document's read position up to
// the next index tag, recording each link; the command bar and the selection loop follow.
namespace viewer {

// Shows the page and lets the user choose; leaves `key`, `selection` and, for Back,
// `requestedPosition` and `startSelection` in the viewer state.
void showPage(std::int16_t startSelection);

// The page phase alone: clears the screen and draws the page, recording its links.
void drawPage();

// Draws the link whose opening "~" is at `position` in lineBuffer, records it in entry
// `selection` of the link table and returns the index after its closing "~".
std::int16_t drawLink(std::int16_t position);

// The command bar's row, right under the page's.
inline constexpr int kBarRow = helpfiles::kPageRows + 1;

// The command bar on its row and the selection loop, after the page phase.
void runCommandBar(std::int16_t startSelection);

// The command bar alone, its three links recorded after the page's: the screen a page has
// before its first highlight.
void drawCommandBar();

}  // namespace viewer
