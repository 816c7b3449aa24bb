// korvex under signals, a closed terminal and bad files: the terminal given back, no index
// lost or left half written, a clear message or screen, and the exit statuses of the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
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

// Every signal whose default ends the program, sent from outside or typed as the terminal's
// own keys, gives the terminal back: the modes as before, autowrap on again.
TEST(Faults, SignalsWhileAPageIsShownGiveTheTerminalBack) {
    struct Case {
        int signal;
        const char* keys;
    };
    std::vector<Case> cases = {{SIGINT, "\x03"}, {SIGQUIT, "\x1c"}};
    for (int number : {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV, SIGABRT, SIGXFSZ, SIGBUS, SIGFPE,
                       SIGILL, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2}) {
        cases.push_back({number, nullptr});
    }
    for (const Case& c : cases) {
        std::string what = std::to_string(c.signal) + (c.keys != nullptr ? " typed" : "");
        TempDir dir;
        dir.write("KORVEX.HTD", kHelp);
        dir.write("KORVEX.HTI", kIndex);
        PtySession s(korvex(dir));
        ASSERT_TRUE(s.waitForText("Top page:"));
        s.send("\t");
        ASSERT_TRUE(s.waitUntil([&] { return s.cell(19, 1).bgIndex == 1; })) << "B highlighted";
        if (c.keys != nullptr) {
            s.send(c.keys);
        } else {
            s.signal(c.signal);
        }
        EXPECT_EQ(status(s), "signal " + std::to_string(c.signal)) << what;
        EXPECT_TRUE(e2e::sameModes(s.modesBefore(), s.modesNow())) << what;
        std::size_t on = s.output().rfind("\x1b[?7h");
        EXPECT_NE(on, std::string::npos) << what;
        EXPECT_GT(on, s.output().rfind("\x1b[?7l")) << what;
        EXPECT_EQ(dir.read("KORVEX.HTI"), kIndex) << what;
    }
}

// Tabs, each a highlight to paint, until the viewer stands in a write the terminal does not
// take: still there after a while.
bool fillUntilTheViewerWaitsOnItsTerminal(PtySession& s) {
    auto held = [&] {
        for (int check = 0; check < 5; ++check) {
            if (!s.inWrite()) return false;
            usleep(20000);
        }
        return true;
    };
    for (int round = 0; round < 3000; ++round) {  // up to a minute
        s.sendWhatFits(std::string(1000, '\t'));
        if (held()) return true;
        usleep(20000);
    }
    return false;
}

// A terminal that stopped reading (a hung emulator, a stalled connection) holds the viewer in a
// write of its screen; a signal still ends it at once, with the modes given back.
TEST(Faults, SignalsEndAViewerWhoseTerminalStoppedReading) {
    for (int number : {SIGTERM, SIGHUP, SIGQUIT}) {
        TempDir dir;
        dir.write("KORVEX.HTD", kHelp);
        dir.write("KORVEX.HTI", kIndex);
        PtySession s(korvex(dir));
        ASSERT_TRUE(s.waitForText("Top page:"));
        ASSERT_TRUE(fillUntilTheViewerWaitsOnItsTerminal(s))
            << number << ": the viewer never waited on its terminal";
        s.signal(number);
        EXPECT_EQ(e2e::describeStatus(s.waitExitUnread(2000)), "signal " + std::to_string(number));
        EXPECT_TRUE(e2e::sameModes(s.modesBefore(), s.modesNow())) << number;
    }
}

// What the terminal got after the last CAN, the byte that ends a sequence cut in half.
std::string afterLastCancel(const std::string& output) {
    std::size_t at = output.rfind('\x18');
    return at == std::string::npos ? std::string() : output.substr(at + 1);
}

// Once the terminal reads again it gets, whole and after whatever was cut, all that gives it
// back: synchronized output ended, default colours, the cursor shown, autowrap on.
void expectTerminalGivenBack(const PtySession& s, const std::string& what) {
    std::string tail = afterLastCancel(s.output());
    for (const char* mode : {"\x1b[?2026l", "\x1b[0m", "\x1b[?25h", "\x1b[?7h"}) {
        EXPECT_NE(tail.find(mode), std::string::npos) << what << ": " << mode + 1;
    }
    EXPECT_TRUE(e2e::sameModes(s.modesBefore(), s.modesNow())) << what;
}

