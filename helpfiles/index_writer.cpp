#include "helpfiles/index_writer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "helpfiles/topic_name.hpp"

namespace helpfiles {

bool IndexWriter::create(const char* name, mode_t mode) {
    length_ = 0;
    writing_ = file_.create(name, mode);
    return writing_;
}

bool IndexWriter::flushBuffer() {
    if (writing_ && !file_.write(buffer_.data(), static_cast<std::size_t>(length_))) {
        writing_ = false;
    }
    length_ = 0;
    return writing_;
}

// Whole blocks only, each where the last ended, so that the file's pages are held in large
// pieces: the file system then takes them, and drops them when a later build replaces this
// index, many pages at a time. What is past the block moves to the front.
bool IndexWriter::writeBlock() {
    if (writing_ && !file_.write(buffer_.data(), kBlockSize)) writing_ = false;
    length_ -= kBlockSize;
    std::memmove(buffer_.data(), buffer_.data() + kBlockSize, static_cast<std::size_t>(length_));
    return writing_;
}

namespace {

// The eight decimal digits of `value` (below 10^8) as values 0 to 9, leading zeros included,
// the first digit in the lowest byte: the halves, quarters and digits split in every lane at
// once, each division a multiplication that is exact in its range.
[[gnu::always_inline]] inline std::uint64_t eightDigits(std::uint32_t value) {
    std::uint64_t halves = value / 10000;
    halves |= std::uint64_t{value - static_cast<std::uint32_t>(halves) * 10000} << 32;
    std::uint64_t high = ((halves * 10486) >> 20) & 0x0000007F0000007Full;  // / 100 below 43,699
    std::uint64_t quarters = high | ((halves - high * 100) << 16);
    std::uint64_t tens = ((quarters * 103) >> 10) & 0x000F000F000F000Full;  // / 10 below 179
    return tens | ((quarters - tens * 10) << 8);
}

constexpr std::uint64_t kZeros = 0x3030303030303030ull;  // "0" in every byte

// A word whose lowest byte goes first, as eightDigits gives it, on any machine.
void storeWord(char* out, std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    std::memcpy(out, &word, sizeof word);
}

// The blank, the position in decimal and CR LF at `out`; returns their count. The digits go
// as whole words, the bytes past them overwritten or left beyond the entry's end (the caller's
// room is kLongestIndexEntry).
[[gnu::always_inline]] inline int formEntryEnd(char* out, std::int32_t position) {
    char* const start = out;
    *out++ = ' ';
    auto magnitude = static_cast<std::uint32_t>(position);
    if (position < 0) {
        *out++ = '-';
        magnitude = 0u - magnitude;
    }
    constexpr std::uint32_t kEightDigits = 100000000;
    if (magnitude >= kEightDigits) {
        std::uint32_t leading = magnitude / kEightDigits;  // 1 to 21
        if (leading >= 10) *out++ = static_cast<char>('0' + leading / 10);
        *out++ = static_cast<char>('0' + leading % 10);
        storeWord(out, eightDigits(magnitude % kEightDigits) + kZeros);
        out += 8;
    } else {
        // The leading zeros are the lowest bytes that are 0; the last digit always stays.
        std::uint64_t digits = eightDigits(magnitude);
        int zeros = std::countr_zero(digits | std::uint64_t{1} << 56) / 8;
        storeWord(out, (digits + kZeros) >> (8 * zeros));
        out += 8 - zeros;
    }
    *out++ = '\r';
    *out++ = '\n';
    return static_cast<int>(out - start);
}

}  // namespace

int formIndexEntry(char* out, std::string_view name, std::int32_t position) {
    constexpr std::size_t kLongestName = 80;
    name = name.substr(0, kLongestName);
    std::copy(name.begin(), name.end(), out);  // an empty name may have no data
    auto length = static_cast<int>(name.size());
    return length + formEntryEnd(out + length, position);
}

bool IndexWriter::roomForEntry() {
    return writing_ && (length_ < kBlockSize || writeBlock());
}

bool IndexWriter::writeTagEntry(const char* read, std::int32_t position) {
    if (!roomForEntry()) return false;
    char* out = buffer_.data() + length_;
    int length = formTopicName(out, read);  // at most 78 characters
    length_ += length + formEntryEnd(out + length, position);
    return true;
}

bool IndexWriter::writeTagEntries(const TextStream::TagInPlace* tags, int count) {
    // The length kept here rather than in the member, so that each entry's place is known as
    // soon as the last one's length is, not after it has gone to memory and back.
    if (!writing_) return false;
    int length = length_;
    for (int i = 0; i < count; ++i) {
        if (length >= kBlockSize) {
            length_ = length;
            if (!writeBlock()) return false;
            length = length_;
        }
        char* out = buffer_.data() + length;
        int name = formTopicName(out, tags[i].read, tags[i].nameEnd);  // at most 78 characters
        length += name + formEntryEnd(out + name, tags[i].position);
    }
    length_ = length;
    return true;
}

bool IndexWriter::writeEntry(const char* name, std::int32_t position) {
    if (!roomForEntry()) return false;
    length_ += formIndexEntry(buffer_.data() + length_, std::string_view(name, strnlen(name, 80)),
                              position);
    return true;
}

bool IndexWriter::close() {
    bool ok = flushBuffer();
    if (!ok) {
        file_.discard();
        return false;
    }
    return file_.commit();
}

void IndexWriter::discard() {
    length_ = 0;
    writing_ = false;
    file_.discard();
}

void IndexWriter::abandon() const {
    file_.abandon();
}

}  // namespace helpfiles
