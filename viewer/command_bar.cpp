/*
 * Draws the bar under the page and lets the user move among the links until one is chosen. The
 * page must be drawn first, because drawLink appends the bar's three links to the same table and
 * counts them in viewerState.selection. The loop works on a local selection and writes it back
 * with the key at the end, where the main loop reads them to go back, look up a topic or quit.
 */
#include <cstring>

#include "console/console.hpp"
#include "console/scan_codes.hpp"
#include "viewer/colours.hpp"
#include "viewer/history.hpp"
#include "viewer/link_table.hpp"
#include "viewer/page.hpp"
#include "viewer/viewer_state.hpp"

namespace viewer {

namespace {

using console::KeyByte;
using console::ScanCode;

constexpr int kBarWidth = 79;
// A key code: a key that arrives as itself, or an extended key's scan code past this offset.
constexpr int kExtendedKeyOffset = 300;

constexpr int code(KeyByte key) {
    return console::valueOf(key);
}

// Key bytes end at 255, so the offset keeps a scan code from matching a plain key in the same
// switch.
constexpr int code(ScanCode scanCode) {
    return kExtendedKeyOffset + console::valueOf(scanCode);
}

constexpr int kEnter = code(KeyByte::kEnter);

void writeHint(const char* text, ColourPair colour) {
    console::setForeground(pick(colour));
    console::writeText(text);
}

void drawBar() {
    console::setBackground(pick(kBarColour));
    console::moveCursor(1, kBarRow);
    for (int i = 0; i < kBarWidth; ++i)
        console::writeChar(' ');
    console::moveCursor(1, kBarRow);
    writeHint(" Press ", kHintColour);
    writeHint("Tab", kKeyColour);
    writeHint(" to Highlight,  ", kHintColour);
    writeHint("Enter", kKeyColour);
    writeHint(" to View     ", kHintColour);
    for (const char* command : {"~Back~", "~Top~", "~Quit~"}) {
        // drawLink leaves the background at 0, so the bar's colour is set again before each gap.
        console::setBackground(pick(kBarColour));
        console::writeText("     ");
        // drawLink reads its link from lineBuffer; the page's last line there is already drawn and
        // can be overwritten.
        std::strcpy(lineBuffer, command);
        drawLink(0);
    }
}

// The stored text includes both outer blanks, so rewriting it at its recorded cell recolours the
// whole link.
void paintEntry(int entry, ColourPair background, ColourPair foreground) {
    const LinkEntry& e = linkTable.entries[static_cast<std::size_t>(entry)];
    console::moveCursor(e.column, e.row);
    console::setBackground(pick(background));
    console::setForeground(pick(foreground));
    console::writeText(e.text);
}

void highlight(int entry) {
    paintEntry(entry, kHighlightBackground, kHighlightForeground);
}

int readKeyCode() {
    int value = console::readKey();
    // An extended key arrives as 0 and then its scan code. End of input on the second read stays
    // unshifted so that the loop still recognises it.
    if (value == 0) {
        value = console::readKey();
        if (value != console::kEndOfInput) value += kExtendedKeyOffset;
    }
    return value;
}

}  // namespace

void drawCommandBar() {
    drawBar();
}

void runCommandBar(std::int16_t startSelection) {
    drawCommandBar();
    // This is now the page's links plus three, so Back, Top and Quit are count - 3, count - 2 and
    // count - 1: with two page links, entries 2, 3 and 4.
    const int count = viewerState.selection;
    // A selection brought back from another page may lie beyond this page's links.
    int selection = (startSelection >= 0 && startSelection < count) ? startSelection : 0;
    highlight(selection);

    int key = 0;
    while (key != kEnter) {
        key = readKeyCode();
        if (key == console::kEndOfInput) {
            // The keyboard is gone: end as Quit ends.
            selection = count - 1;
            key = kEnter;
            break;
        }
        // Stored while the history top is still this page's level, so Back can restore the
        // highlight. The letter shortcuts become Enter only further down and store nothing.
        if (key == kEnter) recordSelection(static_cast<std::int16_t>(selection));
        switch (key) {
            case code(ScanCode::kUp):
            case code(KeyByte::kSpace):
            case code(ScanCode::kLeft):
                paintEntry(selection, kLinkBackground, kLinkForeground);
                selection = selection - 1 < 0 ? count - 1 : selection - 1;
                highlight(selection);
                break;
            case code(ScanCode::kDown):
            case code(KeyByte::kTab):
            case code(ScanCode::kRight):
                paintEntry(selection, kLinkBackground, kLinkForeground);
                selection = selection + 1 >= count ? 0 : selection + 1;
                highlight(selection);
                break;
            case 'B':
            case 'b':
                selection = count - 3;
                key = kEnter;
                break;
            case 'T':
            case 't':
                selection = count - 2;
                resetHistoryTop();
                key = kEnter;
                break;
            case 'Q':
            case 'q':
                selection = count - 1;
                key = kEnter;
                break;
            default:
                break;
        }
    }
    viewerState.key = static_cast<std::int16_t>(key);
    viewerState.selection = static_cast<std::int16_t>(selection);
    // Tested after the loop, so Enter on the link and its letter end alike. For Back, the
    // requested position makes the main loop seek instead of looking up the link's text.
    if (selection == count - 3) historyBack();
    if (selection == count - 1) viewerState.key = kQuitKey;
}

}  // namespace viewer
