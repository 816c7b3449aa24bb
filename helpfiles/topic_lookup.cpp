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
struct ClassMasks {
    std::uint64_t blank = 0;
    std::uint64_t cr = 0;
    std::uint64_t lf = 0;
    std::uint64_t digit = 0;
    std::uint64_t low = 0;
};

ClassMasks classify(const unsigned char* q) {
    using namespace bytes;
    ClassMasks m;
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
[[gnu::target("avx2")]] inline void classifyHalf(const unsigned char* q, int shift, ClassMasks& m) {
    using namespace bytes;
    wide::Block block = wide::load(q + shift);
    m.blank |= std::uint64_t{wide::maskOf<kBlank>(block)} << shift;
    m.cr |= std::uint64_t{wide::maskOf<kCarriageReturn>(block)} << shift;
    m.lf |= std::uint64_t{wide::maskOf<kLineFeed>(block)} << shift;
    m.digit |= std::uint64_t{wide::maskOf<kDigit>(block)} << shift;
    m.low |= std::uint64_t{wide::maskOf<kBlankOrBelow>(block)} << shift;
}

// The same masks, 32 bytes at a time.
[[gnu::target("avx2")]] inline ClassMasks classifyWide(const unsigned char* q) {
    ClassMasks m;
    classifyHalf(q, 0, m);
    classifyHalf(q, 32, m);
    return m;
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

// What the block scan needs of 64 bytes, a bit a byte, each byte seen with the one before it
// (the byte before the scan's first word counts as an LF).
struct BlockMasks {
    // Bytes out of form by themselves or after the byte before: a control other than CR and
    // LF, an LF not after a CR, anything but an LF after a CR, white space after an LF.
    std::uint64_t stray = 0;
    std::uint64_t afterBlank = 0;
    std::uint64_t digit = 0;
    std::uint64_t cr = 0;
    // Blanks that end a word of the name's length: the byte before the word is an LF.
    std::uint64_t candidates = 0;
};

// BlockMasks from the ClassMasks of one block after another, the byte before each block
// carried from the last.
template <ClassMasks (*Classify)(const unsigned char*)>
class MasksFromClasses {
  public:
    explicit MasksFromClasses(int nameLength) : n_(nameLength) {}

    [[gnu::always_inline]] BlockMasks first(const unsigned char* q) { return next(q); }

    [[gnu::always_inline]] BlockMasks next(const unsigned char* q) {
        ClassMasks c = Classify(q);
        BlockMasks m;
        std::uint64_t wordStarts = (c.lf << 1) | lfCarry_;
        m.stray = (c.low ^ (c.blank | c.cr | c.lf)) | (((c.cr << 1) | crCarry_) ^ c.lf) |
                  (wordStarts & c.low);
        m.afterBlank = (c.blank << 1) | blankCarry_;
        m.digit = c.digit;
        m.cr = c.cr;
        m.candidates = ((wordStarts << n_) | (wordStartsBefore_ >> (64 - n_))) & c.blank;
        lfCarry_ = c.lf >> 63;
        crCarry_ = c.cr >> 63;
        blankCarry_ = c.blank >> 63;
        wordStartsBefore_ = wordStarts;
        return m;
    }

  private:
    int n_;
    std::uint64_t lfCarry_ = 1;
    std::uint64_t crCarry_ = 0;
    std::uint64_t blankCarry_ = 0;
    std::uint64_t wordStartsBefore_ = 0;
};

#if defined(__x86_64__) && !defined(KORVEX_SCALAR_SCANS)
// Of the bytes up to the blank, the one each low half-byte may be (the blank, LF, CR) or none,
// four times over for the four lanes a byte shuffle looks up in.
alignas(64) constexpr std::array<unsigned char, 64> kAllowedLow = [] {
    std::array<unsigned char, 64> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        std::size_t half = i % 16;
        table[i] = half == 0 ? ' ' : half == '\n' ? '\n' : half == '\r' ? '\r' : 0xff;
    }
    return table;
}();

// BlockMasks of 64 bytes in one step, the byte before each byte and the one before each word
// of the name's length loaded beside it; all but the first block have them in the window.
class WidestMasks {
  public:
    explicit WidestMasks(int nameLength) : n_(nameLength) {}

    // The first block from a copy with an LF before it, since it may begin the window.
    [[gnu::target("avx512bw")]] BlockMasks first(const unsigned char* q) {
        alignas(64) std::array<unsigned char, 128> copy{};
        copy[63] = '\n';
        std::memcpy(copy.data() + 64, q, 64);
        return next(copy.data() + 64);
    }

    [[gnu::target("avx512bw")]] BlockMasks next(const unsigned char* q) {
        __m512i x = _mm512_loadu_si512(q);
        __m512i before = _mm512_loadu_si512(q - 1);
        __m512i wordBefore = _mm512_loadu_si512(q - n_ - 1);
        const __m512i allowed = _mm512_load_si512(kAllowedLow.data());
        __mmask64 low = _mm512_cmple_epu8_mask(x, _mm512_set1_epi8(' '));
        __mmask64 lf = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\n'));
        __mmask64 afterCr = _mm512_cmpeq_epi8_mask(before, _mm512_set1_epi8('\r'));
        BlockMasks m;
        m.stray = _mm512_mask_cmpneq_epi8_mask(low, x, _mm512_shuffle_epi8(allowed, x)) |
                  _mm512_mask_cmpeq_epi8_mask(low, before, _mm512_set1_epi8('\n')) | (lf ^ afterCr);
        m.afterBlank = _mm512_cmpeq_epi8_mask(before, _mm512_set1_epi8(' '));
        m.digit =
            _mm512_cmple_epu8_mask(_mm512_sub_epi8(x, _mm512_set1_epi8('0')), _mm512_set1_epi8(9));
        m.cr = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\r'));
        m.candidates = _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(' ')),
                                                   wordBefore, _mm512_set1_epi8('\n'));
        return m;
    }

  private:
    int n_;
};
#endif

