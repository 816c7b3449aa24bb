// The key decoder on arbitrary input, delivered in arbitrary pieces with pauses between.
#include <cstdint>
#include <cstdlib>

#include "console/key_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    bool utf8 = (data[0] & 1) != 0;
    const std::uint8_t* input = data + 1;
    int length = static_cast<int>(size - 1);
    int at = 0;
    int available = 0;
    bool timedOut = false;
    unsigned piece = data[0] >> 1;
    while (at < length) {
        if (available == 0) available = 1 + static_cast<int>(piece++ % 7);
        int have = at + available > length ? length - at : available;
        auto d = console::decodeKey(input + at, have, timedOut, utf8);
        if (d.status == console::DecodeStatus::kPartial) {
            if (timedOut && at + have == length) std::abort();  // a pause always settles it
            if (at + have == length) {
                timedOut = true;
            } else {
                available += 1 + static_cast<int>(piece++ % 5);
            }
            continue;
        }
        if (d.consumed < 1 || d.consumed > have) std::abort();
        if (d.status == console::DecodeStatus::kKey) {
            if (d.count == 1 && (d.values[0] < 1 || d.values[0] > 255)) std::abort();
            if (d.count == 2 && (d.values[0] != 0 || d.values[1] < 1 || d.values[1] > 255)) {
                std::abort();
            }
            if (d.count < 1 || d.count > 2) std::abort();
        }
        at += d.consumed;
        available = 0;
        timedOut = false;
    }
    return 0;
}
