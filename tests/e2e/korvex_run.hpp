#pragma once

#include <string>
#include <vector>

#include "tests/e2e/pty_harness.hpp"
#include "tests/support/temp_dir.hpp"

namespace e2e {

// korvex in a terminal of 80x25, in `dir`, with `args`.
inline PtyOptions korvexIn(const testsupport::TempDir& dir, std::vector<std::string> args = {}) {
    PtyOptions options;
    options.argv = {KORVEX_BINARY};
    for (auto& a : args)
        options.argv.push_back(a);
    options.directory = dir.path();
    return options;
}

}  // namespace e2e
