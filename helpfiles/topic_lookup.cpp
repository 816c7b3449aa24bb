#include "helpfiles/topic_lookup.hpp"

#include <limits>

namespace helpfiles {

std::int32_t entryPosition = 0;

namespace {

bool isSpace(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool isDigit(int c) {
    return c >= '0' && c <= '9';
}
int foldCase(int c) {
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

void skipSpace(TextStream& index) {
    while (isSpace(index.peek()))
        index.next();
}

void bareName(char* name) {
    for (int i = 1; i <= kReadLimit; ++i) {
        if (name[i] == '}') name[i] = 0;
        name[i - 1] = name[i];
        if (name[i] == 0) break;
    }
}

// A word longer than the buffer holds is read to its end and reported as too long.
bool scanWord(TextStream& index, char* word, bool& tooLong) {
    int length = 0;
    tooLong = false;
    for (int c = index.peek(); c >= 0 && !isSpace(c); c = index.peek()) {
        index.next();
        if (length < kLineBufferSize - 1) {
            word[length++] = static_cast<char>(c);
        } else {
            tooLong = true;
        }
    }
    word[length] = 0;
    return length > 0;
}

// An optional sign and decimal digits; a number beyond 32 bits saturates.
bool scanNumber(TextStream& index) {
    int c = index.peek();
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        index.next();
        c = index.peek();
    }
    if (!isDigit(c)) return false;
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t value = 0;
    for (; isDigit(c); c = index.peek()) {
        index.next();
        if (value < kLimit) value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) {
        value = std::numeric_limits<std::int32_t>::max();
    }
    if (value < std::numeric_limits<std::int32_t>::min()) {
        value = std::numeric_limits<std::int32_t>::min();
    }
    entryPosition = static_cast<std::int32_t>(value);
    return true;
}

bool sameName(const char* word, const char* name) {
    for (; *word != 0 && *name != 0; ++word, ++name) {
        if (foldCase(static_cast<unsigned char>(*word)) !=
            foldCase(static_cast<unsigned char>(*name))) {
            return false;
        }
    }
    return *word == 0 && *name == 0;
}

}  // namespace

std::int32_t findTopic(TextStream& index, char* name, char* lineBuffer) {
    bareName(name);
    index.rewind();
    while (!index.atEnd()) {
        skipSpace(index);
        bool tooLong = false;
        if (!scanWord(index, lineBuffer, tooLong)) return 0;
        skipSpace(index);
        if (scanNumber(index)) skipSpace(index);
        if (!tooLong && sameName(lineBuffer, name)) return entryPosition;
    }
    return 0;
}

}  // namespace helpfiles
