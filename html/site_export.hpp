#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The page files of a site whose topics have `names` (as their index tags give them) and whose
// first page is `first` (a topic, or -1 the preface): the preface's file first, then each
// topic's. The first page is index.html, the preface otherwise preface.html. Every other topic
// is named after its name, so that its address stays while other topics come and go: the
// name's letters in lower case and its digits, each stretch of anything else one hyphen and
// none at either end, then ".html". The first topic of each such name that is not "index" or
// "preface" takes it; every other, and every name that gives nothing (as "topic"), takes it
// with "--2", "--3", ... added, in document order.
std::vector<std::string> pageFiles(std::span<const std::string> names, int first);

// The site's table of every page's file, for the script (a page's data names only the pages
// one move away, so that no page grows with the document).
inline constexpr std::string_view kFilesScript = "korvex-files.js";

}  // namespace html
