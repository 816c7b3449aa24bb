// The console on a real terminal: glyphs, colours, keys, the terminal given back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/e2e/pty_harness.hpp"

namespace {

using e2e::PtyOptions;
using e2e::PtySession;

// The mode word comes first in args, so it lands in argv[1], where the demo reads it. Tests that
// need another environment, job control or earlier screen text change the returned options before
// they build a session from them.
PtyOptions demo(std::vector<std::string> args) {
    PtyOptions options;
    options.argv = {CONSOLE_DEMO_BINARY};
    for (auto& a : args)
        options.argv.push_back(a);
    return options;
}

// PC colour numbers hold blue in bit 0 and red in bit 2, ANSI numbers the other way round. Those
// two bits swap while green and the bright bit stay: 14 (1110) becomes 11 (1011), and 4 becomes 1.
constexpr int ansi(int pc) {
    return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2) | (pc & 8);
}

TEST(ConsoleOnTerminal, DrawsEveryByteAsItsCodePageGlyph) {
    PtySession s(demo({"glyphs", "1", "9", "27", "127", "176", "219", "254", "0", "65"}));
    // The 65 is written last, so once "A" is visible the eight glyphs before it have been drawn as
    // well.
    ASSERT_TRUE(s.waitForText("A"));
    const char32_t expected[] = {0x263A, 0x25CB, 0x2190, 0x2302, 0x2591,
                                 0x2588, 0x25A0, U' ',   U'A'};
    // The column comes first in cell() and both numbers count from 1, so byte i of the arguments
    // is at column i + 1 of row 1.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(s.cell(i + 1, 1).ch, expected[i]) << "cell " << i + 1;
}

TEST(ConsoleOnTerminal, FallsBackToAsciiWithoutUtf8Locale) {
    PtyOptions options = demo({"glyphs", "1", "219", "196", "130", "65"});
    options.environment["LANG"] = "C";
    PtySession s(options);
    ASSERT_TRUE(s.waitForText("A"));
    EXPECT_EQ(s.rowText(1), "@#-eA");
}

TEST(ConsoleOnTerminal, ColoursInSixteenColourSgr) {
    PtySession s(demo({"colours", "14:4", "0:7", "9:2", "143:1", "7:0"}));
    ASSERT_TRUE(s.waitForText("XXXXX"));
    struct Expect {
        int fg, bg;
        // Bit 7 of the foreground asks for blinking: 143 is 128 + 15, hence colour 15 with blink
        // set.
        bool blink;
    } expected[] = {{14, 4, false}, {0, 7, false}, {9, 2, false}, {15, 1, true}, {7, 0, false}};
    for (int i = 0; i < 5; ++i) {
        e2e::ScreenCell c = s.cell(i + 1, 1);
        EXPECT_FALSE(c.fgRgb);
        EXPECT_EQ(c.fgIndex, ansi(expected[i].fg)) << "cell " << i + 1;
        EXPECT_EQ(c.bgIndex, ansi(expected[i].bg)) << "cell " << i + 1;
        EXPECT_EQ(c.blink, expected[i].blink) << "cell " << i + 1;
    }
}

TEST(ConsoleOnTerminal, ExactVgaPaletteWithTrueColour) {
    PtyOptions options = demo({"colours", "6:3", "14:0", "8:7"});
    options.environment["COLORTERM"] = "truecolor";
    PtySession s(options);
    ASSERT_TRUE(s.waitForText("XXX"));
    // Colour 6 is the palette's exception, brown 0xAA5500 with its green halved, rather than a
    // dark yellow 0xAAAA00.
    unsigned expected[][2] = {{0xAA5500, 0x00AAAA}, {0xFFFF55, 0x000000}, {0x555555, 0xAAAAAA}};
    for (int i = 0; i < 3; ++i) {
        e2e::ScreenCell c = s.cell(i + 1, 1);
        ASSERT_TRUE(c.fgRgb && c.bgRgb);
        EXPECT_EQ(c.fgRgbValue, expected[i][0]);
        EXPECT_EQ(c.bgRgbValue, expected[i][1]);
    }
}

