#include "helpfiles/topic_name.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>

namespace helpfiles {

int formTopicName(char* name, const char* read) {
#if defined(__SSE2__)
    // A read ends with a NUL within 80 bytes, so the fifth block of sixteen finds it at the
    // latest; the bytes moved past the name's end are left over, not part of it.
    const __m128i close = _mm_set1_epi8('}');
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i underscore = _mm_set1_epi8('_');
    const __m128i zero = _mm_setzero_si128();
    for (int offset = 0;; offset += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(read + 1 + offset));
        __m128i blanks = _mm_cmpeq_epi8(bytes, blank);
        __m128i formed =
            _mm_or_si128(_mm_andnot_si128(blanks, bytes), _mm_and_si128(blanks, underscore));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(name + offset), formed);
        __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(bytes, close), _mm_cmpeq_epi8(bytes, zero));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(ends));
        if (mask != 0) return offset + __builtin_ctz(mask);
    }
#else
    int length = 0;
    for (const char* text = read + 1; *text != '}' && *text != 0; ++text)
        name[length++] = *text == ' ' ? '_' : *text;
    return length;
#endif
}

void formTopicName(char* read) {
    read[formTopicName(read, read)] = 0;
}

void formLookupText(char* text) {
    std::size_t n = std::strlen(text);
    if (n < 2) return;
    text[0] = '{';
    text[n - 1] = '}';
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] == ' ') text[i] = '_';
    }
}

}  // namespace helpfiles
