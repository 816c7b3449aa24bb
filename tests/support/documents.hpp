#pragma once

#include <initializer_list>
#include <string>

namespace testsupport {

// The lines of a help document, each ended by CR LF.
inline std::string document(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

}  // namespace testsupport
