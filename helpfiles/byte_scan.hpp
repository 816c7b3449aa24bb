#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "helpfiles/block_scan.hpp"

#if defined(__SSE2__) && !defined(KORVEX_SCALAR_SCANS)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && !defined(KORVEX_SCALAR_SCANS)
#include <immintrin.h>
#endif

// The reading's fast paths look at sixteen bytes at a time. Each asks which of them belong to a
// few classes of bytes, and gets one mask a class: bit i is set where byte i belongs. The vector
// form is the machine's; the plain form gives the same masks from a loop, and a build with
// KORVEX_SCALAR_SCANS makes it on every machine, so that the tests hold both.
namespace helpfiles::bytes {

constexpr int kBlockBytes = 16;

// The bytes from `low` to `high`, both included.
struct ByteClass {
    unsigned char low;
    unsigned char high;
};

constexpr ByteClass kNul{0, 0};
constexpr ByteClass kLineFeed{'\n', '\n'};
constexpr ByteClass kCarriageReturn{'\r', '\r'};
constexpr ByteClass kBlank{' ', ' '};
constexpr ByteClass kOpenBrace{'{', '{'};
constexpr ByteClass kTilde{'~', '~'};
constexpr ByteClass kTab{'\t', '\t'};
constexpr ByteClass kCloseBrace{'}', '}'};
constexpr ByteClass kDigit{'0', '9'};
constexpr ByteClass kSmallLetter{'a', 'z'};
// BEL and BS: the bytes of a read whose cells depend on where the cursor stands.
constexpr ByteClass kCursorMover{'\a', '\b'};
// Tab to CR: with the blank, what separates the words of an index entry.
constexpr ByteClass kWhiteControl{'\t', '\r'};
// The blank and every control below it.
constexpr ByteClass kBlankOrBelow{0, ' '};
// The bytes from 0x80: UTF-8 sequences and code page 437's glyphs past ASCII.
constexpr ByteClass kHighHalf{0x80, 0xFF};
// 0x1A: the data of a document or an index ends at the first.
constexpr ByteClass kDataEnd{0x1A, 0x1A};

template <ByteClass C>
constexpr bool isIn(unsigned char c) {
    return c >= C.low && c <= C.high;
}

#if defined(__SSE2__) && !defined(KORVEX_SCALAR_SCANS)

struct Block {
    __m128i v;
};

inline Block load(const void* at) {
    return {_mm_loadu_si128(static_cast<const __m128i*>(at))};
}

inline void store(void* at, Block block) {
    _mm_storeu_si128(static_cast<__m128i*>(at), block.v);
}

// The bytes of class `C`, each all ones, the others zero.
template <ByteClass C>
__m128i hitsOf(Block block) {
    static_assert(C.low <= C.high && C.high - C.low < 255);
    if constexpr (C.low == C.high) {
        return _mm_cmpeq_epi8(block.v, _mm_set1_epi8(static_cast<char>(C.low)));
    } else {
        // The class moved to the bottom of the signed range, so that one comparison finds it.
        __m128i moved = _mm_add_epi8(block.v, _mm_set1_epi8(static_cast<char>(0x80 - C.low)));
        return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(0x80 + C.high - C.low + 1)));
    }
}

template <ByteClass C>
unsigned maskOf(Block block) {
    return static_cast<unsigned>(_mm_movemask_epi8(hitsOf<C>(block)));
}

// The bytes of any of the classes, in one mask: one step from the vector unit, where a scan
// mostly asks whether a block holds any of them at all.
template <ByteClass... Cs>
unsigned maskOfAny(Block block) {
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, hitsOf<Cs>(block))), ...);
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

// Each byte of the block followed by `pair`, 32 bytes in all at `at`: a screen's cells of
// the block's characters in one attribute.
inline void storePairs(void* at, Block block, unsigned char pair) {
    __m128i pairs = _mm_set1_epi8(static_cast<char>(pair));
    auto* out = static_cast<__m128i*>(at);
    _mm_storeu_si128(out, _mm_unpacklo_epi8(block.v, pairs));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi8(block.v, pairs));
}

