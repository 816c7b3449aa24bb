/*
 * Splits a read's text into plain runs and single ruled bytes; what takes cells goes through
 * place(), which notes the limit-crossing characters before moving the cursor.
 */
#include "checker/cell_count.hpp"

#include <cstdint>

#include "helpfiles/page_layout.hpp"

namespace checker {

void CellCount::characters(int first, const char* bytes, int count) {
    for (int from = 0; from < count;) {
        int stop =
            console::nextRuledByte(reinterpret_cast<const std::uint8_t*>(bytes), from, count);
        if (stop > from) place(first + from, 1, stop - from);
        if (stop == count) return;
        // Tried on a copy: if the byte takes a cell, place() must still start from the old cursor.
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
    // At width 80 with 78 cells counted, beforeWide is 2, so a run's third character is noted.
    if (beforeWide >= 0 && beforeWide < count) pastWidth_ = first + step * beforeWide;
    if (!below_) {
        // Cells left on the page, the cursor's own included.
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
