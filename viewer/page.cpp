#include "viewer/page.hpp"

#include <cstring>

#include "console/console.hpp"
#include "helpfiles/page_layout.hpp"
#include "helpfiles/page_line.hpp"
#include "viewer/colours.hpp"
#include "viewer/link_table.hpp"
#include "viewer/viewer_state.hpp"

namespace viewer {

static_assert(console::kColumns == helpfiles::kScreenColumns);

namespace {

// Writes the link's characters from after its opening "~" up to its closing "~" or the end
// of the text, "_" as blanks (in lineBuffer too), storing them from text[1] when `text` is
// given. Returns the index where the scan stopped.
int writeLinkCharacters(int position, char* text) {
    int end = helpfiles::linkEnd(lineBuffer, position);
    int stored = 1;
    for (int p = position + 1; p < end; ++p) {
        lineBuffer[p] = helpfiles::drawnLinkCharacter(lineBuffer[p]);
        console::writeChar(static_cast<unsigned char>(lineBuffer[p]));
        if (text != nullptr) text[stored++] = lineBuffer[p];
    }
    if (text != nullptr) {
        text[stored++] = ' ';
        text[stored] = 0;
    }
    return end;
}

// A link past the table's room for page links: drawn as page text, not recorded.
void drawUnrecordedLink(int position) {
    console::writeChar(' ');
    writeLinkCharacters(position, nullptr);
    console::writeChar(' ');
}

void drawPageLine(int length) {
    helpfiles::walkPageLine(
        lineBuffer, length,
        [](helpfiles::LinkSpan link) {
            if (viewerState.selection < helpfiles::kPageLinkLimit) {
                drawLink(static_cast<std::int16_t>(link.open));
            } else {
                drawUnrecordedLink(link.open);
            }
        },
        [](int i) {
            helpfiles::writePlainCharacter(
                lineBuffer[i], [](char c) { console::writeChar(static_cast<unsigned char>(c)); });
        });
}

}  // namespace

void drawPage() {
    viewerState.selection = 0;
    console::setBackground(0);
    console::setForeground(pick(kPageTextColour));
    console::clearScreen();
    while (documentStream.readLine(lineBuffer)) {
        if (lineBuffer[0] == '{') break;
        drawPageLine(static_cast<int>(std::strlen(lineBuffer)));
        console::writeChar('\r');
    }
}

std::int16_t drawLink(std::int16_t position) {
    console::setBackground(pick(kLinkBackground));
    console::setForeground(pick(kLinkForeground));
    LinkEntry& entry = linkTable.entries[static_cast<std::size_t>(viewerState.selection)];
    entry.text[0] = ' ';
    entry.column = static_cast<std::int16_t>(console::cursorColumn());
    entry.row = static_cast<std::int16_t>(console::cursorRow());
    console::writeChar(' ');
    int p = writeLinkCharacters(position, entry.text);
    console::writeChar(' ');
    ++viewerState.selection;
    console::setBackground(0);
    console::setForeground(pick(kTextAfterLinkColour));
    return static_cast<std::int16_t>(p + 1);
}

void showPage(std::int16_t startSelection) {
    drawPage();
    runCommandBar(startSelection);
}

}  // namespace viewer
