// The viewer from start to end: jumps, Back through the history, Top, Quit, the index.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/child_run.hpp"
#include "tests/support/documents.hpp"
#include "tests/support/viewer_run.hpp"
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
