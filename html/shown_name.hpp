#pragma once

#include <string>
#include <string_view>

// A file or folder name as korvex-html's messages show it, escaped as the checker escapes the
// document's bytes: printable ASCII as itself, the C escapes for tab to CR and the backslash,
// bytes from 0x80 as their code page glyphs in UTF-8 when `utf8`, every other byte as \xNN.
// No byte of a name reaches the terminal as a control.
namespace html {

std::string shownName(std::string_view name, bool utf8);

}  // namespace html
