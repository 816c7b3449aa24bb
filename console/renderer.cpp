/*
 * Compares the model with the record of what the terminal shows and writes the difference as
 * escape sequences and glyphs. renderUpdate first brings pending clears and scrolls to both
 * terminal and record, then walks the cells row by row, and takes the model's events last. Record
 * and pen must change together with the bytes written, because later calls leave out whatever
 * these two say is already in place. Columns and rows count from 1; cellIndex turns them into
 * array positions.
 */
#include "console/renderer.hpp"

#include <algorithm>

#include "console/cp437.hpp"

namespace console {

namespace {

// Cursor hiding costs 12 bytes; it is worth it only where a paint is long enough to be seen.
constexpr int kHideCursorFromCells = 80;

// Three bytes are room for code points up to 0xFFFF, and the CP437 glyphs all lie below that.
void appendUtf8(OutputBuffer& out, char32_t cp) {
    char bytes[3];
    int count = encodeUtf8(cp, bytes);
    for (int i = 0; i < count; ++i)
        out.put(bytes[i]);
}

// Writes bare parameters, so that appendAttribute can join several in one sequence. Foreground 12
// gives 38;2;255;85;85 in truecolour; in sixteen colours its ANSI index is 9, which gives 91.
void appendColour(OutputBuffer& out, int pcColour, bool background, ColourEncoding encoding) {
    if (encoding == ColourEncoding::kTrueColour) {
        const Rgb& rgb = kVgaPalette[static_cast<std::size_t>(pcColour)];
        out.put(background ? "48;2;" : "38;2;");
        out.putNumber(rgb.red);
        out.put(';');
        out.putNumber(rgb.green);
        out.put(';');
        out.putNumber(rgb.blue);
    } else {
        out.putNumber(background ? sgrBackground(pcColour) : sgrForeground(pcColour));
    }
}

std::size_t cellIndex(int column, int row) {
    return static_cast<std::size_t>((row - 1) * kColumns + (column - 1));
}

// The whole terminal, beyond the model's screen too; every cell of the screen is painted after.
void clearInDefaultColours(ShownScreen& shown, TerminalPen& pen, OutputBuffer& out) {
    out.put("\x1b[0m\x1b[2J");
    // The terminal's default colours correspond to no attribute, so the next appendAttribute must
    // set everything.
    pen.forget();
    shown.forget();
    shown.foreign = false;
}

// The clear goes before the scrolls: the model's clear() sets its scroll count to 0, so scrolls
// still counted came after it.
void applyClearAndScrolls(const ScreenModel& model, ShownScreen& shown, TerminalPen& pen,
                          const RenderTarget& target, OutputBuffer& out) {
    if (model.clearedSinceRender()) {
        if (target.backColourErase) {
            // The erase fills with the current background, so the attribute has to be set first.
            appendAttribute(out, pen, model.clearAttribute(), target.encoding);
            out.put("\x1b[2J");
            std::fill(shown.cells.begin(), shown.cells.end(), Cell{' ', model.clearAttribute()});
            shown.known.fill(true);
        } else {
            out.put("\x1b[2J");  // in the terminal's own colours: every cell is painted after
            shown.forget();
        }
    }
    int scrolls = model.scrollsSinceRender();
    if (scrolls == 0) return;
    int rows = model.rows();
    // A terminal of another height scrolls at another row than the model, and after a screenful of
    // scrolls no old row is left; either way the record is useless.
    if (target.rows != rows || scrolls >= rows) {
        shown.forget();
        return;
    }
    // The terminal scrolls the same way on a line feed in its last row; what it shows moves
    // up with it, so only the cells that really changed need painting afterwards.
    appendCursorMove(out, pen, 1, rows);
    for (int i = 0; i < scrolls; ++i)
        out.put('\n');
    auto first = shown.cells.begin();
    std::copy(first + scrolls * kColumns, first + rows * kColumns, first);
    auto known = shown.known.begin();
    std::copy(known + scrolls * kColumns, known + rows * kColumns, known);
    // The blank rows may have come in whatever background the terminal chose, so they are painted
    // again: with 25 rows and 2 scrolls, rows 24 and 25.
    std::fill(known + (rows - scrolls) * kColumns, known + rows * kColumns, false);
}

int glyphLength(std::uint8_t ch, bool utf8) {
    if (!utf8 || ch == 0) return 1;
    char32_t cp = kCp437Glyphs[ch];
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
}

// Between two changed cells of a row, writing the unchanged cells again is often shorter than
// a cursor move over them: a blank between two words costs one byte instead of three.
bool bridgeGap(const ScreenModel& model, const ShownScreen& shown, TerminalPen& pen,
               const RenderTarget& target, OutputBuffer& out, int column, int row) {
    if (pen.row != row || pen.column < 1 || pen.column >= column) return false;
    // ESC [ C takes three bytes, with a one-digit distance four. Longer distances take more, so 4
    // is a lower bound.
    int moveCost = column - pen.column > 1 ? 4 : 3;
    int cost = 0;
    for (int c = pen.column; c < column; ++c) {
        const Cell& cell = model.cell(c, row);
        // The gap is rewritten in the colours already set; a cell in others would need its own SGR
        // sequence.
        if (!shown.known[cellIndex(c, row)] || cell.attr != pen.attr) return false;
        cost += glyphLength(cell.ch, target.utf8);
        // Equal cost still bridges. Two three-byte glyphs make 6 against 4, so there the cursor
        // moves instead.
        if (cost > moveCost) return false;
    }
    for (int c = pen.column; c < column; ++c)
        appendGlyph(out, model.cell(c, row).ch, target.utf8);
    pen.column = column;
    return true;
}

}  // namespace

void OutputBuffer::put(const char* text) {
    while (*text != 0)
        put(*text++);
}

void OutputBuffer::putNumber(int value) {
    char digits[12];
    int count = 0;
    // Negated as unsigned, because the magnitude of the lowest int does not fit an int.
    unsigned magnitude =
        value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    // Runs once even for 0. The lowest digit comes first, so 120 is stored as 0, 2, 1 and written
    // backwards.
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) put('-');
    while (count > 0)
        put(digits[--count]);
}

