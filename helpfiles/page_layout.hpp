#pragma once

// How a page meets the screen: the rules the viewer's page phase draws by and the checker
// measures by.
namespace helpfiles {

inline constexpr int kScreenColumns = 80;
// Rows 1-23 hold the page; row 24 the command bar.
inline constexpr int kPageRows = 23;
// Of the link table's 80 entries, the command bar takes three.
inline constexpr int kPageLinkLimit = 77;
// A tab in page text takes this many cells; there are no tab stops.
inline constexpr int kTabWidth = 8;

}  // namespace helpfiles