// The queued screen the terminal never took is dropped, so that what gives the terminal back
// reaches it: an ending signal, or Quit typed meanwhile.
TEST(Faults, ATerminalThatStoppedReadingGetsItsModesBackWhenItReadsAgain) {
    struct Case {
        const char* what;
        int signal;        // sent, or 0
        const char* keys;  // typed, or nullptr
        const char* ending;
        int cursorRow;  // under the page after a signal; Quit leaves a cleared screen
    } cases[] = {
        {"SIGTERM", SIGTERM, nullptr, "signal 15", 25},
        {"SIGINT", SIGINT, nullptr, "signal 2", 25},
        {"SIGHUP", SIGHUP, nullptr, "signal 1", 25},
        {"Quit", 0, "q", "exit 0", 1},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("KORVEX.HTD", kHelp);
        dir.write("KORVEX.HTI", kIndex);
        PtySession s(korvex(dir));
        ASSERT_TRUE(s.waitForText("Top page:")) << c.what;
        ASSERT_TRUE(fillUntilTheViewerWaitsOnItsTerminal(s))
            << c.what << ": the viewer never waited on its terminal";
        if (c.signal != 0) s.signal(c.signal);
        if (c.keys != nullptr) {
            ASSERT_EQ(s.sendWhatFits(c.keys), 1u) << c.what;
        }
        EXPECT_EQ(e2e::describeStatus(s.waitExitUnread(10000)), c.ending) << c.what;
        s.waitExit();  // now the terminal reads what it was sent
        expectTerminalGivenBack(s, c.what);
        EXPECT_EQ(s.cursorRow(), c.cursorRow) << c.what;
        EXPECT_EQ(s.cursorColumn(), 1) << c.what;
    }
}

// Types all of `bytes` as the viewer makes room for them; false if it took not all within 10 s.
bool sendAsTaken(PtySession& s, const std::string& bytes) {
    std::size_t sent = 0;
    for (int round = 0; round < 500 && sent < bytes.size(); ++round) {
        sent += s.sendWhatFits(std::string_view(bytes).substr(sent));
        if (sent < bytes.size()) usleep(20000);
    }
    return sent == bytes.size();
}

// An update dropped on a terminal that stopped reading leaves it showing an unknown part of
// it: once the terminal reads again, the next update paints the whole screen, not only what
// changed since the one dropped.
TEST(Faults, AStalledTerminalThatReadsAgainShowsTheWholeScreen) {
    TempDir dir;
    dir.write("KORVEX.HTD", kHelp);
    dir.write("KORVEX.HTI", kIndex);
    PtySession s(korvex(dir));
    ASSERT_TRUE(s.waitForText("Top page:"));
    s.send("\r");
    ASSERT_TRUE(s.waitForText("Page A."));
    ASSERT_TRUE(fillUntilTheViewerWaitsOnItsTerminal(s)) << "the viewer never waited";
    // Back to the top page, and highlight moves after it, more than the terminal can queue:
    // the top page's paint is dropped with them.
    ASSERT_TRUE(sendAsTaken(s, "b" + std::string(5000, '\t')));
    auto idle = [&] {
        for (int check = 0; check < 5; ++check) {
            if (!s.waitsForKeys()) return false;
            usleep(20000);
        }
        return true;
    };
    ASSERT_TRUE(s.waitUntilUnread(idle, 30000)) << "the viewer never took all the keys";
    s.waitQuiet();  // the terminal reads again
    s.send("\t");
    EXPECT_TRUE(s.waitUntil([&] { return s.rowText(1) == "Top page:  A  or  B ."; }, 2000))
        << s.rowText(1);
    EXPECT_EQ(s.rowText(2), "");
    EXPECT_EQ(s.rowText(24),
              " Press Tab to Highlight,  Enter to View           Back       Top       Quit");
    s.send("q");
    EXPECT_EQ(status(s), "exit 0");
}

