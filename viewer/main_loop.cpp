#include "viewer/main_loop.hpp"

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

// The names the failures point at outlive the run.
char documentName[helpfiles::kFileNameSize];
char indexName[helpfiles::kFileNameSize];

}  // namespace

helpfiles::Failure runViewer(const char* baseName) {
    console::setNeededRows(kProgramName, kBarRow);
    helpfiles::formFileName(documentName, baseName, ".HTD");
    helpfiles::formFileName(indexName, baseName, ".HTI");

    if (!documentStream.open(documentName)) {
        return {helpfiles::kStatusDocumentMissing, "Help Document: %s, not found.\r\n",
                documentName, "cannot be read"};
    }
    if (!indexStream.open(indexName)) {
        // One build; an index that still cannot be opened would make every further one vain.
        helpfiles::Failure built = helpfiles::buildIndex(baseName);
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

    char first[] = "{TOP}";
    gotoTopic(first);
    fillHistory(documentStream.position());
    console::setForeground(pick(kPageTextColour));

    while (viewerState.key != kQuitKey) {
        viewerState.requestedPosition = 0;
        showPage(viewerState.startSelection);
        if (viewerState.key == kQuitKey) break;
        if (viewerState.requestedPosition != 0) {
            documentStream.seek(viewerState.requestedPosition);
        } else {
            gotoTopic(linkTable.entries[static_cast<std::size_t>(viewerState.selection)].text);
            viewerState.startSelection = 0;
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
