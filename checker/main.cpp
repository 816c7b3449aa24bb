// korvex-check [FILE]: the help document's findings, FILE defaulting to KORVEX.HTD here.
#include <cstdio>

#include "checker/document_check.hpp"
#include "console/cp437.hpp"
#include "tools/command_line.hpp"

namespace {

constexpr const char* kUsage =
    "Usage: korvex-check [FILE]\n"
    "Report what a reader of the help document FILE (KORVEX.HTD by default) would\n"
    "see wrongly or never reach, a finding a line (FILE:LINE:COLUMN: warning: ...),\n"
    "and compare the topic index KORVEX.HTI beside it with the document.\n"
    "\n"
    "      --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 nothing to report, 1 findings, 2 the document or its topic index\n"
    "cannot be read, or the findings cannot be written.\n";

}  // namespace

int main(int argc, char** argv) {
    const char* path = "KORVEX.HTD";
    int status = tools::readToolArguments(
        argc, argv, {"korvex-check", kUsage, checker::kStatusUnreadable}, {}, {}, path);
    if (status != tools::kGoOn) return status;
    // The findings writer holds its lines and hands them on in whole blocks (a line at a time
    // to a terminal): a second buffer here would only copy them again.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    return checker::checkDocument(path, stdout, stderr, console::localeWritesUtf8());
}
