// The whole viewer on an arbitrary document and key script, on the memory console: every
// recorded link cell lies on the screen, and the run ends by itself.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "console/console.hpp"
#include "console/memory_console.hpp"
#include "fuzz/fuzz_support.hpp"
#include "viewer/link_table.hpp"
#include "viewer/main_loop.hpp"
#include "viewer/viewer_state.hpp"

namespace {

// Key values the fuzzer chooses from: the keys of the command bar and some it ignores.
constexpr int kKeys[] = {9,   13,  32,  'b', 't', 'q', 'B', 'T', 'Q', 27, 3, 'x',
                         '5', -72, -80, -75, -77, -15, -59, -71, 13,  9,  9, 13};

void checkLinks(const console::ScreenModel& screen, void* context) {
    const viewer::ViewerRecords& records = *static_cast<const viewer::ViewerRecords*>(context);
    for (const viewer::LinkEntry& e : records.linkTable.entries) {
        if (e.row == 0 && e.column == 0) continue;
        if (e.column < 1 || e.column > console::kColumns || e.row < 1 || e.row > screen.rows()) {
            std::abort();
        }
    }
    // While keys are read, selection holds the number of entries drawn: never past the table.
    int selection = records.viewerState.selection;
    if (selection < 3 || selection > viewer::kLinkEntries) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::enterScratchDirectory();
    std::size_t keys = size > 0 ? data[0] % 48 : 0;
    if (keys + 1 > size) keys = size > 0 ? size - 1 : 0;
    fuzzsupport::writeFile("KORVEX.HTD", data + 1 + keys, size > keys + 1 ? size - 1 - keys : 0);
    unlink("KORVEX.HTI");
    viewer::ViewerRecords records;
    console::useMemoryBackend(25 + (size > 1 ? data[1] % 3 : 0) * 10);
    for (std::size_t k = 0; k < keys; ++k) {
        int key = kKeys[data[1 + k] % (sizeof kKeys / sizeof kKeys[0])];
        key < 0 ? console::queueExtendedKey(-key) : console::queueKey(key);
    }
    console::onKeyRequest(checkLinks, &records);
    if (viewer::runViewer(records, "KORVEX")) std::abort();
    return 0;
}