// Ending or stopping by a signal leaves the cursor at the start of the line under the command
// bar, where the shell's prompt or job message then begins; on a taller terminal too.
TEST(Faults, SignalsLeaveTheCursorUnderThePage) {
    struct Case {
        const char* what;
        const char* keys;  // typed, or nullptr to send `signal`
        int signal;
        int rows;
    } cases[] = {
        {"Ctrl+C", "\x03", SIGINT, 25},          {"Ctrl+\\", "\x1c", SIGQUIT, 25},
        {"Ctrl+Z", "\x1a", SIGTSTP, 25},         {"SIGTERM", nullptr, SIGTERM, 25},
        {"Ctrl+C, 40 rows", "\x03", SIGINT, 40},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("KORVEX.HTD", kHelp);
        dir.write("KORVEX.HTI", kIndex);
        PtyOptions options = korvex(dir);
        options.rows = c.rows;
        options.asJob = c.signal == SIGTSTP;
        PtySession s(options);
        ASSERT_TRUE(s.waitForText("Top page:")) << c.what;
        s.send("\t");  // the cursor stands in the page, after the highlighted link
        ASSERT_TRUE(s.waitUntil([&] { return s.cell(19, 1).bgIndex == 1; })) << c.what;
        if (c.keys != nullptr) {
            s.send(c.keys);
        } else {
            s.signal(c.signal);
        }
        if (c.signal == SIGTSTP) {
            ASSERT_TRUE(s.waitUntil([&] { return s.stopped(); })) << c.what;
            s.waitQuiet(100);
        } else {
            EXPECT_EQ(status(s), "signal " + std::to_string(c.signal)) << c.what;
        }
        EXPECT_EQ(s.cursorRow(), 25) << c.what;
        EXPECT_EQ(s.cursorColumn(), 1) << c.what;
        EXPECT_EQ(s.rowText(1), "Top page:  A  or  B .") << c.what;
        EXPECT_EQ(s.rowText(25), "") << c.what;
    }
}

// A signal ignored at start, as under nohup, stays ignored.
TEST(Faults, IgnoredHangUpStaysIgnored) {
    TempDir dir;
    dir.write("KORVEX.HTD", kHelp);
    dir.write("KORVEX.HTI", kIndex);
    PtyOptions options = korvex(dir);
    options.ignoredSignals = {SIGHUP};
    PtySession s(options);
    ASSERT_TRUE(s.waitForText("Top page:"));
    s.signal(SIGHUP);
    s.send("\t");
    EXPECT_TRUE(s.waitUntil([&] { return s.cell(19, 1).bgIndex == 1; })) << "still running";
    s.send("q");
    EXPECT_EQ(status(s), "exit 0");
}

// Ctrl+Z gives the terminal back while stopped; on continue the page is painted again.
TEST(Faults, CtrlZSuspendsAndContinueRepaints) {
    TempDir dir;
    dir.write("KORVEX.HTD", kHelp);
    dir.write("KORVEX.HTI", kIndex);
    PtyOptions options = korvex(dir);
    options.asJob = true;
    PtySession s(options);
    ASSERT_TRUE(s.waitForText("Top page:"));
    s.send("\x1a");
    EXPECT_TRUE(s.waitUntil([&] { return s.stopped(); })) << "stopped";
    EXPECT_TRUE(e2e::sameModes(s.modesBefore(), s.modesNow())) << "cooked while stopped";
    s.showOnTerminal("\x1b[H\x1b[2J[1]+  Stopped");
    s.signal(SIGCONT);
    EXPECT_TRUE(s.waitUntil([&] { return s.rowText(1) == "Top page:  A  or  B ."; }))
        << s.rowText(1);
    EXPECT_TRUE(s.waitUntil([&] { return !e2e::sameModes(s.modesBefore(), s.modesNow()); }))
        << "raw again";
    s.send("q");
    EXPECT_EQ(status(s), "exit 0");
    EXPECT_TRUE(e2e::sameModes(s.modesBefore(), s.modesNow()));
}

