// The real korvex binary in a terminal: indexing, the first page, following links, Back, Top,
// Quit, the options, and running without a terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/korvex_run.hpp"
#include "tests/e2e/pty_harness.hpp"
#include "tests/support/documents.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using e2e::PtyOptions;
using e2e::PtySession;
using testsupport::document;
using testsupport::TempDir;

// ANSI indexes of the PC colours the viewer uses.
constexpr int kYellow = 11, kRed = 1, kCyan = 6, kGreen = 2, kGrey = 7, kBrown = 3, kBlack = 0;
constexpr int kWhite = 15;

const std::string kHelp = document({"The preface.", "{TOP}", "Top page: ~A~ or ~B~.", "{A}",
                                    "Page A: ~Missing~ ~B~", "{B}", "Page B."});
const char* kTopLine = "Top page:  A  or  B .";

PtyOptions korvex(const TempDir& dir, std::vector<std::string> args = {}) {
    return e2e::korvexIn(dir, std::move(args));
}

std::string status(PtySession& s) {
    return e2e::describeStatus(s.waitExit());
}

const std::string kBuilderText =
    "\r\n\r\n\r\nQuillbrook KORVEX Indexing Utility.\r\n\r\nBeginning Index Creation on "
    "KORVEX.\r\nIndex Creation Complete.\r\n\r\n";

TEST(Korvex, FirstStartBuildsTheIndexAtTheCursorThenShowsTop) {
    TempDir dir;
    dir.write("KORVEX.HTD", kHelp);
    PtyOptions options = korvex(dir);
    options.shownBefore = "$ korvex\r\n";
    PtySession s(options);
    ASSERT_TRUE(s.waitForText(kTopLine));
    std::string beforeFirstPage = s.output().substr(0, s.output().find("\x1b[2J"));
    EXPECT_NE(beforeFirstPage.find(kBuilderText), std::string::npos)
        << testing::PrintToString(beforeFirstPage);
    EXPECT_EQ(dir.read("KORVEX.HTI"), "TOP 21\r\nA 49\r\nB 77\r\n");
    s.send("q");
    EXPECT_EQ(status(s), "exit 0");

    PtySession again(korvex(dir));  // the index is found now: nothing is built
    ASSERT_TRUE(again.waitForText(kTopLine));
    EXPECT_EQ(again.output().find("Indexing"), std::string::npos);
    again.send("q");
    EXPECT_EQ(status(again), "exit 0");
}

TEST(Korvex, IndexingWithoutADocumentLeavesItsMessageOnTheScreen) {
    TempDir dir;
    PtyOptions options = korvex(dir, {"-I"});
    options.shownBefore = "$ korvex -I\r\n";
    PtySession s(options);
    EXPECT_EQ(status(s), "exit 1");
    std::vector<std::string> expected = {"$ korvex -I",
                                         "",
                                         "",
                                         "",
                                         "Quillbrook KORVEX Indexing Utility.",
                                         "",
                                         "Beginning Index Creation on KORVEX.",
                                         "Help Document: KORVEX.HTD, not found."};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(s.rowText(static_cast<int>(i) + 1), expected[i]) << "row " << i + 1;
    }
    EXPECT_TRUE(e2e::sameModes(s.modesBefore(), s.modesNow()));
    EXPECT_FALSE(dir.exists("KORVEX.HTI"));
}

