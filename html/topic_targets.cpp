/*
 * Keys a hash map by case-folded index words in one pass, then brings each link text to that same
 * form to look it up, so read must run before find.
 */
#include "html/topic_targets.hpp"

#include <cstring>

#include "helpfiles/topic_lookup.hpp"
#include "helpfiles/topic_name.hpp"
#include "viewer/link_table.hpp"

namespace html {

void TopicTargets::read(helpfiles::TextStream& index, std::int32_t carried) {
    first_.clear();
    std::int32_t last = carried;
    char word[helpfiles::kLineBufferSize];
    helpfiles::IndexEntry entry;
    index.rewind();
    while (helpfiles::readEntry(index, word, entry, last)) {
        // A bare name has at most kReadLimit characters; a longer word can equal none.
        if (entry.tooLong || entry.length > helpfiles::kReadLimit) continue;
        std::string folded(word, static_cast<std::size_t>(entry.length));
        for (char& c : folded)
            c = static_cast<char>(helpfiles::foldCase(static_cast<unsigned char>(c)));
        // emplace keeps an existing key: with "Top" at 120 and then "TOP" at 300, 120 stays.
        first_.emplace(std::move(folded), last);
    }
}

std::int32_t TopicTargets::find(const char* linkText) const {
    char name[viewer::kLinkTextSize];
    std::strncpy(name, linkText, sizeof name - 1);
    // strncpy writes no terminator when the text fills the buffer.
    name[sizeof name - 1] = 0;
    if (std::strlen(name) < 2) return 0;
    helpfiles::formLookupText(name);
    helpfiles::formBareName(name);
    std::string folded(name);
    // Must fold just as read does, or equal words would miss each other.
    for (char& c : folded)
        c = static_cast<char>(helpfiles::foldCase(static_cast<unsigned char>(c)));
    auto found = first_.find(folded);
    // An entry numbered 0 looks the same as none; topicAt turns both into -1.
    return found == first_.end() ? 0 : found->second;
}

}  // namespace html
