// The renderer's bytes, read back through a real terminal emulator.
#include "console/renderer.hpp"

#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <iostream>
#include <random>
#include <string>

#include "console/cp437.hpp"
#include "tests/support/no_bce.hpp"

namespace {

using namespace console;

// Output sink for the OutputBuffer in Rendering. The context pointer must be the std::string that
// gathers the bytes, and each call appends to it, so output delivered in several parts stays in
// order.
void appendTo(const char* bytes, std::size_t length, void* context) {
    static_cast<std::string*>(context)->append(bytes, length);
}

// Owns one libvterm terminal. The screen belongs to vt_ and goes with it, so only vt_ is freed.
// Don't copy an Emulator: both copies would free the same terminal.
class Emulator {
  public:
    Emulator(int rows, int columns) : vt_(vterm_new(rows, columns)) {
        // The screen is compared by Unicode code point, so multi-byte glyphs must be decoded as
        // UTF-8 and not taken byte by byte.
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
    }
    ~Emulator() { vterm_free(vt_); }
    void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
    // Takes the model's 1-based column and row and turns them into libvterm's zero-based,
    // row-first position: column 80, row 25 becomes {24, 79}.
    VTermScreenCell cell(int column, int row) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
        return c;
    }

  private:
    VTerm* vt_;
    VTermScreen* screen_;
};

// What the renderer remembers about one terminal. Shown and pen carry over from update to update,
// so a Rendering must stay paired with the same emulator, and every update's bytes must be fed to
// it in order.
struct Rendering {
    ShownScreen shown;
    TerminalPen pen;
    RenderTarget target;
    std::array<char, 4096> storage{};
    std::string bytes;
    // Keeps pointers to storage and bytes, so both are declared before it, and a Rendering must
    // not be copied or moved.
    OutputBuffer out{storage.data(), storage.size(), appendTo, &bytes};

    std::string update(ScreenModel& model) {
        bytes.clear();
        renderUpdate(model, shown, pen, target, out);
        // Whatever is still buffered has to reach bytes before it is returned, or the end of this
        // update would turn up in the next one.
        out.drain();
        return bytes;
    }
};

// Every cell of the model as the emulator shows it: glyph, colours, blink.
void expectSameScreen(const ScreenModel& model, const Emulator& emulator, int step) {
    for (int row = 1; row <= model.rows(); ++row) {
        for (int column = 1; column <= kColumns; ++column) {
            const Cell& want = model.cell(column, row);
            VTermScreenCell got = emulator.cell(column, row);
            // Character 0 in the model and an empty emulator cell both look blank, so each is
            // compared as a space.
            char32_t glyph = want.ch == 0 ? U' ' : kCp437Glyphs[want.ch];
            char32_t shown = got.chars[0] == 0 ? U' ' : got.chars[0];
            ASSERT_EQ(shown, glyph) << "step " << step << " cell " << column << "," << row;
            // The index read below is a valid member of the colour only when the colour is a
            // palette one, so this check comes first. It also means the function can't be used on
            // true-colour output.
            ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&got.fg) && VTERM_COLOR_IS_INDEXED(&got.bg));
            ASSERT_EQ(got.fg.indexed.idx, ansiIndex(foregroundOf(want.attr)))
                << "step " << step << " cell " << column << "," << row;
            ASSERT_EQ(got.bg.indexed.idx, ansiIndex(backgroundOf(want.attr)));
            ASSERT_EQ(got.attrs.blink != 0, blinkOf(want.attr));
        }
    }
}

// On a terminal with back-colour erase and on one without it (which clears to its own
// default colours): random writes, moves, colours and clears.
TEST(Renderer, TerminalShowsExactlyTheModelAfterEveryUpdate) {
    // A negative count means a terminal without back-colour erase: -25 runs 25 rows with bce
    // false.
    for (int rows : {25, 31, -25}) {
        bool bce = rows > 0;
        rows = bce ? rows : -rows;
        ScreenModel model(rows);
        Rendering r;
        r.target.rows = rows;
        r.target.backColourErase = bce;
        std::string carry;
        Emulator emulator(rows, 80);
        // The seed depends on the row count alone, so 25 and -25 both start from 1259 and run the
        // same operations with and without back-colour erase. A failing step can be repeated.
        std::mt19937 engine(1234u + static_cast<unsigned>(rows));
        auto random = [&engine] { return static_cast<unsigned>(engine()); };
        model.clear();
        for (int step = 0; step < 300; ++step) {
            // Between 0 and 39 operations, so some updates have nothing new to send.
            int operations = static_cast<int>(random() % 40);
            for (int i = 0; i < operations; ++i) {
                // Out of 100: 70 character writes, 5 line feeds, 5 carriage returns, 8 moves, 6
                // foregrounds, 5 backgrounds and 1 clear. Clears are rare so that content builds
                // up and scrolls.
                unsigned what = random() % 100;
                if (what < 70) {
                    // Any byte value, so control codes such as bell and backspace come up here
                    // too.
                    model.write(static_cast<std::uint8_t>(random() % 256));
                } else if (what < 80) {
                    model.write(what < 75 ? '\n' : '\r');
                } else if (what < 88) {
                    model.moveCursor(static_cast<int>(random() % 80) + 1,
                                     static_cast<int>(random() % static_cast<unsigned>(rows)) + 1);
                } else if (what < 94) {
                    model.setForeground(static_cast<int>(random() % 256));
                } else if (what < 99) {
                    model.setBackground(static_cast<int>(random() % 8));
                } else {
                    model.clear();
                }
            }
            std::string bytes = r.update(model);
            // The carry string outlives the step, so the filter sees one continuous stream even
            // though it is called once per update.
            emulator.feed(bce ? bytes : testsupport::withoutBackColourErase(bytes, carry));
            expectSameScreen(model, emulator, step);
            // A fatal assertion leaves only expectSameScreen, so the test has to stop itself here
            // or every later step would fail as well.
            if (HasFatalFailure()) return;
        }
    }
}