TEST(Korvex, OptionsByTheirFirstTwoCharactersOfTheFirstArgument) {
    struct Case {
        std::vector<std::string> args;
        bool rebuilt;
        bool monochrome;
    } cases[] = {
        {{}, false, false},          {{"-M"}, false, true},       {{"-m"}, false, false},
        {{"-I"}, true, false},       {{"-Ix"}, true, false},      {{"-Mfoo"}, false, true},
        {{"-M", "-I"}, false, true}, {{"-I", "-M"}, true, false}, {{"-"}, false, false},
        {{"/M"}, false, false},      {{"-i"}, false, false},
    };
    const std::string stale = "TOP 21\r\nStale 1\r\n";
    for (const Case& c : cases) {
        std::string name =
            c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        TempDir dir;
        dir.write("KORVEX.HTD", kHelp);
        dir.write("KORVEX.HTI", stale);
        PtySession s(korvex(dir, c.args));
        ASSERT_TRUE(s.waitForText(kTopLine)) << name;
        EXPECT_EQ(s.cell(2, 24).bgIndex, c.monochrome ? kGrey : kGreen) << name;
        EXPECT_EQ(s.cell(1, 1).fgIndex, c.monochrome ? kWhite : kYellow) << name;
        s.send("q");
        EXPECT_EQ(status(s), "exit 0") << name;
        EXPECT_EQ(dir.read("KORVEX.HTI") != stale, c.rebuilt) << name;
    }
}

TEST(Korvex, FirstPageAndBarInColourAndMonochrome) {
    TempDir dir;
    dir.write("KORVEX.HTD", kHelp);
    for (bool mono : {false, true}) {
        PtySession s(
            korvex(dir, mono ? std::vector<std::string>{"-M"} : std::vector<std::string>{}));
        ASSERT_TRUE(s.waitForText(kTopLine));
        EXPECT_EQ(s.rowText(24),
                  " Press Tab to Highlight,  Enter to View           Back       Top       Quit");
        e2e::ScreenCell text = s.cell(1, 1), highlight = s.cell(12, 1), link = s.cell(18, 1),
                        after = s.cell(21, 1), back = s.cell(51, 24), key = s.cell(8, 24);
        EXPECT_EQ(text.fgIndex, mono ? kWhite : kYellow);
        EXPECT_EQ(text.bgIndex, kBlack);
        EXPECT_EQ(highlight.bgIndex, mono ? kBrown : kRed);
        EXPECT_EQ(highlight.fgIndex, mono ? kBlack : kYellow);
        EXPECT_EQ(link.bgIndex, mono ? kGrey : kCyan);
        EXPECT_EQ(after.fgIndex, mono ? kBrown : kYellow);
        EXPECT_EQ(back.bgIndex, mono ? kGrey : kCyan);
        EXPECT_EQ(key.fgIndex, mono ? kBlack : kRed);
        EXPECT_EQ(key.ch, U'T');
        s.send("q");
        EXPECT_EQ(status(s), "exit 0");
    }
}

TEST(Korvex, FollowsLinksGoesBackAndQuits) {
    TempDir dir;
    dir.write("KORVEX.HTD", kHelp);
    PtySession s(korvex(dir));
    ASSERT_TRUE(s.waitForText(kTopLine));
    s.send("\t\r");  // B
    ASSERT_TRUE(s.waitForText("Page B."));
    s.send("b");
    ASSERT_TRUE(s.waitForText(kTopLine));
    EXPECT_TRUE(s.waitUntil([&] { return s.cell(18, 1).bgIndex == kRed; }))
        << "the link left by is highlighted again";
    EXPECT_EQ(s.cell(11, 1).bgIndex, kCyan);
    s.send("\x1b[D");  // Left: from B to A
    EXPECT_TRUE(s.waitUntil([&] { return s.cell(11, 1).bgIndex == kRed; }));
    EXPECT_EQ(s.cell(18, 1).bgIndex, kCyan);
    s.send("t");
    ASSERT_TRUE(s.waitForText(kTopLine));
    s.send("\r");  // A
    ASSERT_TRUE(s.waitForText("Page A:"));
    s.send("\x1b[B\x1b[B\r");  // Down, Down: Back, then Enter on it
    ASSERT_TRUE(s.waitForText(kTopLine));
    EXPECT_TRUE(s.waitUntil([&] { return s.cell(11, 1).bgIndex == kRed; }));
    s.send("\r");  // A again
    ASSERT_TRUE(s.waitForText("Page A:"));
    s.send("\r");  // Missing: the preface
    ASSERT_TRUE(s.waitForText("The preface."));
    s.send("Q");
    EXPECT_EQ(status(s), "exit 0");
    EXPECT_TRUE(e2e::sameModes(s.modesBefore(), s.modesNow()));
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(s.rowText(row), "") << row;
    EXPECT_EQ(s.cell(40, 12).bgIndex, kBlack);
    EXPECT_EQ(s.cursorColumn(), 1);
    EXPECT_EQ(s.cursorRow(), 1);
}

