#pragma once

#include <cstdint>

// Terminal input bytes to PC key codes. Pure: the caller says whether the bytes have waited
// long enough (a lone Escape is only a key once no more bytes follow it).
namespace console {

enum class DecodeStatus {
    kKey,      // `count` key values, `consumed` bytes
    kPartial,  // the bytes so far may begin a key: wait for more
    kNotAKey,  // `consumed` bytes are dropped: an unknown sequence, or input with no PC code
};

struct DecodedKey {
    DecodeStatus status = DecodeStatus::kPartial;
    int consumed = 0;
    int count = 0;
    int values[2] = {0, 0};  // an extended key is 0 then its scan code
};

// Escape waits this long for the rest of a sequence before it counts as a key of its own.
inline constexpr int kEscapeTimeoutMs = 25;

DecodedKey decodeKey(const std::uint8_t* bytes, int length, bool timedOut, bool utf8);

// The code page byte whose glyph is this code point, or -1.
int codePageByteFor(char32_t codePoint);

}  // namespace console
