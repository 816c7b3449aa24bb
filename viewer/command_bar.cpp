/*
 * Draws the command bar under a page and lets the reader move among the links until one is chosen.
 * The bar's commands go into the same link table as the page's links, as its last three entries,
 * so one selection index covers both. The bar must therefore be drawn before the keys are read.
 * The choice is handed back through the viewer state, as a selection and a key.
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

// The offset lies above 255, the largest value of a byte, so a scan code can't be taken for a
// character and one switch can hold both.
constexpr int code(ScanCode scanCode) {
    return kExtendedKeyOffset + console::valueOf(scanCode);
}

constexpr int kEnter = code(KeyByte::kEnter);

void writeHint(const ViewerState& state, const char* text, ColourPair colour) {
    console::setForeground(pick(state, colour));
    console::writeText(text);
}

void drawBar(ViewerRecords& records) {
    const ViewerState& state = records.viewerState;
    console::setBackground(pick(state, kBarColour));
    console::moveCursor(1, kBarRow);
    // Wipes what the page left on this row. Writing moves the cursor, so it is set back to column
    // 1 before the hints.
    for (int i = 0; i < kBarWidth; ++i)
        console::writeChar(' ');
    console::moveCursor(1, kBarRow);
    writeHint(state, " Press ", kHintColour);
    writeHint(state, "Tab", kKeyColour);
    writeHint(state, " to Highlight,  ", kHintColour);
    writeHint(state, "Enter", kKeyColour);
    writeHint(state, " to View     ", kHintColour);
    // The hints take 44 cells and the gap 5, so Back starts at column 50. It is 6 cells wide,
    // which puts Top at 50 + 6 + 5 = 61 and Quit at 61 + 5 + 5 = 71.
    for (const char* command : {"~Back~", "~Top~", "~Quit~"}) {
        // Set again on each pass, since the link drawn before it has a background of its own that
        // would colour the gap.
        console::setBackground(pick(state, kBarColour));
        console::writeText("     ");
        std::strcpy(records.lineBuffer, command);
        drawLink(records, 0);
    }
}

// Writes the recorded text again over its own cells, so only the colours change.
void paintEntry(const ViewerRecords& records, int entry, ColourPair background,
                ColourPair foreground) {
    const LinkEntry& e = records.linkTable.entries[static_cast<std::size_t>(entry)];
    console::moveCursor(e.column, e.row);
    console::setBackground(pick(records.viewerState, background));
    console::setForeground(pick(records.viewerState, foreground));
    console::writeText(e.text);
}

void highlight(const ViewerRecords& records, int entry) {
    paintEntry(records, entry, kHighlightBackground, kHighlightForeground);
}

void unhighlight(const ViewerRecords& records, int entry) {
    paintEntry(records, entry, kLinkBackground, kLinkForeground);
}

int readKeyCode() {
    int value = console::readKey();
    if (value == 0) {
        value = console::readKey();
        // An extended key arrives as 0 and then its scan code. The end of input can come between
        // the two and must stay without the offset, or the caller's loop wouldn't know it.
        if (value != console::kEndOfInput) value += kExtendedKeyOffset;
    }
    return value;
}

}  // namespace

void drawCommandBar(ViewerRecords& records) {
    drawBar(records);
}

void runCommandBar(ViewerRecords& records, std::int16_t startSelection) {
    drawCommandBar(records);
    ViewerState& state = records.viewerState;
    // Drawing leaves the number of recorded links in state.selection, so it is read after the bar
    // is drawn and before the choice replaces it. With three links on the page it is 6: Back is 3,
    // Top 4 and Quit 5.
    const int count = state.selection;
    // A selection brought back from another page may lie beyond this page's links.
    int selection = (startSelection >= 0 && startSelection < count) ? startSelection : 0;
    highlight(records, selection);

    int key = 0;
    while (key != kEnter) {
        key = readKeyCode();
        if (key == console::kEndOfInput) {
            // The keyboard is gone: end as Quit ends.
            selection = count - 1;
            key = kEnter;
            break;
        }
        // Only a real Enter is recorded here. The letter keys become kEnter in the switch below,
        // after this test, and so end the loop without passing it.
        if (key == kEnter) recordSelection(records, static_cast<std::int16_t>(selection));
        switch (key) {
            case code(ScanCode::kUp):
            case code(KeyByte::kSpace):
            case code(ScanCode::kLeft):
                unhighlight(records, selection);
                // Wraps round: going back from entry 0 leads to Quit, the last one.
                selection = selection - 1 < 0 ? count - 1 : selection - 1;
                highlight(records, selection);
                break;
            case code(ScanCode::kDown):
            case code(KeyByte::kTab):
            case code(ScanCode::kRight):
                unhighlight(records, selection);
                selection = selection + 1 >= count ? 0 : selection + 1;
                highlight(records, selection);
                break;
            case 'B':
            case 'b':
                selection = count - 3;
                key = kEnter;
                break;
            case 'T':
            case 't':
                selection = count - 2;
                resetHistoryTop(records);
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
    state.key = static_cast<std::int16_t>(key);
    state.selection = static_cast<std::int16_t>(selection);
    // Goes by the position and not by the key, so Back does the same whether it was chosen with
    // its letter or with Enter.
    if (selection == count - 3) historyBack(records);
    // Replaces the kEnter stored above, so it has to come after that line. The end of input gets
    // here too, with Quit selected.
    if (selection == count - 1) state.key = kQuitKey;
}

}  // namespace viewer