TEST(Renderer, SendsOnlyWhatChanged) {
    ScreenModel model;
    Rendering r;
    model.setBackground(1);
    model.setForeground(14);
    model.clear();
    for (int row = 1; row <= 25; ++row) {
        model.moveCursor(1, row);
        for (int column = 1; column <= 80; ++column) {
            // The colour changes every ten columns (column 9 gets 8, column 10 gets 9), so a full
            // repaint must switch colours inside each row.
            model.setForeground(column / 10 + 8);
            model.write(static_cast<std::uint8_t>('A' + (row + column) % 26));
        }
    }
    // The last write, at column 80 of row 25, has already scrolled the model once, so this first
    // update shows 24 rows of text above a blank one.
    std::size_t full = r.update(model).size();
    EXPECT_EQ(r.update(model), "") << "nothing changed, nothing sent";

    model.setForeground(15);
    model.moveCursor(30, 12);
    // Lower-case letters over capitals, so all five cells at columns 30 to 34 really differ from
    // what is shown.
    for (char c : std::string("hello"))
        model.write(static_cast<std::uint8_t>(c));
    std::size_t fiveCells = r.update(model).size();
    std::cout << "bytes for a full 80x25 repaint: " << full
              << ", for 5 changed cells: " << fiveCells << "\n";
    RecordProperty("full_repaint_bytes", static_cast<int>(full));
    RecordProperty("five_cell_bytes", static_cast<int>(fiveCells));
    EXPECT_LT(fiveCells, 60u);
}

TEST(Renderer, ScrollsTheTerminalInsteadOfRepaintingIt) {
    ScreenModel model;
    Rendering r;
    Emulator emulator(25, 80);
    model.clear();
    for (int row = 1; row <= 25; ++row) {
        model.moveCursor(1, row);
        // Sixty letters stay clear of column 80, so filling row 25 neither wraps nor scrolls. Rows
        // 1 to 25 hold b to z, so a row in the wrong place is noticed.
        for (int i = 0; i < 60; ++i)
            model.write(static_cast<std::uint8_t>('a' + row));
    }
    emulator.feed(r.update(model));
    model.moveCursor(1, 25);
    model.write('\n');
    std::string bytes = r.update(model);
    emulator.feed(bytes);
    expectSameScreen(model, emulator, 0);
    // The 24 rows that move up hold 1440 letters, so repainting them could not fit in this limit.
    EXPECT_LT(bytes.size(), 120u) << "one line feed and the new last row, not a repaint";
}

// Far more line feeds than the screen has rows, between two updates: the count of scrolls
// stops at a screenful, and the terminal still ends up showing exactly the model.
TEST(Renderer, ManyScrollsBetweenUpdatesNeverWrap) {
    for (int feeds : {24, 25, 26, 1000, 100000}) {
        ScreenModel model;
        Rendering r;
        Emulator emulator(25, 80);
        model.clear();
        emulator.feed(r.update(model));
        for (int i = 0; i < feeds; ++i) {
            model.write(static_cast<std::uint8_t>('a' + i % 26));
            model.write('\n');
        }
        // The first 24 feeds only take the cursor from row 1 to row 25. So 24 feeds give 0
        // scrolls, 26 give 2, and 1000 stop at 25. Wraps at column 80 add scrolls only in the long
        // runs, where the limit hides them.
        EXPECT_EQ(model.scrollsSinceRender(), std::min(feeds - 24, 25)) << feeds;
        emulator.feed(r.update(model));
        expectSameScreen(model, emulator, feeds);
        EXPECT_EQ(model.scrollsSinceRender(), 0);
    }
}

TEST(Renderer, TrueColourUsesTheVgaPalette) {
    ScreenModel model;
    Rendering r;
    r.target.encoding = ColourEncoding::kTrueColour;
    model.setForeground(6);
    model.setBackground(3);
    model.clear();
    model.write('x');
    std::string bytes = r.update(model);
    // Colour 6 is the VGA brown, with green at half strength, not a dark yellow of 170;170;0. The
    // two colours are searched for separately, so their order in the output is free.
    EXPECT_NE(bytes.find("38;2;170;85;0"), std::string::npos);
    EXPECT_NE(bytes.find("48;2;0;170;170"), std::string::npos);
}

TEST(Renderer, ColourEncodingFromTheEnvironment) {
    EXPECT_EQ(colourEncodingFor("xterm", "truecolor"), ColourEncoding::kTrueColour);
    EXPECT_EQ(colourEncodingFor("xterm", "24bit"), ColourEncoding::kTrueColour);
    // A first value of linux wins over a request for true colour. Null stands for an unset
    // variable and is accepted in either place.
    EXPECT_EQ(colourEncodingFor("linux", "truecolor"), ColourEncoding::kSixteen);
    EXPECT_EQ(colourEncodingFor("xterm", nullptr), ColourEncoding::kSixteen);
    EXPECT_EQ(colourEncodingFor(nullptr, "yes"), ColourEncoding::kSixteen);
}

}  // namespace
