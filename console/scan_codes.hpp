#pragma once

#include <cstdint>

// The values readKey delivers, by name: a key that arrives as itself, and the PC scan code that
// follows the 0 of an extended key.
namespace console {

enum class KeyByte : std::uint8_t {
    kBackspace = 8,
    kTab = 9,
    kEnter = 13,
    kEscape = 27,
    kSpace = 32,
};

enum class ScanCode : std::uint8_t {
    kShiftTab = 15,
    kF1 = 59,
    kF2 = 60,
    kF3 = 61,
    kF4 = 62,
    kF5 = 63,
    kF6 = 64,
    kF7 = 65,
    kF8 = 66,
    kF9 = 67,
    kF10 = 68,
    kHome = 71,
    kUp = 72,
    kPageUp = 73,
    kLeft = 75,
    kRight = 77,
    kEnd = 79,
    kDown = 80,
    kPageDown = 81,
    kInsert = 82,
    kDelete = 83,
    kF11 = 133,
    kF12 = 134,
};

constexpr int valueOf(KeyByte key) {
    return static_cast<int>(key);
}

constexpr int valueOf(ScanCode code) {
    return static_cast<int>(code);
}

}  // namespace console
