// korvex under signals, a closed terminal and bad files: the terminal given back, no index
// lost or left half written, a clear message or screen, and the exit statuses of the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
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

const std::string kHelp = document(
    {"The preface.", "{TOP}", "Top page: ~A~ or ~B~.", "{A}", "Page A.", "{B}", "Page B."});
const std::string kIndex = "TOP 21\r\nA 49\r\nB 63\r\n";

PtyOptions korvex(const TempDir& dir, std::vector<std::string> args = {}) {
    return e2e::korvexIn(dir, std::move(args));
}

std::string status(PtySession& s, int timeoutMs = 10000) {
    return e2e::describeStatus(s.waitExit(timeoutMs));
}

TEST(Faults, SignalsWhileAPageIsShownGiveTheTerminalBack) {
    for (int number : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) {
        TempDir dir;
        dir.write("KORVEX.HTD", kHelp);
        dir.write("KORVEX.HTI", kIndex);
        PtySession s(korvex(dir));
        ASSERT_TRUE(s.waitForText("Top page:"));
        s.send("\t");
        s.waitQuiet(100);
        s.signal(number);
        EXPECT_EQ(status(s), "signal " + std::to_string(number));
        EXPECT_TRUE(e2e::sameModes(s.modesBefore(), s.modesNow())) << number;
        EXPECT_EQ(dir.read("KORVEX.HTI"), kIndex) << number;
    }
}

TEST(Faults, ClosedTerminalEndsTheViewer) {
    TempDir dir;
    dir.write("KORVEX.HTD", kHelp);
    dir.write("KORVEX.HTI", kIndex);
    PtySession s(korvex(dir));
    ASSERT_TRUE(s.waitForText("Top page:"));
    s.hangUp();
    // A terminal that is gone has no modes left to give back; the viewer only has to end.
    std::string ending = status(s);
    EXPECT_TRUE(ending == "signal 1" || ending == "exit 0") << ending;
    EXPECT_EQ(dir.read("KORVEX.HTI"), kIndex);
}

// The document is a pipe that the test holds open, so the build waits in the middle.
TEST(Faults, SignalsInTheMiddleOfABuildRemoveThePartialIndex) {
    for (int number : {SIGTERM, SIGHUP, SIGINT}) {
        TempDir dir;
        ASSERT_EQ(mkfifo(dir.file("KORVEX.HTD").c_str(), 0644), 0);
        int writer = open(dir.file("KORVEX.HTD").c_str(), O_RDWR);
        ASSERT_GE(writer, 0);
        std::string start = "{TOP}\r\nx\r\n{A}\r\n";
        ASSERT_EQ(write(writer, start.data(), start.size()), static_cast<ssize_t>(start.size()));
        PtySession s(korvex(dir, {"-I"}));
        ASSERT_TRUE(s.waitForText("Beginning Index Creation"));
        for (int i = 0; i < 100 && !dir.exists("KORVEX.HTI"); ++i)
            usleep(10000);
        ASSERT_TRUE(dir.exists("KORVEX.HTI"));
        s.signal(number);
        EXPECT_EQ(status(s), "signal " + std::to_string(number));
        close(writer);
        EXPECT_FALSE(dir.exists("KORVEX.HTI")) << "signal " << number;
        EXPECT_TRUE(e2e::sameModes(s.modesBefore(), s.modesNow()));
    }
}

struct BadFile {
    const char* what;
    void (*prepare)(const TempDir&);
    const char* ending;
    const char* shows;  // text on the screen afterwards, or "" for a cleared screen
};

std::string everyByteInEveryPlace() {
    std::string doc = "{TOP}\r\n";
    for (int line = 0; line < 256; ++line) {
        for (int i = 0; i < 60; ++i)
            doc += static_cast<char>((line + i * 7) % 256);
        doc += "\r\n";
    }
    return doc;
}

