#pragma once

#include <array>
#include <cstdint>

#include "helpfiles/page_layout.hpp"

// The links of the page on the screen: its own links in reading order, then Back, Top, Quit.
namespace viewer {

inline constexpr int kLinkEntries = 80;
inline constexpr int kCommandLinks = 3;
static_assert(helpfiles::kPageLinkLimit == kLinkEntries - kCommandLinks);
inline constexpr int kLinkTextSize = 81;

struct LinkEntry {
    char text[kLinkTextSize];  // a blank, the link's characters ("_" as blanks), a blank
    std::int16_t column;       // 1-based cell of the leading blank
    std::int16_t row;
};

struct LinkTable {
    std::array<LinkEntry, kLinkEntries> entries;
};

}  // namespace viewer
