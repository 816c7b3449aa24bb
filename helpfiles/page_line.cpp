#include "helpfiles/page_line.hpp"

#include "helpfiles/byte_scan.hpp"

namespace helpfiles {

bool drawsOneCellEach(const char* text, int length) {
    using namespace bytes;
    int i = 0;
    for (; i + kBlockBytes <= length; i += kBlockBytes) {
        if (maskOf<kCursorMover>(load(text + i)) != 0) return false;
    }
    for (; i < length; ++i) {
        if (isIn<kCursorMover>(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

}  // namespace helpfiles
