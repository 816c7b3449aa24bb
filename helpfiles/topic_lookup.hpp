#pragma once

#include <cstdint>

#include "helpfiles/block_scan.hpp"
#include "helpfiles/text_stream.hpp"

// Finds a topic's document position in the topic index: a scan from the index's start,
// entry by entry, first match wins, letter case ignored for a-z only; 0 when none matches.
namespace helpfiles {

// `name` is "{", the topic name, "}" (at most 80 characters) and is rewritten in place into
// the bare name. `lineBuffer` (kLineBufferSize bytes) receives each entry's word, and
// `entryPosition` each entry's number: the caller's, lasting from one lookup to the next.
std::int32_t findTopic(TextStream& index, char* name, char* lineBuffer,
                       std::int32_t& entryPosition);

// One entry as the lookup reads it, from the stream's place: white space, a word (`word`
// receives at most kLineBufferSize - 1 bytes of it; `tooLong` says there were more), white
// space, an optional sign and digits that set `position` (saturating at 32 bits), white space.
// An entry without a number leaves `position` as it was. False at the end of the index.
struct IndexEntry {
    int length = 0;  // the word's bytes, a NUL among them counted: such a word equals no name
    bool tooLong = false;
};
bool readEntry(TextStream& index, char* word, IndexEntry& entry, std::int32_t& position);

// The block scan the lookup takes entries in the builder's form by (see block_scan.hpp). False
// for a form this build or processor lacks.
bool setBlockScanForTests(BlockScan scan);

// The lookup's first step: "{name}" (positions 1 to 79) rewritten into the bare name, the text
// after its first character up to the first "}".
void formBareName(char* name);

// The first white-space byte of an index word (see isNameSpace) at or after `from`, or `size`;
// and the first byte that is not a decimal digit. Sixteen bytes at a time where the processor
// has them.
int nextSpace(const unsigned char* p, int from, int size);
int nextNonDigit(const unsigned char* p, int from, int size);

}  // namespace helpfiles
