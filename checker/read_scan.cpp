/*
 * Finds the bytes of a read that need attention: tildes, tabs, line ends and certain control
 * bytes. scanRead goes over a single raw read, while ShortLineScanner maps a whole block to bits
 * once, 64 bytes to a word, and answers for line after line from those maps. cover must come
 * before scan, and the offsets given to scan must not go back within a block, because nextOf
 * remembers its last hit. Both ways fill a ReadScan with positions counted from the start of the
 * read, and linksClose judges its tildes.
 */
#include "checker/read_scan.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "helpfiles/text_stream.hpp"

namespace checker {

namespace {

constexpr int kChunk = 16;

}  // namespace

// Counts are added to and simple is only ever cleared here, so scan must arrive in its starting
// state.
void scanRead(const char* raw, int consumed, ReadScan& scan) {
    auto note = [&](int j) {
        switch (raw[j]) {
            case '~':
                // Once kMost positions are held, a further one is not stored; clearing simple
                // tells the caller that the list is incomplete.
                if (scan.tildeCount == ReadScan::kMost)
                    scan.simple = false;
                else
                    scan.tildes[scan.tildeCount++] = j;
                break;
            case '\t':
                if (scan.tabCount == ReadScan::kMost)
                    scan.simple = false;
                else
                    scan.tabs[scan.tabCount++] = j;
                break;
            case '\r':
                ++scan.crs;
                // A CR is plain only as the last byte but one, before a final LF: with 80 bytes
                // consumed, at 78 with the LF at 79.
                if (j != consumed - 2 || raw[consumed - 1] != '\n') scan.simple = false;
                break;
            case '\n':
                if (j == 0 || raw[j - 1] != '\r') scan.simple = false;
                break;
            default:  // NUL, bell, backspace
                scan.simple = false;
        }
    };
    int j = 0;
#if defined(__SSE2__)
    const __m128i specials[7] = {_mm_set1_epi8('~'),  _mm_set1_epi8('\t'), _mm_set1_epi8('\r'),
                                 _mm_set1_epi8('\n'), _mm_set1_epi8(0),    _mm_set1_epi8(7),
                                 _mm_set1_epi8(8)};
    for (; j + kChunk <= consumed; j += kChunk) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + j));
        __m128i hits = _mm_cmpeq_epi8(bytes, specials[0]);
        for (int k = 1; k < 7; ++k)
            hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, specials[k]));
        // Hits are taken from the lowest bit up, so the stored positions rise, which linksClose
        // relies on.
        for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0;
             mask &= mask - 1) {
            note(j + __builtin_ctz(mask));
        }
    }
#endif
    // Takes the last bytes short of a chunk, or all of them without SSE2. The test must name the
    // same seven bytes as specials, since note treats any byte it has no case for as not simple.
    for (; j < consumed; ++j) {
        char c = raw[j];
        if (c == '~' || c == '\t' || c == '\r' || c == '\n' || c == 0 || c == 7 || c == 8) note(j);
    }
}

// Tildes are taken in pairs, and the search goes on two bytes after the closing one. With tildes
// at 3, 8, 9 and 15, 3 closes at 8, 9 lies before 10 and is passed over, and 15 has no partner, so
// the result is false.
bool linksClose(const ReadScan& scan) {
    int searchFrom = 0;
    for (int t = 0; t < scan.tildeCount; ++t) {
        if (scan.tildes[t] < searchFrom) continue;
        if (t + 1 == scan.tildeCount) return false;
        searchFrom = scan.tildes[t + 1] + 2;
        ++t;
    }
    return true;
}

namespace {

constexpr int kWord = 64;

// Bit i of each map for byte i of the 64 at `at`, all readable, or of `count` fewer.
void classifyWord(const char* at, int count, std::uint64_t& lineFeeds, std::uint64_t& odd,
                  std::uint64_t& tabBits, std::uint64_t& tildeBits) {
    std::uint64_t lf = 0, controls = 0, tabs = 0, tildes = 0, crs = 0;
    int i = 0;
#if defined(__SSE2__)
    auto mask = [](__m128i hits) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits)));
    };
    for (; i + kChunk <= count; i += kChunk) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i));
        lf |= mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))) << i;
        // The smaller of a byte and 13 is the byte itself just when it is at most 13, which gives
        // an unsigned compare that SSE2 lacks.
        controls |= mask(_mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(13)), bytes)) << i;
        tabs |= mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))) << i;
        tildes |= mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('~'))) << i;
        crs |= mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))) << i;
    }
#endif
    for (; i < count; ++i) {
        auto c = static_cast<unsigned char>(at[i]);
        std::uint64_t bit = std::uint64_t{1} << i;
        if (c == '\n') lf |= bit;
        if (c <= 13) controls |= bit;
        if (c == '\t') tabs |= bit;
        if (c == '~') tildes |= bit;
        if (c == '\r') crs |= bit;
    }
    lineFeeds = lf;
    // A CR right before an LF ends a line as the LF does; one before the next word's LF is
    // left to the caller.
    odd = controls & ~lf & ~tabs & ~(crs & (lf >> 1));
    tabBits = tabs;
    tildeBits = tildes;
}

}  // namespace

