// The document reader and the index builder on arbitrary bytes. The index must be exactly
// what reading every read and naming every tag read gives.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.hpp"
#include "console/memory_console.hpp"
#include "fuzz/fuzz_support.hpp"
#include "helpfiles/index_builder.hpp"
#include "helpfiles/text_stream.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::enterScratchDirectory();
    fuzzsupport::writeFile("KORVEX.HTD", data, size);
    console::useMemoryBackend();
    if (helpfiles::buildIndex("KORVEX")) std::abort();

    std::string expected;
    helpfiles::TextStream reads;
    if (!reads.open("KORVEX.HTD")) std::abort();
    char line[helpfiles::kLineBufferSize];
    while (reads.readLine(line)) {
        if (line[0] != '{') continue;
        std::string name(line + 1, std::strcspn(line + 1, "}"));
        for (char& c : name)
            c = c == ' ' ? '_' : c;
        expected += name + " " + std::to_string(reads.position()) + "\r\n";
    }
    if (fuzzsupport::readFile("KORVEX.HTI") != expected) std::abort();
    return 0;
}
