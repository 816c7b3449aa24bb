#include "html/viewer_pages.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.hpp"
#include "console/memory_console.hpp"
#include "helpfiles/index_builder.hpp"
#include "helpfiles/tag_loop.hpp"
#include "helpfiles/text_stream.hpp"
#include "helpfiles/topic_name.hpp"
#include "html/ending_cleanup.hpp"
#include "tools/folder_walk.hpp"
#include "viewer/colours.hpp"
#include "viewer/history.hpp"
#include "viewer/link_table.hpp"
#include "viewer/page.hpp"
#include "viewer/viewer_state.hpp"

namespace html {

namespace {

constexpr std::size_t kCells = static_cast<std::size_t>(kScreenRows * console::kColumns);

// Columns and rows count from 1 and cells lie row after row: column 3 of row 2 is index kColumns +
// 2.
std::size_t cellIndex(int column, int row) {
    return static_cast<std::size_t>((row - 1) * console::kColumns + column - 1);
}

bool onScreen(int column, int row) {
    return column >= 1 && column <= console::kColumns && row >= 1 && row <= kScreenRows;
}

// Opening this name reaches the file behind the descriptor even if its path has been renamed or
// replaced, but only while the descriptor stays open.
std::string descriptorName(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// An error of 0 means the failure came without a system error, and the fallback text is used.
std::string reasonOf(int error, const char* otherwise) {
    return error != 0 ? std::strerror(error) : otherwise;
}

std::uint8_t attributeOf(const viewer::ViewerState& state, viewer::ColourPair background,
                         viewer::ColourPair foreground) {
    return static_cast<std::uint8_t>((viewer::pick(state, background) << 4) |
                                     viewer::pick(state, foreground));
}

// A written cell, in the rows of the screen as they stand after the whole paint.
struct Written {
    int column;
    int row;
    std::uint8_t byte;
};

// The written cells as runs along rows, the last write of a cell winning.
std::vector<CellRun> runsOf(std::vector<Written> writes) {
    // The sort must be stable: writes to the same cell stay in the order they were made, so the
    // last of them is the one to keep.
    std::stable_sort(writes.begin(), writes.end(), [](const Written& a, const Written& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    std::vector<CellRun> runs;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const Written& w = writes[i];
        // Writes at columns 4, 5, 5 and 8 of one row become a run of two bytes at 4 and a run of
        // one at 8; the earlier write at 5 is dropped. Cells that scrolled off the top have rows
        // below 1 and are dropped as well.
        bool overwritten =
            i + 1 < writes.size() && writes[i + 1].row == w.row && writes[i + 1].column == w.column;
        if (overwritten || !onScreen(w.column, w.row)) continue;
        if (runs.empty() || runs.back().row != w.row ||
            runs.back().column + static_cast<int>(runs.back().bytes.size()) != w.column) {
            // The attributes stay empty here, because a paint has a single colour, which
            // applyPaint is given.
            runs.push_back(CellRun{w.column, w.row, {}, {}});
        }
        runs.back().bytes.push_back(static_cast<char>(w.byte));
    }
    return runs;
}

void applyPaint(std::vector<console::Cell>& cells, const PageLink& link, std::uint8_t attr) {
    // Each scroll moves the rows up by one. The rotation carries the lost top rows to the bottom,
    // where paintOf's blanks cover every cell, so their old contents do not show. The limit keeps
    // the rotation point inside the vector.
    auto shift = static_cast<std::size_t>(std::min(link.scrolls, kScreenRows) * console::kColumns);
    std::rotate(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(shift), cells.end());
    for (const CellRun& run : link.paint) {
        for (std::size_t i = 0; i < run.bytes.size(); ++i) {
            cells[cellIndex(run.column + static_cast<int>(i), run.row)] =
                console::Cell{static_cast<std::uint8_t>(run.bytes[i]), attr};
        }
    }
}

}  // namespace

ViewerPages::ViewerPages() = default;

ViewerPages::~ViewerPages() {
    // The viewer's streams close with its records, before the document they read.
    records_.reset();
    if (documentFd_ >= 0) ::close(documentFd_);
}

bool ViewerPages::open(const std::string& document, bool monochrome, Problem& problem) {
    monochrome_ = monochrome;
    problem.file = document;
    int folder = tools::openFolder(tools::folderPart(document));
    std::string leaf = tools::lastName(document);
    errno = 0;
    if (folder >= 0) {
        documentFd_ = ::openat(folder, leaf.empty() ? "." : leaf.c_str(),
                               O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        int error = errno;
        ::close(folder);
        errno = error;
    }
    struct stat status {};
    if (documentFd_ < 0 || fstat(documentFd_, &status) != 0) {
        problem.reason = reasonOf(errno, "cannot be read");
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        problem.reason = "not a regular file";
        return false;
    }
    documentName_ = descriptorName(documentFd_);
    return readTopics(document, problem) && openIndex(document, problem);
}

bool ViewerPages::readTopics(const std::string& document, Problem& problem) {
    helpfiles::TextStream stream;
    if (!stream.open(documentName_.c_str())) {
        problem = {document, "cannot be read"};
        return false;
    }
    // The topics' positions and names, as the index builder finds the tags.
    char read[helpfiles::kLineBufferSize];
    helpfiles::TagLoopEnd end =
        helpfiles::forEachTag(stream, read, [this](char* tag, std::int32_t position) {
            helpfiles::formTopicName(tag);
            positions_.push_back(position);
            names_.emplace_back(tag);
            return true;
        });
    switch (end) {
        case helpfiles::TagLoopEnd::kPositionLost:
            problem = {document, "has positions past 2 GiB, which cannot be had"};
            return false;
        case helpfiles::TagLoopEnd::kReadError:
            problem = {document, reasonOf(errno, "cannot be read")};
            return false;
        case helpfiles::TagLoopEnd::kDataEnd:
        case helpfiles::TagLoopEnd::kStopped:
            break;
    }
    return true;
}

namespace {

// The private index's folder: made under TMPDIR with a name no other user can foresee or
// take first, entered by this user only, and watched from the instant it exists.
int makePrivateFolder(int tmp, char (&leaf)[kWatchedLeafSize]) {
    std::string made = descriptorName(tmp) + "/korvex-html-XXXXXX";
    EndingSignalsHeld held;
    if (mkdtemp(made.data()) == nullptr) return -1;
    std::snprintf(leaf, sizeof leaf, "%s", made.c_str() + made.rfind('/') + 1);
    int own = ::openat(tmp, leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (own < 0) {
        int error = errno;
        ::unlinkat(tmp, leaf, AT_REMOVEDIR);
        errno = error;
        return -1;
    }
    watchPrivateFolder(tmp, leaf, own);
    return own;
}

}  // namespace

// The index is built by the builder's core into a folder of TMPDIR that only this process
// knows, readable by this user only, opened, and removed at once; a signal in between
// removes it too.
bool ViewerPages::openIndex(const std::string& document, Problem& problem) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folderPath = tmp != nullptr && tmp[0] != 0 ? tmp : "/tmp";
    int folder = tools::openFolder(folderPath);
    if (folder < 0) {
        problem = {folderPath, reasonOf(errno, "cannot be opened")};
        return false;
    }
    char leaf[kWatchedLeafSize] = {};
    int own = makePrivateFolder(folder, leaf);
    if (own < 0) {
        problem = {folderPath,
                   "no private folder can be made in it: " + reasonOf(errno, "cannot be written")};
        ::close(folder);
        return false;
    }
    const std::string indexLeaf = "korvex-html.HTI";
    std::string index = descriptorName(own) + "/" + indexLeaf;
    errno = 0;
    helpfiles::Failure built =
        helpfiles::buildIndexFile(documentName_.c_str(), index.c_str(), 0600);
    int error = errno;
    console::useMemoryBackend(kScreenRows);
    records_ = std::make_unique<viewer::ViewerRecords>();
    viewer::ViewerRecords& records = *records_;
    records.viewerState.monochrome = monochrome_ ? 1 : 0;
    bool opened = !built && records.documentStream.open(documentName_.c_str()) &&
                  records.indexStream.open(index.c_str());
    if (!built && !opened) error = errno;
    if (!built) passStep(ExportStep::kIndexBuilt);
    {
        EndingSignalsHeld held;
        removeFolder(folder, leaf, own);
        forgetPrivateFolder();
    }
    ::close(own);
    ::close(folder);
    std::string shown = folderPath + "/" + leaf + "/" + indexLeaf;
    if (built) {
        bool aboutDocument = built.file != nullptr && documentName_ == built.file;
        problem.file = aboutDocument ? document : shown;
        problem.reason = built.reason;
        if (error != 0) problem.reason.append(": ").append(std::strerror(error));
        return false;
    }
    if (!opened) {
        problem = {shown, reasonOf(error, "cannot be opened")};
        return false;
    }
    char top[] = "{TOP}";
    viewer::gotoTopic(records, top);
    first_ = topicAt(records.documentStream.position());
    // The viewer's first jump by a link follows the lookup of TOP; what that lookup left is
    // what an index word without a number before it answers.
    targets_.read(records.indexStream, records.entryPosition);
    return true;
}

// With positions 120 and 340, 340 gives topic 1, while 200 and 0 give -1.
int ViewerPages::topicAt(std::int32_t position) const {
    // Positions grow with the document; the first tag at a position is the topic there.
    auto found = std::lower_bound(positions_.begin(), positions_.end(), position);
    if (position == 0 || found == positions_.end() || *found != position) return -1;
    return static_cast<int>(found - positions_.begin());
}

void ViewerPages::follow(const char* text, PageLink& link) const {
    // A text the index lacks gives position 0 and so target -1, the same number as the preface;
    // pushes is then false.
    std::int32_t position = targets_.find(text);
    link.target = topicAt(position);
    // Every position the builder writes is a topic's, so a found one always has its page.
    link.pushes = position != 0 && link.target >= 0;
}

// The link's text written from its cell by the screen model, as the viewer paints it: which
// cells it writes, and where they stand once the screen has scrolled under it.
void ViewerPages::paintOf(const char* text, int column, int row, PageLink& link) {
    constexpr int kMarker = 0xFF;  // blink on light grey: an attribute no screen here holds
    scratch_.setBackground(kMarker);
    scratch_.setForeground(kMarker);
    scratch_.takeEvents();
    scratch_.moveCursor(column, row);
    std::vector<Written> writes;
    int scrolled = 0;
    for (const char* c = text; *c != 0; ++c) {
        auto byte = static_cast<std::uint8_t>(*c);
        // Taken before the write, which moves the cursor.
        int atColumn = scratch_.column(), atRow = scratch_.row();
        scratch_.write(byte);
        // If this byte scrolled the screen, the cells recorded so far, and the byte's own, now
        // stand that many rows higher.
        int more = scratch_.scrollsSinceRender() - scrolled;
        scrolled += more;
        for (Written& w : writes)
            w.row -= more;
        atRow -= more;
        // A byte counts only if its cell now holds it in the marker colours; one that merely moves
        // the cursor leaves no such cell and is skipped.
        if (onScreen(atColumn, atRow) &&
            scratch_.cell(atColumn, atRow) ==
                console::Cell{byte, static_cast<std::uint8_t>(kMarker)})
            writes.push_back({atColumn, atRow, byte});
    }
    // A scroll brings in rows of blanks in the paint's colours.
    std::vector<Written> all;
    // A text that scrolls further than the screen is high replaces every row, so the count stops
    // there and r starts at 1.
    link.scrolls = std::min(scrolled, kScreenRows);
    for (int r = kScreenRows - link.scrolls + 1; r <= kScreenRows; ++r) {
        for (int c = 1; c <= console::kColumns; ++c)
            all.push_back({c, r, ' '});
    }
    // The text follows the blanks, so in runsOf it wins wherever both wrote the same cell.
    all.insert(all.end(), writes.begin(), writes.end());
    link.paint = runsOf(std::move(all));
}

PageScreen ViewerPages::draw(int topic) {
    PageScreen page;
    viewer::ViewerRecords& records = *records_;
    records.documentStream.seek(topic < 0 ? 0 : positions_[static_cast<std::size_t>(topic)]);
    viewer::drawPage(records);
    viewer::drawCommandBar(records);
    const console::ScreenModel& screen = console::screen();
    std::vector<console::Cell> before;
    before.reserve(kCells);
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= console::kColumns; ++column)
            before.push_back(screen.cell(column, row));
    }
    int count = records.viewerState.selection;
    for (int entry = 0; entry < count; ++entry) {
        PageLink link;
        int fromEnd = count - entry;
        link.kind = fromEnd == 3   ? LinkKind::kBack
                    : fromEnd == 2 ? LinkKind::kTop
                    : fromEnd == 1 ? LinkKind::kQuit
                                   : LinkKind::kPage;
        const viewer::LinkEntry& e = records.linkTable.entries[static_cast<std::size_t>(entry)];
        link.text = e.text;
        follow(e.text, link);
        paintOf(e.text, e.column, e.row, link);
        page.links.push_back(std::move(link));
    }

    // As the viewer first shows it: entry 0 highlighted.
    const viewer::ViewerState& state = records.viewerState;
    std::uint8_t linkAttr = attributeOf(state, viewer::kLinkBackground, viewer::kLinkForeground);
    std::uint8_t highlight =
        attributeOf(state, viewer::kHighlightBackground, viewer::kHighlightForeground);
    page.cells = before;
    applyPaint(page.cells, page.links[0], highlight);
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= console::kColumns; ++column) {
            const console::Cell& was = before[cellIndex(column, row)];
            if (was == page.at(column, row)) continue;
            std::vector<CellRun>& runs = page.beforeHighlight;
            if (runs.empty() || runs.back().row != row ||
                runs.back().column + static_cast<int>(runs.back().bytes.size()) != column) {
                runs.push_back(CellRun{column, row, {}, {}});
            }
            page.beforeHighlight.back().bytes.push_back(static_cast<char>(was.ch));
            page.beforeHighlight.back().attrs.push_back(was.attr);
        }
    }

    // A cell is a link's while it shows what that link's paint put there; entry 0 was
    // painted last.
    page.owners.assign(kCells, -1);
    for (int i = 1; i <= count; ++i) {
        int entry = i % count;
        std::uint8_t attr = entry == 0 ? highlight : linkAttr;
        for (const CellRun& run : page.links[static_cast<std::size_t>(entry)].paint) {
            for (std::size_t k = 0; k < run.bytes.size(); ++k) {
                std::size_t at = cellIndex(run.column + static_cast<int>(k), run.row);
                if (page.cells[at] == console::Cell{static_cast<std::uint8_t>(run.bytes[k]), attr})
                    page.owners[at] = entry;
            }
        }
    }
    return page;
}

}  // namespace html
