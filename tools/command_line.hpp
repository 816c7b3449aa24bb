#pragma once

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "console/cp437.hpp"
#include "tools/outside_text.hpp"

// The command line of the authors' tools, by GNU's conventions: --help and --version on
// standard output with status 0, "--" ends the options, at most one FILE, and a usage error
// names what is wrong and points at --help.
namespace tools {

struct ToolCommand {
    const char* name;   // "korvex-check"
    const char* usage;  // what --help shows
    int failureStatus;  // of a usage error, or of output that cannot be written
};
struct ToolFlag {
    const char* option;  // "-M"
    bool* set;
};
struct ToolValue {
    const char* option;  // "-o"
    const char* what;    // " needs a folder", for the message when it is missing
    const char** value;
};

inline constexpr int kGoOn = -1;

// `what`, then `argument` in quotes (escaped: it may hold anything), then `after`.
inline int usageError(const ToolCommand& tool, const char* what, const char* argument,
                      const char* after = "") {
    std::string shown = shownName(argument, console::localeWritesUtf8());
    std::fprintf(stderr, "%s: %s '%s'%s\nTry '%s --help' for more information.\n", tool.name, what,
                 shown.c_str(), after, tool.name);
    return tool.failureStatus;
}

// Takes the arguments into `flags`, `values` and `file` (left as it is when none is given).
// Returns kGoOn, or the status to end with at once (after --help, --version or a usage error).
inline int readToolArguments(int argc, char** argv, const ToolCommand& tool,
                             std::initializer_list<ToolFlag> flags,
                             std::initializer_list<ToolValue> values, const char*& file) {
    bool options = true;
    bool fileGiven = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        auto answered = [&](int printed) {
            return printed >= 0 && std::fflush(stdout) == 0 ? 0 : tool.failureStatus;
        };
        if (options && std::strcmp(a, "--") == 0) {
            options = false;
        } else if (options && std::strcmp(a, "--help") == 0) {
            return answered(std::fputs(tool.usage, stdout));
        } else if (options && std::strcmp(a, "--version") == 0) {
            // The licence is installed as the package's copyright file, not as LICENSE.
            return answered(
                std::printf("%s (KORVEX) %s\nLicence MIT <https://opensource.org/licenses/MIT>.\n",
                            tool.name, KORVEX_VERSION));
        } else if (options && a[0] == '-' && a[1] != 0) {
            bool known = false;
            for (const ToolFlag& f : flags) {
                if (std::strcmp(a, f.option) == 0) known = *f.set = true;
            }
            for (const ToolValue& v : values) {
                if (std::strcmp(a, v.option) != 0) continue;
                if (++i >= argc) return usageError(tool, "option", a, v.what);
                *v.value = argv[i];
                known = true;
            }
            if (!known) return usageError(tool, "unrecognized option", a);
        } else if (fileGiven) {
            return usageError(tool, "one FILE at most:", a);
        } else {
            file = a;
            fileGiven = true;
        }
    }
    return kGoOn;
}

}  // namespace tools
