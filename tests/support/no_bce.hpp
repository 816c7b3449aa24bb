#pragma once

#include <string>
#include <string_view>

namespace testsupport {

// The terminal emulator of the tests erases in the current background colour; a terminal
// without back-colour erase clears to its own default colours. Rewriting each "clear the
// screen" so that it runs with the default colours (the pen saved and restored around it)
// makes the emulator behave like such a terminal. A clear cut between two pieces of output
// is completed first: `carry` holds the start of one.
inline std::string withoutBackColourErase(std::string_view bytes, std::string& carry) {
    static constexpr std::string_view kClear = "\x1b[2J";
    std::string text = carry + std::string(bytes);
    carry.clear();
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t found = text.find(kClear, at);
        if (found == std::string::npos) break;
        out.append(text, at, found - at);
        out +=
            "\x1b"
            "7\x1b[0m\x1b[2J\x1b"
            "8";
        at = found + kClear.size();
    }
    std::string rest = text.substr(at);
    for (std::size_t keep = std::min(rest.size(), kClear.size() - 1); keep > 0; --keep) {
        if (kClear.substr(0, keep) == std::string_view(rest).substr(rest.size() - keep)) {
            carry = rest.substr(rest.size() - keep);
            rest.resize(rest.size() - keep);
            break;
        }
    }
    return out + rest;
}

}  // namespace testsupport
