#pragma once

#include <bit>
#include <cstdint>

#include "helpfiles/block_scan.hpp"

// Where the "{" bytes of a block of a document stand, for the tag scan: a bit for each one
// before the data's end, 64 bytes to a word, and a bit at the data's end itself, so that a
// search from any place up to it stops there. The map is made in the one pass that finds the
// data's end (a 0x1A), which every block needs anyway, 32 or 64 bytes a step where the
// processor has them; each "{" is then found with no scan of its own, however far apart the
// tags stand. Where it has neither, the scan searches from "{" to "{" as it goes.
namespace helpfiles {

inline constexpr int kBraceMapBytes = 64;  // the bytes a word of the map stands for

// The words a map of `bytes` bytes takes.
constexpr int braceMapWords(int bytes) {
    return bytes / kBraceMapBytes + 1;
}

// Whether this processor makes maps; mapBraces is called only where it does.
bool bracesAreMapped();

// Maps bytes[0, length) into `words` (braceMapWords(length) of them) and returns where the
// data ends: at the first 0x1A, or `length`. Whole words are loaded: `bytes` must hold
// `length` rounded up to 64, whatever stands past `length`.
int mapBraces(const char* bytes, int length, std::uint64_t* words);

// The first "{" at or after `from` in a map, or the data's end; `from` is at most that end.
inline int braceFrom(const std::uint64_t* words, int from) {
    int word = from / kBraceMapBytes;
    std::uint64_t bits = words[word] & (~std::uint64_t{0} << (from % kBraceMapBytes));
    while (bits == 0)
        bits = words[++word];
    return word * kBraceMapBytes + std::countr_zero(bits);
}

// The form maps are made by for the streams opened from now on, kSixteen for none (the search
// from "{" to "{"); false where this build or processor lacks the form.
bool setBraceMapForTests(BlockScan scan);

}  // namespace helpfiles
