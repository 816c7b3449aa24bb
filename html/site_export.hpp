#pragma once

#include <cstdio>
#include <string>

// korvex-html: a help document as a static website that shows each page's cells exactly as
// the viewer shows them, its links real links, its keys those of the viewer.
namespace html {

inline constexpr int kStatusExported = 0;
inline constexpr int kStatusFailed = 2;

// Every page of the document at `document` into the folder `site` (made when missing), with
// the site's style and script; a message to `errors` and kStatusFailed when the document
// cannot be read or the folder cannot be written. Each file appears whole or not at all.
int exportSite(const std::string& document, const std::string& site, bool monochrome,
               std::FILE* errors);

// The page file of a topic (-1: the preface) of a site whose first page is `first`: derived
// from the topic's number, never from its name.
std::string pageFile(int topic, int first);

}  // namespace html
