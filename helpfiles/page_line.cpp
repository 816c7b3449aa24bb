#include "helpfiles/page_line.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace helpfiles {

bool drawsOneCellEach(const char* text, int length) {
    int i = 0;
#if defined(__SSE2__)
    // BEL, BS and tab are 7, 8 and 9: a byte less 7 is at most 2 for them alone.
    const __m128i seven = _mm_set1_epi8(7);
    const __m128i two = _mm_set1_epi8(2);
    for (; i + 16 <= length; i += 16) {
        __m128i v =
            _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i)), seven);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, two), v)) != 0) return false;
    }
#endif
    for (; i < length; ++i) {
        if (text[i] == '\t' || text[i] == '\b' || text[i] == '\a') return false;
    }
    return true;
}

}  // namespace helpfiles
