// korvex-html [-M] [-o DIR] [FILE]: the help document FILE (KORVEX.HTD here by default) as a
// static website in DIR (a folder named after the document by default).
#include <string>

#include "console/cp437.hpp"
#include "html/site_export.hpp"
#include "tools/command_line.hpp"

namespace {

// The defaults named in this text are set elsewhere: KORVEX.HTD is the initial `document` in main,
// and the folder comes from html::defaultSiteFolder. A change to either has to be made here too.
constexpr const char* kUsage =
    "Usage: korvex-html [-M] [-o DIR] [FILE]\n"
    "Write the help document FILE (KORVEX.HTD by default) as a static website in DIR\n"
    "(a folder named after the document by default): one page for each topic and one\n"
    "for the preface, each showing the viewer's screen of that page, its links real\n"
    "links and the viewer's keys working in it. The first page is index.html.\n"
    "DIR must not exist, or be empty, or hold an earlier export, which is replaced\n"
    "whole; any other DIR is refused.\n"
    "\n"
    "  -M             the monochrome colour scheme\n"
    "  -o DIR         the folder to write the site into\n"
    "      --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 the site is written, 2 the document cannot be read, the site\n"
    "cannot be written, or memory runs out.\n";

}  // namespace

int main(int argc, char** argv) {
    const char* document = "KORVEX.HTD";
    // Null stands for no -o given; the default folder can't be worked out yet, since it depends on
    // which FILE the arguments name.
    const char* site = nullptr;
    bool monochrome = false;
    int status = tools::readToolArguments(argc, argv, {"korvex-html", kUsage, html::kStatusFailed},
                                          {{"-M", &monochrome}}, {{"-o", " needs a folder", &site}},
                                          document);
    // Any status but kGoOn is the program's exit status as it stands, and nothing is exported.
    if (status != tools::kGoOn) return status;
    // With -M alone, KORVEX.HTD goes to the folder defaultSiteFolder derives from that name. Only
    // null selects the default: an empty DIR reaching this line would be passed on as given.
    return html::exportSite(document, site != nullptr ? site : html::defaultSiteFolder(document),
                            monochrome, stderr, console::localeWritesUtf8());
}
