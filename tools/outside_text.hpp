#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How the authors' tools show text that comes from outside (a document's bytes, the names of
// files and folders): never as a control that the user's terminal would act on.
namespace tools {

// Text of a help document, in double quotes: its code page 437 glyphs as UTF-8 when `utf8`,
// \xNN otherwise; tab, LF, VT, FF and CR as C escapes, other controls as \xNN; `"` and `\`
// escaped.
std::string quotedDocumentText(std::string_view text, bool utf8);
// The same written at `out`, which has room for quotedDocumentTextMost(text.size()) bytes;
// where it ends.
char* writeQuotedDocumentText(char* out, std::string_view text, bool utf8);
// The most bytes the quoted form of `size` bytes of text takes: four a byte, and the quotes.
constexpr std::size_t quotedDocumentTextMost(std::size_t size) {
    return 2 + 4 * size;
}

// A file or folder name as the system holds it, for a message: in a UTF-8 locale its valid
// UTF-8 as it is, every other byte (a control, a C1 control, a format character such as a
// bidirectional override, a line or paragraph separator, a byte of no character, and every
// byte of 0x80 or more in another locale) escaped as document text is.
std::string shownName(std::string_view name, bool utf8);

}  // namespace tools