TEST(ConsoleOnTerminal, DeliversPcKeyCodes) {
    struct Case {
        const char* bytes;
        // What the demo prints for these bytes, in decimal. Extended keys arrive as two reads, 0
        // and then the scan code, and a UTF-8 character as its single code page byte. An empty
        // string means the whole sequence must be swallowed without yielding a key.
        const char* values;
    } cases[] = {
        {"\x1b[A", "0 72"},    {"\x1bOA", "0 72"},   {"\x1b[B", "0 80"},
        {"\x1b[C", "0 77"},    {"\x1b[D", "0 75"},   {"\x1b[1;5A", "0 72"},
        {"\x1b[H", "0 71"},    {"\x1b[1~", "0 71"},  {"\x1b[F", "0 79"},
        {"\x1b[4~", "0 79"},   {"\x1b[5~", "0 73"},  {"\x1b[6~", "0 81"},
        {"\x1b[2~", "0 82"},   {"\x1b[3~", "0 83"},  {"\x1bOP", "0 59"},
        {"\x1b[[A", "0 59"},   {"\x1b[11~", "0 59"}, {"\x1b[15~", "0 63"},
        {"\x1b[17~", "0 64"},  {"\x1b[21~", "0 68"}, {"\x1b[23~", "0 133"},
        {"\x1b[24~", "0 134"}, {"\x1b[Z", "0 15"},   {"\x7f", "8"},
        {"\x08", "8"},         {"\r", "13"},         {"\t", "9"},
        {"q", "113"},          {"\xc3\xa9", "130"},  {"\xe2\x96\x88", "219"},
        {"\xe2\x82\xac", ""},  {"\x1b[99~", ""},     {"\x1b[200;3x", ""},
    };
    PtySession s(demo({"keys"}));
    ASSERT_TRUE(s.waitForText("keys:"));
    // The table in one write, as a fast typist or a paste would send it, then a lone Escape,
    // which is a key once nothing follows it.
    std::string bytes;
    std::string expected;
    for (const Case& c : cases) {
        bytes += c.bytes;
        if (*c.values != 0) expected += std::string(c.values) + " ";
    }
    s.send(bytes + "\x1b");
    expected += "27 ";
    ASSERT_TRUE(s.waitUntil([&] {
        std::string shown;
        // Row 1 holds "keys:". The numbers run on as one long wrapped line, so the rows are joined
        // with nothing between them; a number may be split at the edge.
        for (int row = 2; row <= 5; ++row)
            shown += s.rowText(row, false);
        return shown.find(expected) != std::string::npos;
    }));
    // Ctrl+D is read as 4, which makes the demo return from its loop and exit with 0.
    s.send("\x04");
    ASSERT_EQ(e2e::describeStatus(s.waitExit()), "exit 0");
    std::string shown;
    for (int row = 2; row <= 5; ++row)
        shown += s.rowText(row, false);
    while (!shown.empty() && shown.back() == ' ')
        shown.pop_back();
    // Both strings lose their trailing blanks, so the comparison is exact. Unlike the find above,
    // it also catches stray keys before or after the expected run.
    expected.pop_back();
    EXPECT_EQ(shown, expected);
}

TEST(ConsoleOnTerminal, GivesTheTerminalModesBack) {
    struct Case {
        std::vector<std::string> args;
        const char* ending;
        // 0 means that no signal is sent and the demo ends by itself or by Ctrl+D.
        int signal;
    } cases[] = {
        {{"keys"}, "exit 0", 0},          {{"exit", "2"}, "exit 2", 0},
        {{"wait"}, "signal 15", SIGTERM}, {{"wait"}, "signal 1", SIGHUP},
        {{"wait"}, "signal 2", SIGINT},   {{"wait"}, "signal 3", SIGQUIT},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (int fatal : {SIGSEGV, SIGABRT, SIGXFSZ, SIGBUS, SIGFPE, SIGILL, SIGXCPU, SIGALRM,
                      SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2, SIGTRAP, SIGSYS}) {
        // With no ending given, the loop below builds it from the signal's number.
        all.push_back({{"wait"}, nullptr, fatal});
    }
    for (const Case& c : all) {
        std::string ending = c.ending != nullptr ? c.ending : "signal " + std::to_string(c.signal);
        PtySession s(demo(c.args));
        // The exit mode ends without waiting for a key, so it may be gone before its raw mode
        // could be observed.
        if (c.args[0] != "exit") {
            ASSERT_TRUE(s.waitForText(c.args[0] == "keys" ? "keys:" : "ready"));
            EXPECT_FALSE(e2e::sameModes(s.modesBefore(), s.modesNow()))
                << "raw mode while running " << c.args[0];
        }
        if (c.signal != 0) s.signal(c.signal);
        if (c.args[0] == "keys") s.send("\x04");
        EXPECT_EQ(e2e::describeStatus(s.waitExit()), ending);
        EXPECT_TRUE(e2e::sameModes(s.modesBefore(), s.modesNow())) << ending;
        // Autowrap and the cursor come back on as well.
        std::size_t on = s.output().rfind("\x1b[?7h");
        // This check is needed beside the next one: npos is the largest size_t, so a missing "on"
        // sequence would pass as greater. A missing "off" sequence fails the next check for the
        // same reason.
        EXPECT_NE(on, std::string::npos) << ending;
        EXPECT_GT(on, s.output().rfind("\x1b[?7l")) << ending;
    }
}

// Every byte a document could hold reaches the terminal only as a glyph: the output holds no
// control byte but the console's own escape sequences and the bell the model asked for.
TEST(ConsoleOnTerminal, NoDocumentByteReachesTheTerminalAsAControl) {
    PtySession s(demo({"allbytes"}));
    // No text marks the end of this output, so the test waits for silence before it sends the key
    // that ends the demo.
    s.waitQuiet(300);
    s.send("x");
    ASSERT_EQ(e2e::describeStatus(s.waitExit()), "exit 0");
    const std::string& out = s.output();
    int bells = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto b = static_cast<unsigned char>(out[i]);
        if (b == 0x1b) {
            ASSERT_LT(i + 1, out.size());
            ASSERT_EQ(out[i + 1], '[') << "at " << i;
            std::size_t j = i + 2;
            while (j < out.size() && (std::isdigit(static_cast<unsigned char>(out[j])) ||
                                      out[j] == ';' || out[j] == '?')) {
                ++j;
            }
            ASSERT_LT(j, out.size());
            // Only these final letters are accepted, so a new kind of sequence in the console
            // needs its letter added here.
            ASSERT_NE(std::string("HmJClh").find(out[j]), std::string::npos)
                << "sequence ending in " << out[j];
            // The loop's own increment then steps past the final letter.
            i = j;
        } else if (b == 7) {
            ++bells;
        } else if (b < 0x20 || b == 0x7f) {
            FAIL() << "control byte " << int{b} << " at " << i;
        } else if (b >= 0xC2 && b <= 0xDF && i + 1 < out.size()) {
            // C1 controls take two bytes in UTF-8: 0xC2 0x9B decodes to (2 << 6) | 0x1B = 0x9B,
            // which must not appear.
            unsigned cp = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(out[i + 1]) & 0x3Fu);
            ASSERT_FALSE(cp >= 0x80 && cp < 0xA0) << "C1 control at " << i;
        }
    }
    // Byte 7 occurs once among the 256 written, and it rings instead of drawing.
    EXPECT_EQ(bells, 1);
}