// Each signal that stops a job stops the viewer the same way: the terminal given back while
// it is stopped (its modes, autowrap on, the cursor shown), taken again and the page painted
// again when it continues.
TEST(Faults, StopSignalsGiveTheTerminalBackAndContinueRepaints) {
    for (int number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        TempDir dir;
        dir.write("KORVEX.HTD", kHelp);
        dir.write("KORVEX.HTI", kIndex);
        PtyOptions options = korvex(dir);
        options.asJob = true;
        PtySession s(options);
        ASSERT_TRUE(s.waitForText("Top page:")) << number;
        s.signal(number);
        ASSERT_TRUE(s.waitUntil([&] { return s.stopped(); })) << number << ": stopped";
        s.waitQuiet(100);
        EXPECT_TRUE(e2e::sameModes(s.modesBefore(), s.modesNow())) << number << ": cooked";
        // The last of each mode the viewer set is the one it gives back.
        const std::string& output = s.output();
        for (auto [on, off] : {std::pair{"\x1b[?7h", "\x1b[?7l"}, {"\x1b[?25h", "\x1b[?25l"}}) {
            std::size_t given = output.rfind(on);
            std::size_t taken = output.rfind(off);
            EXPECT_TRUE(given != std::string::npos && (taken == std::string::npos || given > taken))
                << number << ": " << on + 1;
        }
        EXPECT_EQ(s.cursorRow(), 25) << number;
        EXPECT_EQ(s.cursorColumn(), 1) << number;
        s.showOnTerminal("\x1b[H\x1b[2J[1]+  Stopped");
        s.signal(SIGCONT);
        EXPECT_TRUE(s.waitUntil([&] { return s.rowText(1) == "Top page:  A  or  B ."; }))
            << number << ": " << s.rowText(1);
        EXPECT_TRUE(s.waitUntil([&] { return !e2e::sameModes(s.modesBefore(), s.modesNow()); }))
            << number << ": raw again";
        s.send("q");
        EXPECT_EQ(status(s), "exit 0") << number;
        EXPECT_TRUE(e2e::sameModes(s.modesBefore(), s.modesNow())) << number;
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

std::string directoryOf(const TempDir& dir) {
    std::string names;
    for (const std::string& name : dir.entries())
        names += name + " ";
    return names;
}

// Whether the program's descriptor `fd` is open for writing: the index the viewer reads once
// the build is done is open too.
bool openForWriting(pid_t pid, const std::string& fd) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/fdinfo/" + fd);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("flags:", 0) == 0) return (std::stoul(line.substr(6), nullptr, 8) & 3) != 0;
    }
    return false;
}

// The new index of a running build: a file of the program's, open for writing in `dir`,
// nameless or not yet under the index's name, that has grown.
bool writingANewIndex(pid_t pid, const TempDir& dir) {
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ignored;
    for (const auto& fd : std::filesystem::directory_iterator(fds, ignored)) {
        std::string target = std::filesystem::read_symlink(fd.path(), ignored).string();
        if (target.rfind(dir.path() + "/", 0) != 0 ||
            target.find("KORVEX.HTD") != std::string::npos) {
            continue;
        }
        struct stat status {};
        if (stat(fd.path().c_str(), &status) == 0 && status.st_size > 0 &&
            openForWriting(pid, fd.path().filename().string())) {
            return true;
        }
    }
    return false;
}

// SIGSTOP takes effect a moment after kill returns: wait until the process stands still.
void stopAndWait(pid_t pid) {
    kill(pid, SIGSTOP);
    std::string statPath = "/proc/" + std::to_string(pid) + "/stat";
    for (int i = 0; i < 1000; ++i) {
        std::ifstream in(statPath);
        std::string line;
        std::getline(in, line);
        std::size_t close = line.rfind(')');
        if (close != std::string::npos && line.compare(close, 3, ") T") == 0) return;
        usleep(1000);
    }
}

// Waits (up to a few seconds) until `signal` is pending for the stopped process: a key typed on
// the terminal becomes its signal only when the terminal has taken the key in.
bool signalPending(pid_t pid, int signal) {
    std::string statusPath = "/proc/" + std::to_string(pid) + "/status";
    std::uint64_t bit = std::uint64_t{1} << (signal - 1);
    for (int i = 0; i < 5000; ++i) {
        std::ifstream in(statusPath);
        for (std::string line; std::getline(in, line);) {
            bool pendingLine = line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0;
            if (pendingLine && (std::stoull(line.substr(7), nullptr, 16) & bit) != 0) return true;
        }
        usleep(1000);
    }
    return false;
}

// Whether the build is caught in the middle, the program then held stopped: it runs a
// millisecond at a time between looks. False once the new index stands in place: on a loaded
// machine a whole build can pass between two looks, and the caller tries again.
bool stoppedInTheBuild(PtySession& s, const TempDir& dir) {
    bool caught = false;
    s.waitUntil(
        [&] {
            stopAndWait(s.pid());
            if (writingANewIndex(s.pid(), dir)) return caught = true;
            kill(s.pid(), SIGCONT);
            return dir.read("KORVEX.HTI") != kIndex;
        },
        60000, 1);
    return caught;
}