// Over a slow link the bytes of a key come apart; a terminal left in mouse mode sends reports;
// a terminal answers with a colour report. None of it is taken as letters: the page stays,
// and only the split Down arrow moves the highlight.
TEST(Korvex, SplitSequencesAndReportsMoveNothingButTheHighlight) {
    TempDir dir;
    dir.write("KORVEX.HTD", kHelp);
    PtySession s(korvex(dir));
    ASSERT_TRUE(s.waitForText(kTopLine));
    s.send("\r");  // A
    ASSERT_TRUE(s.waitForText("Page A:"));
    ASSERT_TRUE(s.waitUntil([&] { return s.cell(9, 1).bgIndex == kRed; })) << "Missing";
    const std::string page = s.screenText();
    s.send("\x1b");
    usleep(150000);
    s.send("[B");  // Down: from Missing to B
    EXPECT_TRUE(s.waitUntil([&] { return s.cell(19, 1).bgIndex == kRed; }));
    s.send("\x1b");
    usleep(150000);
    s.send("OQ");                                       // F2
    s.send("\x1b[M Q!\x1b[M\"B\"\x1b[M#b#");            // clicks at columns 49, 34 and 66
    s.send("\x1b[<0;49;1M\x1b[<0;49;1m\x1b[32;49;1M");  // the SGR and urxvt forms
    s.send("\x1b]11;rgb:0000/0000/0000\x1b\\\x1b]11;rgb:ffff/ffff/ffff\x07");
    s.send("\x1b[" + std::string(40, '7') + "q");
    s.send("\x1b[D");  // Left: decoding goes on as before, back to Missing
    EXPECT_TRUE(s.waitUntil([&] { return s.cell(9, 1).bgIndex == kRed; }));
    s.waitQuiet(200);
    EXPECT_FALSE(s.exited());
    EXPECT_EQ(s.screenText(), page);
    EXPECT_EQ(s.cell(19, 1).bgIndex, kCyan);
    s.send("q");
    EXPECT_EQ(status(s), "exit 0");
}

