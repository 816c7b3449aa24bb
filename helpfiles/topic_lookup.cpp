#include "helpfiles/topic_lookup.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "helpfiles/byte_scan.hpp"
#include "helpfiles/topic_name.hpp"

namespace helpfiles {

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
bool scanNumber(TextStream& index, std::int32_t& position) {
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
    position = saturated(negative ? -value : value);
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

// 64 bytes as masks, a bit a byte: blanks, CRs, LFs, digits, and every byte up to the blank
// (white space, NUL and other controls), of which the index builder writes only the first three.
struct BlockMasks {
    std::uint64_t blank = 0;
    std::uint64_t cr = 0;
    std::uint64_t lf = 0;
    std::uint64_t digit = 0;
    std::uint64_t low = 0;
};

BlockMasks classify(const unsigned char* q) {
    using namespace bytes;
    BlockMasks m;
    // Written out four times rather than looped, which the compilers keep as a loop.
    auto quarter = [&](int shift) {
        Block block = load(q + shift);
        m.blank |= std::uint64_t{maskOf<kBlank>(block)} << shift;
        m.cr |= std::uint64_t{maskOf<kCarriageReturn>(block)} << shift;
        m.lf |= std::uint64_t{maskOf<kLineFeed>(block)} << shift;
        m.digit |= std::uint64_t{maskOf<kDigit>(block)} << shift;
        m.low |= std::uint64_t{maskOf<kBlankOrBelow>(block)} << shift;
    };
    quarter(0);
    quarter(16);
    quarter(32);
    quarter(48);
    return m;
}

#if defined(__x86_64__) && !defined(KORVEX_SCALAR_SCANS)
[[gnu::target("avx2")]] inline void classifyHalf(const unsigned char* q, int shift, BlockMasks& m) {
    using namespace bytes;
    wide::Block block = wide::load(q + shift);
    m.blank |= std::uint64_t{wide::maskOf<kBlank>(block)} << shift;
    m.cr |= std::uint64_t{wide::maskOf<kCarriageReturn>(block)} << shift;
    m.lf |= std::uint64_t{wide::maskOf<kLineFeed>(block)} << shift;
    m.digit |= std::uint64_t{wide::maskOf<kDigit>(block)} << shift;
    m.low |= std::uint64_t{wide::maskOf<kBlankOrBelow>(block)} << shift;
}

// The same masks, 32 bytes at a time.
[[gnu::target("avx2")]] inline BlockMasks classifyWide(const unsigned char* q) {
    BlockMasks m;
    classifyHalf(q, 0, m);
    classifyHalf(q, 32, m);
    return m;
}

// The same masks, all 64 bytes in one step.
[[gnu::target("avx512bw")]] inline BlockMasks classifyWidest(const unsigned char* q) {
    using namespace bytes;
    widest::Block block = widest::load(q);
    return {widest::maskOf<kBlank>(block), widest::maskOf<kCarriageReturn>(block),
            widest::maskOf<kLineFeed>(block), widest::maskOf<kDigit>(block),
            widest::maskOf<kBlankOrBelow>(block)};
}
#endif

// The bare name with its letters folded, for the block scan, which takes names of 1 to 63
// characters without white space (others are left to the entry-by-entry scan).
struct FoldedName {
    std::array<unsigned char, 64> bytes{};
    int length = 0;
    bool byBlocks = false;
};

FoldedName foldedName(const char* name, int length) {
    FoldedName folded;
    folded.length = length;
    folded.byBlocks = length > 0 && length < 64;
    for (int i = 0; folded.byBlocks && i < length; ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        folded.bytes[static_cast<std::size_t>(i)] = static_cast<unsigned char>(foldCase(c));
        if (isNameSpace(c)) folded.byBlocks = false;
    }
    return folded;
}

bool sameFolded(const unsigned char* word, const FoldedName& name) {
    for (int i = 0; i < name.length; ++i) {
        if (foldCase(word[i]) != name.bytes[static_cast<std::size_t>(i)]) return false;
    }
    return true;
}

struct CleanRun {
    int resume;     // where the entries taken end: the start of a word, or `at`
    bool match;     // the entry at `resume` has a word equal to the name
    int checkedTo;  // the end of the last block looked at
};

// Entries in the form the builder writes (a name, a blank, digits, CR LF), 64 bytes at a time,
// from `at`, where a word begins. A block is taken only when its masks show every byte in
// that form: the blank-to-CR spans (one subtraction finds them) are exactly the numbers, each
// a blank and one or more digits; every CR is followed by an LF and every LF follows a CR;
// every line begins with a word; no other byte is white space, NUL or a control. Such entries scan
// alike by any reading, so the only work per entry is on candidates, words of the name's length,
// found as a word start n bits before a blank. Stops at the first block of another form, at the
// window's end, or at a match.
template <BlockMasks (*Classify)(const unsigned char*)>
[[gnu::always_inline]] inline CleanRun scanCleanEntriesBy(const unsigned char* p, int size, int at,
                                                          const FoldedName& name) {
    const int n = name.length;
    std::uint64_t lineStart = 1;  // `at` begins a word
    std::uint64_t crCarry = 0;
    std::uint64_t blankCarry = 0;
    std::uint64_t inNumber = 0;
    std::uint64_t wordStartsBefore = 0;
    int lastLf = at - 1;
    int block = at;
    for (; block + 64 <= size; block += 64) {
        BlockMasks m = Classify(p + block);
        std::uint64_t wordStarts = (m.lf << 1) | lineStart;
        std::uint64_t number = m.cr - m.blank - inNumber;
        std::uint64_t previous = (number << 1) | inNumber;
        // Each term holds the bytes that break the form: one test for all of them.
        std::uint64_t outOfForm =
            (((m.cr << 1) | crCarry) ^ m.lf) | (wordStarts & (m.blank | m.cr | m.lf)) |
            ((number & ~previous) ^ m.blank) | ((~number & previous) ^ m.cr) |
            (number & ~m.blank & ~m.digit) | (((m.blank << 1) | blankCarry) & ~number);
        outOfForm |= m.low ^ (m.blank | m.cr | m.lf);
        if (outOfForm != 0) return {lastLf + 1, false, block + 64};
        std::uint64_t candidates = ((wordStarts << n) | (wordStartsBefore >> (64 - n))) & m.blank;
        for (; candidates != 0; candidates &= candidates - 1) {
            int word = block + __builtin_ctzll(candidates) - n;
            if (sameFolded(p + word, name)) return {word, true, block + 64};
        }
        if (m.lf != 0) lastLf = block + 63 - __builtin_clzll(m.lf);
        lineStart = m.lf >> 63;
        crCarry = m.cr >> 63;
        blankCarry = m.blank >> 63;
        inNumber = number >> 63;
        wordStartsBefore = wordStarts;
    }
    return {lastLf + 1, false, block};
}

CleanRun scanCleanEntriesBySixteen(const unsigned char* p, int size, int at,
                                   const FoldedName& name) {
    return scanCleanEntriesBy<classify>(p, size, at, name);
}

#if defined(__x86_64__) && !defined(KORVEX_SCALAR_SCANS)
[[gnu::target("avx2")]] CleanRun scanCleanEntriesByWide(const unsigned char* p, int size, int at,
                                                        const FoldedName& name) {
    return scanCleanEntriesBy<classifyWide>(p, size, at, name);
}

[[gnu::target("avx512bw")]] CleanRun scanCleanEntriesByWidest(const unsigned char* p, int size,
                                                              int at, const FoldedName& name) {
    return scanCleanEntriesBy<classifyWidest>(p, size, at, name);
}
#endif

using CleanScan = CleanRun (*)(const unsigned char*, int, int, const FoldedName&);

// The named form, or null where this build or processor lacks it; kBest the widest it has.
CleanScan cleanScanOf(BlockScan scan) {
    switch (scan) {
        case BlockScan::kBest:
            for (BlockScan widest : {BlockScan::kWidest, BlockScan::kWide}) {
                if (CleanScan found = cleanScanOf(widest)) return found;
            }
            return scanCleanEntriesBySixteen;
        case BlockScan::kSixteen:
            return scanCleanEntriesBySixteen;
#if defined(__x86_64__) && !defined(KORVEX_SCALAR_SCANS)
        case BlockScan::kWide:
            return bytes::wide::available() ? scanCleanEntriesByWide : nullptr;
        case BlockScan::kWidest:
            return bytes::widest::available() ? scanCleanEntriesByWidest : nullptr;
#else
        case BlockScan::kWide:
        case BlockScan::kWidest:
            return nullptr;
#endif
    }
    return nullptr;
}

CleanScan scanCleanEntries = cleanScanOf(BlockScan::kBest);

// Scans entries straight from the stream's buffer for as long as parseBufferedEntry can.
// Stops at a match (true) or at the first entry that needs the character-by-character scan
// (false), having taken only the entries before it.
bool scanBufferedEntries(TextStream& index, const char* name, int nameLength, char* word,
                         std::int32_t& entryPosition) {
    int size = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(index.window(size));
    const FoldedName folded = foldedName(name, nameLength);
    const unsigned char* digits = nullptr;  // the last number taken, read only once at the end
    int digitCount = 0;
    bool negative = false;
    bool matched = false;
    int taken = 0;
    int checkedTo = 0;  // entries are taken one by one up to here before blocks are tried again
    BufferedEntry e;
    while (!matched) {
        if (folded.byBlocks && taken >= checkedTo) {
            while (taken < size && isNameSpace(p[taken]))
                ++taken;
            CleanRun run = scanCleanEntries(p, size, taken, folded);
            if (run.resume > taken) {
                // The number of the last entry taken: the digits before its CR LF.
                int end = run.resume - 2;
                int first = end;
                while (isDigit(p[first - 1]))
                    --first;
                digits = p + first;
                digitCount = end - first;
                negative = false;
            }
            taken = run.resume;
            checkedTo = run.checkedTo;
        }
        if (!parseBufferedEntry(p, size, taken, e)) break;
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

bool setBlockScanForTests(BlockScan scan) {
    CleanScan form = cleanScanOf(scan);
    if (form == nullptr) return false;
    scanCleanEntries = form;
    return true;
}

void formBareName(char* name) {
    for (int i = 1; i <= kReadLimit; ++i) {
        if (name[i] == '}') name[i] = 0;
        name[i - 1] = name[i];
        if (name[i] == 0) break;
    }
}

// Sixteen bytes at a time, since words make up most of an index.
int nextSpace(const unsigned char* p, int from, int size) {
    using namespace bytes;
    for (; from + kBlockBytes <= size; from += kBlockBytes) {
        Block block = load(p + from);
        unsigned spaces = maskOf<kWhiteControl>(block) | maskOf<kBlank>(block);
        if (spaces != 0) return from + firstOf(spaces);
    }
    while (from < size && !isNameSpace(p[from]))
        ++from;
    return from;
}

int nextNonDigit(const unsigned char* p, int from, int size) {
    using namespace bytes;
    for (; from + kBlockBytes <= size; from += kBlockBytes) {
        unsigned others = ~maskOf<kDigit>(load(p + from)) & kWholeBlock;
        if (others != 0) return from + firstOf(others);
    }
    while (from < size && isDigit(p[from]))
        ++from;
    return from;
}

bool readEntry(TextStream& index, char* word, IndexEntry& entry, std::int32_t& position) {
    skipSpace(index);
    entry.length = scanWord(index, word, entry.tooLong);
    if (entry.length == 0) return false;
    skipSpace(index);
    if (scanNumber(index, position)) skipSpace(index);
    return true;
}

std::int32_t findTopic(TextStream& index, char* name, char* lineBuffer,
                       std::int32_t& entryPosition) {
    formBareName(name);
    int nameLength = static_cast<int>(std::strlen(name));
    index.rewind();
    while (!index.atEnd()) {
        if (scanBufferedEntries(index, name, nameLength, lineBuffer, entryPosition)) {
            return entryPosition;
        }
        IndexEntry entry;
        if (!readEntry(index, lineBuffer, entry, entryPosition)) return 0;
        if (!entry.tooLong && entry.length == nameLength &&
            sameName(reinterpret_cast<const unsigned char*>(lineBuffer), name, entry.length)) {
            return entryPosition;
        }
    }
    return 0;
}

}  // namespace helpfiles
