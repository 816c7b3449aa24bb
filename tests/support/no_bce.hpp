#pragma once

#include <algorithm>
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
    static constexpr std::string_view kClearInDefaultColours =
        "\x1b"
        "7\x1b[0m\x1b[2J\x1b"
        "8";
    std::string joined;
    joined.reserve(carry.size() + bytes.size());
    joined.append(carry).append(bytes);
    carry.clear();
    std::string_view text = joined;
    std::string out;
    for (std::size_t found; (found = text.find(kClear)) != std::string_view::npos;) {
        out.append(text.data(), found).append(kClearInDefaultColours);
        text.remove_prefix(found + kClear.size());
    }
    for (std::size_t keep = std::min(text.size(), kClear.size() - 1); keep > 0; --keep) {
        if (text.ends_with(kClear.substr(0, keep))) {
            carry.assign(text.data() + text.size() - keep, keep);
            text.remove_suffix(keep);
            break;
        }
    }
    out.append(text);
    return out;
}

}  // namespace testsupport
