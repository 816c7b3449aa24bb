#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/palette.hpp"
#include "console/screen_model.hpp"

// Turns the screen model into the fewest terminal bytes: only cells that differ from what the
// terminal shows, cursor moves only where the next changed cell is not the next cell, colour
// changes only where the attribute changes. Pure: the bytes go into an OutputBuffer.
namespace console {

// A fixed byte buffer that hands its content to a drain when it fills up or is drained.
class OutputBuffer {
  public:
    using Drain = void (*)(const char* bytes, std::size_t length, void* context);
    OutputBuffer(char* storage, std::size_t capacity, Drain drain, void* context)
        : storage_(storage), capacity_(capacity), drain_(drain), context_(context) {}

    void put(char byte) {
        if (length_ == capacity_) drain();
        storage_[length_++] = byte;
    }
    void put(const char* text);
    void putNumber(int value);
    void drain();
    std::size_t size() const { return length_; }

  private:
    char* storage_;
    std::size_t capacity_;
    std::size_t length_ = 0;
    Drain drain_;
    void* context_;
};

// What the terminal shows, as far as we know it.
struct ShownScreen {
    std::array<Cell, kColumns * kMaxRows> cells{};
    std::array<bool, kColumns * kMaxRows> known{};
    // The terminal may show what we never wrote, anywhere on it (a resize reflowed it, a shell
    // wrote while we were stopped): the next update clears all of it first.
    bool foreign = false;
    void forget() { known.fill(false); }
    void forgetAll() {
        forget();
        foreign = true;
    }
};

// The terminal's current SGR attribute and cursor; -1 where unknown.
struct TerminalPen {
    int attr = -1;
    int column = -1;
    int row = -1;
    void forget() { attr = column = row = -1; }
};

struct RenderTarget {
    int rows = kMinRows;
    int columns = kColumns;
    ColourEncoding encoding = ColourEncoding::kSixteen;
    bool utf8 = true;
    // A terminal without it clears to its own default colours: every cell is painted after.
    bool backColourErase = true;
};

void appendGlyph(OutputBuffer& out, std::uint8_t ch, bool utf8);
void appendAttribute(OutputBuffer& out, TerminalPen& pen, std::uint8_t attr,
                     ColourEncoding encoding);
void appendCursorMove(OutputBuffer& out, TerminalPen& pen, int column, int row);

// Brings the terminal from `shown` to `model`, then clears the model's pending events. A long
// update is sent as synchronized output, so that terminals that know it show it at once.
void renderUpdate(ScreenModel& model, ShownScreen& shown, TerminalPen& pen,
                  const RenderTarget& target, OutputBuffer& out);

// In place of the screen, on a terminal too small for it: `text` alone, from the top left, in
// the terminal's default colours, broken between words to the terminal's width (ASCII). The
// next renderUpdate clears it and paints the whole screen.
void renderNotice(const char* text, ShownScreen& shown, TerminalPen& pen,
                  const RenderTarget& target, OutputBuffer& out);

}  // namespace console