const BadFile kBadFiles[] = {
    {"every byte in every place of a line",
     [](const TempDir& d) { d.write("KORVEX.HTD", everyByteInEveryPlace()); }, "exit 0", ""},
    {"a 10 MB line",
     [](const TempDir& d) {
         d.write("KORVEX.HTD", "{TOP}\r\n" + std::string(10 << 20, 'x') + "\r\n{B}\r\n");
     },
     "exit 0", ""},
    {"100,000 topics",
     [](const TempDir& d) {
         std::string doc = "{TOP}\r\nSee ~T99999~.\r\n";
         for (int t = 0; t < 100000; ++t)
             doc += "{T" + std::to_string(t) + "}\r\npage\r\n";
         d.write("KORVEX.HTD", doc);
     },
     "exit 0", ""},
    {"the document is a directory",
     [](const TempDir& d) { std::filesystem::create_directory(d.file("KORVEX.HTD")); }, "exit 1",
     "Help Document: KORVEX.HTD, not found."},
    {"the index is a directory",
     [](const TempDir& d) {
         d.write("KORVEX.HTD", kHelp);
         std::filesystem::create_directory(d.file("KORVEX.HTI"));
     },
     "exit 2", "Disk Full: Can't write to KORVEX.HTI."},
    {"an index of garbage bytes",
     [](const TempDir& d) {
         d.write("KORVEX.HTD", kHelp);
         std::string garbage;
         for (int i = 0; i < 5000; ++i)
             garbage += static_cast<char>((i * 131 + 7) % 256);
         d.write("KORVEX.HTI", garbage);
     },
     "exit 0", ""},
    {"an index with 100-character words and 20-digit numbers",
     [](const TempDir& d) {
         d.write("KORVEX.HTD", kHelp);
         d.write("KORVEX.HTI", std::string(100, 'W') + " 12345678901234567890\r\nTOP " +
                                   "99999999999999999999\r\nA -99999999999999999999\r\n");
     },
     "exit 0", ""},
};

TEST(Faults, BadFilesGiveAMessageOrAClearedScreenNeverACrash) {
    for (const BadFile& bad : kBadFiles) {
        TempDir dir;
        bad.prepare(dir);
        PtySession s(korvex(dir));
        if (std::string(bad.ending) == "exit 0") {
            // A viewer that starts shows its bar (slowly, in a sanitizer build).
            EXPECT_TRUE(s.waitForText("Quit", 60000)) << bad.what;
            s.send("\t\r");  // a link, or Top, whatever it leads to
            ASSERT_TRUE(s.waitForText("Quit", 60000)) << bad.what;
            s.waitQuiet(200);
            EXPECT_FALSE(s.exited()) << bad.what;
            s.send("b");
            s.waitQuiet(200);
            s.send("q");
        }
        EXPECT_EQ(status(s, 60000), bad.ending) << bad.what;
        EXPECT_TRUE(e2e::sameModes(s.modesBefore(), s.modesNow())) << bad.what;
        if (*bad.shows != 0) {
            EXPECT_NE(s.screenText().find(bad.shows), std::string::npos) << bad.what;
        } else {
            EXPECT_EQ(s.screenText(), std::string(25, '\n')) << bad.what;
        }
    }
}

// Escape sequences in a document are drawn as their glyphs; the terminal does nothing else.
TEST(Faults, ControlSequencesInADocumentShowAsGlyphs) {
    TempDir dir;
    std::string line =
        "A\x1b[2JB\x1b]0;title\x07"
        "C\x1b[31mD\x1b[?25l\x9b"
        "1mE\x1b"
        "cF";
    dir.write("KORVEX.HTD", "{TOP}\r\n" + line + "\r\nnext\r\n");
    PtySession s(korvex(dir));
    ASSERT_TRUE(s.waitForText("Quit"));
    s.waitQuiet(200);
    // The bell rings and draws nothing; every other byte is its code page glyph.
    std::u32string expected = U"A\u2190[2JB\u2190]0;titleC\u2190[31mD\u2190[?25l\u00a21mE\u2190cF";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        e2e::ScreenCell c = s.cell(static_cast<int>(i) + 1, 1);
        EXPECT_EQ(c.ch, expected[i]) << "column " << i + 1;
        EXPECT_EQ(c.fgIndex, 11) << "column " << i + 1;  // page text: yellow
        EXPECT_EQ(c.bgIndex, 0) << "column " << i + 1;
    }
    EXPECT_EQ(s.rowText(2), "next");
    EXPECT_EQ(s.rowText(3), "");
    EXPECT_EQ(s.cell(2, 24).bgIndex, 2) << "the bar is still there";
    s.send("q");
    EXPECT_EQ(status(s), "exit 0");
}

}  // namespace