// The block with every byte of class `C` made `to`.
template <ByteClass C>
Block replaced(Block block, unsigned char to) {
    static_assert(C.low == C.high);
    __m128i hits = _mm_cmpeq_epi8(block.v, _mm_set1_epi8(static_cast<char>(C.low)));
    return {_mm_or_si128(_mm_andnot_si128(hits, block.v),
                         _mm_and_si128(hits, _mm_set1_epi8(static_cast<char>(to))))};
}

// The block with the bits `bits` of every byte of class `C` flipped.
template <ByteClass C>
Block flipped(Block block, unsigned char bits) {
    return {_mm_xor_si128(block.v,
                          _mm_and_si128(hitsOf<C>(block), _mm_set1_epi8(static_cast<char>(bits))))};
}

// The block's first `count` bytes (0 to kBlockBytes), the others zero.
inline Block firstBytesOf(Block block, int count) {
    const __m128i places = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return {
        _mm_and_si128(block.v, _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(count)), places))};
}

// The bytes where two blocks are equal, a bit each.
inline unsigned sameBytes(Block a, Block b) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a.v, b.v)));
}

#else

struct Block {
    std::array<unsigned char, kBlockBytes> v;
};

inline Block load(const void* at) {
    Block block;
    std::memcpy(block.v.data(), at, kBlockBytes);
    return block;
}

inline void store(void* at, Block block) {
    std::memcpy(at, block.v.data(), kBlockBytes);
}

template <ByteClass C>
unsigned maskOf(Block block) {
    unsigned mask = 0;
    for (int i = 0; i < kBlockBytes; ++i) {
        if (isIn<C>(block.v[static_cast<std::size_t>(i)])) mask |= 1u << i;
    }
    return mask;
}

template <ByteClass... Cs>
unsigned maskOfAny(Block block) {
    return (maskOf<Cs>(block) | ...);
}

inline void storePairs(void* at, Block block, unsigned char pair) {
    auto* out = static_cast<unsigned char*>(at);
    for (unsigned char c : block.v) {
        *out++ = c;
        *out++ = pair;
    }
}

template <ByteClass C>
Block replaced(Block block, unsigned char to) {
    for (unsigned char& c : block.v) {
        if (isIn<C>(c)) c = to;
    }
    return block;
}

template <ByteClass C>
Block flipped(Block block, unsigned char bits) {
    for (unsigned char& c : block.v) {
        if (isIn<C>(c)) c ^= bits;
    }
    return block;
}

inline Block firstBytesOf(Block block, int count) {
    for (int i = count; i < kBlockBytes; ++i)
        block.v[static_cast<std::size_t>(i)] = 0;
    return block;
}

inline unsigned sameBytes(Block a, Block b) {
    unsigned mask = 0;
    for (int i = 0; i < kBlockBytes; ++i) {
        auto at = static_cast<std::size_t>(i);
        if (a.v[at] == b.v[at]) mask |= 1u << i;
    }
    return mask;
}

#endif

// The place of the first byte a mask holds; the mask is not empty.
inline int firstOf(unsigned mask) {
    return std::countr_zero(mask);
}

constexpr unsigned kWholeBlock = (1u << kBlockBytes) - 1;

// The block's bytes as two words, as memory holds them: from the register, not through
// memory that a store has only just written.
inline std::array<std::uint64_t, 2> wordsOf(Block block) {
    static_assert(sizeof block.v == 2 * sizeof(std::uint64_t));
    return std::bit_cast<std::array<std::uint64_t, 2>>(block.v);
}

