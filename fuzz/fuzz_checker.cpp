// korvex-check on arbitrary documents and topic indexes: it must end with a status of 0 or 1
// (the document is always readable here), never write the files it checks, and never let a
// byte of the document reach its output as a control, in either locale.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "checker/document_check.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

void checkOutput(const std::string& text, bool utf8) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b == '\n') continue;
        if (b < 0x20 || b == 0x7F) std::abort();
        if (!utf8 && b >= 0x80) std::abort();
        // C1 controls written in UTF-8: U+0080 to U+009F.
        if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::enterScratchDirectory();
    // The first byte says how much of the rest is the index beside the document.
    std::size_t indexSize = size > 0 ? data[0] * (size / 256 + 1) : 0;
    if (indexSize + 1 > size) indexSize = size > 0 ? size - 1 : 0;
    const std::uint8_t* document = data + (size > 0 ? 1 : 0) + indexSize;
    std::size_t documentSize = size > indexSize + 1 ? size - 1 - indexSize : 0;
    fuzzsupport::writeFile("KORVEX.HTD", document, documentSize);
    fuzzsupport::writeFile("KORVEX.HTI", data + (size > 0 ? 1 : 0), indexSize);
    for (bool utf8 : {true, false}) {
        char* text = nullptr;
        std::size_t length = 0;
        std::FILE* out = open_memstream(&text, &length);
        int status = checker::checkDocument("KORVEX.HTD", out, out, utf8);
        std::fclose(out);
        std::string findings(text, length);
        std::free(text);
        if (status < 0 || status > 1) std::abort();
        if ((status == 1) != !findings.empty()) std::abort();
        checkOutput(findings, utf8);
    }
    if (fuzzsupport::readFile("KORVEX.HTD").size() != documentSize) std::abort();
    return 0;
}
