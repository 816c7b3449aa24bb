// The PC's writing rules on the screen model.
#include "console/screen_model.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using console::ScreenModel;

// Sends the text through the model one byte at a time, the path the run test below takes as its
// reference. The cast keeps bytes from 0x80 up from arriving as negative values where char is
// signed.
void write(ScreenModel& m, const std::string& text) {
    for (char c : text)
        m.write(static_cast<std::uint8_t>(c));
}

// Trailing spaces are cut, so written spaces at a row's end look the same as blanks. On an
// all-blank row find_last_not_of returns npos, which wraps to 0 with the + 1 and gives an empty
// string.
std::string rowText(const ScreenModel& m, int row) {
    std::string text;
    for (int c = 1; c <= console::kColumns; ++c)
        text += static_cast<char>(m.cell(c, row).ch);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(ScreenModel, WrapsPastColumn80ToTheNextRow) {
    ScreenModel m;
    m.clear();
    write(m, std::string(80, 'a') + "b");
    EXPECT_EQ(rowText(m, 1), std::string(80, 'a'));
    EXPECT_EQ(rowText(m, 2), "b");
    EXPECT_EQ(m.column(), 2);
    EXPECT_EQ(m.row(), 2);
}

TEST(ScreenModel, LineFeedOnTheLastRowScrollsAndKeepsTheColumn) {
    ScreenModel m;
    m.clear();
    write(m, "top");
    m.moveCursor(1, 2);
    write(m, "second");
    // The four letters take columns 4 to 7, which leaves the cursor at 8; the line feed must keep
    // that column.
    m.moveCursor(4, 25);
    write(m, "last");
    // Set only after the text is written, so that just the row scrolled in can show it: 0x17 is
    // background 1 in the high digit and foreground 7 in the low one.
    m.setBackground(1);
    write(m, "\n");
    EXPECT_EQ(m.scrollsSinceRender(), 1);
    EXPECT_EQ(rowText(m, 1), "second");
    EXPECT_EQ(rowText(m, 24), "   last");
    EXPECT_EQ(rowText(m, 25), "");
    EXPECT_EQ(m.cell(1, 25).attr, 0x17) << "the new row is blank in the current colours";
    EXPECT_EQ(m.column(), 8);
    EXPECT_EQ(m.row(), 25);
}

TEST(ScreenModel, CarriageReturnNeverScrollsAndBackspaceStopsAtColumnOne) {
    ScreenModel m;
    m.clear();
    m.moveCursor(5, 25);
    write(m, "\r");
    EXPECT_EQ(m.scrollsSinceRender(), 0);
    EXPECT_EQ(m.column(), 1);
    // Two backspaces stay at column 1, "ab" moves the cursor to 3, and the last backspace takes it
    // to 2 with the b still in its cell.
    write(m, "\b\bab\b");
    EXPECT_EQ(m.column(), 2);
    EXPECT_EQ(rowText(m, 25), "ab") << "backspace erases nothing";
}

TEST(ScreenModel, BellChangesNothingButRings) {
    ScreenModel m;
    m.clear();
    write(m, "x\a");
    EXPECT_EQ(m.bellsSinceRender(), 1);
    EXPECT_EQ(rowText(m, 1), "x");
    EXPECT_EQ(m.column(), 2);
}

TEST(ScreenModel, WritingTheBottomRightCellScrolls) {
    ScreenModel m;
    m.clear();
    m.moveCursor(80, 25);
    // The wrap comes with the character itself, not with the next one, so the z is already up on
    // row 24 when it is checked.
    write(m, "z");
    EXPECT_EQ(m.scrollsSinceRender(), 1);
    EXPECT_EQ(m.cell(80, 24).ch, 'z');
    EXPECT_EQ(m.column(), 1);
    EXPECT_EQ(m.row(), 25);
}

TEST(ScreenModel, TabAndNulAreDrawnAsCharacters) {
    ScreenModel m;
    m.clear();
    // Passed as bytes, because a NUL in a literal given to the string helper would end the text
    // there.
    m.write(9);
    m.write(0);
    EXPECT_EQ(m.cell(1, 1).ch, 9);
    EXPECT_EQ(m.cell(2, 1).ch, 0);
    EXPECT_EQ(m.column(), 3);
}

TEST(ScreenModel, ColourMasks) {
    ScreenModel m;
    m.setForeground(143);  // 15 and the blink bit
    m.setBackground(14);   // low 3 bits: 6
    EXPECT_EQ(console::foregroundOf(m.attribute()), 15);
    EXPECT_TRUE(console::blinkOf(m.attribute()));
    EXPECT_EQ(console::backgroundOf(m.attribute()), 6);
    // The attribute was 0xEF: blink 0x80, background 0x60, foreground 0x0F. Only the background's
    // 0x60 may survive beside the new 2.
    m.setForeground(2);
    EXPECT_EQ(m.attribute(), 0x62) << "foreground without blink, background kept";
}

TEST(ScreenModel, ClearUsesTheCurrentColoursAndHomesTheCursor) {
    ScreenModel m(30);
    m.setBackground(4);
    m.setForeground(14);
    m.moveCursor(10, 10);
    m.clear();
    EXPECT_EQ(m.cell(80, 30), (console::Cell{' ', 0x4E}));
    EXPECT_EQ(m.column(), 1);
    EXPECT_EQ(m.row(), 1);
}

TEST(ScreenModel, MoveOutsideTheScreenLeavesTheCursor) {
    ScreenModel m;
    m.moveCursor(7, 3);
    // One step past each of the four edges. A move is refused whole, not clamped: clamping would
    // leave column 1 or 80, or row 1 or 25.
    for (auto [c, r] : {std::pair{0, 3}, {81, 3}, {7, 0}, {7, 26}})
        m.moveCursor(c, r);
    EXPECT_EQ(m.column(), 7);
    EXPECT_EQ(m.row(), 3);
}

}  // namespace

