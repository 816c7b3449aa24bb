#include "checker/raw_bytes.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>

namespace checker {

namespace {

// The bytes that may be a fault; all others are passed over in a run.
constexpr std::array<bool, 256> kNotable = [] {
    std::array<bool, 256> notable{};
    for (int b : {'\r', '\n', '\0'})
        notable[static_cast<std::size_t>(b)] = true;
    return notable;
}();

// The first notable byte at or after `from`, or `size`; sixteen bytes at a time where the
// processor has them.
int nextNotable(const unsigned char* p, int from, int size) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i nul = _mm_setzero_si128();
    for (; from + 16 <= size; from += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                   _mm_cmpeq_epi8(v, nul));
        int mask = _mm_movemask_epi8(hit);
        if (mask != 0) return from + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    while (from < size && !kNotable[p[from]])
        ++from;
    return from;
}

}  // namespace

void RawBytes::found(Kind kind, std::int64_t at, std::int64_t due) {
    if (shown_[kind] < kShownPerKind) {
        ++shown_[kind];
        faults_.push_back(Fault{due, placeOf(at), kind});
    } else {
        ++hidden_[kind];
        lastHidden_[kind] = placeOf(at);
    }
}

void RawBytes::look(unsigned char b, std::int64_t offset) {
    // A CR is judged by the byte after it, so it is due with that byte.
    if (pendingCr_ >= 0 && b != '\n') found(kLoneCr, pendingCr_, offset + 1);
    pendingCr_ = -1;
    if (b == '\r') {
        pendingCr_ = offset;
    } else if (b == '\n') {
        if (previous_ != '\r') found(kBareLf, offset, offset + 1);
    } else if (b == 0 && previous_ != 0) {
        found(kNul, offset, offset + 1);
    }
    if (b == '\n') {
        ++line_;
        lineStart_ = offset + 1;
    }
    previous_ = b;
}

bool RawBytes::scan(helpfiles::TextStream& stream, std::int64_t size) {
    stream.rewind();
    int length = 0;
    for (const char* bytes = stream.rawBytes(length); length > 0; bytes = stream.rawBytes(length)) {
        std::int64_t base = stream.offset();
        const auto* block = reinterpret_cast<const unsigned char*>(bytes);
        for (int i = 0; i < length; ++i) {
            int notable = nextNotable(block, i, length);
            if (notable > i) {
                // A run of other bytes: a CR before it stood alone.
                if (pendingCr_ >= 0) found(kLoneCr, pendingCr_, base + i + 1);
                pendingCr_ = -1;
                previous_ = block[notable - 1];
                i = notable;
                if (i == length) break;
            }
            look(block[i], base + i);
        }
        stream.consume(length);
    }
    if (stream.failed()) return false;
    if (stream.endedAtDataEnd()) {
        std::int64_t at = stream.offset();
        if (pendingCr_ >= 0) found(kLoneCr, pendingCr_, at + 1);
        pendingCr_ = -1;
        unread_ = size - at - 1;
        if (unread_ > 0) faults_.push_back(Fault{at + 1, placeOf(at), kDataEnd});
    }
    if (pendingCr_ >= 0) found(kLoneCr, pendingCr_, size + 1);
    pendingCr_ = -1;
    return true;
}

void RawBytes::write(std::int64_t offset, FindingWriter& out, const std::string& file) {
    static constexpr const char* kTexts[kKinds] = {"CR not followed by LF", "LF without CR",
                                                   "NUL byte: the rest of this read is not shown",
                                                   nullptr};
    for (; written_ < faults_.size() && faults_[written_].due <= offset; ++written_) {
        const Fault& fault = faults_[written_];
        if (fault.kind == kDataEnd) {
            out.warning(file, fault.place,
                        "0x1A ends the document here: the " + std::to_string(unread_) +
                            " bytes after it are never read");
        } else {
            out.warning(file, fault.place, kTexts[fault.kind]);
        }
    }
}

void RawBytes::finish(FindingWriter& out, const std::string& file) {
    reportBefore(INT64_MAX, out, file);
    static constexpr const char* kPlural[kKinds] = {"CR not followed by LF", "LF without CR",
                                                    "NUL bytes", nullptr};
    for (int kind = 0; kind < kDataEnd; ++kind) {
        if (hidden_[kind] == 0) continue;
        out.note(
            file, lastHidden_[kind],
            std::to_string(hidden_[kind]) + " more places of " + kPlural[kind] + " are not shown");
    }
}

}  // namespace checker
