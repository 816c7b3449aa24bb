#pragma once

#include <string>

#include "html/viewer_pages.hpp"

// One page of the site: the screen's 25 rows as text in spans of one attribute each, the cells
// still a link's own as anchors, and, for the script, what painting each link does and where
// its jump leads, as data.
namespace html {

struct PageNames {
    std::string title;  // as the document spells it, bytes of the code page
    int page = -1;      // this page's topic, -1 the preface
    int first = -1;     // the topic of index.html
    bool monochrome = false;
};

std::string pageHtml(const PageScreen& screen, const PageNames& names);

// Text of the code page as HTML: each byte's glyph in UTF-8, the markup characters escaped.
void appendText(std::string& out, unsigned char byte);

}  // namespace html
