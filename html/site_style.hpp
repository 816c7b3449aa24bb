#pragma once

#include <string>

// korvex.css: the site's own style, the VGA palette's classes, and the same classes in
// colours of high contrast for readers who ask for more contrast.
namespace html {

std::string siteStyle();

}  // namespace html
