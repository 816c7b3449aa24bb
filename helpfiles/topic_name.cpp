#include "helpfiles/topic_name.hpp"

#include <cstring>

#include "helpfiles/byte_scan.hpp"

namespace helpfiles {

int formTopicName(char* name, const char* read) {
    using namespace bytes;
    // A read ends with a NUL within 80 bytes, so the fifth block of sixteen finds it at the
    // latest; the bytes moved past the name's end are left over, not part of it.
    for (int offset = 0;; offset += kBlockBytes) {
        Block block = load(read + 1 + offset);
        store(name + offset, replaced<kBlank>(block, '_'));
        unsigned ends = maskOf<kCloseBrace>(block) | maskOf<kNul>(block);
        if (ends != 0) return offset + firstOf(ends);
    }
}

void formTopicName(char* read) {
    read[formTopicName(read, read)] = 0;
}

void formLookupText(char* text) {
    std::size_t n = std::strlen(text);
    if (n < 2) return;
    text[0] = '{';
    text[n - 1] = '}';
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] == ' ') text[i] = '_';
    }
}

}  // namespace helpfiles
