/*
 * Formats messages about one file and puts them on the console.
 */
#include "helpfiles/messages.hpp"

#include <cstdio>

#include "console/console.hpp"

namespace helpfiles {

void writeMessage(const char* format, const char* name) {
    char message[96];
    // A longer result is cut to 95 characters and the NUL.
    std::snprintf(message, sizeof message, format, name);
    console::writeText(message);
}

void showFailure(const Failure& failure) {
    if (failure) writeMessage(failure.format, failure.file);
}

}  // namespace helpfiles
