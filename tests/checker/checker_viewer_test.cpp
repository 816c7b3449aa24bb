// The checker against the viewer itself: on random documents, the page phase on the memory
// console and gotoTopic for every link it records, against what the checker takes them to do.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "checker/document_check.hpp"
#include "console/console.hpp"
#include "console/memory_console.hpp"
#include "helpfiles/index_builder.hpp"
#include "tests/support/random_document.hpp"
#include "tests/support/temp_dir.hpp"
#include "viewer/history.hpp"
#include "viewer/link_table.hpp"
#include "viewer/page.hpp"
#include "viewer/viewer_state.hpp"

namespace {

using testsupport::TempDir;

// Pages by topic number (-1 the preface): where the cursor ends, where each recorded link
// leads (-1 the preface); and the topics a chain of links from TOP reaches.
struct Seen {
    std::map<int, std::pair<int, int>> cursor;
    // A page that records no link has no key here on either side, and repeated links keep their
    // order and number, so the maps compare link by link.
    std::map<int, std::vector<int>> links;
    std::set<int> reached;
};

struct CheckerSees : checker::CheckObserver {
    Seen seen;
    void pageDrawn(int topic, int row, int column) override { seen.cursor[topic] = {row, column}; }
    void linkRecorded(int topic, int target) override { seen.links[topic].push_back(target); }
    void topicReached(int topic) override { seen.reached.insert(topic); }
};

// Findings and messages share one memory stream whose text is thrown away; only the observer's
// record counts. Status 0 or 1 means the check ran to its end, with or without findings.
Seen checkerSees(const TempDir& dir) {
    testsupport::InDirectory here(dir.path());
    CheckerSees observer;
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    int status = checker::checkDocument("KORVEX.HTD", out, out, true, &observer);
    std::fclose(out);
    std::free(text);
    EXPECT_LE(status, 1);
    return observer.seen;
}

// The topics' positions, from the index the builder writes: the number after each entry's
// last blank.
std::vector<std::int32_t> positions(const std::string& index) {
    std::vector<std::int32_t> all;
    // Relies on every entry ending with CR LF. For "TOP 7\r\n", end is 5 and blank is 3, so one
    // character from 4 on gives 7, and the next entry starts at 7.
    for (std::size_t at = 0; at < index.size();) {
        std::size_t end = index.find("\r\n", at);
        std::size_t blank = index.rfind(' ', end);
        all.push_back(std::stoi(index.substr(blank + 1, end - blank - 1)));
        at = end + 2;
    }
    return all;
}

// The index has to be built before the streams open, since both the positions and the viewer's
// lookups come from it.
Seen viewerSees(const TempDir& dir) {
    testsupport::InDirectory here(dir.path());
    console::useMemoryBackend(console::kMaxRows);
    helpfiles::IndexFileNames names;
    EXPECT_FALSE(helpfiles::buildIndex("KORVEX", names));
    std::vector<std::int32_t> position = positions(dir.read("KORVEX.HTI"));
    // Position 0 is the start of the preface, so it gives -1, as does a position no entry holds.
    auto topicAt = [&](std::int32_t p) {
        for (std::size_t t = 0; t < position.size(); ++t) {
            if (position[t] == p && p != 0) return static_cast<int>(t);
        }
        return -1;
    };
    viewer::ViewerRecords records;
    EXPECT_TRUE(records.documentStream.open("KORVEX.HTD"));
    EXPECT_TRUE(records.indexStream.open("KORVEX.HTI"));
    Seen seen;
    for (int topic = -1; topic < static_cast<int>(position.size()); ++topic) {
        // Needed for each page, because gotoTopic below leaves the stream at the last link's
        // target.
        records.documentStream.seek(topic < 0 ? 0 : position[static_cast<std::size_t>(topic)]);
        viewer::drawPage(records);
        seen.cursor[topic] = {console::screen().row(), console::screen().column()};
        int links = records.viewerState.selection;
        for (int i = 0; i < links; ++i) {
            // A copy keeps the table's entry as drawPage recorded it, whatever gotoTopic does with
            // its argument.
            char text[viewer::kLinkTextSize];
            std::snprintf(text, sizeof text, "%s",
                          records.linkTable.entries[static_cast<std::size_t>(i)].text);
            viewer::gotoTopic(records, text);
            seen.links[topic].push_back(topicAt(records.documentStream.position()));
        }
    }
    char top[] = "{TOP}";
    viewer::gotoTopic(records, top);
    // With -1 here the queue stays empty and no topic counts as reached.
    int first = topicAt(records.documentStream.position());
    std::vector<int> queue;
    if (first >= 0) queue.push_back(first);
    for (std::size_t head = 0; head < queue.size(); ++head) {
        // A topic can be queued twice before its turn: if topic 0 links to 1 twice, the queue is
        // 0, 1, 1, and the second 1 is skipped here.
        if (!seen.reached.insert(queue[head]).second) continue;
        auto page = seen.links.find(queue[head]);
        if (page == seen.links.end()) continue;
        for (int to : page->second) {
            // The preface is no topic, so a chain ends there and its links are not followed.
            if (to >= 0 && seen.reached.count(to) == 0) queue.push_back(to);
        }
    }
    return seen;
}

TEST(CheckerAndViewer, AgreeOnPagesLinksAndWhatTopReaches) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        TempDir dir;
        dir.write("KORVEX.HTD", testsupport::randomDocument(random));
        // The checker goes first, while the folder holds no index; viewerSees then writes one.
        Seen byChecker = checkerSees(dir);
        Seen byViewer = viewerSees(dir);
        ASSERT_EQ(byChecker.cursor, byViewer.cursor) << "seed " << seed;
        ASSERT_EQ(byChecker.links, byViewer.links) << "seed " << seed;
        // Compared last, since the viewer's side is derived from its links: a difference there
        // would show here too.
        ASSERT_EQ(byChecker.reached, byViewer.reached) << "seed " << seed;
    }
}

}  // namespace
