#include "helpfiles/brace_map.hpp"

#include "helpfiles/byte_scan.hpp"

namespace helpfiles {

namespace {

// The "{" bytes and the 0x1A bytes among 64, a bit each.
struct WordMasks {
    std::uint64_t braces;
    std::uint64_t ends;
};

#if defined(__x86_64__) && !defined(KORVEX_SCALAR_SCANS)
[[gnu::target("avx2")]] inline WordMasks masksByWide(const char* p) {
    using namespace bytes;
    wide::Block low = wide::load(p);
    wide::Block high = wide::load(p + wide::kBlockBytes);
    return {wide::maskOf<kOpenBrace>(low, high), wide::maskOf<kDataEnd>(low, high)};
}

[[gnu::target("avx512bw")]] inline WordMasks masksByWidest(const char* p) {
    using namespace bytes;
    widest::Block block = widest::load(p);
    return {widest::maskOf<kOpenBrace>(block), widest::maskOf<kDataEnd>(block)};
}
#endif

template <WordMasks (*kMasksOf)(const char*)>
[[gnu::always_inline]] inline int mapBy(const char* bytes, int length, std::uint64_t* words) {
    int end = length;
    for (int at = 0, word = 0; at < length; at += kBraceMapBytes, ++word) {
        WordMasks masks = kMasksOf(bytes + at);
        words[word] = masks.braces;
        // Bytes past `length` are the buffer's, not the data's: a 0x1A there is none.
        int dataEnd = masks.ends == 0 ? length : at + std::countr_zero(masks.ends);
        if (dataEnd < length) {
            end = dataEnd;
            break;
        }
    }
    // The data's end made a stop. A bit past it (what an earlier block left in the buffer, or
    // a "{" after the 0x1A) is never reached: a search stops here first.
    words[end / kBraceMapBytes] |= std::uint64_t{1} << (end % kBraceMapBytes);
    return end;
}

#if defined(__x86_64__) && !defined(KORVEX_SCALAR_SCANS)
[[gnu::target("avx2")]] int mapByWide(const char* bytes, int length, std::uint64_t* words) {
    return mapBy<masksByWide>(bytes, length, words);
}

[[gnu::target("avx512bw")]] int mapByWidest(const char* bytes, int length, std::uint64_t* words) {
    return mapBy<masksByWidest>(bytes, length, words);
}
#endif

using MapForm = int (*)(const char*, int, std::uint64_t*);

// Null for the sixteen-byte step: where the processor has no wider one, a map made sixteen
// bytes at a time costs more than the search from "{" to "{" that it saves.
MapForm mapFormOf(BlockScan scan) {
#if defined(__x86_64__) && !defined(KORVEX_SCALAR_SCANS)
    return bytes::formOf<MapForm>(scan, nullptr, mapByWide, mapByWidest);
#else
    static_cast<void>(scan);
    return nullptr;
#endif
}

MapForm mapForm = mapFormOf(BlockScan::kBest);

}  // namespace

bool bracesAreMapped() {
    return mapForm != nullptr;
}

int mapBraces(const char* bytes, int length, std::uint64_t* words) {
    return mapForm(bytes, length, words);
}

bool setBraceMapForTests(BlockScan scan) {
    MapForm form = mapFormOf(scan);
    if (form == nullptr && scan != BlockScan::kSixteen) return false;
    mapForm = form;
    return true;
}

}  // namespace helpfiles