// The bytes of class `C` in four blocks in a row, a bit each, as one mask of 64.
template <ByteClass C>
std::uint64_t maskOf(Block b0, Block b1, Block b2, Block b3) {
    static_assert(4 * kBlockBytes == 64);
    return std::uint64_t{maskOf<C>(b0)} | std::uint64_t{maskOf<C>(b1)} << kBlockBytes |
           std::uint64_t{maskOf<C>(b2)} << 2 * kBlockBytes |
           std::uint64_t{maskOf<C>(b3)} << 3 * kBlockBytes;
}

// How many bits a mask (of up to 64 bytes) holds. By pairs, then fours and eights, summed by
// one multiplication: the build assumes no bit count instruction, and the library's is a call.
constexpr int countOf(std::uint64_t mask) {
    mask -= (mask >> 1) & 0x5555555555555555u;
    mask = (mask & 0x3333333333333333u) + ((mask >> 2) & 0x3333333333333333u);
    mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((mask * 0x0101010101010101u) >> 56);
}

// The first byte of any of the classes among bytes[from, count), or `count`. Sixteen at a
// time, the last block ending at `count` (it may look again at bytes before `from`, which are
// masked off); nothing before `bytes` or from `count` on is read. For the short runs of a
// read, which a call to memchr costs more than it saves.
template <ByteClass... Cs>
[[gnu::always_inline]] inline int firstIn(const void* bytes, int from, int count) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    if (count < kBlockBytes) {
        while (from < count && !(isIn<Cs>(p[from]) || ...))
            ++from;
        return from;
    }
    for (; from + kBlockBytes <= count; from += kBlockBytes) {
        unsigned hits = maskOfAny<Cs...>(load(p + from));
        if (hits != 0) return from + firstOf(hits);
    }
    if (from == count) return count;
    int last = count - kBlockBytes;
    unsigned hits = maskOfAny<Cs...>(load(p + last)) & (kWholeBlock << (from - last));
    return hits != 0 ? last + firstOf(hits) : count;
}

#if defined(__x86_64__) && !defined(KORVEX_SCALAR_SCANS)

// Thirty-two bytes at a time where the processor has it (AVX2), for the scans that look at
// long runs of bytes; the caller asks available() at run time and is itself compiled for it.
namespace wide {

constexpr int kBlockBytes = 32;

inline bool available() {
    __builtin_cpu_init();  // may be asked before the run-time library's own constructors ran
    return __builtin_cpu_supports("avx2") != 0;
}

struct Block {
    __m256i v;
};

[[gnu::target("avx2")]] inline Block load(const void* at) {
    return {_mm256_loadu_si256(static_cast<const __m256i*>(at))};
}

template <ByteClass C>
[[gnu::target("avx2")]] inline unsigned maskOf(Block block) {
    static_assert(C.low <= C.high && C.high - C.low < 255);
    __m256i hits;
    if constexpr (C.low == C.high) {
        hits = _mm256_cmpeq_epi8(block.v, _mm256_set1_epi8(static_cast<char>(C.low)));
    } else {
        // As the sixteen-byte form: the class moved to the bottom of the signed range.
        __m256i moved = _mm256_add_epi8(block.v, _mm256_set1_epi8(static_cast<char>(0x80 - C.low)));
        hits = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0x80 + C.high - C.low + 1)),
                                 moved);
    }
    return static_cast<unsigned>(_mm256_movemask_epi8(hits));
}

// The bytes of class `C` in two blocks in a row, a bit each, as one mask of 64.
template <ByteClass C>
[[gnu::target("avx2")]] inline std::uint64_t maskOf(Block low, Block high) {
    return maskOf<C>(low) | std::uint64_t{maskOf<C>(high)} << kBlockBytes;
}

}  // namespace wide

// Sixty-four bytes at a time, where the processor compares bytes into masks (AVX-512BW).
namespace widest {

constexpr int kBlockBytes = 64;

inline bool available() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bw") != 0;
}

struct Block {
    __m512i v;
};

[[gnu::target("avx512bw")]] inline Block load(const void* at) {
    return {_mm512_loadu_si512(at)};
}

