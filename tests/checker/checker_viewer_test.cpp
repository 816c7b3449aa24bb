// The checker against the viewer itself: on random documents, the page phase on the memory
// console and gotoTopic for every link it records, against what the checker takes them to do.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "checker/document_check.hpp"
#include "console/console.hpp"
#include "helpfiles/index_builder.hpp"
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
    std::map<int, std::vector<int>> links;
    std::set<int> reached;
};

struct CheckerSees : checker::CheckObserver {
    Seen seen;
    void pageDrawn(int topic, int row, int column) override { seen.cursor[topic] = {row, column}; }
    void linkRecorded(int topic, int target) override { seen.links[topic].push_back(target); }
    void topicReached(int topic) override { seen.reached.insert(topic); }
};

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
    for (std::size_t at = 0; at < index.size();) {
        std::size_t end = index.find("\r\n", at);
        std::size_t blank = index.rfind(' ', end);
        all.push_back(std::stoi(index.substr(blank + 1, end - blank - 1)));
        at = end + 2;
    }
    return all;
}

Seen viewerSees(const TempDir& dir) {
    testsupport::InDirectory here(dir.path());
    console::useMemoryBackend(console::kMaxRows);
    EXPECT_FALSE(helpfiles::buildIndex("KORVEX"));
    std::vector<std::int32_t> position = positions(dir.read("KORVEX.HTI"));
    auto topicAt = [&](std::int32_t p) {
        for (std::size_t t = 0; t < position.size(); ++t) {
            if (position[t] == p && p != 0) return static_cast<int>(t);
        }
        return -1;
    };
    viewer::resetViewerRecords();
    EXPECT_TRUE(viewer::documentStream.open("KORVEX.HTD"));
    EXPECT_TRUE(viewer::indexStream.open("KORVEX.HTI"));
    Seen seen;
    for (int topic = -1; topic < static_cast<int>(position.size()); ++topic) {
        viewer::documentStream.seek(topic < 0 ? 0 : position[static_cast<std::size_t>(topic)]);
        viewer::drawPage();
        seen.cursor[topic] = {console::screen().row(), console::screen().column()};
        int links = viewer::viewerState.selection;
        for (int i = 0; i < links; ++i) {
            char text[viewer::kLinkTextSize];
            std::snprintf(text, sizeof text, "%s",
                          viewer::linkTable.entries[static_cast<std::size_t>(i)].text);
            viewer::gotoTopic(text);
            seen.links[topic].push_back(topicAt(viewer::documentStream.position()));
        }
    }
    char top[] = "{TOP}";
    viewer::gotoTopic(top);
    int first = topicAt(viewer::documentStream.position());
    std::vector<int> queue;
    if (first >= 0) queue.push_back(first);
    for (std::size_t head = 0; head < queue.size(); ++head) {
        if (!seen.reached.insert(queue[head]).second) continue;
        auto page = seen.links.find(queue[head]);
        if (page == seen.links.end()) continue;
        for (int to : page->second) {
            if (to >= 0 && seen.reached.count(to) == 0) queue.push_back(to);
        }
    }
    viewer::resetViewerRecords();
    return seen;
}

// Pieces one after the other (appended, which g++ 12 at -O3 does not mistake for overlapping
// copies as it does some chains of +).
std::string joined(std::initializer_list<std::string> pieces) {
    std::string all;
    for (const std::string& p : pieces)
        all.append(p);
    return all;
}

// Documents of tags, duplicate names, links valid, missing, touching, unclosed and cut at
// read boundaries, tabs, tall pages, many links, long lines and stray bytes. Tag names hold
// no white space and do not begin with a digit, where the index reader's own rules (not the
// checker's subject) would take over.
std::string randomDocument(std::mt19937& random) {
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const std::vector<std::string> names = {"TOP",
                                            "Top",
                                            "A",
                                            "a",
                                            "B",
                                            "Getting Started",
                                            "Getting_Started",
                                            "Index",
                                            "Caf\x82",
                                            std::string(70, 'L'),
                                            "C"};
    const std::vector<std::string> linkNames = {"Missing", "Gone Topic", "a}b", "top", "", "b"};
    auto name = [&] {
        return pick(4) == 0 ? linkNames[pick(linkNames.size())] : names[pick(names.size())];
    };
    auto element = [&]() -> std::string {
        switch (pick(12)) {
            case 0:
                return joined({"~", name(), "~"});
            case 1:
                return joined({"~", name(), "~~", name(), "~"});
            case 2:
                return joined({"~", name()});
            case 3:
                return "\t";
            case 4:
                return std::string(1, "\x07\x08\x9b\x01"[pick(4)]);
            case 5:
                return pick(8) == 0 ? std::string(1, '\0') : "x";
            case 6:
                return pick(8) == 0 ? "\r" : "y";
            case 7:
                return std::string(pick(90), 'w');
            default:
                return "text ";
        }
    };
    std::string doc;
    int topics = 1 + static_cast<int>(pick(12));
    for (int t = -1; t < topics; ++t) {
        if (t >= 0) {
            std::string n = t == 0 && pick(3) != 0 ? "TOP" : names[pick(names.size())];
            switch (pick(5)) {
                case 0:
                    doc += joined({"{", n});
                    break;
                case 1:
                    doc += joined({"{", n, "} more"});
                    break;
                case 2:
                    doc += joined({"{", n, std::string(90, 'n'), "}"});
                    break;
                default:
                    doc += joined({"{", n, "}"});
                    break;
            }
            doc += "\r\n";
        }
        int lines = static_cast<int>(pick(4) == 0 ? 30 + pick(30) : pick(8));
        for (int l = 0; l < lines; ++l) {
            std::string line;
            if (pick(20) == 0) {
                for (int k = 0; k < 80; ++k)
                    line += "~A~ ";
            }
            for (int e = static_cast<int>(pick(7)); e > 0; --e)
                line += element();
            doc += line + (pick(10) == 0 ? "\n" : "\r\n");
        }
    }
    if (pick(4) == 0 && doc.size() >= 2) doc.resize(doc.size() - 2);  // no last line end
    if (pick(10) == 0) doc.insert(pick(doc.size()), 1, '\x1a');
    return doc;
}

TEST(CheckerAndViewer, AgreeOnPagesLinksAndWhatTopReaches) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        TempDir dir;
        dir.write("KORVEX.HTD", randomDocument(random));
        Seen byChecker = checkerSees(dir);
        Seen byViewer = viewerSees(dir);
        ASSERT_EQ(byChecker.cursor, byViewer.cursor) << "seed " << seed;
        ASSERT_EQ(byChecker.links, byViewer.links) << "seed " << seed;
        ASSERT_EQ(byChecker.reached, byViewer.reached) << "seed " << seed;
    }
}

}  // namespace
