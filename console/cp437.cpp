#include "console/cp437.hpp"

#include <langinfo.h>

#include <clocale>
#include <cstring>

namespace console {

bool localeWritesUtf8() {
    const char* previous = std::setlocale(LC_CTYPE, "");
    bool utf8 = previous != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");  // the program's own character handling stays bytewise
    return utf8;
}

}  // namespace console
