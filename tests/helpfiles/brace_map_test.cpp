// The map of a block's braces that the tag scan goes by, in every form, against a plain search.
#include "helpfiles/brace_map.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "tests/support/block_scans.hpp"

namespace {

// What a map must say: from each place up to the data's end, the first "{" there or after,
// or the data's end; the data ends at the first 0x1A before `length`.
void expectMapOf(const std::vector<char>& bytes, int length) {
    int end = 0;
    while (end < length && bytes[static_cast<std::size_t>(end)] != 0x1A)
        ++end;
    std::vector<std::uint64_t> words(static_cast<std::size_t>(helpfiles::braceMapWords(length)));
    ASSERT_EQ(helpfiles::mapBraces(bytes.data(), length, words.data()), end) << "length " << length;
    int brace = end;
    for (int from = end; from >= 0; --from) {
        if (from < end && bytes[static_cast<std::size_t>(from)] == '{') brace = from;
        ASSERT_EQ(helpfiles::braceFrom(words.data(), from), brace)
            << "length " << length << ", from " << from;
    }
}

// Blocks of lengths around the 64-byte words, braces and 0x1A bytes at the words' edges and at
// random, and past `length` what an earlier block left there: braces and 0x1A bytes that are
// not the data's.
TEST(BraceMap, EveryFormFindsEachBraceAndTheDataEnd) {
    testsupport::forEachBlockScan(helpfiles::setBraceMapForTests, [] {
        if (!helpfiles::bracesAreMapped()) return;  // the search from brace to brace instead
        std::mt19937 engine(31);
        const int lengths[] = {0, 1, 63, 64, 65, 127, 128, 129, 300, 511, 512};
        for (int length : lengths) {
            for (int round = 0; round < 40; ++round) {
                std::vector<char> bytes(512, round % 2 == 0 ? '{' : '\x1a');
                for (int i = 0; i < length; ++i) {
                    unsigned pick = engine() % 16;
                    bytes[static_cast<std::size_t>(i)] = pick == 0                     ? '{'
                                                         : pick == 1 && round % 4 == 1 ? '\x1a'
                                                                                       : 'a';
                }
                if (round % 5 == 2 && length > 0) {
                    const int edges[] = {0, 63, 64, length - 1};
                    int at = edges[static_cast<unsigned>(round) % 4];
                    if (at < length) bytes[static_cast<std::size_t>(at)] = '\x1a';
                }
                if (round % 5 == 3) {
                    for (int at : {0, 63, 64, 127, 128, length - 1}) {
                        if (at >= 0 && at < length) bytes[static_cast<std::size_t>(at)] = '{';
                    }
                }
                expectMapOf(bytes, length);
            }
        }
    });
}

}  // namespace
