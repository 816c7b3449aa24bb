#include "checker/cell_count.hpp"

#include <cstdint>

#include "helpfiles/byte_scan.hpp"
#include "helpfiles/page_layout.hpp"

namespace checker {

namespace {

// The first of the bytes from `from` up to `size` that placeCharacter does not simply give a
// cell and a step, or `size`. Sixteen at a time, since nearly every byte of a page is one.
int nextCursorRule(const char* bytes, int from, int size) {
    using namespace helpfiles::bytes;
    constexpr ByteClass kRuled{0, console::kFirstCellByte - 1};
    for (; from + kBlockBytes <= size; from += kBlockBytes) {
        unsigned ruled = maskOf<kRuled>(load(bytes + from));
        if (ruled != 0) return from + firstOf(ruled);
    }
    while (from < size && !isIn<kRuled>(static_cast<unsigned char>(bytes[from])))
        ++from;
    return from;
}

}  // namespace

void CellCount::characters(int first, const char* bytes, int count) {
    for (int from = 0; from < count;) {
        int stop = nextCursorRule(bytes, from, count);
        if (stop > from) place(first + from, 1, stop - from);
        if (stop == count) return;
        console::CursorPlace next = at_;
        if (console::placeCharacter(next, static_cast<std::uint8_t>(bytes[stop]))) {
            place(first + stop, 1, 1);
        } else {
            at_ = next;
        }
        from = stop + 1;
    }
}

void CellCount::place(int first, int step, int count) {
    using helpfiles::kPageRows;
    using helpfiles::kScreenColumns;
    // The read's cell past the width is its (kScreenColumns + 1)th.
    int beforeWide = kScreenColumns - cells_;
    if (beforeWide >= 0 && beforeWide < count) pastWidth_ = first + step * beforeWide;
    if (!below_) {
        int room = at_.row > kPageRows
                       ? 0
                       : (kPageRows - at_.row) * kScreenColumns + kScreenColumns - at_.column + 1;
        if (room < count) {
            below_ = true;
            firstBelow_ = first + step * room;
        }
    }
    cells_ += count;
    console::placeCells(at_, count);
}

}  // namespace checker
