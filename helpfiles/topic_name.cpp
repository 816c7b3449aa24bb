#include "helpfiles/topic_name.hpp"

#include <cstring>

namespace helpfiles {

void formTopicName(char* read) {
    const char* text = read + 1;
    std::size_t length = std::strcspn(text, "}");
    for (std::size_t i = 0; i < length; ++i)
        read[i] = text[i] == ' ' ? '_' : text[i];
    read[length] = 0;
}

void formLookupText(char* text) {
    std::size_t n = std::strlen(text);
    if (n < 2) return;
    text[0] = '{';
    text[n - 1] = '}';
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] == ' ') text[i] = '_';
    }
}

}  // namespace helpfiles
