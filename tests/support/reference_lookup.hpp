#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

// The topic lookup stated plainly, character by character, for tests to compare with.
namespace testsupport {

// A plain statement of the scan: the text as read (CR dropped, 0x1A ends it), then white
// space, word, white space, optional number, white space, entry after entry.
struct Reference {
    std::int32_t result = 0;
    std::int32_t lastNumber;
};

inline Reference referenceLookup(const std::string& bytes, const std::string& name,
                                 std::int32_t start) {
    std::string text;
    for (char c : bytes) {
        if (c == '\x1a') break;
        if (c != '\r') text += c;
    }
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    Reference r{0, start};
    std::size_t i = 0;
    while (true) {
        while (i < text.size() && space(text[i]))
            ++i;
        std::size_t begin = i;
        while (i < text.size() && !space(text[i]))
            ++i;
        if (i == begin) return r;
        std::string word = text.substr(begin, i - begin);
        while (i < text.size() && space(text[i]))
            ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        std::size_t digits = i;
        long long value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            if (value <= 2147483648LL) value = value * 10 + (text[i] - '0');
            ++i;
        }
        if (i > digits) {
            value = negative ? -value : value;
            r.lastNumber =
                static_cast<std::int32_t>(std::clamp(value, -2147483648LL, 2147483647LL));
            while (i < text.size() && space(text[i]))
                ++i;
        }
        bool same = word.size() == name.size() && word.size() < 82;
        for (std::size_t k = 0; same && k < word.size(); ++k)
            same = fold(word[k]) == fold(name[k]);
        if (same) {
            r.result = r.lastNumber;
            return r;
        }
        if (i >= text.size()) return r;
    }
}

}  // namespace testsupport
