// The page phase: what a topic page shows and which links it records.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/documents.hpp"
#include "tests/support/viewer_run.hpp"
#include "viewer/link_table.hpp"

namespace {

using testsupport::document;
using testsupport::Snapshot;
using testsupport::TempDir;

// An attribute holds the background in its high four bits and the foreground in its low four: cyan
// 3 and yellow 14 give 3 * 16 + 14 = 0x3E. In colour, text after a link stays yellow, so only the
// monochrome constants need two kinds of page text.
constexpr int kPageText = 0x0E;       // yellow on black
constexpr int kLink = 0x3E;           // yellow on cyan
constexpr int kHighlight = 0x4E;      // yellow on red
constexpr int kMonoWhite = 0x0F;      // monochrome page text up to the first link
constexpr int kMonoBrown = 0x06;      // monochrome page text after a link
constexpr int kMonoLink = 0x70;       // black on light grey
constexpr int kMonoHighlight = 0x60;  // black on brown

// The link table of the last firstPage, for expectLink.
viewer::LinkTable lastLinks{};

// Feeds a single 'q', so the run draws one page, quits from its command bar and leaves one screen.
// The snapshot shows the bar waiting for a key, which is why a test finds entry 0 in the highlight
// colours and not in the link colours.
Snapshot firstPage(const std::string& doc, bool monochrome = false) {
    TempDir dir;
    dir.write("KORVEX.HTD", doc);
    auto run = testsupport::runViewerWith(dir, {'q'}, monochrome);
    EXPECT_EQ(run.screens.size(), 1u);
    // Copied by value, because the run and its records end with this function. Each call replaces
    // the table, so expectLink must follow the firstPage it checks.
    lastLinks = run.records->linkTable;
    return run.screens.at(0);
}

// Entries count from 0 in the order they were drawn, the page's links first and then Back, Top and
// Quit; columns and rows count from 1.
void expectLink(int entry, const std::string& text, int column, int row) {
    const viewer::LinkEntry& e = lastLinks.entries[static_cast<std::size_t>(entry)];
    EXPECT_EQ(std::string(e.text), text) << "entry " << entry;
    EXPECT_EQ(e.column, column) << "entry " << entry;
    EXPECT_EQ(e.row, row) << "entry " << entry;
}

TEST(PagePhase, DrawsLinesAndRecordsLinksWithTheirCells) {
    Snapshot s = firstPage(document({"{TOP}", "See ~First Link~ and ~second_one~ snake_case.",
                                     "\t~a\tb~\ttab", "{Other}", "not shown"}));
    // Each "~" of a link takes one cell as a blank, so the 10 letters of "First Link" fill columns
    // 5 to 16. An underscore turns into a blank inside a link only.
    EXPECT_EQ(s.line(1), "See  First Link  and  second one  snake_case.");
    EXPECT_EQ(s.line(2), "         a\tb         tab");
    EXPECT_EQ(s.line(3), "");
    expectLink(0, " First Link ", 5, 1);
    expectLink(1, " second one ", 22, 1);
    expectLink(2, " a\tb ", 9, 2);
    expectLink(3, " Back ", 50, 24);
    expectLink(4, " Top ", 61, 24);
    expectLink(5, " Quit ", 71, 24);
    EXPECT_EQ(s.attr(1, 1), kPageText);
    for (int c = 5; c <= 16; ++c)
        EXPECT_EQ(s.attr(c, 1), kHighlight) << c;
    EXPECT_EQ(s.attr(17, 1), kPageText);
    for (int c = 22; c <= 33; ++c)
        EXPECT_EQ(s.attr(c, 1), kLink) << c;
    EXPECT_EQ(s.attr(1, 2), kPageText) << "a tab is 8 blanks in page text";
    EXPECT_EQ(s.attr(11, 2), kLink) << "a tab in a link is one glyph";
}

TEST(PagePhase, TouchingAndUnclosedLinks) {
    Snapshot s = firstPage(document({"{TOP}", "~one~~two~ rest", "", "x"}));
    // " one ", a plain "~", plain "two", then an unclosed link to the end of the read.
    EXPECT_EQ(s.line(1), " one ~two  rest");
    expectLink(0, " one ", 1, 1);
    expectLink(1, "  rest\n ", 10, 1);
    EXPECT_EQ(s.attr(6, 1), kPageText);
    EXPECT_EQ(s.attr(7, 1), kPageText);
    // The opening "~" is the blank at column 10, and the text's own blank and "rest" fill columns
    // 11 to 15. The LF then moves down without going back to column 1, which puts the closing
    // blank at column 16 of row 2.
    EXPECT_EQ(s.attr(10, 1), kLink);
    EXPECT_EQ(s.attr(16, 2), kLink) << "the closing blank lands on the next row";
    EXPECT_EQ(s.line(3), "x");
}

TEST(PagePhase, NulEndsTheTextOfItsReadAndLongLinesDrawOverThemselves) {
    // The length 11 is given because a plain C string would end at the NUL. The text after the NUL
    // is lost together with its line end, so the cursor stays on the row of "ab".
    std::string doc = "{TOP}\r\n" + std::string("ab\0cd\r\nef\r\n", 11) + std::string(79, 'a') +
                      std::string(21, 'b') + "\r\nnext\r\n";
    Snapshot s = firstPage(doc);
    EXPECT_EQ(s.line(1), "ef") << "the line after the NUL is drawn over the same row";
    // The row takes 79 characters and the other 21 start again at its first column, which leaves
    // 79 - 21 = 58 of the 'a's in sight.
    EXPECT_EQ(s.line(2), std::string(21, 'b') + std::string(58, 'a'));
    EXPECT_EQ(s.line(3), "next");
}

TEST(PagePhase, LongPageScrollsAndTheBarStaysOnRow24) {
    std::string doc = "{TOP}\r\n";
    for (int i = 1; i <= 30; ++i)
        doc += "line " + std::to_string(i) + "\r\n";
    Snapshot s = firstPage(doc);
    EXPECT_EQ(s.line(1), "line 7");
    EXPECT_EQ(s.line(23), "line 29");
    EXPECT_EQ(s.line(24).substr(0, 7), " Press ");
    EXPECT_EQ(s.line(25), "");
}

TEST(PagePhase, MonochromeTextIsWhiteUntilTheFirstLinkThenBrown) {
    Snapshot s = firstPage(document({"{TOP}", "white ~link~ brown", "next"}), true);
    EXPECT_EQ(s.attr(1, 1), kMonoWhite);
    EXPECT_EQ(s.attr(7, 1), kMonoHighlight);
    EXPECT_EQ(s.attr(14, 1), kMonoBrown);
    EXPECT_EQ(s.attr(1, 2), kMonoBrown);
}

TEST(PagePhase, LinksPastThe77thAreDrawnAsPlainText) {
    std::string line;
    std::string doc = "{TOP}\r\n";
    for (int i = 1; i <= 80; ++i) {
        line += "~L" + std::to_string(i) + "_x~.";
        // Eight links to a line make ten rows, so the page doesn't scroll and the recorded rows
        // stay the rows on the screen.
        if (i % 8 == 0) {
            doc += line + "\r\n";
            line.clear();
        }
    }
    Snapshot s = firstPage(doc, true);
    // Row 10 holds L73-L80, 8 cells each: L77 is the last link recorded.
    expectLink(76, " L77 x ", 4 * 8 + 1, 10);
    // The 77 links of the page take entries 0 to 76 and the bar's three commands take 77 to 79, 80
    // entries in all.
    expectLink(77, " Back ", 50, 24);
    expectLink(79, " Quit ", 71, 24);
    // substr counts from 0, so 5 * 8 is column 41, where L78 starts. A link that isn't recorded
    // still loses its "~" and "_" marks; only its colours are those of plain text.
    EXPECT_EQ(s.line(10).substr(5 * 8, 24), " L78 x . L79 x . L80 x .");
    EXPECT_EQ(s.attr(4 * 8 + 1, 10), kMonoLink);
    EXPECT_EQ(s.attr(5 * 8 + 1, 10), kMonoBrown);
    EXPECT_EQ(s.attr(5 * 8 + 2, 10), kMonoBrown);
}

TEST(PagePhase, EmptyPageAtAnIndexTag) {
    // The second tag ends the page before any text, so the bar's commands are the only links and
    // Back becomes entry 0.
    Snapshot s = firstPage(document({"{TOP}", "{Next}", "text"}));
    for (int r = 1; r <= 23; ++r)
        EXPECT_EQ(s.line(r), "") << r;
    expectLink(0, " Back ", 50, 24);
}

}  // namespace
