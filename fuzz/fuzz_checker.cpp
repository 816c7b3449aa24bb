// korvex-check on arbitrary documents and topic indexes: it must end with a status of 0, 1
// or 2 and never write the files it checks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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
    std::FILE* sink = std::fopen("/dev/null", "w");
    int status = checker::checkDocument("KORVEX.HTD", sink, sink);
    std::fclose(sink);
    if (status < 0 || status > 1) std::abort();  // the document is always readable here
    if (fuzzsupport::readFile("KORVEX.HTD").size() != documentSize) std::abort();
    return 0;
}
