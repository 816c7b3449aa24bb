/*
 * Reduces a name to a 64-bit hash that is the same for all spellings the lookup treats as one.
 * nameKey cuts the name into 16-byte chunks, keyChunk turns each into two words of key bytes, and
 * fold mixes these into the running hash. sameName compares two names byte by byte through
 * keyByte. Both branches of keyChunk must change bytes just as keyByte does, or names that
 * sameName finds equal would get different hashes.
 */
#include "checker/name_key.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>

#include "helpfiles/topic_name.hpp"

namespace checker {

namespace {

constexpr int kChunk = 16;

// The multiply-and-fold step: both halves of the full product, so every input bit reaches
// every output bit.
std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
    __extension__ using Wide = unsigned __int128;
    Wide product = static_cast<Wide>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

constexpr std::uint64_t kSeed = 0x243f6a8885a308d3ULL;
constexpr std::uint64_t kMixLow = 0xa0761d6478bd642fULL;
constexpr std::uint64_t kMixHigh = 0xe7037ed1a0b428dbULL;
constexpr std::uint64_t kMixEnd = 0x8ebc6af09c88c6e3ULL;

// A blank is "_" in the index, so only the other white space is left in a key.
unsigned char keyByte(unsigned char c) {
    return c == ' ' ? '_' : static_cast<unsigned char>(helpfiles::foldCase(c));
}

// One chunk of at most 16 bytes, all readable, as key bytes with zeros after `count`.
void keyChunk(const char* from, int count, bool canLoadWhole, std::uint64_t& low,
              std::uint64_t& high, bool& white) {
#if defined(__SSE2__)
    __m128i bytes;
    if (canLoadWhole) {
        bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    } else {
        // Fewer than 16 bytes are readable here, so only the chunk's own are copied and the rest
        // stay zero.
        alignas(16) char padded[kChunk] = {};
        std::memcpy(padded, from, static_cast<std::size_t>(count));
        bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(padded));
    }
    const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // Lane i is kept when count > i: a count of 5 keeps lanes 0 to 4. This also drops the bytes
    // after the name that a whole load brings in.
    __m128i valid = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(count)), lanes);
    // a..z and 9..13 by one signed compare each, after moving the range's start to -128.
    __m128i lower =
        _mm_cmplt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - 'a'))),
                       _mm_set1_epi8(static_cast<char>(-128 + 26)));
    // A tab (9) moves to -128 and a CR (13) to -124, both below the bound of -123; 14 lands on the
    // bound and is left out.
    __m128i controls =
        _mm_cmplt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - 9))),
                       _mm_set1_epi8(static_cast<char>(-128 + 5)));
    bytes = _mm_sub_epi8(bytes, _mm_and_si128(lower, _mm_set1_epi8(0x20)));
    __m128i blank = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
    bytes = _mm_or_si128(_mm_andnot_si128(blank, bytes), _mm_and_si128(blank, _mm_set1_epi8('_')));
    bytes = _mm_and_si128(bytes, valid);
    white = white || _mm_movemask_epi8(_mm_and_si128(controls, valid)) != 0;
    low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(bytes));
    high = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(bytes, bytes)));
#else
    (void)canLoadWhole;
    unsigned char key[kChunk] = {};
    for (int i = 0; i < count; ++i) {
        auto c = static_cast<unsigned char>(from[i]);
        key[i] = keyByte(c);
        white = white || helpfiles::isNameSpace(key[i]);
    }
    std::memcpy(&low, key, 8);
    std::memcpy(&high, key + 8, 8);
#endif
}

}  // namespace

NameKey nameKey(const char* bytes, int length, int readable) {
    NameKey key{kSeed, false};
    for (int at = 0; at < length; at += kChunk) {
        int count = length - at < kChunk ? length - at : kChunk;
        std::uint64_t low = 0, high = 0;
        keyChunk(bytes + at, count, readable - at >= kChunk, low, high, key.whiteSpace);
        // The hash so far enters the next chunk's low word, so the order of chunks counts.
        key.hash = fold(low ^ key.hash ^ kMixLow, high ^ kMixHigh);
    }
    // Without the length, a name and the same name followed by a NUL could pad to equal chunks and
    // share a hash.
    key.hash = fold(key.hash ^ kMixEnd, static_cast<std::uint64_t>(length) ^ kMixLow);
    return key;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (keyByte(static_cast<unsigned char>(a[i])) !=
            keyByte(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace checker
