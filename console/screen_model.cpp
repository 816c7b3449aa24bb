#include "console/screen_model.hpp"

#include <algorithm>
#include <cstddef>

#include "helpfiles/byte_scan.hpp"

namespace console {

ScreenModel::ScreenModel(int rows) {
    reset(rows);
}

void ScreenModel::reset(int rows) {
    rows_ = std::clamp(rows, kMinRows, kMaxRows);
    top_ = 0;
    cells_.fill(Cell{});
    column_ = 1;
    row_ = 1;
    attr_ = 0x07;
    cleared_ = false;
    clearAttr_ = 0x07;
    scrolls_ = 0;
    bells_ = 0;
}

void ScreenModel::clear() {
    std::fill_n(cells_.begin(), rows_ * kColumns, Cell{' ', attr_});
    top_ = 0;
    column_ = 1;
    row_ = 1;
    cleared_ = true;
    clearAttr_ = attr_;
    scrolls_ = 0;
}

void ScreenModel::setForeground(int c) {
    attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (c & 0x0F) | (c & 0x80));
}

void ScreenModel::setBackground(int c) {
    attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((c & 0x07) << 4));
}

void ScreenModel::moveCursor(int column, int row) {
    if (column < 1 || column > kColumns || row < 1 || row > rows_) return;
    column_ = column;
    row_ = row;
}

// `count` rows from the screen's row `first` blank in the current attribute.
void ScreenModel::blankRows(int first, int count) {
    for (int row = first; row < first + count; ++row)
        std::fill_n(cells_.begin() + static_cast<std::ptrdiff_t>(index(1, row)), kColumns,
                    Cell{' ', attr_});
}

void ScreenModel::scrollUp() {
    if (++top_ == rows_) top_ = 0;
    blankRows(rows_, 1);
    // A screenful of scrolls or more leaves no row of what was shown: counting further
    // would tell the renderer nothing, and a page of two billion line feeds must not wrap.
    if (scrolls_ < rows_) ++scrolls_;
}

void ScreenModel::write(std::uint8_t ch) {
    if (ch == 7) {
        bells_ = 1;  // one bell an update, however many were written
        return;
    }
    CursorPlace at{column_, row_};
    if (placeCharacter(at, ch)) cells_[index(column_, row_)] = Cell{ch, attr_};
    column_ = at.column;
    row_ = at.row;
    if (row_ > rows_) {
        scrollUp();
        row_ = rows_;
    }
}

namespace {

// Cells of `count` bytes in one attribute, sixteen a step: a cell is its byte, then its
// attribute.
void fillCells(Cell* out, const std::uint8_t* bytes, int count, std::uint8_t attr) {
    static_assert(sizeof(Cell) == 2 && offsetof(Cell, ch) == 0 && offsetof(Cell, attr) == 1);
    using namespace helpfiles::bytes;
    int i = 0;
    for (; i + kBlockBytes <= count; i += kBlockBytes)
        storePairs(out + i, load(bytes + i), attr);
    for (; i < count; ++i)
        out[i] = Cell{bytes[i], attr};
}

}  // namespace

void ScreenModel::writeRun(const std::uint8_t* bytes, int count) {
    for (int from = 0; from < count;) {
        int stop = nextRuledByte(bytes, from, count);
        if (stop > from) writeCells(bytes + from, stop - from);
        if (stop == count) return;
        write(bytes[stop]);
        from = stop + 1;
    }
}

// Counted in cells from the screen's first: the run covers [start, start + count) of a screen
// that grows downwards, and the rows it scrolls off are those above the last `rows_` that
// the cursor after it needs.
void ScreenModel::writeCells(const std::uint8_t* bytes, int count) {
    const std::int64_t start = static_cast<std::int64_t>(row_ - 1) * kColumns + (column_ - 1);
    const std::int64_t end = start + count;
    const std::int64_t scrolls = std::max<std::int64_t>(0, end / kColumns - (rows_ - 1));
    if (scrolls > 0) {
        const int gone = static_cast<int>(std::min<std::int64_t>(scrolls, rows_));
        top_ = (top_ + gone) % rows_;
        blankRows(rows_ - gone + 1, gone);
    }
    const std::int64_t top = scrolls * kColumns;  // the screen's first cell, counted so
    for (std::int64_t cell = std::max(start, top); cell < end;) {
        const std::int64_t onScreen = cell - top;
        const int row = static_cast<int>(onScreen / kColumns) + 1;
        const int column = static_cast<int>(onScreen % kColumns) + 1;
        const std::int64_t rowEnd = std::min(end, cell + (kColumns - column + 1));
        fillCells(&cells_[index(column, row)], bytes + (cell - start),
                  static_cast<int>(rowEnd - cell), attr_);
        cell = rowEnd;
    }
    const std::int64_t cursor = end - top;
    column_ = static_cast<int>(cursor % kColumns) + 1;
    row_ = static_cast<int>(cursor / kColumns) + 1;
    scrolls_ = static_cast<int>(std::min<std::int64_t>(rows_, scrolls_ + scrolls));
}

void ScreenModel::takeEvents() {
    cleared_ = false;
    scrolls_ = 0;
    bells_ = 0;
}

}  // namespace console
