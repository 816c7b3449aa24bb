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

// The viewer's cell sink: the console itself.
struct ConsoleCells {
    void clear() { console::clearScreen(); }
    void background(ColourPair colour) { console::setBackground(pick(colour)); }
    void foreground(ColourPair colour) { console::setForeground(pick(colour)); }
    int column() const { return console::cursorColumn(); }
    int row() const { return console::cursorRow(); }
    void characters(int, const char* bytes, int count) {
        for (int k = 0; k < count; ++k)
            console::writeChar(static_cast<unsigned char>(bytes[k]));
    }
    void blanks(int, int count) {
        for (int k = 0; k < count; ++k)
            console::writeChar(' ');
    }
};

}  // namespace

void drawPage() {
    ConsoleCells cells;
    PageLinks links{linkTable, viewerState.selection};
    startPage(cells, links);
    while (documentStream.readLine(lineBuffer)) {
        if (helpfiles::isIndexTag(lineBuffer)) break;
        drawPageRead(cells, lineBuffer, static_cast<int>(std::strlen(lineBuffer)), links);
    }
}

std::int16_t drawLink(std::int16_t position) {
    ConsoleCells cells;
    LinkEntry& entry = linkTable.entries[static_cast<std::size_t>(viewerState.selection)];
    int after = drawLinkOn(cells, lineBuffer, position, entry);
    ++viewerState.selection;
    return static_cast<std::int16_t>(after);
}

void showPage(std::int16_t startSelection) {
    drawPage();
    runCommandBar(startSelection);
}

}  // namespace viewer
