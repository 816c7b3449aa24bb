#include "console/key_decoder.hpp"

#include "console/cp437.hpp"

namespace console {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr int kLongestSequence = 32;

enum class Intro : std::uint8_t { kCsi, kSs3, kLinuxFunction };

// One terminal sequence: its introducer, its final byte and, for "CSI n ~", the number n.
struct KeySequence {
    Intro intro;
    char final;
    int number;
    int scanCode;
};

// xterm and VTE in both cursor modes, rxvt, the Linux console, screen and tmux.
constexpr KeySequence kSequences[] = {
    {Intro::kCsi, 'A', 0, 72},
    {Intro::kSs3, 'A', 0, 72},
    {Intro::kCsi, 'B', 0, 80},
    {Intro::kSs3, 'B', 0, 80},
    {Intro::kCsi, 'C', 0, 77},
    {Intro::kSs3, 'C', 0, 77},
    {Intro::kCsi, 'D', 0, 75},
    {Intro::kSs3, 'D', 0, 75},
    {Intro::kCsi, 'H', 0, 71},
    {Intro::kSs3, 'H', 0, 71},
    {Intro::kCsi, 'F', 0, 79},
    {Intro::kSs3, 'F', 0, 79},
    {Intro::kCsi, 'Z', 0, 15},
    {Intro::kSs3, 'P', 0, 59},
    {Intro::kSs3, 'Q', 0, 60},
    {Intro::kSs3, 'R', 0, 61},
    {Intro::kSs3, 'S', 0, 62},
    // rxvt: shifted arrows as CSI a-d, control arrows as SS3 a-d
    {Intro::kCsi, 'a', 0, 72},
    {Intro::kCsi, 'b', 0, 80},
    {Intro::kCsi, 'c', 0, 77},
    {Intro::kCsi, 'd', 0, 75},
    {Intro::kSs3, 'a', 0, 72},
    {Intro::kSs3, 'b', 0, 80},
    {Intro::kSs3, 'c', 0, 77},
    {Intro::kSs3, 'd', 0, 75},
    // xterm sends F1-F4 as CSI 1;mod P-S when modified
    {Intro::kCsi, 'P', 0, 59},
    {Intro::kCsi, 'Q', 0, 60},
    {Intro::kCsi, 'R', 0, 61},
    {Intro::kCsi, 'S', 0, 62},
    {Intro::kCsi, '~', 1, 71},
    {Intro::kCsi, '~', 7, 71},
    {Intro::kCsi, '~', 4, 79},
    {Intro::kCsi, '~', 8, 79},
    {Intro::kCsi, '~', 2, 82},
    {Intro::kCsi, '~', 3, 83},
    {Intro::kCsi, '~', 5, 73},
    {Intro::kCsi, '~', 6, 81},
    {Intro::kCsi, '~', 11, 59},
    {Intro::kCsi, '~', 12, 60},
    {Intro::kCsi, '~', 13, 61},
    {Intro::kCsi, '~', 14, 62},
    {Intro::kCsi, '~', 15, 63},
    {Intro::kCsi, '~', 17, 64},
    {Intro::kCsi, '~', 18, 65},
    {Intro::kCsi, '~', 19, 66},
    {Intro::kCsi, '~', 20, 67},
    {Intro::kCsi, '~', 21, 68},
    {Intro::kCsi, '~', 23, 133},
    {Intro::kCsi, '~', 24, 134},
    // the Linux console's F1-F5
    {Intro::kLinuxFunction, 'A', 0, 59},
    {Intro::kLinuxFunction, 'B', 0, 60},
    {Intro::kLinuxFunction, 'C', 0, 61},
    {Intro::kLinuxFunction, 'D', 0, 62},
    {Intro::kLinuxFunction, 'E', 0, 63},
    // keypad Enter in application mode
    {Intro::kSs3, 'M', 0, -13},
};

DecodedKey key(int consumed, int value) {
    DecodedKey d{DecodeStatus::kKey, consumed, 1, {value, 0}};
    return d;
}

DecodedKey extended(int consumed, int scanCode) {
    DecodedKey d{DecodeStatus::kKey, consumed, 2, {0, scanCode}};
    return d;
}

DecodedKey dropped(int consumed) {
    DecodedKey d{DecodeStatus::kNotAKey, consumed, 0, {0, 0}};
    return d;
}

DecodedKey partial() {
    return DecodedKey{};
}

DecodedKey lookUp(Intro intro, char final, int number, int consumed) {
    for (const KeySequence& s : kSequences) {
        if (s.intro != intro || s.final != final) continue;
        if (s.final == '~' && s.number != number) continue;
        if (s.scanCode == -13) return key(consumed, 13);
        return extended(consumed, s.scanCode);
    }
    return dropped(consumed);
}

// rxvt ends modified "CSI n ~" keys with $, ^ or @ instead of ~.
char normalFinal(std::uint8_t final) {
    return (final == '$' || final == '^' || final == '@') ? '~' : static_cast<char>(final);
}

DecodedKey decodeCsi(const std::uint8_t* bytes, int length, bool timedOut) {
    if (length < 3) return timedOut ? dropped(length) : partial();
    if (bytes[2] == '[') {
        if (length < 4) return timedOut ? dropped(length) : partial();
        return lookUp(Intro::kLinuxFunction, static_cast<char>(bytes[3]), 0, 4);
    }
    // The first parameter names the key; any further one is a modifier, which is stripped.
    // A private marker (?, <, =, >) starts a terminal's report, never a key.
    int number = 0;
    bool firstParameter = true;
    bool report = false;
    for (int i = 2; i < length; ++i) {
        std::uint8_t b = bytes[i];
        if (b == '$' || (b >= 0x40 && b <= 0x7E)) {
            return report ? dropped(i + 1) : lookUp(Intro::kCsi, normalFinal(b), number, i + 1);
        }
        if (b >= 0x3C && b <= 0x3F) {
            report = true;
        } else if (b >= '0' && b <= '9') {
            if (firstParameter && number < 1000) number = number * 10 + (b - '0');
        } else if (b == ';' || b == ':') {
            firstParameter = false;
        } else if (b < 0x20 || b > 0x3F) {
            return dropped(i);  // not a sequence after all: drop what was read of it
        }
        if (i + 1 >= kLongestSequence) return dropped(i + 1);
    }
    return timedOut ? dropped(length) : partial();
}

DecodedKey decodeSs3(const std::uint8_t* bytes, int length, bool timedOut) {
    for (int i = 2; i < length; ++i) {
        std::uint8_t b = bytes[i];
        if ((b >= '0' && b <= '9') || b == ';') continue;  // a modifier
        if (b >= 0x40 && b <= 0x7E) return lookUp(Intro::kSs3, static_cast<char>(b), 0, i + 1);
        return dropped(i);
    }
    return timedOut ? dropped(length) : partial();
}

DecodedKey decodeEscape(const std::uint8_t* bytes, int length, bool timedOut) {
    if (length == 1) return timedOut ? key(1, 27) : partial();
    switch (bytes[1]) {
        case '[':
            return decodeCsi(bytes, length, timedOut);
        case 'O':
            return decodeSs3(bytes, length, timedOut);
        case '\t':
            return extended(2, 15);  // the Linux console's Shift+Tab
        case kEsc:
            return key(1, 27);
        default:
            return dropped(2);  // Alt with a key: no PC key of its own
    }
}

DecodedKey decodeUtf8(const std::uint8_t* bytes, int length, bool timedOut) {
    std::uint8_t lead = bytes[0];
    int needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (needed == 0 || lead >= 0xF8) return dropped(1);
    char32_t cp = lead & (0x3F >> (needed - 1));
    for (int i = 1; i < needed; ++i) {
        if (i >= length) return timedOut ? dropped(i) : partial();
        if ((bytes[i] & 0xC0) != 0x80) return dropped(i);
        cp = (cp << 6) | (bytes[i] & 0x3F);
    }
    int byte = codePageByteFor(cp);
    return byte < 0 ? dropped(needed) : key(needed, byte);
}

}  // namespace

int codePageByteFor(char32_t codePoint) {
    if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<int>(codePoint);
    for (int b = 0x80; b < 0x100; ++b) {
        if (kCp437Glyphs[static_cast<std::size_t>(b)] == codePoint) return b;
    }
    for (int b = 1; b < 0x20; ++b) {
        if (kCp437Glyphs[static_cast<std::size_t>(b)] == codePoint) return b;
    }
    return kCp437Glyphs[0x7F] == codePoint ? 0x7F : -1;
}

DecodedKey decodeKey(const std::uint8_t* bytes, int length, bool timedOut, bool utf8) {
    if (length <= 0) return partial();
    std::uint8_t b = bytes[0];
    if (b == kEsc) return decodeEscape(bytes, length, timedOut);
    if (b == 127 || b == 8) return key(1, 8);
    if (b == 0) return dropped(1);  // would read as the prefix of an extended key
    if (b < 0x80) return key(1, b);
    if (utf8) return decodeUtf8(bytes, length, timedOut);
    int byte = codePageByteFor(b);  // an 8-bit terminal's byte, taken as Latin-1
    return byte < 0 ? dropped(1) : key(1, byte);
}

}  // namespace console
