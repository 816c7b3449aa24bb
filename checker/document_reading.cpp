#include "checker/document_reading.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "helpfiles/byte_scan.hpp"
#include "helpfiles/topic_lookup.hpp"
#include "helpfiles/topic_name.hpp"

namespace checker {

int openHelpFile(helpfiles::TextStream& stream, int folder, const std::string& leaf) {
    struct stat status {};
    if (fstatat(folder, leaf.c_str(), &status, 0) != 0) return errno;
    if (S_ISDIR(status.st_mode)) return EISDIR;
    if (!S_ISREG(status.st_mode)) return EINVAL;
    // Replaced by something else since (EINVAL), or not to be read by this user.
    return stream.open(folder, leaf.c_str()) ? 0 : errno;
}

std::string openFailure(int error) {
    return error == EINVAL ? "not a regular file" : std::strerror(error);
}

DocumentReading::DocumentReading(helpfiles::TextStream& stream, const RawBytes& raw)
    : stream_(stream), raw_(raw) {
    stream_.rewind();
}

int linkTargetName(const char* text, helpfiles::LinkSpan link, char* name) {
    // " characters " as drawLink stores it (its "_" as blanks makes no difference here),
    // made into the name where it stands.
    auto count = static_cast<std::size_t>(link.end - link.open - 1);
    name[0] = ' ';
    std::memcpy(name + 1, text + link.open + 1, count);
    name[count + 1] = ' ';
    name[count + 2] = 0;
    helpfiles::formLookupText(name);
    helpfiles::formBareName(name);
    return static_cast<int>(std::strlen(name));
}

namespace {

namespace bytes = helpfiles::bytes;
using bytes::words::firstBytes;
using bytes::words::firstMarked;
using bytes::words::maskOf;

// The eight bytes of a read's text from `at`, the bytes from `end` on as zeros. Loaded
// within the text's kLineBufferSize bytes, and not through a copy, whose bytes a load that
// spans them would wait for.
std::uint64_t wordAt(const char* text, int at, int end) {
    constexpr int kWord = sizeof(std::uint64_t);
    int over = std::max(0, at + kWord - helpfiles::kLineBufferSize);
    std::uint64_t word;
    std::memcpy(&word, text + at - over, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word <<= 8 * over;
    } else {
        word >>= 8 * over;
    }
    return end - at >= kWord ? word : word & firstBytes(static_cast<std::size_t>(end - at));
}

}  // namespace

bool longLinkTargetKey(const char* text, helpfiles::LinkSpan link, NameKey& key) {
    // As linkTargetName makes it: the characters up to the first "}", blanks as "_"; eight at
    // a time.
    auto length = static_cast<std::size_t>(link.end - link.open - 1);
    bool space = false;
    std::uint64_t h = NameKey::kStart;
    for (std::size_t i = 0; i < length; i += sizeof(std::uint64_t)) {
        int at = link.open + 1 + static_cast<int>(i);
        std::uint64_t word = wordAt(text, at, link.end);
        std::uint64_t counted =
            length - i >= sizeof word ? ~std::uint64_t{0} : firstBytes(length - i);
        std::uint64_t brace = maskOf<bytes::kCloseBrace>(word) & counted;
        if (brace != 0) {
            std::size_t before = firstMarked(brace);
            length = i + before;
            counted = firstBytes(before);
        }
        word = bytes::words::withCapitals(word);
        word ^= (maskOf<bytes::kBlank>(word) >> 7) * (' ' ^ '_');
        space = space || (maskOf<bytes::kWhiteControl>(word) & counted) != 0;
        std::memcpy(key.text + i, &word, sizeof word);
        if (i < length) h = NameKey::mixed(h, word & counted);  // not at a "}" that ends it
    }
    key.length = length;
    key.hash = NameKey::finished(h, length);
    return length > 0 && !space;
}

}  // namespace checker
