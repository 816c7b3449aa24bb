#include "helpfiles/topic_lookup.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <limits>

#include "helpfiles/topic_name.hpp"

namespace helpfiles {

std::int32_t entryPosition = 0;

namespace {

bool isDigit(int c) {
    return c >= '0' && c <= '9';
}

void skipSpace(TextStream& index) {
    while (isNameSpace(index.peek()))
        index.next();
}

// A word longer than the buffer holds is read to its end and reported as too long. Returns
// its length, which counts any NUL in it: such a word equals no name.
int scanWord(TextStream& index, char* word, bool& tooLong) {
    int length = 0;
    tooLong = false;
    for (int c = index.peek(); c >= 0 && !isNameSpace(c); c = index.peek()) {
        index.next();
        if (length < kLineBufferSize - 1) {
            word[length++] = static_cast<char>(c);
        } else {
            tooLong = true;
        }
    }
    word[length] = 0;
    return length;
}

// Digits accumulate up to just past the 32-bit range; the rest cannot change the result.
void addDigit(std::int64_t& value, int digit) {
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    if (value < kLimit) value = value * 10 + (digit - '0');
}

std::int32_t saturated(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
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
    std::int64_t value = 0;
    for (; isDigit(c); c = index.peek()) {
        index.next();
        addDigit(value, c);
    }
    entryPosition = saturated(negative ? -value : value);
    return true;
}

bool sameName(const unsigned char* word, const char* name, int length) {
    for (int i = 0; i < length; ++i) {
        if (foldCase(word[i]) != foldCase(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

// One entry as it stands in the buffer: its word, its digits, and where the next begins.
struct BufferedEntry {
    int start = 0;
    int length = 0;
    int digitsFirst = 0;
    int digitsLast = 0;  // as digitsFirst when the entry has no number
    bool negative = false;
    int next = 0;
};

// Reads the entry at `at` when all of it, and the first character after its trailing white
// space, lie in p[0, size) and no CR joins two of its characters; false otherwise.
bool parseBufferedEntry(const unsigned char* p, int size, int at, BufferedEntry& e) {
    auto spaceAt = [&](int i) { return isNameSpace(p[i]); };
    // A CR is dropped; where white space follows it, it ends a word or number as a blank would.
    auto crEndsHere = [&](int i) { return i + 1 < size && p[i + 1] != '\r' && spaceAt(i + 1); };
    int i = at;
    while (i < size && spaceAt(i))
        ++i;
    e.start = i;
    i = nextSpace(p, i, size);
    e.length = i - e.start;
    if (i >= size || e.length == 0 || e.length >= kLineBufferSize - 1) return false;
    e.negative = false;
    // The form the builder writes: name, a blank, digits, CR LF, the next name.
    if (p[i] == ' ') {
        int last = nextNonDigit(p, i + 1, size);
        if (last > i + 1 && last + 2 < size && p[last] == '\r' && p[last + 1] == '\n' &&
            !spaceAt(last + 2)) {
            e.digitsFirst = i + 1;
            e.digitsLast = last;
            e.next = last + 2;
            return true;
        }
    }
    if (p[i] == '\r' && !crEndsHere(i)) return false;
    while (i < size && spaceAt(i))
        ++i;
    if (i >= size) return false;
    if (p[i] == '+' || p[i] == '-') {
        e.negative = p[i] == '-';
        if (++i >= size) return false;
    }
    e.digitsFirst = i;
    i = nextNonDigit(p, i, size);
    e.digitsLast = i;
    if (i >= size || (p[i] == '\r' && !crEndsHere(i))) return false;
    if (e.digitsLast > e.digitsFirst) {
        while (i < size && spaceAt(i))
            ++i;
        if (i >= size) return false;
    }
    e.next = i;
    return true;
}

// Scans entries straight from the stream's buffer for as long as parseBufferedEntry can.
// Stops at a match (true) or at the first entry that needs the character-by-character scan
// (false), having taken only the entries before it.
bool scanBufferedEntries(TextStream& index, const char* name, int nameLength, char* word) {
    int size = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(index.window(size));
    const unsigned char* digits = nullptr;  // the last number taken, read only once at the end
    int digitCount = 0;
    bool negative = false;
    bool matched = false;
    int taken = 0;
    BufferedEntry e;
    while (!matched && parseBufferedEntry(p, size, taken, e)) {
        if (e.digitsLast > e.digitsFirst) {
            digits = p + e.digitsFirst;
            digitCount = e.digitsLast - e.digitsFirst;
            negative = e.negative;
        }
        taken = e.next;
        if (e.length == nameLength && sameName(p + e.start, name, e.length)) {
            std::memcpy(word, p + e.start, static_cast<std::size_t>(e.length));
            word[e.length] = 0;
            matched = true;
        }
    }
    if (digits != nullptr) {
        std::int64_t value = 0;
        for (int d = 0; d < digitCount; ++d)
            addDigit(value, digits[d]);
        entryPosition = saturated(negative ? -value : value);
    }
    index.consume(taken);
    return matched;
}

}  // namespace

void formBareName(char* name) {
    for (int i = 1; i <= kReadLimit; ++i) {
        if (name[i] == '}') name[i] = 0;
        name[i - 1] = name[i];
        if (name[i] == 0) break;
    }
}

// Sixteen bytes at a time, since words make up most of an index.
int nextSpace(const unsigned char* p, int from, int size) {
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i four = _mm_set1_epi8(4);
    while (from + 16 <= size) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
        __m128i fromTab = _mm_sub_epi8(bytes, tab);  // tab to CR become 0 to 4
        __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(fromTab, four), fromTab);
        int mask = _mm_movemask_epi8(_mm_or_si128(control, _mm_cmpeq_epi8(bytes, blank)));
        if (mask != 0) return from + __builtin_ctz(static_cast<unsigned>(mask));
        from += 16;
    }
#endif
    while (from < size && !isNameSpace(p[from]))
        ++from;
    return from;
}

int nextNonDigit(const unsigned char* p, int from, int size) {
#if defined(__SSE2__)
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    while (from + 16 <= size) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
        __m128i fromZero = _mm_sub_epi8(bytes, zero);  // digits become 0 to 9
        __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(fromZero, nine), fromZero);
        int mask = ~_mm_movemask_epi8(digit) & 0xFFFF;
        if (mask != 0) return from + __builtin_ctz(static_cast<unsigned>(mask));
        from += 16;
    }
#endif
    while (from < size && isDigit(p[from]))
        ++from;
    return from;
}

std::int32_t findTopic(TextStream& index, char* name, char* lineBuffer) {
    formBareName(name);
    int nameLength = static_cast<int>(std::strlen(name));
    index.rewind();
    while (!index.atEnd()) {
        if (scanBufferedEntries(index, name, nameLength, lineBuffer)) return entryPosition;
        skipSpace(index);
        bool tooLong = false;
        int length = scanWord(index, lineBuffer, tooLong);
        if (length == 0) return 0;
        skipSpace(index);
        if (scanNumber(index)) skipSpace(index);
        if (!tooLong && length == nameLength &&
            sameName(reinterpret_cast<const unsigned char*>(lineBuffer), name, length)) {
            return entryPosition;
        }
    }
    return 0;
}

}  // namespace helpfiles
