#pragma once

#include <functional>
#include <string>
#include <vector>

#include "console/screen_model.hpp"

// Runs code that may end the program (a failure's exit status) in a child process on the
// memory console, and brings back its exit status and its screen as it was at the exit.
namespace testsupport {

struct ChildScreen {
    int status = -1;                      // the wait status
    std::vector<std::string> rows;        // characters of rows 1-25, trailing blanks dropped
    std::vector<std::string> attributes;  // attribute byte of every cell, 80 per row
    int column = 0;
    int row = 0;
    int exitCode() const;
};

ChildScreen runInChild(const std::function<void()>& body, int rows = console::kMinRows);

}  // namespace testsupport
