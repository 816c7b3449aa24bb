// korvex-html [-M] [-o DIR] [FILE]: the help document FILE (KORVEX.HTD here by default) as a
// static website in DIR (a folder named after the document by default).
#include <string>

#include "tools/command_line.hpp"
#include "html/site_export.hpp"

namespace {

constexpr const char* kUsage =
    "Usage: korvex-html [-M] [-o DIR] [FILE]\n"
    "Write the help document FILE (KORVEX.HTD by default) as a static website in DIR\n"
    "(a folder named after the document by default): one page for each topic and one\n"
    "for the preface, each showing the viewer's screen of that page, its links real\n"
    "links and the viewer's keys working in it. The first page is index.html.\n"
    "\n"
    "  -M             the monochrome colour scheme\n"
    "  -o DIR         the folder to write the site into\n"
    "      --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 the site is written, 2 the document cannot be read or the site\n"
    "cannot be written.\n";

// "manual/KORVEX.HTD" gives "KORVEX"; a name without an extension gets ".site".
std::string folderFor(const std::string& document) {
    std::size_t slash = document.rfind('/');
    std::string name = slash == std::string::npos ? document : document.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name.append(".site");
    return name.substr(0, dot);
}

}  // namespace

int main(int argc, char** argv) {
    const char* document = "KORVEX.HTD";
    const char* site = nullptr;
    bool monochrome = false;
    int status = tools::readToolArguments(
        argc, argv, {"korvex-html", kUsage, html::kStatusFailed}, {{"-M", &monochrome}},
        {{"-o", " needs a folder", &site}}, document);
    if (status != tools::kGoOn) return status;
    return html::exportSite(document, site != nullptr ? site : folderFor(document), monochrome,
                            stderr);
}
