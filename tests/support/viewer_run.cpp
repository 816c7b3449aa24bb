/*
 * Turns the memory console's screen into plain Snapshot values and drives the viewer with a
 * scripted queue of keys. prepareConsole queues the keys and registers keep, which adds a snapshot
 * to the caller's vector at each key request. runViewerWith then runs the viewer inside the given
 * directory, takes the callback off and stores one last snapshot. The console is shared by the
 * whole process, so a run has to set up its own backend before the viewer starts.
 */
#include "tests/support/viewer_run.hpp"

#include "console/console.hpp"
#include "console/memory_console.hpp"
#include "tests/support/as_korvex.hpp"
#include "viewer/main_loop.hpp"
#include "viewer/viewer_state.hpp"

namespace testsupport {

namespace {

void keep(const console::ScreenModel& screen, void* context) {
    static_cast<std::vector<Snapshot>*>(context)->push_back(snapshotOf(screen));
}

}  // namespace

int Snapshot::attr(int column1, int row1) const {
    return static_cast<unsigned char>(
        attributes[static_cast<std::size_t>(row1 - 1)][static_cast<std::size_t>(column1 - 1)]);
}

char Snapshot::ch(int column1, int row1) const {
    const std::string& r = rows[static_cast<std::size_t>(row1 - 1)];
    auto at = static_cast<std::size_t>(column1 - 1);
    // snapshotOf drops trailing blanks, so a column past the end of the string reads as a blank.
    return at < r.size() ? r[at] : ' ';
}

Snapshot snapshotOf(const console::ScreenModel& screen) {
    Snapshot s;
    for (int row = 1; row <= screen.rows(); ++row) {
        std::string chars, attrs;
        for (int column = 1; column <= console::kColumns; ++column) {
            chars += static_cast<char>(screen.cell(column, row).ch);
            attrs += static_cast<char>(screen.cell(column, row).attr);
        }
        while (!chars.empty() && chars.back() == ' ')
            chars.pop_back();
        s.rows.push_back(chars);
        s.attributes.push_back(attrs);
    }
    s.column = screen.column();
    s.row = screen.row();
    return s;
}

void prepareConsole(const std::vector<int>& keys, std::vector<Snapshot>& screens, int rows) {
    console::useMemoryBackend(rows);
    for (int key : keys) {
        // kExtended(80) arrives as 1080 and is queued as extended key 80; 9 is queued as it is.
        if (key >= 1000) {
            console::queueExtendedKey(key - 1000);
        } else {
            console::queueKey(key);
        }
    }
    console::onKeyRequest(keep, &screens);
}

ViewerRun runViewerWith(const TempDir& dir, const std::vector<int>& keys, bool monochrome,
                        int rows) {
    ViewerRun run;
    run.records->viewerState.monochrome = monochrome ? 1 : 0;
    prepareConsole(keys, run.screens, rows);
    {
        InDirectory here(dir.path());
        run.status = statusAsKorvex(viewer::runViewer(*run.records, "KORVEX"));
    }
    // The callback holds the address of run.screens, so it must not stay registered after the
    // return.
    console::onKeyRequest(nullptr, nullptr);
    run.last = snapshotOf(console::screen());
    return run;
}

}  // namespace testsupport
