/*
 * Draws a topic page on the console through the sink templates, then hands over to the command
 * bar. Lines pass through the shared lineBuffer, and viewerState.selection doubles as the running
 * link count. The page must be drawn first, because the bar's links follow that count.
 */
#include "viewer/page.hpp"

#include <cstring>

#include "console/console.hpp"
#include "helpfiles/page_layout.hpp"
#include "helpfiles/tag_loop.hpp"
#include "viewer/colours.hpp"
#include "viewer/link_table.hpp"
#include "viewer/viewer_state.hpp"

namespace viewer {

static_assert(console::kColumns == helpfiles::kScreenColumns);

namespace {

// The viewer's cell sink: the console itself, in the run's colours.
struct ConsoleCells {
    const ViewerState& state;
    void clear() { console::clearScreen(); }
    void background(ColourPair colour) { console::setBackground(pick(state, colour)); }
    void foreground(ColourPair colour) { console::setForeground(pick(state, colour)); }
    int column() const { return console::cursorColumn(); }
    int row() const { return console::cursorRow(); }
    // The character index is dropped: the console writes at its cursor and needs only the bytes.
    void characters(int, const char* bytes, int count) { console::writeRun(bytes, count); }
    void blanks(int, int count) {
        for (int k = 0; k < count; ++k)
            console::writeChar(' ');
    }
};

}  // namespace

void drawPage(ViewerRecords& records) {
    ConsoleCells cells{records.viewerState};
    // Held by reference, so startPage zeroes selection itself and a page with 3 links leaves it at
    // 3.
    PageLinks links{records.linkTable, records.viewerState.selection};
    startPage(cells, links);
    char* line = records.lineBuffer;
    while (records.documentStream.readLine(line)) {
        // The read has already consumed the tag, so the stream stands past it when the page ends.
        if (helpfiles::isIndexTag(line)) break;
        drawPageRead(cells, line, static_cast<int>(std::strlen(line)), links);
    }
}

std::int16_t drawLink(ViewerRecords& records, std::int16_t position) {
    ConsoleCells cells{records.viewerState};
    std::int16_t& selection = records.viewerState.selection;
    LinkEntry& entry = records.linkTable.entries[static_cast<std::size_t>(selection)];
    int after = drawLinkOn(cells, records.lineBuffer, position, entry);
    // Entry 0 leaves selection at 1, ready for the next link.
    ++selection;
    return static_cast<std::int16_t>(after);
}

void showPage(ViewerRecords& records, std::int16_t startSelection) {
    drawPage(records);
    runCommandBar(records, startSelection);
}

}  // namespace viewer
