// Terminal input bytes to PC key codes.
#include "console/key_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using console::decodeKey;
using console::DecodeStatus;

// Decodes all of `bytes` as a terminal would deliver them, the last piece after a timeout.
std::vector<int> decodeAll(const std::string& bytes) {
    std::vector<int> values;
    std::size_t at = 0;
    bool timedOut = false;
    while (at < bytes.size()) {
        auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
        auto d = decodeKey(data, static_cast<int>(bytes.size() - at), timedOut, true);
        if (d.status == DecodeStatus::kPartial) {
            timedOut = true;
            continue;
        }
        timedOut = false;
        for (int i = 0; i < d.count; ++i)
            values.push_back(d.values[i]);
        at += static_cast<std::size_t>(d.consumed);
    }
    return values;
}

TEST(KeyDecoder, SequencesToKeyCodes) {
    struct Case {
        std::string bytes;
        std::vector<int> values;
    } cases[] = {
        {"\x1b[A", {0, 72}},
        {"\x1bOA", {0, 72}},
        {"\x1b[B", {0, 80}},
        {"\x1bOB", {0, 80}},
        {"\x1b[C", {0, 77}},
        {"\x1bOC", {0, 77}},
        {"\x1b[D", {0, 75}},
        {"\x1bOD", {0, 75}},
        {"\x1b[1;5C", {0, 77}},
        {"\x1b[1;2D", {0, 75}},
        {"\x1bO5A", {0, 72}},
        {"\x1b[a", {0, 72}},
        {"\x1bOd", {0, 75}},
        {"\x1b[H", {0, 71}},
        {"\x1bOH", {0, 71}},
        {"\x1b[1~", {0, 71}},
        {"\x1b[7~", {0, 71}},
        {"\x1b[F", {0, 79}},
        {"\x1b[4~", {0, 79}},
        {"\x1b[8~", {0, 79}},
        {"\x1b[2~", {0, 82}},
        {"\x1b[3~", {0, 83}},
        {"\x1b[3;5~", {0, 83}},
        {"\x1b[5~", {0, 73}},
        {"\x1b[6~", {0, 81}},
        {"\x1b[5^", {0, 73}},
        {"\x1b[6$", {0, 81}},
        {"\x1bOP", {0, 59}},
        {"\x1bOS", {0, 62}},
        {"\x1b[11~", {0, 59}},
        {"\x1b[14~", {0, 62}},
        {"\x1b[[A", {0, 59}},
        {"\x1b[[E", {0, 63}},
        {"\x1b[15~", {0, 63}},
        {"\x1b[17~", {0, 64}},
        {"\x1b[21~", {0, 68}},
        {"\x1b[23~", {0, 133}},
        {"\x1b[24~", {0, 134}},
        {"\x1b[Z", {0, 15}},
        {"\x1b\t", {0, 15}},
        {"\x7f", {8}},
        {"\x08", {8}},
        {"\r", {13}},
        {"\x1bOM", {13}},
        {"\t", {9}},
        {"\x03", {3}},
        {"b", {98}},
        {"\x1b", {27}},
        {"\xc3\xa9", {130}},
        {"\xe2\x96\x91", {176}},
        {"\xe2\x98\xba", {1}},
        {"\xe2\x82\xac", {}},
        {"\xff", {}},
        {"\x00", {}},
        {"\x1b[99~", {}},
        {"\x1b[?1;2c", {}},
        {"\x1bx", {}},
        {"\x1b[A\x1b[B", {0, 72, 0, 80}},
        {"\x1b\x1b[A", {27, 0, 72}},
        {"\x1b[\x1b[B", {0, 80}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeAll(c.bytes), c.values) << "bytes " << testing::PrintToString(c.bytes);
    }
}

TEST(KeyDecoder, WaitsForTheRestOfASequence) {
    for (std::string prefix :
         {"\x1b", "\x1b[", "\x1b[1", "\x1b[1;5", "\x1bO", "\x1b[[", "\xe2\x96"}) {
        auto* data = reinterpret_cast<const std::uint8_t*>(prefix.data());
        auto d = decodeKey(data, static_cast<int>(prefix.size()), false, true);
        EXPECT_EQ(d.status, DecodeStatus::kPartial) << testing::PrintToString(prefix);
    }
}

TEST(KeyDecoder, EightBitInputIsTakenAsLatin1) {
    const std::uint8_t e = 0xE9;  // é
    auto d = decodeKey(&e, 1, false, false);
    ASSERT_EQ(d.status, DecodeStatus::kKey);
    EXPECT_EQ(d.values[0], 130);
}

}  // namespace
