#pragma once

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "html/site_export.hpp"

// What the site tests read of korvex-html: its status and messages, and of a page its rows'
// text and its links.
namespace testsupport {

struct SiteExport {
    int status;
    std::string errors;
};

// The export of `document` into `site`, its messages caught.
inline SiteExport exportCapturing(const std::string& document, const std::string& site,
                                  bool monochrome = false) {
    char* errors = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&errors, &size);
    int status = html::exportSite(document, site, monochrome, stream);
    std::fclose(stream);
    SiteExport e{status, errors};
    std::free(errors);
    return e;
}

// The text of every row of a page, markup taken out and entities put back.
inline std::vector<std::string> pageRows(const std::string& page) {
    std::vector<std::string> rows;
    std::regex row("<div class=\"row\">(.*)</div>");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), row);
         it != std::sregex_iterator(); ++it) {
        std::string text = std::regex_replace((*it)[1].str(), std::regex("<[^>]*>"), "");
        for (auto [entity, c] : {std::pair{"&lt;", "<"},
                                 {"&gt;", ">"},
                                 {"&quot;", "\""},
                                 {"&#39;", "'"},
                                 {"&amp;", "&"}}) {
            text = std::regex_replace(text, std::regex(entity), c);
        }
        rows.push_back(text);
    }
    return rows;
}

// Every href of a page, the style sheet's too.
inline std::vector<std::string> pageHrefs(const std::string& page) {
    std::vector<std::string> hrefs;
    std::regex href("href=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), href);
         it != std::sregex_iterator(); ++it) {
        hrefs.push_back((*it)[1]);
    }
    return hrefs;
}

}  // namespace testsupport
