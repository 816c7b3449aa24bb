#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/cell_placement.hpp"

// The PC text screen: a grid of cells, a cursor and the current attribute, with the PC's rules
// for writing a character. Pure: what a terminal must do to show it is the renderer's business.
namespace console {

inline constexpr int kMinRows = 25;
inline constexpr int kMaxRows = 200;

// Attribute byte as on the PC: foreground in bits 0-3, background in bits 4-6, blink in bit 7.
struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

constexpr int foregroundOf(std::uint8_t attr) {
    return attr & 0x0F;
}
constexpr int backgroundOf(std::uint8_t attr) {
    return (attr >> 4) & 0x07;
}
constexpr bool blinkOf(std::uint8_t attr) {
    return (attr & 0x80) != 0;
}

class ScreenModel {
  public:
    explicit ScreenModel(int rows = kMinRows);
    void reset(int rows);

    int rows() const { return rows_; }
    int column() const { return column_; }
    int row() const { return row_; }
    std::uint8_t attribute() const { return attr_; }
    const Cell& cell(int column, int row) const { return cells_[index(column, row)]; }

    void clear();
    void setForeground(int c);
    void setBackground(int c);
    void moveCursor(int column, int row);
    void write(std::uint8_t ch);
    // The same as write() of each of the `count` bytes, in one step for the runs of bytes
    // that each take a cell: their cells are placed at once, scrolling as the rows fill, so
    // that a run costs what stays on the screen of it, not its length.
    void writeRun(const std::uint8_t* bytes, int count);
    // The same for bytes that each take a cell (none below kFirstCellByte).
    void writeCells(const std::uint8_t* bytes, int count);

    // What happened since the renderer last looked: a clear (with its attribute), the scrolls
    // after it (at most the screen's rows: more say nothing new), and whether a bell rang. The
    // renderer reproduces them on the terminal, then calls takeEvents.
    bool clearedSinceRender() const { return cleared_; }
    std::uint8_t clearAttribute() const { return clearAttr_; }
    int scrollsSinceRender() const { return scrolls_; }
    int bellsSinceRender() const { return bells_; }
    void takeEvents();

  private:
    // The rows are a ring: a scroll moves the first row's place, not the cells.
    std::size_t index(int column, int row) const {
        int place = top_ + row - 1;
        if (place >= rows_) place -= rows_;
        return static_cast<std::size_t>(place * kColumns + (column - 1));
    }
    void blankRows(int first, int count);
    void scrollUp();

    std::array<Cell, kColumns * kMaxRows> cells_{};
    int rows_ = kMinRows;
    int top_ = 0;  // where the screen's first row stands in cells_
    int column_ = 1;
    int row_ = 1;
    std::uint8_t attr_ = 0x07;
    bool cleared_ = false;
    std::uint8_t clearAttr_ = 0x07;
    int scrolls_ = 0;
    int bells_ = 0;
};

}  // namespace console
