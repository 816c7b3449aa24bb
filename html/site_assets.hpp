#pragma once

#include <string_view>

// The site's own script and style, the same for every document: html/site/korvex.js and
// html/site/korvex.css, built into the program (html/site/embed.cmake makes a source of each).
namespace html {

extern const std::string_view kScript;
// With a line where the palette's classes go, and one for the same classes in colours of
// high contrast (site_style.cpp writes them).
extern const std::string_view kStyle;

}  // namespace html
