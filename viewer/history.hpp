#pragma once

#include <array>
#include <cstdint>

#include "helpfiles/topic_lookup.hpp"

// The 50 levels of pages the user can go back through, and the jump to a topic by name.
namespace viewer {

inline constexpr int kHistoryLevels = 50;

struct NavigationHistory {
    std::array<std::int32_t, kHistoryLevels> positions;
    std::array<std::int16_t, kHistoryLevels> selections;
    std::int16_t top;
};

struct ViewerRecords;

// `text` (2 to 80 characters, rewritten in place) becomes "{name}" with blanks as "_"; the
// document is set to the topic's page, or to its start when the index lacks it.
void gotoTopic(ViewerRecords& records, char* text);
void pushHistory(ViewerRecords& records, std::int32_t position);
void fillHistory(ViewerRecords& records, std::int32_t position);
void recordSelection(ViewerRecords& records, std::int16_t selection);
void resetHistoryTop(ViewerRecords& records);
// Back: the level below the top (or the first page) as the requested position and selection.
void historyBack(ViewerRecords& records);

}  // namespace viewer
