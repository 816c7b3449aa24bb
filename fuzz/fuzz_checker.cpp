// korvex-check on arbitrary documents and topic indexes: it must end with a status of 0, 1
// or 2, never write the files it checks, and find the same however the document is read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "checker/document_check.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::enterScratchDirectory();
    // The first byte says how much of the rest is the index beside the document.
    std::size_t indexSize = size > 0 ? data[0] * (size / 256 + 1) : 0;
    if (indexSize + 1 > size) indexSize = size > 0 ? size - 1 : 0;
    const std::uint8_t* document = data + (size > 0 ? 1 : 0) + indexSize;
    std::size_t documentSize = size > indexSize + 1 ? size - 1 - indexSize : 0;
    fuzzsupport::writeFile("KORVEX.HTD", document, documentSize);
    fuzzsupport::writeFile("KORVEX.HTI", data + (size > 0 ? 1 : 0), indexSize);
    // Read in one pass, read by read, and in parts of a few bytes.
    std::string findings[3];
    int statuses[3];
    checker::CheckOptions modes[3] = {
        {}, {checker::ReadMode::kReadByRead}, {checker::ReadMode::kShortLinesFromBlock, 16, 6}};
    for (int m = 0; m < 3; ++m) {
        char* text = nullptr;
        std::size_t length = 0;
        std::FILE* out = open_memstream(&text, &length);
        statuses[m] = checker::checkDocument("KORVEX.HTD", out, out, modes[m]);
        std::fclose(out);
        findings[m].assign(text, length);
        std::free(text);
    }
    if (statuses[0] < 0 || statuses[0] > 1) std::abort();  // the document is always readable here
    for (int m = 1; m < 3; ++m) {
        if (statuses[0] != statuses[m] || findings[0] != findings[m]) std::abort();
    }
    if (fuzzsupport::readFile("KORVEX.HTD").size() != documentSize) std::abort();
    return 0;
}
