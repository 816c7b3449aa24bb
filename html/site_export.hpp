#pragma once

#include <cstdio>
#include <string>

// korvex-html: a help document as a static website that shows each page's cells exactly as
// the viewer shows them, its links real links, its keys those of the viewer.
namespace html {

inline constexpr int kStatusExported = 0;
inline constexpr int kStatusFailed = 2;

// Every page of the document at `document` as a site at `site` (see site_folder.hpp), with the
// site's style and script. When the document cannot be read or the site cannot be written:
// one message to `errors` naming the file (names shown by tools::shownName with `utf8`), nothing
// left behind, and kStatusFailed.
int exportSite(const std::string& document, const std::string& site, bool monochrome,
               std::FILE* errors, bool utf8 = false);

// The folder a site of `document` gets by default: its file name up to the last dot, in the
// current folder; a name that would be empty or all dots (or has no dot) gets ".site" added.
std::string defaultSiteFolder(const std::string& document);

// The page file of a topic (-1: the preface) of a site whose first page is `first`: derived
// from the topic's number, never from its name.
std::string pageFile(int topic, int first);

}  // namespace html
