#include "checker/findings.hpp"

#include <algorithm>
#include <cstdio>

#include "helpfiles/topic_name.hpp"

namespace checker {

namespace {

std::string shown(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\v':
                out += "\\v";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char code[8];
                    std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned char>(c));
                    out += code;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

}  // namespace

std::string quoted(std::string_view text) {
    return "\"" + shown(text) + "\"";
}

std::string_view withoutLineEnd(std::string_view name) {
    if (!name.empty() && name.back() == '\n') name.remove_suffix(1);
    return name;
}

bool reachableName(std::string_view name) {
    name = withoutLineEnd(name);
    if (name.empty()) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return helpfiles::isNameSpace(static_cast<unsigned char>(c));
    });
}

}  // namespace checker
