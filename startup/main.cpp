// The entry: the one option, then the viewer with the base name KORVEX.
#include "helpfiles/index_builder.hpp"
#include "viewer/main_loop.hpp"
#include "viewer/viewer_state.hpp"

namespace {

constexpr const char* kBaseName = "KORVEX";

// Only the first argument counts, and only its first two characters, case-sensitively.
bool firstArgumentIs(int argc, char** argv, char option) {
    return argc > 1 && argv[1][0] == '-' && argv[1][1] == option;
}

}  // namespace

int main(int argc, char** argv) {
    if (firstArgumentIs(argc, argv, 'M')) viewer::viewerState.monochrome = 1;
    if (firstArgumentIs(argc, argv, 'I')) helpfiles::buildIndex(kBaseName);
    return viewer::runViewer(kBaseName);
}