// Alt with a key arrives as ESC and the key. After Alt with a string introducer, a key pressed
// a moment later acts; after Alt+[ or Alt+O, one pressed once the sequence's gap is over; so
// does one after a late Escape and a "[": here each time q, which quits.
TEST(Korvex, KeysPressedAfterAltOrALateEscapeAct) {
    struct Case {
        const char* what;
        const char* first;
        int pauseMs;
        const char* then;
    } cases[] = {
        {"Alt+]", "\x1b]", 300, "q"},
        {"Alt+P", "\x1bP", 300, "q"},
        {"Alt+_", "\x1b_", 300, "q"},
        {"Alt+X", "\x1bX", 300, "q"},
        {"Alt+^", "\x1b^", 300, "q"},
        {"Alt+[", "\x1b[", 1500, "q"},
        {"Alt+O", "\x1bO", 1500, "q"},
        {"ESC, 2 s, [ and q", "\x1b", 2000, "[q"},
        {"Escape, 300 ms, q", "\x1b", 300, "q"},
        {"Escape, 950 ms, q", "\x1b", 950, "q"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("KORVEX.HTD", kHelp);
        PtySession s(korvex(dir));
        ASSERT_TRUE(s.waitForText(kTopLine)) << c.what;
        s.waitQuiet(200);
        s.send(c.first);
        usleep(static_cast<useconds_t>(c.pauseMs) * 1000);
        s.send(c.then);
        EXPECT_EQ(status(s), "exit 0") << c.what;
    }
}

// A terminal may hand a report over in two writes; none of it is taken as keys (the letters
// of this colour report would be Back).
TEST(Korvex, ReportInTwoWritesIsSwallowed) {
    TempDir dir;
    dir.write("KORVEX.HTD", kHelp);
    PtySession s(korvex(dir));
    ASSERT_TRUE(s.waitForText(kTopLine));
    s.send("\t\r");  // B
    ASSERT_TRUE(s.waitForText("Page B."));
    s.waitQuiet(200);
    const std::string page = s.screenText();
    s.send("\x1b]11;rgb:bbbb/");
    usleep(100000);
    s.send("bbbb/bbbb\x1b\\");
    s.waitQuiet(300);
    EXPECT_EQ(s.screenText(), page);
    s.send("q");
    EXPECT_EQ(status(s), "exit 0");
}

// A resize clears all the terminal shows, the fragments it reflowed too, then shows the whole
// page; a terminal too small for the page and its bar says so in its place, keys go on working,
// and the page comes back when it grows.
TEST(Korvex, ResizesShowTheWholePageOrWhyNot) {
    TempDir dir;
    dir.write("KORVEX.HTD", kHelp);
    PtySession s(korvex(dir));
    ASSERT_TRUE(s.waitForText(kTopLine));
    s.waitQuiet(200);
    std::vector<std::string> page;
    for (int row = 1; row <= 25; ++row)
        page.push_back(s.rowText(row));
    struct Step {
        int rows, columns;
        const char* notice;  // or nullptr: the page
        const char* keys;    // typed once it shows
    } steps[] = {
        {30, 120, nullptr, ""},
        {25, 80, nullptr, ""},
        {20, 60, "korvex needs 80x24; this terminal is 60x20", "\t"},
        {30, 120, nullptr, ""},
        {25, 79, "korvex needs 80x24; this terminal is 79x25", ""},
        {23, 80, "korvex needs 80x24; this terminal is 80x23", ""},
        {24, 80, nullptr, ""},
        {25, 80, nullptr, ""},
    };
    for (const Step& step : steps) {
        std::string size = std::to_string(step.columns) + "x" + std::to_string(step.rows);
        s.resize(step.rows, step.columns);
        // What a terminal that reflows its lines leaves, in the page and beyond it.
        s.showOnTerminal("\x1b[3;40Hwith Tab or the arrow keys and press En\x1b[" +
                         std::to_string(step.rows) + ";1HWriting Help\x1b[1;" +
                         std::to_string(step.columns - 8) + "Hfragment");
        auto shown = [&] {
            for (int row = 1; row <= step.rows; ++row) {
                std::string expected = step.notice != nullptr ? (row == 1 ? step.notice : "")
                                       : row <= 25 ? page[static_cast<std::size_t>(row - 1)]
                                                   : "";
                if (s.rowText(row) != expected) return false;
            }
            return true;
        };
        EXPECT_TRUE(s.waitUntil(shown)) << size << "\n" << s.screenText();
        s.send(step.keys);
    }
    EXPECT_EQ(s.cell(18, 1).bgIndex, kRed) << "the Tab typed under the notice moved to B";
    s.resize(20, 60);
    ASSERT_TRUE(s.waitForText("this terminal is 60x20"));
    s.send("q");
    EXPECT_EQ(status(s), "exit 0");
    EXPECT_TRUE(e2e::sameModes(s.modesBefore(), s.modesNow()));
}

// A terminal whose terminfo entry lacks back-colour erase (GNU screen's) clears to its own
// default colours: after a page change every cell still has the page's background.
// A terminal that cannot place the cursor gets plain lines and no sequence: the index that is
// missing is built first, its messages as lines, then the viewer says why it shows no screen.
TEST(Korvex, ATerminalThatCannotPlaceTheCursorGetsAMessageNotAScreen) {
    for (bool indexThere : {false, true}) {
        TempDir dir;
        dir.write("KORVEX.HTD", kHelp);
        if (indexThere) dir.write("KORVEX.HTI", "TOP 21\r\nA 49\r\nB 77\r\n");
        PtyOptions options = korvex(dir);
        options.environment["TERM"] = "dumb";
        PtySession s(options);
        std::string name = indexThere ? "index there" : "index missing";
        EXPECT_EQ(status(s), "exit 2") << name;
        std::vector<std::string> expected = {
            "Terminal: dumb, cannot place the cursor; korvex "
            "needs one that can."};
        if (!indexThere) {
            expected.insert(expected.begin(), {"", "", "", "Quillbrook KORVEX Indexing Utility.",
                                               "", "Beginning Index Creation on KORVEX.",
                                               "Index Creation Complete.", ""});
        }
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(s.rowText(static_cast<int>(i) + 1), expected[i]) << name << " row " << i + 1;
        EXPECT_EQ(s.output().find('\x1b'), std::string::npos) << name;
        EXPECT_TRUE(e2e::sameModes(s.modesBefore(), s.modesNow())) << name;
        EXPECT_EQ(dir.read("KORVEX.HTI"), "TOP 21\r\nA 49\r\nB 77\r\n") << name;
    }
}

TEST(Korvex, PageBackgroundOnATerminalWithoutBackColourErase) {
    TempDir dir;
    dir.write("KORVEX.HTD", kHelp);
    PtyOptions options = korvex(dir);
    options.environment["TERM"] = "screen";
    options.withoutBackColourErase = true;
    PtySession s(options);
    ASSERT_TRUE(s.waitForText(kTopLine));
    s.send("\t\r");  // B
    ASSERT_TRUE(s.waitForText("Page B."));
    ASSERT_TRUE(s.waitUntil([&] { return s.cell(50, 24).bgIndex == kRed; })) << "Back";
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            e2e::ScreenCell c = s.cell(column, row);
            ASSERT_FALSE(c.bgDefault) << "cell " << column << "," << row;
            bool bar = row == 24 && column < 80;
            if (!bar) {
                EXPECT_EQ(c.bgIndex, kBlack) << "cell " << column << "," << row;
            }
        }
    }
    EXPECT_EQ(s.cell(1, 24).bgIndex, kGreen);
    EXPECT_EQ(s.cell(61, 24).bgIndex, kCyan);
    s.send("q");
    EXPECT_EQ(status(s), "exit 0");
}

