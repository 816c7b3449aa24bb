#include "tools/outside_text.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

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

struct CodeRange {
    char32_t first;
    char32_t last;
};

// Characters that act on the text around them and show nothing of their own: Unicode 17.0's
// format characters (general category Cf, 170 code points), among them the bidirectional
// controls that turn "FILE:LINE:" around on the screen, and the line and paragraph separators
// (Zl, Zp), which a terminal may take for a line end. In code order.
constexpr std::array<CodeRange, 22> kActingCharacters = {{
    {0x00AD, 0x00AD},    // soft hyphen
    {0x0600, 0x0605},    // Arabic number signs
    {0x061C, 0x061C},    // Arabic letter mark
    {0x06DD, 0x06DD},    // Arabic end of ayah
    {0x070F, 0x070F},    // Syriac abbreviation mark
    {0x0890, 0x0891},    // Arabic pound and piastre marks above
    {0x08E2, 0x08E2},    // Arabic disputed end of ayah
    {0x180E, 0x180E},    // Mongolian vowel separator
    {0x200B, 0x200F},    // zero width space, non-joiner, joiner; left-to-right, right-to-left mark
    {0x2028, 0x2029},    // line separator, paragraph separator
    {0x202A, 0x202E},    // bidirectional embeddings and overrides
    {0x2060, 0x2064},    // word joiner, invisible operators
    {0x2066, 0x206F},    // bidirectional isolates, deprecated shaping controls
    {0xFEFF, 0xFEFF},    // zero width no-break space (byte order mark)
    {0xFFF9, 0xFFFB},    // interlinear annotation controls
    {0x110BD, 0x110BD},  // Kaithi number sign
    {0x110CD, 0x110CD},  // Kaithi number sign above
    {0x13430, 0x1343F},  // Egyptian hieroglyph format controls
    {0x1BCA0, 0x1BCA3},  // shorthand format controls
    {0x1D173, 0x1D17A},  // musical symbol beam, tie, slur and phrase controls
    {0xE0001, 0xE0001},  // language tag
    {0xE0020, 0xE007F},  // tag characters
}};

bool actsOnText(char32_t code) {
    return std::any_of(kActingCharacters.begin(), kActingCharacters.end(),
                       [code](CodeRange r) { return code >= r.first && code <= r.last; });
}

// The length of the valid UTF-8 character at `at` that is no C1 control and does not act on
// the text around it, or 0.
std::size_t printableUtf8At(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    unsigned char lead = byte(0);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead < 0xC2 || lead > 0xF4 || at + length > text.size()) return 0;
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (overlong || surrogate || code > 0x10FFFF || code < 0xA0 || actsOnText(code)) return 0;
    return length;
}

// Each byte as a quoted text shows it, in a UTF-8 locale and outside one: made once from the
// rules, since a check can quote millions of names.
struct ShownByte {
    char text[4];
    unsigned char length;
};
using ShownBytes = std::array<ShownByte, 256>;

ShownBytes shownBytes(bool utf8) {
    ShownBytes table{};
    for (int c = 0; c < 256; ++c) {
        auto b = static_cast<unsigned char>(c);
        std::string shown;
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
            shown += static_cast<char>(b);
        } else if (b == '"' || b == '\\') {
            shown += '\\';
            shown += static_cast<char>(b);
        } else if (b >= 0x80 && utf8) {
            char bytes[3];
            shown.append(bytes, static_cast<std::size_t>(
                                    console::encodeUtf8(console::kCp437Glyphs[b], bytes)));
        } else {
            appendEscaped(shown, b);
        }
        ShownByte& entry = table[b];
        std::copy(shown.begin(), shown.end(), entry.text);
        entry.length = static_cast<unsigned char>(shown.size());
    }
    return table;
}

}  // namespace

char* writeQuotedDocumentText(char* out, std::string_view text, bool utf8) {
    static const ShownBytes kUtf8 = shownBytes(true);
    static const ShownBytes kEscapes = shownBytes(false);
    static_assert(quotedDocumentTextMost(1) == 2 + sizeof(ShownByte::text));
    const ShownBytes& shown = utf8 ? kUtf8 : kEscapes;
    *out++ = '"';
    for (char c : text) {
        const ShownByte& byte = shown[static_cast<unsigned char>(c)];
        std::memcpy(out, byte.text, sizeof byte.text);
        out += byte.length;
    }
    *out++ = '"';
    return out;
}

std::string quotedDocumentText(std::string_view text, bool utf8) {
    std::string out(quotedDocumentTextMost(text.size()), '\0');
    out.resize(
        static_cast<std::size_t>(writeQuotedDocumentText(out.data(), text, utf8) - out.data()));
    return out;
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