// The tries a test gives a build to be caught in the middle.
constexpr int kBuildTries = 5;

// Two million topics: a build that takes long enough to be caught in the middle.
std::string bigDocument() {
    std::string doc;
    doc.reserve(30 << 20);
    for (int t = 0; t < 2000000; ++t)
        doc += "{T" + std::to_string(t) + "}\r\n";
    return doc + "{TOP}\r\nTop page.\r\n";
}

// SIGTERM and Ctrl+C land while the new index is being written; the program is held stopped
// while they are sent, so that they cannot miss the build. A file size limit raises SIGXFSZ.
TEST(Faults, BuildStoppedPartWayLeavesTheOldIndexAndNothingElse) {
    const std::string doc = bigDocument();
    struct Case {
        const char* what;
        int signal;           // sent from outside, or 0
        const char* keys;     // typed on the terminal, or nullptr
        long long sizeLimit;  // or 0
        int ending;           // the signal that ends it
    } cases[] = {
        {"SIGTERM", SIGTERM, nullptr, 0, SIGTERM},
        {"Ctrl+C", 0, "\x03", 0, SIGINT},
        {"Ctrl+\\", 0, "\x1c", 0, SIGQUIT},
        {"file size limit", 0, nullptr, 1 << 20, SIGXFSZ},
    };
    for (const Case& c : cases) {
        for (int tries = 1;; ++tries) {
            TempDir dir;
            dir.write("KORVEX.HTD", doc);
            dir.write("KORVEX.HTI", kIndex);
            PtyOptions options = korvex(dir, {"-I"});
            options.fileSizeLimit = c.sizeLimit;
            PtySession s(options);
            if (c.sizeLimit == 0) {
                if (!stoppedInTheBuild(s, dir)) {
                    ASSERT_LT(tries, kBuildTries) << c.what << ": no build seen in the middle";
                    continue;
                }
                if (c.signal != 0) s.signal(c.signal);
                if (c.keys != nullptr) s.send(c.keys);
                // Only once it is sure to come: a build goes on for a few milliseconds after it.
                EXPECT_TRUE(signalPending(s.pid(), c.ending)) << c.what;
                s.signal(SIGCONT);
            }
            EXPECT_EQ(status(s, 60000), "signal " + std::to_string(c.ending)) << c.what;
            EXPECT_EQ(dir.read("KORVEX.HTI"), kIndex) << c.what;
            EXPECT_EQ(directoryOf(dir), "KORVEX.HTD KORVEX.HTI ") << c.what;
            EXPECT_TRUE(e2e::sameModes(s.modesBefore(), s.modesNow())) << c.what;
            break;
        }
    }
}

// The signals of the system's own range end a build the same way: the terminal given back,
// the old index kept and nothing else left in the folder.
TEST(Faults, EveryEndingSignalDuringABuildGivesTheTerminalBackAndLeavesNoFile) {
    const std::string doc = bigDocument();
    for (int number : {SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMAX}) {
        for (int tries = 1;; ++tries) {
            TempDir dir;
            dir.write("KORVEX.HTD", doc);
            dir.write("KORVEX.HTI", kIndex);
            PtySession s(korvex(dir, {"-I"}));
            if (!stoppedInTheBuild(s, dir)) {
                ASSERT_LT(tries, kBuildTries) << number << ": no build seen in the middle";
                continue;
            }
            s.signal(number);
            s.signal(SIGCONT);
            EXPECT_EQ(status(s, 60000), "signal " + std::to_string(number));
            EXPECT_TRUE(e2e::sameModes(s.modesBefore(), s.modesNow())) << number;
            std::size_t on = s.output().rfind("\x1b[?7h");
            EXPECT_NE(on, std::string::npos) << number;
            EXPECT_GT(on, s.output().rfind("\x1b[?7l")) << number;
            EXPECT_EQ(dir.read("KORVEX.HTI"), kIndex) << number;
            EXPECT_EQ(directoryOf(dir), "KORVEX.HTD KORVEX.HTI ") << number;
            break;
        }
    }
}

