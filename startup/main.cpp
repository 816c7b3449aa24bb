// The entry: the one option, then the viewer with the base name KORVEX. A failure of the
// builder or the viewer is shown here and ends the program with its status.
#include "console/terminal_console.hpp"
#include "helpfiles/index_builder.hpp"
#include "helpfiles/messages.hpp"
#include "viewer/main_loop.hpp"
#include "viewer/viewer_state.hpp"

namespace {

constexpr const char* kBaseName = "KORVEX";

// Only the first argument counts, and only its first two characters, case-sensitively.
bool firstArgumentIs(int argc, char** argv, char option) {
    return argc > 1 && argv[1][0] == '-' && argv[1][1] == option;
}

int end(const helpfiles::Failure& failure) {
    helpfiles::showFailure(failure);
    return failure.status;
}

}  // namespace

int main(int argc, char** argv) {
    console::useTerminalBackend();
    // The viewer's records for the whole run; a failure's names point into them.
    viewer::ViewerRecords records;
    if (firstArgumentIs(argc, argv, 'M')) records.viewerState.monochrome = 1;
    if (firstArgumentIs(argc, argv, 'I')) {
        if (helpfiles::Failure failure = helpfiles::buildIndex(kBaseName, records.files))
            return end(failure);
    }
    return end(viewer::runViewer(records, kBaseName));
}
