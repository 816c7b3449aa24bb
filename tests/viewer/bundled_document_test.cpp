// The bundled help document: every page fits the screen and every link reaches a topic.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/memory_console.hpp"
#include "helpfiles/index_builder.hpp"
#include "helpfiles/topic_lookup.hpp"
#include "tests/support/temp_dir.hpp"
#include "viewer/link_table.hpp"
#include "viewer/page.hpp"
#include "viewer/viewer_state.hpp"

namespace {

struct Topic {
    std::string name;
    std::int32_t position;
};

// Indexes a copy of the document, reads the topics back from that index, then draws each page from
// its position and looks up every link the page left in the table.
TEST(BundledDocument, EveryPageFitsAndEveryLinkReachesATopic) {
    testsupport::TempDir dir;
    // Working on a copy keeps the index that buildIndex writes out of the examples directory.
    std::filesystem::copy_file(std::string(EXAMPLES_DIR) + "/KORVEX.HTD", dir.file("KORVEX.HTD"));
    testsupport::InDirectory here(dir.path());
    console::useMemoryBackend();
    helpfiles::IndexFileNames names;
    ASSERT_FALSE(helpfiles::buildIndex("KORVEX", names));

    std::vector<Topic> topics;
    {
        helpfiles::TextStream index;
        ASSERT_TRUE(index.open("KORVEX.HTI"));
        char line[helpfiles::kLineBufferSize];
        while (index.readLine(line)) {
            // The width of 79 leaves room for the closing NUL in the 80 bytes of name.
            char name[80];
            long position = 0;
            ASSERT_EQ(std::sscanf(line, "%79s %ld", name, &position), 2) << line;
            topics.push_back({name, static_cast<std::int32_t>(position)});
        }
    }
    EXPECT_GE(topics.size(), 15u);
    ASSERT_FALSE(topics.empty());
    EXPECT_EQ(topics.front().name, "TOP");

    viewer::ViewerRecords records;
    ASSERT_TRUE(records.documentStream.open("KORVEX.HTD"));
    ASSERT_TRUE(records.indexStream.open("KORVEX.HTI"));
    for (const Topic& topic : topics) {
        records.documentStream.seek(topic.position);
        viewer::drawPage(records);
        const console::ScreenModel& screen = console::screen();
        EXPECT_EQ(screen.scrollsSinceRender(), 0) << topic.name << " is taller than the screen";
        EXPECT_LE(screen.row(), 24) << topic.name << " reaches into the command bar";
        // The loop takes selection, as drawPage leaves it, for the number of links stored from
        // entry 0 on.
        for (int e = 0; e < records.viewerState.selection; ++e) {
            char text[viewer::kLinkTextSize];
            std::strcpy(text, records.linkTable.entries[static_cast<std::size_t>(e)].text);
            std::string shown = text;
            // A link's text is stored with one extra character at each end; these become the
            // braces first, so that only inner blanks turn into underscores. " Two Words " is
            // looked up as "{Two_Words}", since a blank would end a name in the index.
            text[0] = '{';
            text[std::strlen(text) - 1] = '}';
            for (char* c = text; *c != 0; ++c) {
                if (*c == ' ') *c = '_';
            }
            // A position of 0 is the answer for a topic that was not found.
            EXPECT_NE(helpfiles::findTopic(records.indexStream, text, records.lineBuffer,
                                           records.entryPosition),
                      0)
                << "link" << shown << "on " << topic.name;
        }
    }
}

}  // namespace
