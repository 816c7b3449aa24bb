#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/screen_model.hpp"
#include "html/topic_targets.hpp"
#include "tools/folder_walk.hpp"
#include "viewer/viewer_state.hpp"

// The viewer's own screens of a document's pages: its page phase and command bar drawn on the
// memory console, as the viewer shows a page reached by a link; what painting each link in the
// link or the highlight colours does to the screen, by the screen model's own rules; and where
// each link's jump leads.
namespace html {

inline constexpr int kScreenRows = 25;

// Cells one after the other on a row, each holding a code page byte.
struct CellRun {
    int column = 1;
    int row = 1;
    std::string bytes;
    std::vector<std::uint8_t> attrs;  // one for each byte, where the run keeps them
};

enum class LinkKind { kPage, kBack, kTop, kQuit };

struct PageLink {
    LinkKind kind = LinkKind::kPage;
    std::string text;     // the link's text, bytes of the code page
    int target = -1;      // the page the link's jump shows: a topic, or -1 the preface
    bool pushes = false;  // the jump found its topic and records it in the history
    // Painting the link from its cell: the rows the screen scrolls, then the cells it then
    // holds of the link's writing (on a scrolled screen every cell of the new rows).
    int scrolls = 0;
    std::vector<CellRun> paint;
};

struct PageScreen {
    std::vector<console::Cell> cells;      // kScreenRows rows of console::kColumns, as first shown
    std::vector<int> owners;               // of each cell, the link entry still shown there, or -1
    std::vector<CellRun> beforeHighlight;  // the cells as they were before entry 0 was painted
    std::vector<PageLink> links;           // in the link table's order; entry 0 highlighted
    const console::Cell& at(int column, int row) const {
        return cells[static_cast<std::size_t>((row - 1) * console::kColumns + column - 1)];
    }
    int owner(int column, int row) const {
        return owners[static_cast<std::size_t>((row - 1) * console::kColumns + column - 1)];
    }
};

// What a failure names and why, for the program's one message.
struct Problem {
    std::string file;
    std::string reason;
};

class ViewerPages {
  public:
    ViewerPages();
    ViewerPages(const ViewerPages&) = delete;
    ViewerPages& operator=(const ViewerPages&) = delete;
    ~ViewerPages();

    // Reads the document (a path of any length) and makes its topic index as a private file
    // under TMPDIR, gone again before this returns. False with `problem` set otherwise.
    bool open(const std::string& document, bool monochrome, Problem& problem);
    int topics() const { return static_cast<int>(names_.size()); }
    // The topic the viewer starts with (TOP), or -1 when it starts with the preface.
    int first() const { return first_; }
    // A topic's name as its index tag gives it.
    const std::string& name(int topic) const { return names_[static_cast<std::size_t>(topic)]; }
    // The screen of the page of `topic` (-1: the preface).
    PageScreen draw(int topic);

  private:
    bool readTopics(const std::string& document, Problem& problem);
    bool openIndex(const std::string& document, Problem& problem);
    int topicAt(std::int32_t position) const;
    void follow(const char* text, PageLink& link) const;
    void paintOf(const char* text, int column, int row, PageLink& link);

    int documentFd_ = -1;
    std::string documentName_;  // through the open descriptor
    std::vector<std::int32_t> positions_;
    std::vector<std::string> names_;
    TopicTargets targets_;
    int first_ = -1;
    bool monochrome_ = false;
    console::ScreenModel scratch_{kScreenRows};
    // The viewer's records for this document: its streams stay open on the document and the
    // private index while the pages are drawn.
    std::unique_ptr<viewer::ViewerRecords> records_;
};

// The tools' walk of a path of any length (tools/folder_walk.hpp), for the site's own files.
using tools::folderPart;
using tools::lastName;
using tools::openFolder;

}  // namespace html
