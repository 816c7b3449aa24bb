// korvex-html on arbitrary documents: the export always succeeds, no page holds a control
// byte or a script of the document's, and every link of the site leads to one of its files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "html/site_export.hpp"

namespace {

// Calls each(value) for the value of every href attribute of the page's tags, the attributes
// taken one by one, so that the same letters in a page's text, in another attribute's value
// or in the page's data are none. Values are quoted, their own quotes escaped.
template <class Each>
void forEachHref(const std::string& page, Each&& each) {
    for (std::size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
        std::size_t p = page.find_first_of(" >", at);
        while (p != std::string::npos && page[p] == ' ') {
            std::size_t name = p + 1;
            std::size_t equals = page.find_first_of("= >", name);
            if (equals == std::string::npos) return;
            p = equals;
            if (page[equals] != '=' || page.compare(equals + 1, 1, "\"") != 0) continue;
            std::size_t close = page.find('"', equals + 2);
            if (close == std::string::npos) return;
            if (page.compare(name, equals - name, "href") == 0) {
                each(page.substr(equals + 2, close - equals - 2));
            }
            p = close + 1;
        }
    }
}

}  // namespace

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
        forEachHref(page, [](const std::string& target) {
            if (!std::filesystem::exists("site/" + target)) std::abort();
        });
    }
    return 0;
}
