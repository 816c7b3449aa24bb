#include "html/topic_targets.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "helpfiles/topic_lookup.hpp"
#include "helpfiles/topic_name.hpp"
#include "viewer/link_table.hpp"

namespace html {

namespace {

bool isDigit(int c) {
    return c >= '0' && c <= '9';
}

void skipSpace(helpfiles::TextStream& index) {
    while (helpfiles::isNameSpace(index.peek()))
        index.next();
}

// The word up to white space or the end, every byte folded as the lookup compares them.
std::string foldedWord(helpfiles::TextStream& index) {
    std::string word;
    for (int c = index.peek(); c >= 0 && !helpfiles::isNameSpace(c); c = index.peek()) {
        index.next();
        word.push_back(static_cast<char>(helpfiles::foldCase(c)));
    }
    return word;
}

// An optional sign and decimal digits, saturating at the 32-bit range as the lookup's do.
bool readNumber(helpfiles::TextStream& index, std::int32_t& value) {
    int c = index.peek();
    bool negative = c == '-';
    if (c == '+' || c == '-') {
        index.next();
        c = index.peek();
    }
    if (!isDigit(c)) return false;
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; isDigit(c); c = index.peek()) {
        index.next();
        if (magnitude < kLimit) magnitude = magnitude * 10 + (c - '0');
    }
    value = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        negative ? -magnitude : magnitude, std::numeric_limits<std::int32_t>::min(),
        std::numeric_limits<std::int32_t>::max()));
    return true;
}

// A bare name has at most kReadLimit characters; a longer word can equal none.
constexpr std::size_t kLongestName = helpfiles::kReadLimit;

}  // namespace

void TopicTargets::read(helpfiles::TextStream& index, std::int32_t carried) {
    first_.clear();
    std::int32_t last = carried;
    index.rewind();
    while (!index.atEnd()) {
        skipSpace(index);
        std::string word = foldedWord(index);
        if (word.empty()) break;
        skipSpace(index);
        if (readNumber(index, last)) skipSpace(index);
        if (word.size() <= kLongestName) first_.emplace(std::move(word), last);
    }
}

std::int32_t TopicTargets::find(const char* linkText) const {
    char name[viewer::kLinkTextSize];
    std::strncpy(name, linkText, sizeof name - 1);
    name[sizeof name - 1] = 0;
    if (std::strlen(name) < 2) return 0;
    helpfiles::formLookupText(name);
    helpfiles::formBareName(name);
    std::string folded(name);
    for (char& c : folded)
        c = static_cast<char>(helpfiles::foldCase(static_cast<unsigned char>(c)));
    auto found = first_.find(folded);
    return found == first_.end() ? 0 : found->second;
}

}  // namespace html
