#pragma once

#include "viewer/viewer_state.hpp"

// Every colour of the viewer, monochrome and colour value; the page and the command bar draw
// links alike, so they share one table.
namespace viewer {

inline constexpr ColourPair kPageTextColour{15, 14};
inline constexpr ColourPair kTextAfterLinkColour{6, 14};
inline constexpr ColourPair kLinkBackground{7, 3};
inline constexpr ColourPair kLinkForeground{0, 14};
inline constexpr ColourPair kHighlightBackground{6, 4};
inline constexpr ColourPair kHighlightForeground{0, 14};
inline constexpr ColourPair kBarColour{7, 2};
inline constexpr ColourPair kHintColour{0, 14};
inline constexpr ColourPair kKeyColour{0, 4};

}  // namespace viewer