// The callback must be done with the bytes when it returns, as the storage is then filled from the
// start again. Without a callback the bytes are dropped.
void OutputBuffer::drain() {
    if (length_ > 0 && drain_ != nullptr) drain_(storage_, length_, context_);
    length_ = 0;
}

void appendGlyph(OutputBuffer& out, std::uint8_t ch, bool utf8) {
    if (ch == 0) {
        out.put(' ');  // NUL shows as a blank, as on the PC
    } else if (utf8) {
        appendUtf8(out, kCp437Glyphs[ch]);
    } else {
        out.put(kAsciiStandIns[ch]);
    }
}

void appendAttribute(OutputBuffer& out, TerminalPen& pen, std::uint8_t attr,
                     ColourEncoding encoding) {
    if (pen.attr == attr) return;
    int fg = foregroundOf(attr);
    int bg = backgroundOf(attr);
    bool blink = blinkOf(attr);
    out.put("\x1b[");
    bool first = true;
    auto separate = [&] {
        if (!first) out.put(';');
        first = false;
    };
    // After a reset blink is off, so no 25 is needed: attribute 0x07 on an unknown pen gives ESC
    // [0;37;40m. From 0x07 to 0x1F it is just ESC [97;44m.
    if (pen.attr < 0) {
        out.put('0');
        first = false;
    }
    auto old = static_cast<std::uint8_t>(pen.attr < 0 ? 0x07 : pen.attr);
    if (pen.attr < 0 || blinkOf(old) != blink) {
        if (blink || pen.attr >= 0) {
            separate();
            out.put(blink ? "5" : "25");
        }
    }
    if (pen.attr < 0 || foregroundOf(old) != fg) {
        separate();
        appendColour(out, fg, false, encoding);
    }
    if (pen.attr < 0 || backgroundOf(old) != bg) {
        separate();
        appendColour(out, bg, true, encoding);
    }
    // The list is never empty, which would mean a reset: two different attributes differ in blink,
    // foreground or background.
    out.put('m');
    pen.attr = attr;
}

void appendCursorMove(OutputBuffer& out, TerminalPen& pen, int column, int row) {
    if (pen.row == row && pen.column == column) return;
    if (pen.row == row && pen.column > 0 && pen.column < column) {
        out.put("\x1b[");
        if (column - pen.column > 1) out.putNumber(column - pen.column);
        out.put('C');
    } else {
        out.put("\x1b[");
        // A parameter of 1 is the default and can be left out: row 5, column 1 is ESC [5H, the top
        // left corner ESC [H.
        if (row != 1 || column != 1) out.putNumber(row);
        if (column != 1) {
            out.put(';');
            out.putNumber(column);
        }
        out.put('H');
    }
    pen.row = row;
    pen.column = column;
}

