#include "helpfiles/index_writer.hpp"

#include <algorithm>
#include <array>
#include <bit>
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

namespace {

// "00" to "99": a position is written two digits at a time, with half the divisions.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int n = 0; n < 100; ++n) {
        pairs[static_cast<std::size_t>(2 * n)] = static_cast<char>('0' + n / 10);
        pairs[static_cast<std::size_t>(2 * n + 1)] = static_cast<char>('0' + n % 10);
    }
    return pairs;
}();

// From the bit length: 1233 / 4096 is just above log10(2); the table settles the one case
// in which that guess is a digit too many. kPowers[0] is 0 so that 0 has one digit.
int decimalDigits(std::uint32_t value) {
    constexpr std::uint32_t kPowers[] = {0,      10,      100,      1000,      10000,
                                         100000, 1000000, 10000000, 100000000, 1000000000};
    int guess = (std::bit_width(value) * 1233) >> 12;
    return guess + 1 - (value < kPowers[guess] ? 1 : 0);
}

// The blank, the position in decimal and CR LF at `out`; returns their count.
int formEntryEnd(char* out, std::int32_t position) {
    char* const start = out;
    *out++ = ' ';
    auto magnitude = static_cast<std::uint32_t>(position);
    if (position < 0) {
        *out++ = '-';
        magnitude = 0u - magnitude;
    }
    out += decimalDigits(magnitude);
    char* digit = out;
    for (; magnitude >= 100; magnitude /= 100) {
        const char* pair = &kDigitPairs[2 * (magnitude % 100)];
        *--digit = pair[1];
        *--digit = pair[0];
    }
    if (magnitude >= 10) {
        *--digit = kDigitPairs[2 * magnitude + 1];
        *--digit = kDigitPairs[2 * magnitude];
    } else {
        *--digit = static_cast<char>('0' + magnitude);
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
    return writing_ && (length_ + kLongestIndexEntry <= kBufferSize || flushBuffer());
}

bool IndexWriter::writeTagEntry(const char* read, std::int32_t position) {
    if (!roomForEntry()) return false;
    char* out = buffer_.data() + length_;
    int length = formTopicName(out, read);  // at most 78 characters
    length_ += length + formEntryEnd(out + length, position);
    return true;
}

bool IndexWriter::writeTagEntry(const char* read, int nameEnd, std::int32_t position) {
    if (!roomForEntry()) return false;
    char* out = buffer_.data() + length_;
    int length = formTopicName(out, read, nameEnd);  // at most 78 characters
    length_ += length + formEntryEnd(out + length, position);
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
