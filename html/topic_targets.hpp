#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "helpfiles/text_stream.hpp"

// Where the viewer's jump by a link's text lands, for every link of a site, from one reading
// of the topic index: the lookup's answer (the first entry in index order whose word equals
// the name with a-z folded, 0 when none does) without its scan from the index's start per
// link. Entries are read by the lookup's own entry reader, odd ones included: a word without a
// number answers with the last number read before it, or, before any, with what the lookup
// before it left (`carried`).
namespace html {

class TopicTargets {
  public:
    // Reads every entry of `index` from its start.
    void read(helpfiles::TextStream& index, std::int32_t carried);
    // The position gotoTopic seeks for a link table text (a blank, the link's characters, a
    // blank): 0 for a topic the index lacks.
    std::int32_t find(const char* linkText) const;

  private:
    std::unordered_map<std::string, std::int32_t> first_;  // by the folded word
};

}  // namespace html
