// The topic lookup on arbitrary index bytes and names, against its plain statement: the
// bytes as they are, and an index in the form the builder writes made of their words, where
// the lookup's block scan takes over, with the bytes' own white space kept wherever it is
// more than one blank or one line end; by each width of block scan the processor has.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "helpfiles/topic_lookup.hpp"
#include "tests/support/reference_lookup.hpp"

namespace {

// The lookup's last entry number, carried from one input to the next as a run carries it.
std::int32_t entryPosition = 0;

bool isSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

void lookUpAndCompare(const std::string& bytes, const std::string& name) {
    fuzzsupport::writeFile("KORVEX.HTI", reinterpret_cast<const unsigned char*>(bytes.data()),
                           bytes.size());
    helpfiles::TextStream index;
    if (!index.open("KORVEX.HTI")) std::abort();
    char text[82];
    std::snprintf(text, sizeof text, "{%s}", name.c_str());
    char lineBuffer[helpfiles::kLineBufferSize];
    std::int32_t before = entryPosition;
    testsupport::Reference expected = testsupport::referenceLookup(bytes, name, before);
    if (helpfiles::findTopic(index, text, lineBuffer, entryPosition) != expected.result) {
        std::abort();
    }
    if (entryPosition != expected.lastNumber) std::abort();
}

// Each word of `bytes` as an entry "word number\r\n", three times over so that the entries
// fill whole blocks; a run of white space other than one blank or one LF stays as it was.
std::string builderForm(const std::string& bytes) {
    std::string index;
    for (int copy = 0; copy < 3; ++copy) {
        std::size_t i = 0;
        std::size_t number = 7;
        while (i < bytes.size()) {
            std::size_t start = i;
            while (i < bytes.size() && !isSpace(bytes[i]))
                ++i;
            std::size_t end = i;
            while (i < bytes.size() && isSpace(bytes[i]))
                ++i;
            std::string gap = bytes.substr(end, i - end);
            index += bytes.substr(start, end - start) + " " + std::to_string(number) +
                     (gap == " " || gap == "\n" || gap.empty() ? "\r\n" : gap);
            number = number * 31 + end;
        }
    }
    return index;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::enterScratchDirectory();
    // The first line is the name, at most 78 characters, the rest the index.
    std::size_t split = 0;
    while (split < size && split < 78 && data[split] != '\n')
        ++split;
    std::string name(reinterpret_cast<const char*>(data), split);
    if (name.find('}') != std::string::npos || name.find('\0') != std::string::npos) return 0;
    std::size_t rest = split < size ? split + 1 : split;
    std::string bytes(reinterpret_cast<const char*>(data + rest), size - rest);
    // Every block scan the processor has, each against the plain statement.
    for (helpfiles::BlockScan scan : {helpfiles::BlockScan::kSixteen, helpfiles::BlockScan::kWide,
                                      helpfiles::BlockScan::kWidest}) {
        if (!helpfiles::setBlockScanForTests(scan)) continue;
        lookUpAndCompare(bytes, name);
        lookUpAndCompare(builderForm(bytes), name);
    }
    helpfiles::setBlockScanForTests(helpfiles::BlockScan::kBest);
    return 0;
}