TEST(ConsoleOnTerminal, TextBeforeTheFirstClearStaysAtTheCursor) {
    PtyOptions options = demo({"teletype", "Indexing.\r\nDone."});
    options.shownBefore = "old line\r\n$ ";
    PtySession s(options);
    ASSERT_TRUE(s.waitForText("Done."));
    s.send("x");
    ASSERT_EQ(e2e::describeStatus(s.waitExit()), "exit 0");
    EXPECT_EQ(s.rowText(1), "old line");
    EXPECT_EQ(s.rowText(2), "$ Indexing.");
    EXPECT_EQ(s.rowText(3), "Done.");
    // Column 3 of row 2 is the "I" of "Indexing.", right after the old prompt "$ ".
    EXPECT_TRUE(s.cell(3, 2).fgDefault && s.cell(3, 2).bgDefault);
}

TEST(ConsoleOnTerminal, StopGivesTheTerminalBackAndContinueRepaints) {
    PtyOptions options = demo({"wait"});
    options.asJob = true;
    PtySession s(options);
    ASSERT_TRUE(s.waitForText("ready"));
    s.signal(SIGTSTP);
    EXPECT_TRUE(s.waitUntil([&] { return s.stopped(); })) << "stopped";
    EXPECT_TRUE(e2e::sameModes(s.modesBefore(), s.modesNow())) << "cooked while stopped";
    // Overwrites the screen as a shell would, so "ready" can return to row 1 only through a
    // repaint.
    s.showOnTerminal("\x1b[H\x1b[2J[1]+  Stopped");
    s.signal(SIGCONT);
    ASSERT_TRUE(s.waitUntil([&] { return s.rowText(1) == "ready"; }));
    EXPECT_TRUE(s.waitUntil([&] { return !e2e::sameModes(s.modesBefore(), s.modesNow()); }))
        << "raw again";
    // Ending after a stop and continue must restore the modes a second time.
    s.signal(SIGTERM);
    EXPECT_EQ(e2e::describeStatus(s.waitExit()), "signal 15");
    EXPECT_TRUE(e2e::sameModes(s.modesBefore(), s.modesNow()));
}

TEST(ConsoleOnTerminal, SmallTerminalShowsTheTopLeftAndRepaintsOnResize) {
    PtySession s(demo({"glyphs", "65", "66", "67"}));
    ASSERT_TRUE(s.waitForText("ABC"));
    // Rows come first here, then columns, the reverse of cell().
    s.resize(10, 2);
    EXPECT_TRUE(s.waitUntil([&] { return s.rowText(1) == "AB"; })) << s.rowText(1);
    // The demo is only waiting for a key by now, so the "C" has to come back from what the console
    // remembers of the screen.
    s.resize(25, 80);
    EXPECT_TRUE(s.waitUntil([&] { return s.rowText(1) == "ABC"; })) << s.rowText(1);
}

}  // namespace
