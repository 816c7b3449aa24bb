#include "checker/index_comparison.hpp"

#include <cstring>

#include "checker/document_reading.hpp"

namespace checker {

namespace {
constexpr std::size_t kShownLine = 120;
}

int IndexComparison::open(int folder, const std::string& leaf) {
    return openHelpFile(stream_, folder, leaf);
}

bool IndexComparison::matches(const char* entry, int length, std::string& found) {
    if (differs_) return false;
    // Most entries lie whole in the block.
    int size = 0;
    const char* bytes = stream_.rawBytes(size);
    // If the entry runs past the block or differs, nothing is consumed here, and the loop below
    // starts from the same byte.
    if (length <= size && std::memcmp(bytes, entry, static_cast<std::size_t>(length)) == 0) {
        stream_.consume(length);
        ++line_;
        return true;
    }
    for (int i = 0; i < length; ++i) {
        if (peek() != static_cast<unsigned char>(entry[i])) {
            // The i bytes already consumed equal the entry's, so takeLine can copy them from
            // there.
            takeLine(found, i, entry);
            return false;
        }
        next();
    }
    ++line_;
    return true;
}

// The index's line where it differs: the `matched` bytes it shares with the entry, then its own
// up to and including its LF.
void IndexComparison::takeLine(std::string& found, int matched, const char* entry) {
    differs_ = true;
    found.assign(entry, static_cast<std::size_t>(matched));
    while (found.size() < kShownLine && (found.empty() || found.back() != '\n')) {
        int c = next();
        if (c < 0) break;
        found += static_cast<char>(c);
    }
}

int IndexComparison::peek() {
    int size = 0;
    const char* bytes = stream_.rawBytes(size);
    return size > 0 ? static_cast<unsigned char>(bytes[0]) : -1;
}

int IndexComparison::next() {
    int c = peek();
    if (c >= 0) stream_.consume(1);
    return c;
}

}  // namespace checker
