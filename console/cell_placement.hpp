#pragma once

#include <cstdint>

#include "helpfiles/byte_scan.hpp"

// Where a written character lands and where it leaves the cursor, by the PC's writing rules:
// a cell and a step right, wrapping past the last column; LF a row down in the same column;
// CR to the first column; BS a column left, never past the first; BEL nothing. The screen
// model writes by it, and the tools measure a page by it on a screen with no last row.
namespace console {

inline constexpr int kColumns = 80;

struct CursorPlace {
    int column = 1;
    int row = 1;
};

// Moves `at` past `ch`; true when `ch` takes the cell where `at` stood before.
constexpr bool placeCharacter(CursorPlace& at, std::uint8_t ch) {
    switch (ch) {
        case 7:
            return false;
        case 8:
            if (at.column > 1) --at.column;
            return false;
        case 10:
            ++at.row;
            return false;
        case 13:
            at.column = 1;
            return false;
        default:
            if (++at.column > kColumns) {
                at.column = 1;
                ++at.row;
            }
            return true;
    }
}

// Every byte from this one up takes a cell and a step right: placeCharacter's other rules are
// all for bytes below it, so that a run of such bytes can be placed with placeCells.
inline constexpr std::uint8_t kFirstCellByte = 14;

// The first of the bytes from `from` up to `count` that is below kFirstCellByte, or `count`.
// Sixteen at a time, since nearly every byte of a page is none.
inline int nextRuledByte(const std::uint8_t* bytes, int from, int count) {
    using namespace helpfiles::bytes;
    return firstIn<ByteClass{0, kFirstCellByte - 1}>(bytes, from, count);
}

// The same as `count` calls of placeCharacter with characters that each take a cell.
constexpr void placeCells(CursorPlace& at, int count) {
    int cells = at.column - 1 + count;
    at.row += cells / kColumns;
    at.column = cells % kColumns + 1;
}

}  // namespace console
