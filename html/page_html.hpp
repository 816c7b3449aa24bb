#pragma once

#include <string>

#include "html/viewer_pages.hpp"

// One page of the site: the screen's 25 rows as text in spans of one attribute each, the
// links as anchors over their cells.
namespace html {

struct PageNames {
    std::string title;  // as the document spells it, bytes of the code page
    int first = -1;     // the topic of index.html
    bool monochrome = false;
};

std::string pageHtml(const PageScreen& screen, const PageNames& names);

// Text of the code page as HTML: each byte's glyph in UTF-8, the markup characters escaped.
void appendText(std::string& out, unsigned char byte);

}  // namespace html
