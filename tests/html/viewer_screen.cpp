// The viewer's first screen of the help document in the current folder, as the browser test
// compares it: each row's glyphs, and each cell's foreground and background as VGA colours.
//   viewer_screen   (in a folder holding KORVEX.HTD; builds KORVEX.HTI there)
#include <cstdio>
#include <string>

#include "console/console.hpp"
#include "console/memory_console.hpp"
#include "console/cp437.hpp"
#include "console/palette.hpp"
#include "tests/support/as_korvex.hpp"
#include "viewer/main_loop.hpp"

namespace {

std::string colour(int pc) {
    const console::Rgb& c = console::kVgaPalette[static_cast<std::size_t>(pc)];
    char text[32];
    std::snprintf(text, sizeof text, "\"rgb(%d, %d, %d)\"", c.red, c.green, c.blue);
    return text;
}

void dump(const console::ScreenModel& screen, void*) {
    static bool done = false;
    if (done) return;
    done = true;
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
        const char* comma = row > 1 ? ",\n" : "\n";
        rows.append(comma).append("\"").append(text).append("\"");
        fg.append(comma).append("[").append(fgs).append("]");
        bg.append(comma).append("[").append(bgs).append("]");
    }
    std::printf("{\"rows\": [%s],\n\"fg\": [%s],\n\"bg\": [%s]}\n", rows.c_str(), fg.c_str(),
                bg.c_str());
}

}  // namespace

int main() {
    console::useMemoryBackend();
    console::onKeyRequest(dump, nullptr);
    return testsupport::statusAsKorvex(viewer::runViewer("KORVEX"));
}
