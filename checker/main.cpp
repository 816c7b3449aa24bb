// korvex-check [FILE]: the help document's findings, FILE defaulting to KORVEX.HTD here.
#include <cstdio>
#include <cstring>

#include "checker/document_check.hpp"
#include "console/cp437.hpp"

namespace {

constexpr const char* kUsage =
    "Usage: korvex-check [FILE]\n"
    "Report what a reader of the help document FILE (KORVEX.HTD by default) would see\n"
    "wrongly or never reach, one finding a line as FILE:LINE:COLUMN: warning: ..., and\n"
    "compare the topic index KORVEX.HTI beside it with the document.\n"
    "\n"
    "      --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 nothing to report, 1 findings, 2 the document cannot be read or the\n"
    "findings cannot be written.\n";

int usageError(const char* format, const char* argument) {
    std::fprintf(stderr, "korvex-check: ");
    std::fprintf(stderr, format, argument);
    std::fprintf(stderr, "\nTry 'korvex-check --help' for more information.\n");
    return checker::kStatusUnreadable;
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = nullptr;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (options && std::strcmp(a, "--") == 0) {
            options = false;
        } else if (options && std::strcmp(a, "--help") == 0) {
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 ? 0 : checker::kStatusUnreadable;
        } else if (options && std::strcmp(a, "--version") == 0) {
            std::printf("korvex-check (KORVEX) %s\nLicence MIT: see the LICENSE file.\n",
                        KORVEX_VERSION);
            return std::fflush(stdout) == 0 ? 0 : checker::kStatusUnreadable;
        } else if (options && a[0] == '-' && a[1] != 0) {
            return usageError("unrecognized option '%s'", a);
        } else if (path != nullptr) {
            return usageError("one FILE at most: '%s'", a);
        } else {
            path = a;
        }
    }
    return checker::checkDocument(path != nullptr ? path : "KORVEX.HTD", stdout, stderr,
                                  console::localeWritesUtf8());
}
