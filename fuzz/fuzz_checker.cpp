// korvex-check on arbitrary documents and topic indexes: it must end with a status of 0, 1
// or 2, never write the files it checks, and find the same whether lines are taken from the
// stream's block or read by read.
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
    std::string findings[2];
    int statuses[2];
    checker::ReadMode modes[2] = {checker::ReadMode::kShortLinesFromBlock,
                                  checker::ReadMode::kReadByRead};
    for (int m = 0; m < 2; ++m) {
        char* text = nullptr;
        std::size_t length = 0;
        std::FILE* out = open_memstream(&text, &length);
        statuses[m] = checker::checkDocument("KORVEX.HTD", out, out, modes[m]);
        std::fclose(out);
        findings[m].assign(text, length);
        std::free(text);
    }
    if (statuses[0] < 0 || statuses[0] > 1) std::abort();  // the document is always readable here
    if (statuses[0] != statuses[1] || findings[0] != findings[1]) std::abort();
    if (fuzzsupport::readFile("KORVEX.HTD").size() != documentSize) std::abort();
    return 0;
}
