// The document reader and the index builder on arbitrary bytes. The index must be exactly
// what the plain statement of the builder gives: every read taken by the rules, every tag
// read named. The same bytes are built twice, as they are and behind a block of filler, so
// that what the fuzzer makes also lands across the reader's block boundary.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "helpfiles/brace_map.hpp"
#include "helpfiles/index_builder.hpp"
#include "tests/support/block_scan_forms.hpp"
#include "tests/support/reference_builder.hpp"

namespace {

// `filler` is lines without tags before the input, which only moves its positions.
void buildAndCompare(const std::string& filler, const std::string& input) {
    std::string document = filler + input;
    fuzzsupport::writeFile("KORVEX.HTD", reinterpret_cast<const unsigned char*>(document.data()),
                           document.size());
    if (helpfiles::buildIndexFile("KORVEX.HTD", "KORVEX.HTI")) std::abort();
    std::string expected =
        testsupport::referenceIndex(input, 0, "", static_cast<std::int64_t>(filler.size())).bytes;
    if (fuzzsupport::readFile("KORVEX.HTI") != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::enterScratchDirectory();
    std::string document(reinterpret_cast<const char*>(data), size);
    // Lines of filler up to a few bytes before the 128 KiB block's end, the first byte of the
    // input choosing how few.
    constexpr std::size_t kBlock = std::size_t{1} << 17;
    std::size_t before = size > 0 ? data[0] % 100 : 0;
    std::string filler;
    while (filler.size() + 80 < kBlock - before)
        filler += std::string(70, 'f') + "\r\n";
    filler += std::string(kBlock - before - filler.size() - 2, 'g') + "\r\n";
    // Every form of the map of a block's braces the processor has, and the search without one.
    testsupport::forEachBlockScanForm(helpfiles::setBraceMapForTests, [&](helpfiles::BlockScan) {
        buildAndCompare("", document);
        buildAndCompare(filler, document);
    });
    return 0;
}
