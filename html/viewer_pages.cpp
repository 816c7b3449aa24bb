#include "html/viewer_pages.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "console/console.hpp"
#include "console/memory_console.hpp"
#include "helpfiles/index_builder.hpp"
#include "helpfiles/text_stream.hpp"
#include "helpfiles/topic_name.hpp"
#include "viewer/history.hpp"
#include "viewer/link_table.hpp"
#include "viewer/page.hpp"
#include "viewer/viewer_state.hpp"

namespace html {

namespace {

void keepScreen(const console::ScreenModel& screen, void* context) {
    auto& page = *static_cast<PageScreen*>(context);
    if (!page.cells.empty()) return;  // the first key asked for: the page as first shown
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= console::kColumns; ++column)
            page.cells.push_back(screen.cell(column, row));
    }
    int count = viewer::viewerState.selection;
    for (int entry = 0; entry < count; ++entry) {
        PageLink link;
        int fromEnd = count - entry;
        link.kind = fromEnd == 3   ? LinkKind::kBack
                    : fromEnd == 2 ? LinkKind::kTop
                    : fromEnd == 1 ? LinkKind::kQuit
                                   : LinkKind::kPage;
        page.links.push_back(link);
    }
}

// The cells a link's text takes, written from its cell by the console's own rules on a
// screen of its own: those the marker attribute lands on.
std::vector<std::pair<int, int>> cellsOf(const viewer::LinkEntry& entry) {
    std::size_t length = std::strlen(entry.text);
    if (std::strpbrk(entry.text, "\a\b\n\r") == nullptr) {
        // Each character takes the next cell, wrapping past the last column.
        std::vector<std::pair<int, int>> cells;
        int column = entry.column, row = entry.row;
        for (std::size_t i = 0; i < length; ++i) {
            cells.emplace_back(column, row);
            if (++column > console::kColumns) {
                column = 1;
                ++row;
            }
        }
        return cells;
    }
    constexpr std::uint8_t kMarker = 0xFF;
    console::ScreenModel scratch(console::kMaxRows);
    scratch.setForeground(kMarker);
    scratch.setBackground(kMarker);
    scratch.moveCursor(entry.column, entry.row);
    for (const char* c = entry.text; *c != 0; ++c)
        scratch.write(static_cast<std::uint8_t>(*c));
    std::vector<std::pair<int, int>> cells;
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= console::kColumns; ++column) {
            if (scratch.cell(column, row).attr == kMarker) cells.emplace_back(column, row);
        }
    }
    return cells;
}

}  // namespace

ViewerPages::~ViewerPages() {
    viewer::resetViewerRecords();
}

bool ViewerPages::open(const std::string& document, bool monochrome, std::string& failure) {
    helpfiles::TextStream stream;
    if (!stream.open(document.c_str())) {
        failure = "cannot be read as a help document";
        return false;
    }
    // The topics' positions and names, as the index builder finds the tags.
    char read[helpfiles::kLineBufferSize];
    while (stream.readTagLine(read)) {
        std::int32_t position = stream.position();
        if (position < 0) {
            failure = "positions past 2 GiB cannot be had";
            return false;
        }
        helpfiles::formTopicName(read);
        positions_.push_back(position);
        names_.emplace_back(read);
    }
    if (stream.failed()) {
        failure = "cannot be read";
        return false;
    }
    stream.close();

    // The viewer reads KORVEX.HTD and KORVEX.HTI of the current folder: a scratch folder
    // with the document linked in and the index built there, left as soon as both are open.
    std::error_code error;
    std::string absolute = std::filesystem::absolute(document, error).string();
    char pattern[] = "/tmp/korvex-html-XXXXXX";
    int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (here < 0 || mkdtemp(pattern) == nullptr) {
        if (here >= 0) ::close(here);
        failure = "no scratch folder for its topic index";
        return false;
    }
    scratch_ = pattern;
    std::filesystem::create_symlink(absolute, std::string(scratch_).append("/KORVEX.HTD"), error);
    bool opened = !error && chdir(scratch_.c_str()) == 0;
    if (opened) {
        console::useMemoryBackend(kScreenRows);
        viewer::resetViewerRecords();
        viewer::viewerState.monochrome = monochrome ? 1 : 0;
        opened = !helpfiles::buildIndex("KORVEX") && viewer::documentStream.open("KORVEX.HTD") &&
                 viewer::indexStream.open("KORVEX.HTI");
    }
    [[maybe_unused]] int back = fchdir(here);
    ::close(here);
    std::filesystem::remove_all(scratch_, error);
    if (!opened) {
        failure = "its topic index cannot be made";
        return false;
    }
    char top[] = "{TOP}";
    viewer::gotoTopic(top);
    first_ = topicAt(viewer::documentStream.position());
    return true;
}

int ViewerPages::topicAt(std::int32_t position) const {
    // Positions grow with the document; the first tag at a position is the topic there.
    auto found = std::lower_bound(positions_.begin(), positions_.end(), position);
    if (position == 0 || found == positions_.end() || *found != position) return -1;
    return static_cast<int>(found - positions_.begin());
}

PageScreen ViewerPages::draw(int topic) {
    PageScreen page;
    console::useMemoryBackend(kScreenRows);
    console::onKeyRequest(keepScreen, &page);
    viewer::documentStream.seek(topic < 0 ? 0 : positions_[static_cast<std::size_t>(topic)]);
    viewer::viewerState.key = 0;
    viewer::showPage(0);
    console::onKeyRequest(nullptr, nullptr);
    for (std::size_t entry = 0; entry < page.links.size(); ++entry) {
        PageLink& link = page.links[entry];
        link.cells = cellsOf(viewer::linkTable.entries[entry]);
        if (link.kind != LinkKind::kPage) continue;
        // The same text always leads to the same place: each is looked up once.
        const char* text = viewer::linkTable.entries[entry].text;
        auto known = targets_.find(text);
        if (known != targets_.end()) {
            link.target = known->second;
            continue;
        }
        char lookup[viewer::kLinkTextSize];
        std::memcpy(lookup, text, sizeof lookup);
        viewer::gotoTopic(lookup);
        link.target = topicAt(viewer::documentStream.position());
        targets_.emplace(text, link.target);
    }
    return page;
}

}  // namespace html
