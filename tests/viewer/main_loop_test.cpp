// The viewer from start to end: jumps, Back through the history, Top, Quit, the index.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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

TEST(Viewer, FollowsLinksAndGoesBackHighlightingTheLinkLeftBy) {
    TempDir dir;
    dir.write("KORVEX.HTD", kSmallHelp);
    auto run = runViewerWith(dir, {kTab, kEnter, 'b', 'q'});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(firstLines(run),
              (std::vector<std::string>{"Top page:  A  or  B .", "Top page:  A  or  B .", "Page B.",
                                        "Top page:  A  or  B ."}));
    EXPECT_EQ(run.screens[3].attr(18, 1), 0x4E) << "B is highlighted again";
    EXPECT_EQ(run.screens[3].attr(11, 1), 0x3E);
}

TEST(Viewer, BackAtLevelZeroShowsTheFirstPageAgain) {
    TempDir dir;
    dir.write("KORVEX.HTD", kSmallHelp);
    auto run = runViewerWith(dir, {'b', 'b', 'b', 'q'});
    for (const auto& s : run.screens) {
        EXPECT_EQ(s.line(1), "Top page:  A  or  B .");
        EXPECT_EQ(s.attr(11, 1), 0x4E) << "entry 0 highlighted";
    }
}

TEST(Viewer, TKeyThenBackNeverReturnsToEarlierPages) {
    TempDir dir;
    dir.write("KORVEX.HTD", kSmallHelp);
    auto run = runViewerWith(dir, {kEnter, 't', 'b', 'b', 'q'});
    EXPECT_EQ(firstLines(run),
              (std::vector<std::string>{"Top page:  A  or  B .", "Page A:  Missing   B",
                                        "Top page:  A  or  B .", "Top page:  A  or  B .",
                                        "Top page:  A  or  B ."}));
}

TEST(Viewer, TopWithEnterThenBackReturnsToThePageItWasChosenOn) {
    TempDir dir;
    dir.write("KORVEX.HTD", kSmallHelp);
    // On page B (no links) the entries are Back, Top, Quit: one Tab reaches Top.
    auto run = runViewerWith(dir, {kTab, kEnter, kTab, kEnter, 'b', 'q'});
    EXPECT_EQ(firstLines(run),
              (std::vector<std::string>{"Top page:  A  or  B .", "Top page:  A  or  B .", "Page B.",
                                        "Page B.", "Top page:  A  or  B .", "Page B."}));
    EXPECT_EQ(run.screens[5].attr(61, 24), 0x4E) << "the Top link is highlighted again";
}

TEST(Viewer, MissingTopicShowsThePrefaceAndKeepsTheLevel) {
    TempDir dir;
    dir.write("KORVEX.HTD", kSmallHelp);
    auto run = runViewerWith(dir, {kEnter, kEnter, 'b', 'b', 'q'});
    EXPECT_EQ(firstLines(run), (std::vector<std::string>{
                                   "Top page:  A  or  B .", "Page A:  Missing   B", "The preface.",
                                   "Top page:  A  or  B .", "Top page:  A  or  B ."}));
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

TEST(Viewer, WithoutTopBackLooksUpTheTopicBack) {
    TempDir dir;
    dir.write("KORVEX.HTD",
              document({"Preface with ~A~.", "{A}", "Page A", "{back}", "Back page"}));
    auto run = runViewerWith(dir, {'b', 'b', 'q'});
    // Back asks for position 0, which is no request: the link text "Back" is looked up.
    EXPECT_EQ(firstLines(run),
              (std::vector<std::string>{"Preface with  A .", "Back page", "Back page"}));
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
            const auto& h = viewer::navigationHistory;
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
            const auto& h = viewer::navigationHistory;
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
        std::exit(viewer::runViewer("KORVEX"));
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
        std::exit(viewer::runViewer("KORVEX"));
    });
    EXPECT_EQ(screen.exitCode(), 2);
    ASSERT_EQ(screen.rows.size(), 25u);
    EXPECT_EQ(screen.rows[6], "Index Creation Complete.");
    EXPECT_EQ(screen.rows[8], "Topic Index: KORVEX.HTI, can't be opened.");
}

}  // namespace
