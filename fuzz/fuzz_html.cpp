// korvex-html on arbitrary documents: the export always succeeds, no page holds a control
// byte or a script of the document's, and every link of the site leads to one of its files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "html/site_export.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::enterScratchDirectory();
    bool monochrome = size > 0 && (data[0] & 1) != 0;
    fuzzsupport::writeFile("KORVEX.HTD", data, size);
    std::error_code ignored;
    std::filesystem::remove_all("site", ignored);
    if (html::exportSite("KORVEX.HTD", "site", monochrome, stderr) != 0) std::abort();
    for (const auto& file : std::filesystem::directory_iterator("site")) {
        std::string page = fuzzsupport::readFile(file.path().c_str());
        if (file.path().extension() != ".html") continue;
        for (char c : page) {
            if (static_cast<unsigned char>(c) < 0x20 && c != '\n') std::abort();
        }
        if (page.find("<script>") != std::string::npos) std::abort();
        for (std::size_t at = page.find("href=\""); at != std::string::npos;
             at = page.find("href=\"", at + 1)) {
            // An attribute of a tag; the same letters in the page's text or its data are none.
            std::size_t tag = page.rfind('<', at);
            std::size_t tagEnd = page.rfind('>', at);
            if (tag == std::string::npos || (tagEnd != std::string::npos && tagEnd > tag)) {
                continue;
            }
            std::size_t end = page.find('"', at + 6);
            std::string target = page.substr(at + 6, end - at - 6);
            if (!std::filesystem::exists("site/" + target)) std::abort();
        }
    }
    return 0;
}