// Whatever stands under the index's name is replaced by the new index, never written through
// or opened for writing; the document and every other file keep their bytes.
TEST(Faults, IndexNameHoldingSomethingElseIsReplacedNeverWrittenThrough) {
    const std::string doc = kHelp;
    const std::string other = "someone's file\n";
    struct Case {
        const char* what;
        void (*prepare)(const TempDir&);
        std::vector<std::string> args;
        const char* left;  // the folder afterwards
    } cases[] = {
        {"a symlink to another file",
         [](const TempDir& d) { std::filesystem::create_symlink("other", d.file("KORVEX.HTI")); },
         {"-I"},
         "KORVEX.HTD KORVEX.HTI other "},
        {"a dangling symlink",
         [](const TempDir& d) { std::filesystem::create_symlink("gone", d.file("KORVEX.HTI")); },
         {},
         "KORVEX.HTD KORVEX.HTI other "},
        {"a hard link to the document",
         [](const TempDir& d) {
             std::filesystem::create_hard_link(d.file("KORVEX.HTD"), d.file("KORVEX.HTI"));
         },
         {"-I"},
         "KORVEX.HTD KORVEX.HTI other "},
        {"a symlink to the document",
         [](const TempDir& d) {
             std::filesystem::create_symlink("KORVEX.HTD", d.file("KORVEX.HTI"));
         },
         {"-I"},
         "KORVEX.HTD KORVEX.HTI other "},
        {"a FIFO",
         [](const TempDir& d) { mkfifo(d.file("KORVEX.HTI").c_str(), 0644); },
         {"-I"},
         "KORVEX.HTD KORVEX.HTI other "},
        {"a FIFO, without -I",
         [](const TempDir& d) { mkfifo(d.file("KORVEX.HTI").c_str(), 0644); },
         {},
         "KORVEX.HTD KORVEX.HTI other "},
        {"an empty folder",
         [](const TempDir& d) { std::filesystem::create_directory(d.file("KORVEX.HTI")); },
         {"-I"},
         "KORVEX.HTD KORVEX.HTI other "},
        {"a symlink to /dev/tty",
         [](const TempDir& d) {
             std::filesystem::create_symlink("/dev/tty", d.file("KORVEX.HTI"));
         },
         {"-I"},
         "KORVEX.HTD KORVEX.HTI other "},
        {"a symlink to /dev/zero, without -I",
         [](const TempDir& d) {
             std::filesystem::create_symlink("/dev/zero", d.file("KORVEX.HTI"));
         },
         {},
         "KORVEX.HTD KORVEX.HTI other "},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("KORVEX.HTD", doc);
        dir.write("other", other);
        c.prepare(dir);
        std::vector<std::string> argv = {KORVEX_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        e2e::PlainRun run = e2e::runWithoutTerminal(argv, dir.path());
        EXPECT_EQ(e2e::describeStatus(run.status), "exit 0") << c.what;
        EXPECT_NE(run.output.find("Top page:"), std::string::npos) << c.what;
        struct stat status {};
        ASSERT_EQ(lstat(dir.file("KORVEX.HTI").c_str(), &status), 0) << c.what;
        EXPECT_TRUE(S_ISREG(status.st_mode)) << c.what;
        EXPECT_EQ(status.st_nlink, 1u) << c.what;
        EXPECT_EQ(dir.read("KORVEX.HTI"), kIndex) << c.what;
        EXPECT_EQ(dir.read("KORVEX.HTD"), doc) << c.what;
        EXPECT_EQ(dir.read("other"), other) << c.what;
        EXPECT_EQ(directoryOf(dir), c.left) << c.what;
    }
}

// A document that is no regular file could block or never end: it is refused at once.
TEST(Faults, DocumentThatIsNoRegularFileIsRefusedAtOnce) {
    struct Case {
        const char* what;
        void (*prepare)(const TempDir&);
    } cases[] = {
        {"a FIFO", [](const TempDir& d) { mkfifo(d.file("KORVEX.HTD").c_str(), 0644); }},
        {"/dev/zero",
         [](const TempDir& d) {
             std::filesystem::create_symlink("/dev/zero", d.file("KORVEX.HTD"));
         }},
        {"/dev/tty",
         [](const TempDir& d) {
             std::filesystem::create_symlink("/dev/tty", d.file("KORVEX.HTD"));
         }},
    };
    for (const Case& c : cases) {
        for (std::vector<std::string> argv :
             {std::vector<std::string>{KORVEX_BINARY}, {KORVEX_BINARY, "-I"}}) {
            TempDir dir;
            c.prepare(dir);
            dir.write("KORVEX.HTI", kIndex);
            e2e::PlainRun run = e2e::runWithoutTerminal(argv, dir.path(), 5000);
            EXPECT_EQ(e2e::describeStatus(run.status), "exit 1") << c.what << " " << argv.size();
            EXPECT_NE(run.output.find("Help Document: KORVEX.HTD, not found.\r\n"),
                      std::string::npos)
                << c.what;
            EXPECT_EQ(dir.read("KORVEX.HTI"), kIndex) << c.what;
        }
    }
}

// Viewers started while other processes rebuild the index see an old whole index or a new
// whole one: TOP stands last in the document, so a part of an index would lack it.
TEST(Faults, ViewersDuringRebuildsAlwaysFindTop) {
    TempDir dir;
    std::string doc;
    for (int t = 0; t < 20000; ++t)
        doc += "{T" + std::to_string(t) + "}\r\npage\r\n";
    doc += "{TOP}\r\nTop page.\r\n";
    dir.write("KORVEX.HTD", doc);
    e2e::PlainRun first = e2e::runWithoutTerminal({KORVEX_BINARY, "-I"}, dir.path());
    ASSERT_EQ(e2e::describeStatus(first.status), "exit 0");
    const std::string index = dir.read("KORVEX.HTI");

    // Two builders at once, each until the test closes its pipe.
    std::vector<std::pair<pid_t, int>> builders;
    for (int b = 0; b < 2; ++b) {
        int stop[2];
        ASSERT_EQ(pipe(stop), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(stop[1]);
            for (auto [other, otherStop] : builders)
                close(otherStop);
            fcntl(stop[0], F_SETFL, O_NONBLOCK);
            char byte;
            while (read(stop[0], &byte, 1) != 0)
                e2e::runWithoutTerminal({KORVEX_BINARY, "-I"}, dir.path());
            _exit(0);
        }
        close(stop[0]);
        builders.emplace_back(pid, stop[1]);
    }
    int shownTop = 0;
    const int kViewers = 40;
    for (int v = 0; v < kViewers; ++v) {
        e2e::PlainRun view = e2e::runWithoutTerminal({KORVEX_BINARY}, dir.path());
        if (e2e::describeStatus(view.status) == "exit 0" &&
            view.output.find("Top page.") != std::string::npos) {
            ++shownTop;
        }
    }
    for (auto [pid, stop] : builders) {
        close(stop);
        waitpid(pid, nullptr, 0);
    }
    EXPECT_EQ(shownTop, kViewers);
    EXPECT_EQ(dir.read("KORVEX.HTI"), index);
    EXPECT_EQ(directoryOf(dir), "KORVEX.HTD KORVEX.HTI ");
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
    {"the index is a folder that holds a file",
     [](const TempDir& d) {
         d.write("KORVEX.HTD", kHelp);
         std::filesystem::create_directory(d.file("KORVEX.HTI"));
         d.write("KORVEX.HTI/kept", "x");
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

std::size_t clearsIn(const std::string& output) {
    std::size_t clears = 0;
    for (std::size_t at = output.find("\x1b[2J"); at != std::string::npos;
         at = output.find("\x1b[2J", at + 1)) {
        ++clears;
    }
    return clears;
}

TEST(Faults, BadFilesGiveAMessageOrAClearedScreenNeverACrash) {
    for (const BadFile& bad : kBadFiles) {
        TempDir dir;
        bad.prepare(dir);
        PtySession s(korvex(dir));
        if (std::string(bad.ending) == "exit 0") {
            // A viewer that starts shows its bar (slowly, in a sanitizer build); each page it
            // goes to is drawn on a cleared screen, bar and all.
            auto pageShown = [&](std::size_t pages) {
                return s.waitUntil(
                    [&] {
                        return clearsIn(s.output()) >= pages &&
                               s.screenText().find("Quit") != std::string::npos;
                    },
                    60000);
            };
            ASSERT_TRUE(pageShown(1)) << bad.what;
            s.send("\t\r");  // a link, or Top, whatever it leads to
            ASSERT_TRUE(pageShown(2)) << bad.what;
            s.send("b");
            ASSERT_TRUE(pageShown(3)) << bad.what;
            EXPECT_FALSE(s.exited()) << bad.what;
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
