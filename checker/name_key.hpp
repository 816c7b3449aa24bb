#pragma once

#include <cstdint>
#include <string_view>

// The lookup's view of a name: letters a to z as capitals, a blank as "_" (as the index holds
// it), every other byte as it is. Links are matched with topics by a 64-bit hash of that key:
// two different names share one with a chance of about one in 10^7 for a document of a
// million topics and links, and topics of equal hashes are still told apart by their names.
namespace checker {

struct NameKey {
    std::uint64_t hash;
    bool whiteSpace;  // a tab, LF, VT, FF or CR: the index reader would end the name there
};

// The key of the `length` bytes at `bytes`, of which `readable` (at least `length`) may be
// read: a name is taken 16 bytes at a time, never past what is readable.
NameKey nameKey(const char* bytes, int length, int readable);

// Whether two names are the same to the lookup.
bool sameName(std::string_view a, std::string_view b);

}  // namespace checker
