/*
 * Picks the colour encoding from two strings, either of which may be null; "linux" in the first
 * decides before the second is looked at.
 */
#include "console/palette.hpp"

namespace console {

ColourEncoding colourEncodingFor(const char* term, const char* colorterm) {
    auto equals = [](const char* a, const char* b) {
        if (a == nullptr) return false;
        while (*a != 0 && *a == *b)
            ++a, ++b;
        return *a == *b;
    };
    if (equals(term, "linux")) return ColourEncoding::kSixteen;
    if (equals(colorterm, "truecolor") || equals(colorterm, "24bit")) {
        return ColourEncoding::kTrueColour;
    }
    return ColourEncoding::kSixteen;
}

}  // namespace console
