// The topic lookup on arbitrary index bytes and names, against its plain statement.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "helpfiles/topic_lookup.hpp"
#include "tests/support/reference_lookup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::enterScratchDirectory();
    // The first line is the name, at most 78 characters, the rest the index.
    std::size_t split = 0;
    while (split < size && split < 78 && data[split] != '\n')
        ++split;
    std::string name(reinterpret_cast<const char*>(data), split);
    if (name.find('}') != std::string::npos || name.find('\0') != std::string::npos) return 0;
    std::size_t rest = split < size ? split + 1 : split;
    fuzzsupport::writeFile("KORVEX.HTI", data + rest, size - rest);

    helpfiles::TextStream index;
    if (!index.open("KORVEX.HTI")) std::abort();
    char text[82];
    std::snprintf(text, sizeof text, "{%s}", name.c_str());
    char lineBuffer[helpfiles::kLineBufferSize];
    std::int32_t before = helpfiles::entryPosition;
    std::string bytes(reinterpret_cast<const char*>(data + rest), size - rest);
    testsupport::Reference expected = testsupport::referenceLookup(bytes, name, before);
    if (helpfiles::findTopic(index, text, lineBuffer) != expected.result) std::abort();
    if (helpfiles::entryPosition != expected.lastNumber) std::abort();
    return 0;
}