void ShortLineScanner::cover(const char* bytes, int size, std::int64_t offset) {
    // A later offset with the same end lies in the block already mapped, so the maps and
    // remembered hits stay good.
    if (offset >= start_ && offset + size == end_) return;
    // The bytes are not copied: scan reads them again, so they must stay in place until the next
    // cover.
    bytes_ = bytes;
    start_ = offset;
    end_ = offset + size;
    // Two words of no bits after the last, for reads of 128 bits from any covered byte.
    auto words = static_cast<std::size_t>(size / kWord + 3);
    if (lineFeeds_.size() < words) {
        lineFeeds_.resize(words);
        odd_.resize(words);
        tabs_.resize(words);
        tildes_.resize(words);
    }
    std::size_t w = 0;
    for (int at = 0; at < size; at += kWord, ++w) {
        classifyWord(bytes + at, size - at < kWord ? size - at : kWord, lineFeeds_[w], odd_[w],
                     tabs_[w], tildes_[w]);
    }
    // The vectors never shrink, so words after this block may still hold bits of a larger one
    // before it.
    for (std::size_t v = w; v < words; ++v)
        lineFeeds_[v] = odd_[v] = tabs_[v] = tildes_[v] = 0;
    constexpr std::uint64_t kLastBit = std::uint64_t{1} << (kWord - 1);
    // A CR in bit 63 could not see an LF in the next word, so it was marked odd; the mark is taken
    // back here. The byte itself is checked because another control byte there must stay odd.
    for (std::size_t v = 0; v + 1 < w; ++v) {
        if ((odd_[v] & kLastBit) != 0 && (lineFeeds_[v + 1] & 1) != 0 &&
            bytes[v * kWord + kWord - 1] == '\r') {
            odd_[v] &= ~kLastBit;
        }
    }
    words_ = words;
    nextLineFeed_ = nextOdd_ = nextTab_ = -1;
}

namespace {

// The 128 bits of `map` from bit `from` on, in two words.
struct Bits128 {
    std::uint64_t low;
    std::uint64_t high;
};

Bits128 bitsFrom(const std::uint64_t* map, int from) {
    const std::uint64_t* w = map + from / kWord;
    int shift = from % kWord;
    // Handled apart because shifting a 64-bit word by 64 is undefined.
    if (shift == 0) return {w[0], w[1]};
    // From bit 70, the shift is 6: low gets bits 6 to 63 of word 1, with bits 0 to 5 of word 2 on
    // top.
    return {(w[0] >> shift) | (w[1] << (kWord - shift)),
            (w[1] >> shift) | (w[2] << (kWord - shift))};
}

// The bits below bit `count` (0 to 128).
Bits128 below(Bits128 bits, int count) {
    auto under = [](int n) {
        return n >= kWord ? ~std::uint64_t{0} : n <= 0 ? 0 : (std::uint64_t{1} << n) - 1;
    };
    // A count of 80 keeps all of low and the lowest 16 bits of high.
    return {bits.low & under(count), bits.high & under(count - kWord)};
}

template <class OnBit>
void forEachBit(Bits128 bits, OnBit&& onBit) {
    for (std::uint64_t b = bits.low; b != 0; b &= b - 1)
        onBit(__builtin_ctzll(b));
    for (std::uint64_t b = bits.high; b != 0; b &= b - 1)
        onBit(kWord + __builtin_ctzll(b));
}

}  // namespace

// The first set bit of `map` at `from` or after, remembered in `found`: searches go forward
// only, so each word of a block is looked at about once.
int ShortLineScanner::nextOf(const std::vector<std::uint64_t>& map, int from, int& found) const {
    // A remembered hit still ahead is the answer; one already passed, or the -1 that cover sets,
    // starts a new search.
    if (found >= from) return found;
    auto w = static_cast<std::size_t>(from / kWord);
    std::uint64_t bits = map[w] & (~std::uint64_t{0} << (from % kWord));
    while (bits == 0) {
        if (++w >= words_) return found = kNone;
        bits = map[w];
    }
    return found = static_cast<int>(w) * kWord + __builtin_ctzll(bits);
}

bool ShortLineScanner::scan(std::int64_t offset, ShortLine& line, ReadScan& scan) {
    auto from = static_cast<int>(offset - start_);
    // The LF of a line of 78 characters and CR LF is its 80th byte.
    int lineFeed = nextOf(lineFeeds_, from, nextLineFeed_);
    // Also turns away a block with no further LF, before bytes_ is read at that position.
    if (lineFeed - from > helpfiles::kReadLimit) return false;
    bool cr = lineFeed > from && bytes_[lineFeed - 1] == '\r';
    int characters = lineFeed - from - (cr ? 1 : 0);
    // An LF exactly kReadLimit bytes on passes the test above, but only a CR before it brings the
    // characters under the limit.
    if (characters >= helpfiles::kReadLimit) return false;
    // No control byte but tabs before the line end.
    if (nextOf(odd_, from, nextOdd_) < lineFeed) return false;
    // Nothing is written to line or scan before this point, so a false result leaves both as they
    // were.
    scan.tildeCount = scan.tabCount = 0;
    scan.crs = cr ? 1 : 0;
    scan.simple = true;
    forEachBit(below(bitsFrom(tildes_.data(), from), characters),
               [&](int p) { scan.tildes[scan.tildeCount++] = p; });
    // When the next tab lies beyond this line, its tab bits need not be gathered.
    if (nextOf(tabs_, from, nextTab_) < from + characters) {
        forEachBit(below(bitsFrom(tabs_.data(), from), characters),
                   [&](int p) { scan.tabs[scan.tabCount++] = p; });
    }
    // The span counts the CR but not the LF: 5 characters with CR LF give 6.
    line.span = lineFeed - from;
    line.crBeforeLf = cr;
    line.characters = characters;
    return true;
}

}  // namespace checker
