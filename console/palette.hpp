#pragma once

#include <array>
#include <cstdint>

// The 16 colours of the PC text palette, and how a terminal is asked for them.
namespace console {

struct Rgb {
    std::uint8_t red, green, blue;
};

inline constexpr std::array<Rgb, 16> kVgaPalette = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// PC colours count blue as bit 0 and red as bit 2; ANSI colours the other way round.
constexpr int ansiIndex(int pcColour) {
    int low = pcColour & 7;
    return ((low & 1) << 2) | (low & 2) | ((low & 4) >> 2) | (pcColour & 8);
}

// SGR parameter for a foreground 0-15 or a background 0-7 in the 16-colour encoding.
constexpr int sgrForeground(int pcColour) {
    int ansi = ansiIndex(pcColour);
    return ansi >= 8 ? 90 + (ansi - 8) : 30 + ansi;
}
constexpr int sgrBackground(int pcColour) {
    return 40 + ansiIndex(pcColour & 7);
}

enum class ColourEncoding { kSixteen, kTrueColour };

// Truecolour only where the terminal says it has it; the Linux console misreads 24-bit SGR.
ColourEncoding colourEncodingFor(const char* term, const char* colorterm);

}  // namespace console
