#include "viewer/main_loop.hpp"

#include <cstdlib>

#include "console/console.hpp"
#include "helpfiles/exit_status.hpp"
#include "helpfiles/index_builder.hpp"
#include "viewer/colours.hpp"
#include "viewer/history.hpp"
#include "viewer/link_table.hpp"
#include "viewer/page.hpp"
#include "viewer/viewer_state.hpp"

namespace viewer {

namespace {

// The command's name, for the notice on a terminal too small for the page and its bar.
constexpr char kProgramName[] = "korvex";

// A terminal that cannot place the cursor (TERM=dumb, an editor's shell buffer) would show
// the screen's sequences as garbage: the viewer says why it shows nothing instead.
helpfiles::Failure noScreen() {
    const char* term = std::getenv("TERM");
    return {helpfiles::kStatusNoScreen,
            "Terminal: %.40s, cannot place the cursor; korvex needs one that can.\r\n",
            term != nullptr ? term : "", "cannot place the cursor"};
}

}  // namespace

helpfiles::Failure runViewer(ViewerRecords& records, const char* baseName) {
    console::setNeededRows(kProgramName, kBarRow);
    char* documentName = records.files.document;
    char* indexName = records.files.index;
    helpfiles::TextStream& documentStream = records.documentStream;
    helpfiles::TextStream& indexStream = records.indexStream;
    ViewerState& state = records.viewerState;
    helpfiles::formFileName(documentName, baseName, ".HTD");
    helpfiles::formFileName(indexName, baseName, ".HTI");

    if (!documentStream.open(documentName)) {
        return {helpfiles::kStatusDocumentMissing, "Help Document: %s, not found.\r\n",
                documentName, "cannot be read"};
    }
    if (!indexStream.open(indexName)) {
        // One build; an index that still cannot be opened would make every further one vain.
        helpfiles::Failure built = helpfiles::buildIndex(baseName, records.files);
        if (built) {
            documentStream.close();
            return built;
        }
        if (!indexStream.open(indexName)) {
            documentStream.close();
            return {helpfiles::kStatusIndexNotWritten, "Topic Index: %s, can't be opened.\r\n",
                    indexName, "cannot be opened"};
        }
    }

    // The index is there, built if need be; only the screen is refused.
    if (!console::showsScreen()) {
        documentStream.close();
        indexStream.close();
        return noScreen();
    }

    char first[] = "{TOP}";
    gotoTopic(records, first);
    fillHistory(records, documentStream.position());
    console::setForeground(pick(state, kPageTextColour));

    while (state.key != kQuitKey) {
        state.requestedPosition = 0;
        showPage(records, state.startSelection);
        if (state.key == kQuitKey) break;
        if (state.requestedPosition != 0) {
            documentStream.seek(state.requestedPosition);
        } else {
            LinkEntry& chosen =
                records.linkTable.entries[static_cast<std::size_t>(state.selection)];
            gotoTopic(records, chosen.text);
            state.startSelection = 0;
        }
    }

    documentStream.close();
    indexStream.close();
    console::setBackground(0);
    console::setForeground(15);
    console::writeText("\r\n\r\n");
    console::clearScreen();
    return {};
}

}  // namespace viewer