// Where the line holding `end` begins, looking no further back than `at`.
int lineStartBefore(const unsigned char* p, int at, int end) {
    while (end > at && p[end - 1] != '\n')
        --end;
    return end;
}

struct CleanRun {
    int resume;     // where the entries taken end: the start of a word, or `at`
    bool match;     // the entry at `resume` has a word equal to the name
    int checkedTo;  // the end of the last block looked at
};

// Entries in the form the builder writes (a name, a blank, digits, CR LF), 64 bytes at a time,
// from `at`, where a word begins. A block is taken only when every byte in it is in that form:
// no control but CR and LF, every CR followed by an LF and every LF after a CR, every line
// beginning with a word, a digit after every blank, and every run of digits after a blank (one
// addition finds their ends) ending at a CR, and every CR so. Such entries scan alike by any
// reading, so the only work per entry is on candidates, words of the name's length. Stops at
// the first block of another form, at the window's end, or at a match.
template <class Masks>
[[gnu::always_inline]] inline CleanRun scanCleanEntriesBy(const unsigned char* p, int size, int at,
                                                          const FoldedName& name) {
    const int n = name.length;
    Masks masks(n);
    std::uint64_t inNumber = 0;  // the block before ended in a blank and digits
    int block = at;
    for (; block + 64 <= size; block += 64) {
        BlockMasks m = block == at ? masks.first(p + block) : masks.next(p + block);
        unsigned long long numberEnds = 0;
        bool carry = __builtin_uaddll_overflow(m.afterBlank | inNumber, m.digit, &numberEnds);
        std::uint64_t outOfForm =
            m.stray | (m.afterBlank & ~m.digit) | ((numberEnds & ~m.digit) ^ m.cr);
        if (outOfForm != 0) return {lineStartBefore(p, at, block), false, block + 64};
        for (std::uint64_t candidates = m.candidates; candidates != 0;
             candidates &= candidates - 1) {
            int word = block + __builtin_ctzll(candidates) - n;
            if (sameFolded(p + word, name)) return {word, true, block + 64};
        }
        inNumber = carry;
    }
    return {lineStartBefore(p, at, block), false, block};
}

CleanRun scanCleanEntriesBySixteen(const unsigned char* p, int size, int at,
                                   const FoldedName& name) {
    return scanCleanEntriesBy<MasksFromClasses<classify>>(p, size, at, name);
}

#if defined(__x86_64__) && !defined(KORVEX_SCALAR_SCANS)
[[gnu::target("avx2")]] CleanRun scanCleanEntriesByWide(const unsigned char* p, int size, int at,
                                                        const FoldedName& name) {
    return scanCleanEntriesBy<MasksFromClasses<classifyWide>>(p, size, at, name);
}

[[gnu::target("avx512bw")]] CleanRun scanCleanEntriesByWidest(const unsigned char* p, int size,
                                                              int at, const FoldedName& name) {
    return scanCleanEntriesBy<WidestMasks>(p, size, at, name);
}
#endif

using CleanScan = CleanRun (*)(const unsigned char*, int, int, const FoldedName&);

CleanScan cleanScanOf(BlockScan scan) {
#if defined(__x86_64__) && !defined(KORVEX_SCALAR_SCANS)
    return bytes::formOf<CleanScan>(scan, scanCleanEntriesBySixteen, scanCleanEntriesByWide,
                                    scanCleanEntriesByWidest);
#else
    return bytes::formOf<CleanScan>(scan, scanCleanEntriesBySixteen, nullptr, nullptr);
#endif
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