namespace {

int changedCells(const ScreenModel& model, const ShownScreen& shown, int rows, int columns) {
    int changed = 0;
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            std::size_t i = cellIndex(column, row);
            if (!shown.known[i] || shown.cells[i] != model.cell(column, row)) ++changed;
        }
    }
    return changed;
}

}  // namespace

void renderUpdate(ScreenModel& model, ShownScreen& shown, TerminalPen& pen,
                  const RenderTarget& target, OutputBuffer& out) {
    int rows = std::min(model.rows(), target.rows);
    int columns = std::min(kColumns, target.columns);
    // A new page or a long paint is shown whole; a highlight move is too short to tear. The
    // cells to paint are counted once: after a clear or a scroll they are known only then.
    bool moved = shown.foreign || model.clearedSinceRender() || model.scrollsSinceRender() > 0;
    int changed = moved ? 0 : changedCells(model, shown, rows, columns);
    bool synchronized = moved || changed >= kHideCursorFromCells;
    if (synchronized) out.put("\x1b[?2026h");
    // A foreign screen is wiped whole, so pending clears and scrolls need no replay.
    if (shown.foreign) {
        clearInDefaultColours(shown, pen, out);
    } else if (moved) {
        applyClearAndScrolls(model, shown, pen, target, out);
    }
    if (moved) changed = changedCells(model, shown, rows, columns);
    bool hide = changed >= kHideCursorFromCells;
    if (hide) out.put("\x1b[?25l");
    for (int row = 1; row <= rows && changed > 0; ++row) {
        for (int column = 1; column <= columns; ++column) {
            std::size_t i = cellIndex(column, row);
            const Cell& wanted = model.cell(column, row);
            if (shown.known[i] && shown.cells[i] == wanted) continue;
            // Also false when the pen already stands on this cell; appendCursorMove then writes
            // nothing.
            if (!bridgeGap(model, shown, pen, target, out, column, row)) {
                appendCursorMove(out, pen, column, row);
            }
            // Must follow the bridge, which relies on the pen's old attribute.
            appendAttribute(out, pen, wanted.attr, target.encoding);
            appendGlyph(out, wanted.ch, target.utf8);
            shown.cells[i] = wanted;
            shown.known[i] = true;
            // At the right margin terminals differ on where the cursor stands afterwards.
            if (column == target.columns) {
                // An unknown position makes the next cursor move an absolute one.
                pen.column = pen.row = -1;
            } else {
                ++pen.column;
            }
            --changed;
        }
    }
    if (model.row() <= target.rows && model.column() <= target.columns) {
        appendCursorMove(out, pen, model.column(), model.row());
    }
    if (hide) out.put("\x1b[?25h");
    if (model.bellsSinceRender() > 0) out.put('\a');
    if (synchronized) out.put("\x1b[?2026l");
    // Last, since the steps above read these events; left pending, they would be replayed by the
    // next update.
    model.takeEvents();
}

namespace {

std::size_t wordLength(const char* text) {
    std::size_t length = 0;
    while (text[length] != 0 && text[length] != ' ')
        ++length;
    return length;
}

}  // namespace

void renderNotice(const char* text, ShownScreen& shown, TerminalPen& pen,
                  const RenderTarget& target, OutputBuffer& out) {
    clearInDefaultColours(shown, pen, out);
    // Set after the clear, which resets the flag.
    shown.foreign = true;
    out.put("\x1b[H");
    // At least 1: with a width of 0 each word would be cut to nothing and the loop would not
    // advance.
    auto width = static_cast<std::size_t>(std::max(target.columns, 1));
    int row = 1;
    std::size_t column = 0;
    while (*text != 0) {
        if (*text == ' ') {
            ++text;
            continue;
        }
        // A word wider than the line is split: at width 10, one of 14 letters gives 10, and the
        // next pass puts the other 4 on a new line.
        std::size_t length = std::min(wordLength(text), width);
        if (column > 0 && column + 1 + length > width) {
            // Text past the last row is dropped, as another line feed would scroll the beginning
            // away.
            if (++row > target.rows) return;
            out.put("\r\n");
            column = 0;
        }
        if (column > 0) {
            out.put(' ');
            ++column;
        }
        for (std::size_t i = 0; i < length; ++i)
            out.put(*text++);
        column += length;
    }
}

}  // namespace console
