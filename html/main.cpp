// korvex-html [-M] [-o DIR] [FILE]: the help document FILE (KORVEX.HTD here by default) as a
// static website in DIR (a folder named after the document by default).
#include <cstdio>
#include <cstring>
#include <string>

#include "html/site_export.hpp"

namespace {

constexpr const char* kUsage =
    "Usage: korvex-html [-M] [-o DIR] [FILE]\n"
    "Write the help document FILE (KORVEX.HTD by default) as a static website in DIR (a\n"
    "folder named after the document by default): one page for each topic and one for the\n"
    "preface, each showing the viewer's screen of that page, its links real links and the\n"
    "viewer's keys working in it. The first page is index.html.\n"
    "\n"
    "  -M             the monochrome colour scheme\n"
    "  -o DIR         the folder to write the site into\n"
    "      --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 the site is written, 2 the document cannot be read or the site cannot be\n"
    "written.\n";

int usageError(const char* format, const char* argument) {
    std::fprintf(stderr, "korvex-html: ");
    std::fprintf(stderr, format, argument);
    std::fprintf(stderr, "\nTry 'korvex-html --help' for more information.\n");
    return html::kStatusFailed;
}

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
    const char* document = nullptr;
    const char* site = nullptr;
    bool monochrome = false;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (options && std::strcmp(a, "--") == 0) {
            options = false;
        } else if (options && std::strcmp(a, "--help") == 0) {
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 ? 0 : html::kStatusFailed;
        } else if (options && std::strcmp(a, "--version") == 0) {
            std::printf("korvex-html (KORVEX) %s\nLicence MIT: see the LICENSE file.\n",
                        KORVEX_VERSION);
            return std::fflush(stdout) == 0 ? 0 : html::kStatusFailed;
        } else if (options && std::strcmp(a, "-M") == 0) {
            monochrome = true;
        } else if (options && std::strcmp(a, "-o") == 0) {
            if (++i >= argc) return usageError("option '%s' needs a folder", a);
            site = argv[i];
        } else if (options && a[0] == '-' && a[1] != 0) {
            return usageError("unrecognized option '%s'", a);
        } else if (document != nullptr) {
            return usageError("one FILE at most: '%s'", a);
        } else {
            document = a;
        }
    }
    std::string file = document != nullptr ? document : "KORVEX.HTD";
    return html::exportSite(file, site != nullptr ? site : folderFor(file), monochrome, stderr);
}
