#pragma once

#include <cstdint>

#include "helpfiles/text_stream.hpp"

// Finds a topic's document position in the topic index: a scan from the index's start,
// entry by entry, first match wins, letter case ignored for a-z only; 0 when none matches.
namespace helpfiles {

// The number of the last entry scanned; it lasts from one lookup to the next.
extern std::int32_t entryPosition;

// `name` is "{", the topic name, "}" (at most 80 characters) and is rewritten in place into
// the bare name. `lineBuffer` (kLineBufferSize bytes) receives each entry's word.
std::int32_t findTopic(TextStream& index, char* name, char* lineBuffer);

}  // namespace helpfiles
