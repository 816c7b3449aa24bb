#include "helpfiles/page_line.hpp"

#include "helpfiles/byte_scan.hpp"

namespace helpfiles {

int cellsAtMost(const char* text, int length) {
    using namespace bytes;
    // One test a block for the bytes from BEL to tab, which most blocks have none of.
    constexpr ByteClass kBellToTab{'\a', '\t'};
    int tabs = 0;
    int i = 0;
    for (; i + kBlockBytes <= length; i += kBlockBytes) {
        Block block = load(text + i);
        unsigned marks = maskOf<kBellToTab>(block);
        if (marks == 0) continue;
        if (maskOf<kCursorMover>(block) != 0) return -1;
        // Tabs only, and few: counted bit by bit (a count instruction is not in every x86-64).
        for (; marks != 0; marks &= marks - 1)
            ++tabs;
    }
    for (; i < length; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (!isIn<kBellToTab>(c)) continue;
        if (isIn<kCursorMover>(c)) return -1;
        ++tabs;
    }
    return length + (kTabWidth - 1) * tabs;
}

}  // namespace helpfiles
