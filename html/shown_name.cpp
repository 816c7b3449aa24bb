/*
 * Builds the display text in one pass over the bytes: a switch picks the named escapes first, then
 * tests for printable ASCII, code page glyph and hex run in that order, so each byte is written in
 * exactly one form.
 */
#include "html/shown_name.hpp"

#include <cstdio>

#include "console/cp437.hpp"

namespace html {

std::string shownName(std::string_view name, bool utf8) {
    std::string out;
    for (char c : name) {
        // Where char is signed, bytes from 0x80 would be negative, fail the range tests below and
        // index the glyph table out of bounds.
        auto b = static_cast<unsigned char>(c);
        const char* escape = nullptr;
        switch (b) {
            case '\t':
                escape = "\\t";
                break;
            case '\n':
                escape = "\\n";
                break;
            case '\v':
                escape = "\\v";
                break;
            case '\f':
                escape = "\\f";
                break;
            case '\r':
                escape = "\\r";
                break;
            // A backslash is doubled so that a name holding a real backslash and an n comes out as
            // \\n, distinct from the \n of a line feed.
            case '\\':
                escape = "\\\\";
                break;
            default:
                break;
        }
        if (escape != nullptr) {
            out += escape;
        } else if (b >= 0x20 && b < 0x7F) {
            out += c;
        } else if (b >= 0x80 && utf8) {
            // The code page's glyphs take at most three bytes in UTF-8, and nothing terminates
            // them here, so the returned length says how many to append: 0x80 is U+00C7 and gives
            // two.
            char bytes[3];
            out.append(bytes, static_cast<std::size_t>(
                                  console::encodeUtf8(console::kCp437Glyphs[b], bytes)));
        } else {
            // Four characters and the terminator: 0x1B gives \x1b. Control bytes without a named
            // escape and 0x7F come here, and bytes from 0x80 too when utf8 is false.
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", b);
            out += code;
        }
    }
    return out;
}

}  // namespace html