TEST(Korvex, EnterOnQuitEndsTheViewer) {
    TempDir dir;
    dir.write("KORVEX.HTD", kHelp);
    PtySession s(korvex(dir));
    ASSERT_TRUE(s.waitForText(kTopLine));
    s.send(" \r");  // Space from entry 0 goes to Quit
    EXPECT_EQ(status(s), "exit 0");
    EXPECT_EQ(s.rowText(1), "");
}

TEST(Korvex, WithoutATerminalEndsByItselfAtTheEndOfInput) {
    TempDir dir;
    dir.write("KORVEX.HTD", kHelp);
    e2e::PlainRun index = e2e::runWithoutTerminal({KORVEX_BINARY, "-I"}, dir.path());
    EXPECT_EQ(e2e::describeStatus(index.status), "exit 0");
    EXPECT_EQ(index.output.substr(0, kBuilderText.size()), kBuilderText);
    EXPECT_EQ(dir.read("KORVEX.HTI"), "TOP 21\r\nA 49\r\nB 77\r\n");
    EXPECT_EQ(index.errors, "");

    e2e::PlainRun view = e2e::runWithoutTerminal({KORVEX_BINARY}, dir.path());
    EXPECT_EQ(e2e::describeStatus(view.status), "exit 0");
    EXPECT_NE(view.output.find("Top"), std::string::npos);
}

}  // namespace