// The tools' page measure passes over runs of plain cells at once: the same place as writing
// them one by one.
TEST(CellPlacement, ARunOfCellsLandsWhereItsCharactersWould) {
    for (int column = 1; column <= console::kColumns; ++column) {
        // Zero must leave the place alone; 241 cells fill three row ends from column 1 and four
        // from column 80.
        for (int count = 0; count <= 3 * console::kColumns + 1; ++count) {
            console::CursorPlace one{column, 5};
            for (int i = 0; i < count; ++i)
                console::placeCharacter(one, 'x');
            console::CursorPlace run{column, 5};
            console::placeCells(run, count);
            ASSERT_EQ(run.column, one.column) << column << " " << count;
            ASSERT_EQ(run.row, one.row) << column << " " << count;
        }
    }
}

// The page phase hands the model whole runs of a read: every cell, the cursor, the scrolls
// and the bell the same as writing the bytes one by one, from every place on screens of
// several heights, for runs short and longer than the screen, with controls among them.
TEST(ScreenModel, ARunWritesWhatItsBytesWrittenOneByOneWould) {
    // A fixed seed makes each round repeatable, so the round number in a failure is enough to find
    // its case again. Adding or reordering draws changes the cases after them.
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are dropped; the
        // result is 0 to below - 1.
        return (seed >> 8) % below;
    };
    for (int round = 0; round < 3000; ++round) {
        int rows = round % 3 == 0 ? console::kMinRows : 25 + static_cast<int>(next(40));
        ScreenModel one(rows), run(rows);
        for (ScreenModel* m : {&one, &run}) {
            m->setBackground(1);
            m->clear();
        }
        // Some text already on the screen, so that what a scroll keeps shows.
        std::string before(next(3 * console::kColumns), 'a');
        write(one, before);
        write(run, before);
        one.takeEvents();
        run.takeEvents();
        int column = 1 + static_cast<int>(next(console::kColumns));
        int row = 1 + static_cast<int>(next(static_cast<std::uint32_t>(rows)));
        int colour = static_cast<int>(next(16));
        // Every seventh round may reach 7199 bytes, more than the 64 rows of the tallest screen
        // hold; the others stay under 300.
        int length = static_cast<int>(next(round % 7 == 0 ? 90 * console::kColumns : 300));
        std::string bytes;
        for (int i = 0; i < length; ++i) {
            bool control = next(40) == 0;
            // About one byte in 40 is 0 to 13, which includes bell, backspace, line feed and
            // carriage return; the others are 14 to 255.
            bytes += static_cast<char>(control ? next(14) : 14 + next(242));
        }
        for (ScreenModel* m : {&one, &run}) {
            m->moveCursor(column, row);
            m->setForeground(colour);
        }
        write(one, bytes);
        // The length goes along because the bytes may contain NULs, and it may be 0.
        run.writeRun(reinterpret_cast<const std::uint8_t*>(bytes.data()), length);
        std::string where = "round " + std::to_string(round);
        ASSERT_EQ(run.column(), one.column()) << where;
        ASSERT_EQ(run.row(), one.row()) << where;
        ASSERT_EQ(run.scrollsSinceRender(), one.scrollsSinceRender()) << where;
        ASSERT_EQ(run.bellsSinceRender(), one.bellsSinceRender()) << where;
        for (int r = 1; r <= rows; ++r) {
            for (int c = 1; c <= console::kColumns; ++c)
                ASSERT_EQ(run.cell(c, r), one.cell(c, r)) << where << " cell " << c << "," << r;
        }
    }
}
