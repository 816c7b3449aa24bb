// The command bar on row 24 and the selection loop.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/memory_console.hpp"
#include "tests/support/documents.hpp"
#include "tests/support/viewer_run.hpp"
#include "viewer/history.hpp"
#include "viewer/link_table.hpp"
#include "viewer/page.hpp"
#include "viewer/viewer_state.hpp"

namespace {

using testsupport::document;
using testsupport::kExtended;
using testsupport::Snapshot;
using testsupport::TempDir;

// The text stops at Quit because a snapshot drops trailing blanks; the columns after it are
// checked only through their attributes.
const std::string kBarText =
    " Press Tab to Highlight,  Enter to View           Back       Top       Quit";

// Attribute of every column 1-80 of the bar of a page without links, as a run-length list.
std::string barAttributes(const Snapshot& s) {
    // Each cell becomes two hex digits, with a bar after every tenth column, so that a failed
    // comparison shows where in the row the colours differ.
    std::string runs;
    for (int c = 1; c <= 80; ++c) {
        char text[8];
        std::snprintf(text, sizeof text, "%02X", s.attr(c, 24));
        runs += text;
        runs += c % 10 == 0 ? "|" : " ";
    }
    return runs;
}

// Spells runs out in the same form as barAttributes, so the counts have to add up to 80. The
// column number carries on from run to run and places the bars: {7, 0x2E} and {3, 0x24} give seven
// cells of 2E, three of 24, then the first bar.
std::string expectedRuns(std::initializer_list<std::pair<int, int>> runs) {
    std::string text;
    int column = 1;
    for (auto [count, attr] : runs) {
        for (int i = 0; i < count; ++i, ++column) {
            char cell[8];
            std::snprintf(cell, sizeof cell, "%02X", attr);
            text += cell;
            text += column % 10 == 0 ? "|" : " ";
        }
    }
    return text;
}

TEST(CommandBar, TextsColumnsAndColoursInBothSchemes) {
    TempDir dir;
    dir.write("KORVEX.HTD", document({"{TOP}", "Hello"}));
    Snapshot colour = testsupport::runViewerWith(dir, {'q'}).screens.at(0);
    EXPECT_EQ(colour.line(24), kBarText);
    // Without links Back is the highlighted entry. The runs before it cover 7+3+16+5+13+5 = 49
    // columns, so its six cells of 4E are columns 50 to 55, the word with a blank on either side.
    // Column 80 has an attribute of its own.
    EXPECT_EQ(barAttributes(colour), expectedRuns({{7, 0x2E},
                                                   {3, 0x24},
                                                   {16, 0x2E},
                                                   {5, 0x24},
                                                   {13, 0x2E},
                                                   {5, 0x2E},
                                                   {6, 0x4E},
                                                   {5, 0x2E},
                                                   {5, 0x3E},
                                                   {5, 0x2E},
                                                   {6, 0x3E},
                                                   {3, 0x2E},
                                                   {1, 0x0E}}));
    Snapshot mono = testsupport::runViewerWith(dir, {'q'}, true).screens.at(0);
    EXPECT_EQ(mono.line(24), kBarText);
    // In monochrome Tab and Enter have the same 70 as the text around them, and the highlight on
    // Back is 60 instead of 4E.
    EXPECT_EQ(barAttributes(mono), expectedRuns({{7, 0x70},
                                                 {3, 0x70},
                                                 {16, 0x70},
                                                 {5, 0x70},
                                                 {13, 0x70},
                                                 {5, 0x70},
                                                 {6, 0x60},
                                                 {5, 0x76},
                                                 {5, 0x70},
                                                 {5, 0x76},
                                                 {6, 0x70},
                                                 {3, 0x7F},
                                                 {1, 0x0F}}));
}

TEST(CommandBar, DrawnOnRow24OfATallerScreen) {
    TempDir dir;
    dir.write("KORVEX.HTD", document({"{TOP}", "Hello"}));
    Snapshot s = testsupport::runViewerWith(dir, {'q'}, false, 40).screens.at(0);
    EXPECT_EQ(s.line(24), kBarText);
    // The last row must be empty: a bar placed by the height of the screen would show up here.
    EXPECT_EQ(s.line(40), "");
}

// The viewer's records of the last selectOn.
std::unique_ptr<viewer::ViewerRecords> lastRecords;

// Which entry of the last selectOn is highlighted: the one whose first cell has the highlight
// colours.
int highlighted(const Snapshot& s) {
    int found = -1;
    for (int e = 0; e < viewer::kLinkEntries; ++e) {
        const viewer::LinkEntry& entry =
            lastRecords->linkTable.entries[static_cast<std::size_t>(e)];
        // Rows count from 1, so row 0 marks an entry not in use; reading its cell would index
        // before the first row.
        if (entry.row == 0) continue;
        if (s.attr(entry.column, entry.row) == 0x4E) {
            // The search goes on after a hit, so every test that calls this also checks that no
            // second entry is highlighted.
            EXPECT_EQ(found, -1) << "two highlights";
            found = e;
        }
    }
    return found;
}

// Runs showPage on the first page of `doc` with `keys`; the screens as keys are asked for.
std::vector<Snapshot> selectOn(const TempDir& dir, const std::vector<int>& keys, int start = 0) {
    // The records outlive this call because the tests read selection, key and history from them
    // after the screens are returned. New ones each time mean that no call sees the history of an
    // earlier one.
    lastRecords = std::make_unique<viewer::ViewerRecords>();
    viewer::ViewerRecords& records = *lastRecords;
    std::vector<Snapshot> screens;
    testsupport::prepareConsole(keys, screens);
    testsupport::InDirectory here(dir.path());
    records.documentStream.open("KORVEX.HTD");
    records.documentStream.seek(7);  // after "{TOP}\r\n"
    viewer::showPage(records, static_cast<std::int16_t>(start));
    // This adds the state after showPage returned, so a script whose last key ends the loop gives
    // one screen more than it has keys.
    screens.push_back(testsupport::snapshotOf(console::screen()));
    // The callback holds the address of the local screens, so it is taken off before the function
    // ends.
    console::onKeyRequest(nullptr, nullptr);
    return screens;
}

TEST(SelectionLoop, MovesTheHighlightWithWrapAroundBothWays) {
    TempDir dir;
    dir.write("KORVEX.HTD", document({"{TOP}", "~one~ and ~two~"}));
    // Entries: one, two, Back, Top, Quit.
    std::vector<int> keys = {
        9, 9, 9, 9, 9, kExtended(80), kExtended(77), 32, 32, kExtended(72), kExtended(75), 'q'};
    // Item i is the highlight after i keys. The fifth Tab wraps from 4 to 0; extended 80 and 77
    // step forward as Tab does. 32 and extended 72 and 75 step back, the 72 wrapping from 0 to 4.
    // The last two items are equal because q ends the loop without moving the highlight.
    std::vector<int> expected = {0, 1, 2, 3, 4, 0, 1, 2, 1, 0, 4, 3, 3};
    auto screens = selectOn(dir, keys);
    ASSERT_EQ(screens.size(), expected.size());
    for (std::size_t i = 0; i < screens.size(); ++i) {
        EXPECT_EQ(highlighted(screens[i]), expected[i]) << "after key " << i;
    }
    // The choice and the highlight part here: selection becomes 4 while the highlight stays on 3.
    EXPECT_EQ(lastRecords->viewerState.selection, 4) << "q chooses Quit";
    EXPECT_EQ(lastRecords->viewerState.key, 27);
}

TEST(SelectionLoop, PageWithoutLinksStartsOnBack) {
    TempDir dir;
    dir.write("KORVEX.HTD", document({"{TOP}", "no links"}));
    auto screens = selectOn(dir, {9, 9, 9, 32, 'q'});
    // Back, Top and Quit are entries 0, 1 and 2 here: the third Tab wraps to 0, and 32 then wraps
    // back to 2.
    std::vector<int> expected = {0, 1, 2, 0, 2, 2};
    ASSERT_EQ(screens.size(), expected.size());
    for (std::size_t i = 0; i < screens.size(); ++i)
        EXPECT_EQ(highlighted(screens[i]), expected[i]);
}

TEST(SelectionLoop, IgnoredKeysChangeNothing) {
    TempDir dir;
    dir.write("KORVEX.HTD", document({"{TOP}", "~one~ and ~two~"}));
    auto screens =
        selectOn(dir, {27, kExtended(59), 3, kExtended(15), '5', 'x', kExtended(71), 'q'});
    // The final screen is compared too, so the closing q must leave the cells as they were.
    for (std::size_t i = 1; i < screens.size(); ++i) {
        EXPECT_EQ(screens[i].attributes, screens[0].attributes) << "after key " << i;
        EXPECT_EQ(screens[i].rows, screens[0].rows) << "after key " << i;
    }
}

TEST(SelectionLoop, LetterKeysChooseWithoutMovingTheHighlight) {
    TempDir dir;
    dir.write("KORVEX.HTD", document({"{TOP}", "~one~ and ~two~"}));
    struct Case {
        int letter;
        int selection;
        int key;
    } cases[] = {{'b', 2, 13}, {'B', 2, 13}, {'t', 3, 13},
                 {'T', 3, 13}, {'q', 4, 27}, {'Q', 4, 27}};
    // The two links are entries 0 and 1, so Back, Top and Quit are 2, 3 and 4. The Tab puts the
    // highlight on 1 first, which shows that a letter changes selection but not the highlight.
    // Back and Top store 13, as Enter does; Quit stores 27.
    for (const Case& c : cases) {
        auto screens = selectOn(dir, {9, c.letter});
        EXPECT_EQ(highlighted(screens.back()), 1) << char(c.letter);
        EXPECT_EQ(lastRecords->viewerState.selection, c.selection) << char(c.letter);
        EXPECT_EQ(lastRecords->viewerState.key, c.key) << char(c.letter);
    }
}

TEST(SelectionLoop, EnterRecordsTheSelectionAndTResetsTheHistoryTop) {
    TempDir dir;
    dir.write("KORVEX.HTD", document({"{TOP}", "~one~ and ~two~"}));
    selectOn(dir, {9, 13});
    EXPECT_EQ(lastRecords->viewerState.selection, 1);
    EXPECT_EQ(lastRecords->viewerState.key, 13);
    // The history of new records stands at level 0, so Enter stores its selection there.
    EXPECT_EQ(lastRecords->navigationHistory.selections[0], 1);

    selectOn(dir, {'b'});
    EXPECT_EQ(lastRecords->navigationHistory.selections[0], 0) << "letters record nothing";
}

TEST(SelectionLoop, StartSelectionOutsideThePageHighlightsEntryZero) {
    TempDir dir;
    dir.write("KORVEX.HTD", document({"{TOP}", "~one~"}));
    // With one link the entries are 0 to 3, so 4 is the first start past the page and -1 lies
    // below it.
    for (int start : {4, 9, 79, -1}) {
        auto screens = selectOn(dir, {'q'}, start);
        EXPECT_EQ(highlighted(screens[0]), 0) << start;
    }
    auto screens = selectOn(dir, {'q'}, 3);
    EXPECT_EQ(highlighted(screens[0]), 3) << "Quit is an entry of the page";
}

TEST(SelectionLoop, EndOfInputChoosesQuit) {
    TempDir dir;
    dir.write("KORVEX.HTD", document({"{TOP}", "~one~"}));
    // The queue is empty after the Tab. The next key request then ends the loop as q would, with
    // 27 and the entry of Quit, which is 3 on a page with one link.
    selectOn(dir, {9});
    EXPECT_EQ(lastRecords->viewerState.key, 27);
    EXPECT_EQ(lastRecords->viewerState.selection, 3);
}

}  // namespace
