/*
 * Turns outside bytes into text fit for a terminal, building a new string and keeping no state.
 * Printable ASCII passes and controls go through one shared escape helper, so documents and names
 * show them alike. The two differ from 0x80 up: document text maps byte by byte through the glyph
 * table, while names are checked as whole UTF-8 sequences.
 */
#include "tools/outside_text.hpp"

#include <cstdio>

#include "console/cp437.hpp"

namespace tools {

namespace {

// The C escape of a control that has one, or nullptr.
const char* controlEscape(unsigned char b) {
    switch (b) {
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\v':
            return "\\v";
        case '\f':
            return "\\f";
        case '\r':
            return "\\r";
        default:
            return nullptr;
    }
}

void appendEscaped(std::string& out, unsigned char b) {
    if (const char* escape = controlEscape(b)) {
        out += escape;
        return;
    }
    // Backslash, x, two digits and the terminator fill the five bytes exactly: 0x1B gives \x1b.
    char code[5];
    std::snprintf(code, sizeof code, "\\x%02x", b);
    out += code;
}

// The length of the valid UTF-8 character at `at` that is no C1 control, or 0.
std::size_t printableUtf8At(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    unsigned char lead = byte(0);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // Leads below 0xC2 are continuation bytes or could only start overlong forms. The size test
    // must come before the loop reads further bytes.
    if (lead < 0xC2 || lead > 0xF4 || at + length > text.size()) return 0;
    // The mask keeps the lead's payload bits. For E2 82 AC the length is 3 and the mask 0x0F, so
    // the code grows from 0x2 to 0x82 to 0x20AC.
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (overlong || surrogate || code > 0x10FFFF || code < 0xA0) return 0;
    return length;
}

}  // namespace

std::string quotedDocumentText(std::string_view text, bool utf8) {
    std::string out = "\"";
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += c;
        } else if (b >= 0x20 && b < 0x7F) {
            out += c;
        } else if (b >= 0x80 && utf8) {
            // Code page 437 glyphs all lie below U+10000, so three bytes are enough; the returned
            // count stands in for a terminator.
            char bytes[3];
            out.append(bytes, static_cast<std::size_t>(
                                  console::encodeUtf8(console::kCp437Glyphs[b], bytes)));
        } else {
            appendEscaped(out, b);
        }
    }
    return out + "\"";
}

std::string shownName(std::string_view name, bool utf8) {
    std::string out;
    for (std::size_t at = 0; at < name.size();) {
        auto b = static_cast<unsigned char>(name[at]);
        std::size_t length = b >= 0x80 && utf8 ? printableUtf8At(name, at) : 0;
        if (length > 0) {
            out.append(name.substr(at, length));
            at += length;
            continue;
        }
        if (b >= 0x20 && b < 0x7F) {
            out += name[at];
        } else {
            // Only one byte is consumed here, so a good character right after a broken one still
            // shows: C3 41 becomes \xc3A.
            appendEscaped(out, b);
        }
        ++at;
    }
    return out;
}

}  // namespace tools
