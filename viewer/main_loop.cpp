#include "viewer/main_loop.hpp"

#include <cstdlib>

#include "console/console.hpp"
#include "helpfiles/exit_status.hpp"
#include "helpfiles/index_builder.hpp"
#include "helpfiles/messages.hpp"
#include "viewer/colours.hpp"
#include "viewer/history.hpp"
#include "viewer/link_table.hpp"
#include "viewer/page.hpp"
#include "viewer/viewer_state.hpp"

namespace viewer {

namespace {

// The command's name, for the notice on a terminal too small for the page and its bar.
constexpr char kProgramName[] = "korvex";

[[noreturn]] void failWith(const char* format, const char* name, int status) {
    helpfiles::writeMessage(format, name);
    std::exit(status);
}

}  // namespace

int runViewer(const char* baseName) {
    console::setNeededRows(kProgramName, kBarRow);
    char documentName[helpfiles::kFileNameSize];
    char indexName[helpfiles::kFileNameSize];
    helpfiles::formFileName(documentName, baseName, ".HTD");
    helpfiles::formFileName(indexName, baseName, ".HTI");

    if (!documentStream.open(documentName)) {
        failWith("Help Document: %s, not found.\r\n", documentName,
                 helpfiles::kStatusDocumentMissing);
    }
    if (!indexStream.open(indexName)) {
        // One build; an index that still cannot be opened would make every further one vain.
        helpfiles::buildIndex(baseName);
        if (!indexStream.open(indexName)) {
            documentStream.close();
            failWith("Topic Index: %s, can't be opened.\r\n", indexName,
                     helpfiles::kStatusIndexNotWritten);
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
    return 0;
}

}  // namespace viewer
