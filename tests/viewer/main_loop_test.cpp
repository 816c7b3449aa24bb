// The viewer from start to end: jumps, Back through the history, Top, Quit, the index.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/as_korvex.hpp"
#include "tests/support/child_run.hpp"
#include "tests/support/documents.hpp"
#include "tests/support/viewer_run.hpp"
#include "viewer/history.hpp"
#include "viewer/main_loop.hpp"

namespace {

using testsupport::document;
using testsupport::kExtended;
using testsupport::runViewerWith;
using testsupport::TempDir;

constexpr int kTab = 9;
constexpr int kEnter = 13;

// TOP links to A and B; A links to a missing topic and to B; B has no links.
const std::string kSmallHelp = document({"The preface.", "{TOP}", "Top page: ~A~ or ~B~.", "{A}",
                                         "Page A: ~Missing~ ~B~", "{B}", "Page B."});

std::vector<std::string> firstLines(const testsupport::ViewerRun& run) {
    std::vector<std::string> lines;
    for (const auto& s : run.screens)
        lines.push_back(s.line(1));
    return lines;
}

// Key scripts through the history: the first line of every page shown, and where a
// highlight must stand again.
TEST(Viewer, KeysThroughTheHistory) {
    const std::string top = "Top page:  A  or  B .";
    const std::string pageA = "Page A:  Missing   B";
    struct Highlight {
        std::size_t screen;
        int column, row;
    };
    struct Case {
        const char* what;
        std::string document;
        std::vector<int> keys;
        std::vector<std::string> firstLines;
        std::vector<Highlight> highlighted;  // in the highlight colours, 0x4E
    } cases[] = {
        {"a link followed, then Back highlights the link left by",
         kSmallHelp,
         {kTab, kEnter, 'b', 'q'},
         {top, top, "Page B.", top},
         {{3, 18, 1}}},
        {"Back at level 0 shows the first page again, entry 0 highlighted",
         kSmallHelp,
         {'b', 'b', 'b', 'q'},
         {top, top, top, top},
         {{0, 11, 1}, {1, 11, 1}, {2, 11, 1}, {3, 11, 1}}},
        {"T, then Back never returns to earlier pages",
         kSmallHelp,
         {kEnter, 't', 'b', 'b', 'q'},
         {top, pageA, top, top, top},
         {}},
        // On page B (no links) the entries are Back, Top, Quit: one Tab reaches Top.
        {"Top with Enter, then Back returns to the page it was chosen on",
         kSmallHelp,
         {kTab, kEnter, kTab, kEnter, 'b', 'q'},
         {top, top, "Page B.", "Page B.", top, "Page B."},
         {{5, 61, 24}}},
        {"a missing topic shows the preface and keeps the level",
         kSmallHelp,
         {kEnter, kEnter, 'b', 'b', 'q'},
         {top, pageA, "The preface.", top, top},
         {}},
        // Back asks for position 0, which is no request: the link text "Back" is looked up.
        {"without TOP, Back looks up the topic Back",
         document({"Preface with ~A~.", "{A}", "Page A", "{back}", "Back page"}),
         {'b', 'b', 'q'},
         {"Preface with  A .", "Back page", "Back page"},
         {}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("KORVEX.HTD", c.document);
        auto run = runViewerWith(dir, c.keys);
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_EQ(firstLines(run), c.firstLines) << c.what;
        for (const Highlight& h : c.highlighted) {
            ASSERT_LT(h.screen, run.screens.size()) << c.what;
            EXPECT_EQ(run.screens[h.screen].attr(h.column, h.row), 0x4E)
                << c.what << ": screen " << h.screen << " cell " << h.column << "," << h.row;
        }
    }
}

TEST(Viewer, SixtyJumpsThenBacks) {
    std::string doc = "{TOP}\r\nStart ~P1~\r\n";
    for (int i = 1; i <= 60; ++i) {
        doc += "{P" + std::to_string(i) + "}\r\nPage " + std::to_string(i) + " ~P" +
               std::to_string(i + 1) + "~\r\n";
    }
    TempDir dir;
    dir.write("KORVEX.HTD", doc);
    std::vector<int> keys(60, kEnter);
    keys.insert(keys.end(), 49, 'b');
    keys.push_back('q');
    auto run = runViewerWith(dir, keys);
    ASSERT_EQ(run.screens.size(), 110u);
    EXPECT_EQ(run.screens[60].line(1), "Page 60  P61");
    EXPECT_EQ(run.screens[61].line(1), "Page 47  P48") << "level 48 holds the 47th jump";
    EXPECT_EQ(run.screens[62].line(1), "Page 46  P47");
    EXPECT_EQ(run.screens[108].line(1), "Start  P1") << "level 1";
    EXPECT_EQ(run.screens[109].line(1), "Start  P1") << "level 0";
}

TEST(Viewer, BuildsAMissingIndexThenStartsAtTop) {
    TempDir dir;
    dir.write("KORVEX.HTD", kSmallHelp);
    auto run = runViewerWith(dir, {'q'});
    EXPECT_EQ(dir.read("KORVEX.HTI"), "TOP 21\r\nA 49\r\nB 77\r\n");
    EXPECT_EQ(run.screens.at(0).line(1), "Top page:  A  or  B .");
}

TEST(Viewer, UsesAnExistingIndexUnchanged) {
    TempDir dir;
    dir.write("KORVEX.HTD", kSmallHelp);
    dir.write("KORVEX.HTI", "TOP 49\r\n");  // stale: points at page A
    auto run = runViewerWith(dir, {'q'});
    EXPECT_EQ(dir.read("KORVEX.HTI"), "TOP 49\r\n");
    EXPECT_EQ(run.screens.at(0).line(1), "Page A:  Missing   B");
}

TEST(Viewer, QuitLeavesAClearedWhiteOnBlackScreen) {
    TempDir dir;
    dir.write("KORVEX.HTD", kSmallHelp);
    for (std::vector<int> keys :
         {std::vector<int>{'q'}, {kExtended(80), kExtended(80), kEnter}, {}}) {
        auto run = runViewerWith(dir, keys);
        EXPECT_EQ(run.status, 0);
        for (int r = 1; r <= 25; ++r) {
            EXPECT_EQ(run.last.line(r), "");
            EXPECT_EQ(run.last.attributes[static_cast<std::size_t>(r - 1)],
                      std::string(80, '\x0F'));
        }
        EXPECT_EQ(run.last.column, 1);
        EXPECT_EQ(run.last.row, 1);
    }
}

// A position no byte stands at (negative, saturated or not, or past the end) shows an empty
// page, for the first page and behind a link alike; the history keeps the position, and Back
// to it shows the empty page again.
TEST(Viewer, PositionThatCannotBeSoughtShowsAnEmptyPage) {
    // "Pre", then TOP at 12 with a link to B, B at 26; the document has 35 bytes.
    const std::string doc = document({"Pre", "{TOP}", "Top ~B~", "{B}", "Page B."});
    const std::string topPage = "Top  B";
    const std::string bar = " Press Tab to Highlight,  Enter to View" + std::string(11, ' ') +
                            "Back       Top       Quit";
    struct Case {
        const char* number;
        std::int32_t position;  // as the lookup gives it
    } cases[] = {
        {"-1", -1},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"-4294967245", INT32_MIN},
        {"2147483648", INT32_MAX},
        {"36", 36},
    };
    auto expectEmpty = [&](const testsupport::Snapshot& s, const std::string& what) {
        for (int row = 1; row <= 25; ++row) {
            EXPECT_EQ(s.line(row), row == 24 ? bar : "") << what << " row " << row;
        }
    };
    for (const Case& c : cases) {
        std::string what = c.number;
        {
            // The first page: every level holds the position; Top with Enter, then Back twice.
            TempDir dir;
            dir.write("KORVEX.HTD", doc);
            dir.write("KORVEX.HTI", "TOP " + std::string(c.number) + "\r\n");
            auto run = runViewerWith(dir, {kTab, kEnter, 'b', 'b', 'q'});
            ASSERT_EQ(run.screens.size(), 5u) << what;
            for (const auto& s : run.screens)
                expectEmpty(s, what + " as TOP");
            const auto& h = run.records->navigationHistory;
            for (std::int32_t p : h.positions)
                EXPECT_EQ(p, c.position) << what << " as TOP";
            EXPECT_EQ(h.top, 0) << what;
        }
        {
            // Behind a link: pushed at level 2; from there Top with Enter, then Back twice.
            TempDir dir;
            dir.write("KORVEX.HTD", doc);
            dir.write("KORVEX.HTI", "TOP 12\r\nB " + std::string(c.number) + "\r\n");
            auto run = runViewerWith(dir, {kEnter, kTab, kEnter, 'b', 'b', 'q'});
            ASSERT_EQ(run.screens.size(), 6u) << what;
            EXPECT_EQ(run.screens[0].line(1), topPage) << what;
            expectEmpty(run.screens[1], what + " behind a link");
            EXPECT_EQ(run.screens[3].line(1), topPage) << what;
            expectEmpty(run.screens[4], what + " on Back");
            EXPECT_EQ(run.screens[4].attr(61, 24), 0x4E) << what << ": Top highlighted again";
            EXPECT_EQ(run.screens[5].line(1), topPage) << what;
            const auto& h = run.records->navigationHistory;
            EXPECT_EQ(h.top, 1) << what;
            EXPECT_EQ(h.positions[1], 12) << what;
            EXPECT_EQ(h.positions[2], c.position) << what;
            EXPECT_EQ(h.positions[3], 12) << what;
            EXPECT_EQ(h.selections[2], 1) << what;
        }
    }
}

TEST(Viewer, MissingDocumentEndsWithStatusOne) {
    TempDir dir;
    dir.write("KORVEX.HTI", "TOP 7\r\n");
    auto screen = testsupport::runInChild([&] {
        testsupport::InDirectory here(dir.path());
        viewer::ViewerRecords records;
        std::exit(testsupport::statusAsKorvex(viewer::runViewer(records, "KORVEX")));
    });
    EXPECT_EQ(screen.exitCode(), 1);
    EXPECT_EQ(screen.rows.at(0), "Help Document: KORVEX.HTD, not found.");
    EXPECT_EQ(dir.read("KORVEX.HTI"), "TOP 7\r\n");
}

TEST(Viewer, IndexThatCanBeWrittenButNotOpenedEndsWithStatusTwo) {
    TempDir dir;
    dir.write("KORVEX.HTD", kSmallHelp);
    bool asRoot = geteuid() == 0;
    if (asRoot) chmod(dir.path().c_str(), 0777);
    auto screen = testsupport::runInChild([&] {
        if (asRoot && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(99);
        umask(0777);  // the new index is made with no access at all
        testsupport::InDirectory here(dir.path());
        viewer::ViewerRecords records;
        std::exit(testsupport::statusAsKorvex(viewer::runViewer(records, "KORVEX")));
    });
    EXPECT_EQ(screen.exitCode(), 2);
    ASSERT_EQ(screen.rows.size(), 25u);
    EXPECT_EQ(screen.rows[6], "Index Creation Complete.");
    EXPECT_EQ(screen.rows[8], "Topic Index: KORVEX.HTI, can't be opened.");
}

}  // namespace
