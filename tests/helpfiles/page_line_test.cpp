// How a read is taken apart into links: the walk that looks a block at a time against the
// plain rule, one character at a time.
#include "helpfiles/page_line.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "helpfiles/text_stream.hpp"

namespace {

// A link opens at a "~" of the first `length` characters and ends at the next "~" or NUL,
// however far; the character after its closing "~" is plain.
std::vector<helpfiles::LinkSpan> plainLinks(const char* text, int length) {
    std::vector<helpfiles::LinkSpan> links;
    for (int at = 0; at < length; ++at) {
        if (text[at] != '~') continue;
        int end = at + 1;
        while (text[end] != 0 && text[end] != '~')
            ++end;
        links.push_back({at, end, text[end] == '~'});
        at = end + 1;
    }
    return links;
}

// Reads of every length up to well past a read's, tildes and NULs anywhere (before the length
// too, as a caller may count past a NUL), pairs that meet at block ends, and links that run
// past the length.
TEST(PageLine, LinksAreThoseOfThePlainRule) {
    std::mt19937 random(5);
    const char alphabet[] = {'~', '~', '~', 'a', ' ', '\t', '_', 0, '\xfe'};
    for (int k = 0; k < 40000; ++k) {
        std::vector<char> text(300, 0);
        int length = static_cast<int>(random() % 140);
        int filled = length + static_cast<int>(random() % 20);
        for (int i = 0; i < filled; ++i) {
            char c = alphabet[random() % sizeof alphabet];
            // NULs rare, so that links run on.
            text[static_cast<std::size_t>(i)] = c == 0 && random() % 4 != 0 ? 'x' : c;
        }
        std::vector<helpfiles::LinkSpan> walked;
        helpfiles::walkLinks(text.data(), length,
                             [&](helpfiles::LinkSpan link) { walked.push_back(link); });
        std::vector<helpfiles::LinkSpan> plain = plainLinks(text.data(), length);
        ASSERT_EQ(walked.size(), plain.size()) << k;
        for (std::size_t i = 0; i < plain.size(); ++i) {
            ASSERT_EQ(walked[i].open, plain[i].open) << k;
            ASSERT_EQ(walked[i].end, plain[i].end) << k;
            ASSERT_EQ(walked[i].closed, plain[i].closed) << k;
        }
    }
}

}  // namespace
