// The viewer's screens of the help document in the current folder, as the browser tests
// compare them: each row's glyphs, and each cell's foreground and background as VGA colours.
//   viewer_screen              the first screen, as one JSON object
//   viewer_screen KEY...       one JSON object a line: the first screen, the screen after each
//                              key, and after Quit the screen the viewer leaves. A KEY is tab,
//                              down, right, space, up, left, enter, b, t, q or x (ignored).
// (in a folder holding KORVEX.HTD; builds KORVEX.HTI there)
#include <cstdio>
#include <cstring>
#include <string>

#include "console/console.hpp"
#include "console/cp437.hpp"
#include "console/memory_console.hpp"
#include "console/palette.hpp"
#include "tests/support/as_korvex.hpp"
#include "viewer/main_loop.hpp"
#include "viewer/viewer_state.hpp"

namespace {

bool everyScreen = false;

std::string colour(int pc) {
    const console::Rgb& c = console::kVgaPalette[static_cast<std::size_t>(pc)];
    char text[32];
    std::snprintf(text, sizeof text, "\"rgb(%d, %d, %d)\"", c.red, c.green, c.blue);
    return text;
}

// One JSON object on one line.
void print(const console::ScreenModel& screen) {
    std::string rows, fg, bg;
    for (int row = 1; row <= 25; ++row) {
        std::string text, fgs, bgs;
        for (int column = 1; column <= console::kColumns; ++column) {
            const console::Cell& cell = screen.cell(column, row);
            char utf8[3];
            char32_t glyph = cell.ch == 0 ? U' ' : console::kCp437Glyphs[cell.ch];
            if (glyph == U'"' || glyph == U'\\') text += '\\';
            text.append(utf8, static_cast<std::size_t>(console::encodeUtf8(glyph, utf8)));
            if (column > 1) {
                fgs.append(", ");
                bgs.append(", ");
            }
            fgs.append(colour(console::foregroundOf(cell.attr)));
            bgs.append(colour(console::backgroundOf(cell.attr)));
        }
        const char* comma = row > 1 ? ", " : "";
        rows.append(comma).append("\"").append(text).append("\"");
        fg.append(comma).append("[").append(fgs).append("]");
        bg.append(comma).append("[").append(bgs).append("]");
    }
    std::printf("{\"rows\": [%s], \"fg\": [%s], \"bg\": [%s]}\n", rows.c_str(), fg.c_str(),
                bg.c_str());
}

void dump(const console::ScreenModel& screen, void*) {
    static bool done = false;
    if (done && !everyScreen) return;
    done = true;
    print(screen);
}

struct Key {
    const char* name;
    int value;     // for an extended key: 0, then the scan code
    int scanCode;  // 0: none
};

constexpr Key kKeys[] = {{"tab", 9, 0},   {"space", 32, 0}, {"enter", 13, 0}, {"b", 'b', 0},
                         {"t", 't', 0},   {"q", 'q', 0},    {"x", 'x', 0},    {"up", 0, 72},
                         {"left", 0, 75}, {"right", 0, 77}, {"down", 0, 80}};

}  // namespace

int main(int argc, char** argv) {
    console::useMemoryBackend();
    console::onKeyRequest(dump, nullptr);
    everyScreen = argc > 1;
    for (int i = 1; i < argc; ++i) {
        for (const Key& key : kKeys) {
            if (std::strcmp(argv[i], key.name) != 0) continue;
            if (key.scanCode != 0) {
                console::queueExtendedKey(key.scanCode);
            } else {
                console::queueKey(key.value);
            }
        }
    }
    viewer::ViewerRecords records;
    int status = testsupport::statusAsKorvex(viewer::runViewer(records, "KORVEX"));
    if (everyScreen) print(console::screen());
    return status;
}
