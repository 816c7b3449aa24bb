#include "html/site_style.hpp"

#include <array>
#include <cstdio>
#include <span>
#include <string_view>

#include "console/palette.hpp"
#include "html/site_assets.hpp"

namespace html {

namespace {

// Where more contrast is asked for, every background is dark and every foreground light, each
// keeping its hue: any foreground on any background is at least 6:1, so every cell of every
// screen passes WCAG AA whatever its attribute.
constexpr std::array<console::Rgb, 16> kHighContrastForegrounds = {{
    {0xFF, 0xFF, 0xFF},
    {0xA8, 0xA8, 0xFF},
    {0x66, 0xFF, 0x66},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x90, 0x90},
    {0xFF, 0x90, 0xFF},
    {0xFF, 0xC8, 0x60},
    {0xDD, 0xDD, 0xDD},
    {0xC8, 0xC8, 0xC8},
    {0xA8, 0xA8, 0xFF},
    {0x88, 0xFF, 0x88},
    {0x88, 0xFF, 0xFF},
    {0xFF, 0x99, 0x99},
    {0xFF, 0x99, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

constexpr std::array<console::Rgb, 8> kHighContrastBackgrounds = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0x60},
    {0x00, 0x30, 0x00},
    {0x00, 0x30, 0x30},
    {0x50, 0x00, 0x00},
    {0x40, 0x00, 0x40},
    {0x3A, 0x20, 0x00},
    {0x30, 0x30, 0x30},
}};

void appendRule(std::string& style, const char* selector, int colour, const char* property,
                const console::Rgb& rgb) {
    char rule[80];
    std::snprintf(rule, sizeof rule, ".%s%d { %s: #%02X%02X%02X; }\n", selector, colour, property,
                  rgb.red, rgb.green, rgb.blue);
    style += rule;
}

// A class for each of the 16 foregrounds and each of the 8 backgrounds.
std::string paletteStyle(std::span<const console::Rgb, 16> foregrounds,
                         std::span<const console::Rgb, 8> backgrounds) {
    std::string style;
    for (int c = 0; c < 16; ++c) {
        auto at = static_cast<std::size_t>(c);
        appendRule(style, "f", c, "color", foregrounds[at]);
        if (c < 8) appendRule(style, "b", c, "background-color", backgrounds[at]);
    }
    return style;
}

// korvex.css's lines that stand for the palette's classes.
constexpr std::string_view kPaletteLine = "/* palette */\n";
constexpr std::string_view kHighContrastPaletteLine = "/* high-contrast palette */\n";

void replaceLine(std::string& style, std::string_view line, const std::string& classes) {
    std::size_t at = style.find(line);
    if (at != std::string::npos) style.replace(at, line.size(), classes);
}

}  // namespace

// The style with each palette line replaced by its classes: the VGA palette's, and inside the
// high-contrast media query the same classes in colours of high contrast.
std::string siteStyle() {
    std::span<const console::Rgb, 16> vga(console::kVgaPalette);
    std::string style(kStyle);
    replaceLine(style, kPaletteLine, paletteStyle(vga, vga.first<8>()));
    replaceLine(style, kHighContrastPaletteLine,
                paletteStyle(kHighContrastForegrounds, kHighContrastBackgrounds));
    return style;
}

}  // namespace html
