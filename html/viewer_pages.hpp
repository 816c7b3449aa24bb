#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/screen_model.hpp"

// The viewer's own screens of a document's pages: its page phase and command bar drawn on the
// memory console, as the viewer shows a page reached by a link, and where each link it
// records leads by its own jump.
namespace html {

inline constexpr int kScreenRows = 25;

enum class LinkKind { kPage, kBack, kTop, kQuit };

struct PageLink {
    LinkKind kind = LinkKind::kPage;
    int target = -1;  // for a page link: the topic its jump reaches, -1 the preface
    std::vector<std::pair<int, int>> cells;  // (column, row) of each cell it takes, from 1
};

struct PageScreen {
    std::vector<console::Cell> cells;  // kScreenRows rows of console::kColumns
    std::vector<PageLink> links;       // in the link table's order; entry 0 highlighted
    const console::Cell& at(int column, int row) const {
        return cells[static_cast<std::size_t>((row - 1) * console::kColumns + column - 1)];
    }
};

class ViewerPages {
  public:
    ViewerPages() = default;
    ViewerPages(const ViewerPages&) = delete;
    ViewerPages& operator=(const ViewerPages&) = delete;
    ~ViewerPages();

    // Opens the document and builds its topic index in a folder of its own (the document's
    // own folder is never written). False with `failure` set when it cannot be read.
    bool open(const std::string& document, bool monochrome, std::string& failure);
    int topics() const { return static_cast<int>(names_.size()); }
    // The topic the viewer starts with (TOP), or -1 when it starts with the preface.
    int first() const { return first_; }
    // A topic's name as its index tag gives it.
    const std::string& name(int topic) const { return names_[static_cast<std::size_t>(topic)]; }
    // The screen of the page of `topic` (-1: the preface).
    PageScreen draw(int topic);

  private:
    int topicAt(std::int32_t position) const;

    std::vector<std::int32_t> positions_;
    std::unordered_map<std::string, int> targets_;  // by link text
    std::vector<std::string> names_;
    int first_ = -1;
    std::string scratch_;
};

}  // namespace html