template <ByteClass C>
[[gnu::target("avx512bw")]] inline std::uint64_t maskOf(Block block) {
    static_assert(C.low <= C.high);
    if constexpr (C.low == C.high) {
        return _mm512_cmpeq_epi8_mask(block.v, _mm512_set1_epi8(static_cast<char>(C.low)));
    } else {
        // The class moved to the bottom of the unsigned range, then one comparison.
        __m512i moved = _mm512_sub_epi8(block.v, _mm512_set1_epi8(static_cast<char>(C.low)));
        return _mm512_cmple_epu8_mask(moved, _mm512_set1_epi8(static_cast<char>(C.high - C.low)));
    }
}

}  // namespace widest

#endif

// Of a scan's forms, by 16, 32 and 64 bytes a step (the last two null where this build has
// none), the one named, or null where the processor lacks it; kBest is the widest it has.
template <class Form>
Form formOf(BlockScan scan, Form bySixteen, Form byWide, Form byWidest) {
#if defined(__x86_64__) && !defined(KORVEX_SCALAR_SCANS)
    if (!wide::available()) byWide = nullptr;
    if (!widest::available()) byWidest = nullptr;
#endif
    switch (scan) {
        case BlockScan::kBest:
            return byWidest != nullptr ? byWidest : byWide != nullptr ? byWide : bySixteen;
        case BlockScan::kSixteen:
            return bySixteen;
        case BlockScan::kWide:
            return byWide;
        case BlockScan::kWidest:
            return byWidest;
    }
    return nullptr;
}

// The same classes eight bytes at a time in one 64-bit word, without the vector unit (for
// texts too short for a block and words that are built up as they are read): the high bit
// of each byte of the word in the class, of no other. Classes below 0x80 only.
namespace words {

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;

template <ByteClass C>
constexpr std::uint64_t maskOf(std::uint64_t word) {
    static_assert(C.low <= C.high && C.high < 0x80);
    if constexpr (C.low == C.high) {
        std::uint64_t x = word ^ (kOnes * C.low);
        return ~(((x & ~kHighs) + ~kHighs) | x) & kHighs;
    } else {
        std::uint64_t seven = word & ~kHighs;
        std::uint64_t atLeast = seven + kOnes * (0x80u - C.low);
        std::uint64_t above = seven + kOnes * (0x7Fu - C.high);
        return (atLeast ^ above) & ~word & kHighs;
    }
}

// The word with its letters a to z as capitals, every other byte as it is (as foldCase folds
// each): the bit 'a' ^ 'A' is the class's high bit moved down two places.
constexpr std::uint64_t withCapitals(std::uint64_t word) {
    static_assert(('a' ^ 'A') == 0x80 >> 2);
    return word ^ maskOf<kSmallLetter>(word) >> 2;
}

// The bits of the first `count` bytes (below eight) of a word as memory holds it.
constexpr std::uint64_t firstBytes(std::size_t count) {
    if constexpr (std::endian::native == std::endian::big)
        return ~(~std::uint64_t{0} >> (8 * count));
    return (std::uint64_t{1} << (8 * count)) - 1;
}

// The place in its word of the first byte whose high bit `marks` has (not 0).
constexpr std::size_t firstMarked(std::uint64_t marks) {
    if constexpr (std::endian::native == std::endian::big)
        return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
    return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
}

}  // namespace words

// Which of eight 32-bit values, 16-byte aligned, equal `value`: a bit each, in order. For
// tables whose slots are looked at eight at a time.
inline unsigned equalValues(const std::uint32_t* values, std::uint32_t value) {
#if defined(__SSE2__) && !defined(KORVEX_SCALAR_SCANS)
    __m128i v = _mm_set1_epi32(static_cast<int>(value));
    __m128i low = _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(values)), v);
    __m128i high = _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(values + 4)), v);
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(low)) |
                                 _mm_movemask_ps(_mm_castsi128_ps(high)) << 4);
#else
    unsigned bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= unsigned{values[i] == value} << i;
    return bits;
#endif
}

}  // namespace helpfiles::bytes
