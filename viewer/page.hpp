#pragma once

#include <cstdint>
#include <cstring>

#include "helpfiles/page_layout.hpp"
#include "helpfiles/page_line.hpp"
#include "viewer/colours.hpp"
#include "viewer/link_table.hpp"
#include "viewer/viewer_state.hpp"

// One topic page: the page phase draws the lines from the document's read position up to
// the next index tag, recording each link; the command bar and the selection loop follow.
namespace viewer {

// Shows the page and lets the user choose; leaves `key`, `selection` and, for Back,
// `requestedPosition` and `startSelection` in the viewer state.
void showPage(ViewerRecords& records, std::int16_t startSelection);

// The page phase alone: clears the screen and draws the page from the document's read
// position, recording its links.
void drawPage(ViewerRecords& records);

// Draws the link whose opening "~" is at `position` in lineBuffer, records it in entry
// `selection` of the link table and returns the index after its closing "~".
std::int16_t drawLink(ViewerRecords& records, std::int16_t position);

// The command bar's row, right under the page's.
inline constexpr int kBarRow = helpfiles::kPageRows + 1;

// The command bar on its row and the selection loop, after the page phase.
void runCommandBar(ViewerRecords& records, std::int16_t startSelection);

// The command bar alone, its three links recorded after the page's: the screen a page has
// before its first highlight.
void drawCommandBar(ViewerRecords& records);

// The page phase on a cell sink: what drawPage does to the console, done to `cells`, so that
// a tool that reads the document itself learns where a page's cells land from the viewer's
// own drawing. A sink has the console operations the page phase uses, with the viewer's
// colour pairs: clear(), background(ColourPair), foreground(ColourPair), column(), row();
// and two writes that each name the character of the text they draw:
//   characters(first, bytes, count)  bytes[k] for character first + k
//   blanks(index, count)             `count` blanks for the character at `index`
// The viewer's own sink is the console.

// Where the page phase records a page's links: the table, and how many entries it holds.
struct PageLinks {
    LinkTable& table;
    std::int16_t& count;
};

// A page before its first read: no link recorded, the screen cleared in the page's colours.
template <class Cells>
void startPage(Cells& cells, PageLinks links);

// One read of the page, not an index tag: the first `length` characters of `text` (their
// links' "_" made blanks there), then the carriage return after them.
template <class Cells>
void drawPageRead(Cells& cells, char* text, int length, PageLinks links);

// The link whose opening "~" is at `open` in `text`, drawn in the link colours and recorded
// in `entry`; returns the index after its closing "~".
template <class Cells>
int drawLinkOn(Cells& cells, char* text, int open, LinkEntry& entry);

namespace page_phase {

inline constexpr ColourPair kBlack{0, 0};

// Writes the link's characters from after its opening "~" up to its closing "~" or the end
// of the text, "_" as blanks (in `text` too), storing them from stored[1] between blanks when
// `stored` is given. Returns the index where the scan stopped.
template <class Cells>
int writeLinkCharacters(Cells& cells, char* text, int open, char* stored) {
    int end = helpfiles::linkEnd(text, open);
    int count = end - open - 1;
    for (int p = open + 1; p < end; ++p)
        text[p] = helpfiles::drawnLinkCharacter(text[p]);
    cells.characters(open + 1, text + open + 1, count);
    if (stored != nullptr) {
        std::memcpy(stored + 1, text + open + 1, static_cast<std::size_t>(count));
        stored[count + 1] = ' ';
        stored[count + 2] = 0;
    }
    return end;
}

// A link past the table's room for page links: drawn as page text, not recorded.
template <class Cells>
void drawUnrecordedLink(Cells& cells, char* text, int open) {
    cells.blanks(open, 1);
    int end = writeLinkCharacters(cells, text, open, nullptr);
    cells.blanks(end, 1);
}

}  // namespace page_phase

template <class Cells>
void startPage(Cells& cells, PageLinks links) {
    links.count = 0;
    cells.background(page_phase::kBlack);
    cells.foreground(kPageTextColour);
    cells.clear();
}

template <class Cells>
int drawLinkOn(Cells& cells, char* text, int open, LinkEntry& entry) {
    cells.background(kLinkBackground);
    cells.foreground(kLinkForeground);
    entry.text[0] = ' ';
    entry.column = static_cast<std::int16_t>(cells.column());
    entry.row = static_cast<std::int16_t>(cells.row());
    cells.blanks(open, 1);
    int end = page_phase::writeLinkCharacters(cells, text, open, entry.text);
    cells.blanks(end, 1);
    cells.background(page_phase::kBlack);
    cells.foreground(kTextAfterLinkColour);
    return end + 1;
}

template <class Cells>
void drawPageRead(Cells& cells, char* text, int length, PageLinks links) {
    helpfiles::walkPageLine(
        text, length,
        [&](helpfiles::LinkSpan link) {
            if (links.count < helpfiles::kPageLinkLimit) {
                drawLinkOn(cells, text, link.open,
                           links.table.entries[static_cast<std::size_t>(links.count)]);
                ++links.count;
            } else {
                page_phase::drawUnrecordedLink(cells, text, link.open);
            }
        },
        [&](int from, int to) {
            helpfiles::writePlainText(
                text, from, to,
                [&](int first, int end) { cells.characters(first, text + first, end - first); },
                [&](int index, int count) { cells.blanks(index, count); });
        });
    cells.characters(length, "\r", 1);
}

}  // namespace viewer
