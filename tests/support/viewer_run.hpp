#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/screen_model.hpp"
#include "tests/support/temp_dir.hpp"
#include "viewer/viewer_state.hpp"

// Runs the viewer in this process on the memory console, with scripted keys, and keeps the
// screen as it stood each time a key was asked for.
namespace testsupport {

struct Snapshot {
    std::vector<std::string> rows;  // row 1 first, trailing blanks dropped
    std::vector<std::string> attributes;
    int column = 0;
    int row = 0;
    const std::string& line(int row1) const { return rows[static_cast<std::size_t>(row1 - 1)]; }
    int attr(int column1, int row1) const;
    char ch(int column1, int row1) const;
};

Snapshot snapshotOf(const console::ScreenModel& screen);

// Keys are readKey values; kExtended(n) queues 0 then n.
constexpr int kExtended(int scanCode) {
    return 1000 + scanCode;
}

// A fresh memory console of `rows` rows with `keys` queued; each later key request keeps the
// screen in `screens`.
void prepareConsole(const std::vector<int>& keys, std::vector<Snapshot>& screens,
                    int rows = console::kMinRows);

struct ViewerRun {
    int status = 0;
    std::vector<Snapshot> screens;  // one per key asked for
    Snapshot last;                  // after the viewer ended
    // The run's records as the viewer left them.
    std::unique_ptr<viewer::ViewerRecords> records = std::make_unique<viewer::ViewerRecords>();
};

ViewerRun runViewerWith(const TempDir& dir, const std::vector<int>& keys, bool monochrome = false,
                        int rows = console::kMinRows);

}  // namespace testsupport
