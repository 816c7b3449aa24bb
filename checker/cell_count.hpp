#pragma once

#include <cstdint>

#include "console/cell_placement.hpp"
#include "helpfiles/page_layout.hpp"
#include "viewer/viewer_state.hpp"

// The cell sink the checker runs the viewer's page phase against (see viewer/page.hpp): it
// keeps no cell, only where the cursor stands on a screen with no last row, so that a page
// taller than the screen keeps its rows, and of each read the characters whose cells the
// findings name.
namespace checker {

class CellCount {
  public:
    // The sink's operations.
    void clear() {
        at_ = console::CursorPlace{};
        below_ = false;
    }
    void background(viewer::ColourPair) {}
    void foreground(viewer::ColourPair) {}
    int column() const { return at_.column; }
    int row() const { return at_.row; }
    void characters(int first, const char* bytes, int count);
    void blanks(int index, int count) { place(index, 0, count); }

    // Counts the cells of a read from none.
    void startRead() {
        cells_ = 0;
        pastWidth_ = -1;
        firstBelow_ = -1;
    }
    // Of the read: the character of its first cell past the screen's width, the one that
    // goes on in the next row (-1: it has none).
    int pastWidth() const { return pastWidth_; }
    // The character of the page's first cell below its rows, when the read drew it (-1: no).
    int firstBelow() const { return firstBelow_; }

  private:
    // `count` cells that each take a cell and a step, the k-th from character first + step * k.
    void place(int first, int step, int count);

    console::CursorPlace at_;
    bool below_ = false;  // a cell of the page stands below its rows
    int cells_ = 0;       // of the read
    int pastWidth_ = -1;
    int firstBelow_ = -1;
};

inline void CellCount::characters(int first, const char* bytes, int count) {
    for (int from = 0; from < count;) {
        int stop =
            console::nextRuledByte(reinterpret_cast<const std::uint8_t*>(bytes), from, count);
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

inline void CellCount::place(int first, int step, int count) {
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
