#pragma once

#include <span>
#include <string>
#include <string_view>

#include "html/viewer_pages.hpp"

// One page of the site: the screen's 25 rows as text in spans of one attribute each, the cells
// still a link's own as anchors, and, for the script, what painting each link does and where
// its jump leads, as data. For assistive technology the screen is the page's main landmark,
// the command bar its navigation, and a heading (not drawn) names the page; each link is read
// once, by its text, and a stretch of blank cells as one blank.
namespace html {

struct PageNames {
    // Every page's title as a reader hears it (UTF-8): the preface's first, then each topic's.
    std::span<const std::string> titles;
    // Every page's file (site_export.hpp's pageFiles), in the same order.
    std::span<const std::string> files;
    int page = -1;   // this page's topic, -1 the preface
    int first = -1;  // the topic of index.html
    bool monochrome = false;
};

std::string pageHtml(const PageScreen& screen, const PageNames& names);

// The first row of the screen above the command bar that shows text, as a reader hears it;
// empty where none does.
std::string firstLineOf(const PageScreen& screen);

// Text of the code page as a reader hears it: its glyphs in UTF-8, each stretch of blanks one
// blank and none at either end; a bell or backspace, which takes no cell, left out, a line
// end a blank.
std::string readableText(std::string_view bytes);

// Text of the code page as HTML: each byte's glyph in UTF-8, the markup characters escaped.
void appendText(std::string& out, unsigned char byte);

}  // namespace html
