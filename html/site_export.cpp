#include "html/site_export.hpp"

#include <unistd.h>

#include <cstdio>
#include <new>
#include <vector>

#include "helpfiles/page_line.hpp"
#include "html/ending_cleanup.hpp"
#include "html/page_html.hpp"
#include "html/site_assets.hpp"
#include "html/site_folder.hpp"
#include "html/site_style.hpp"
#include "html/viewer_pages.hpp"
#include "tools/outside_text.hpp"

namespace html {

namespace {

// Where a failed allocation ends the export: what it made is removed as a signal removes it,
// and the one message, made beforehand since nothing can be allocated then, is written.
std::FILE* memoryErrors = nullptr;
std::string memoryMessage;

[[noreturn]] void outOfMemory() {
    {
        EndingSignalsHeld held;
        removeWatched();
    }
    if (memoryErrors != nullptr) {
        std::fputs(memoryMessage.c_str(), memoryErrors);
        std::fflush(memoryErrors);
    }
    _exit(kStatusFailed);
}

bool fail(std::FILE* errors, const Problem& problem, bool utf8) {
    std::fprintf(errors, "korvex-html: %s: %s\n", tools::shownName(problem.file, utf8).c_str(),
                 problem.reason.c_str());
    return false;
}

// Every page's title as a reader hears it: the first page's the document's own name, a
// topic's its name (or, where that shows nothing, its number), the preface "Preface".
std::vector<std::string> pageTitles(const ViewerPages& pages, const std::string& document) {
    std::vector<std::string> titles;
    titles.reserve(static_cast<std::size_t>(pages.topics()) + 1);
    for (int topic = -1; topic < pages.topics(); ++topic) {
        std::string title;
        if (topic == pages.first()) {
            title = tools::shownName(lastName(document), true);
        } else if (topic < 0) {
            title = "Preface";
        } else {
            // as the viewer draws the name in a link: "_" as a blank
            std::string name = pages.name(topic);
            for (char& c : name)
                c = helpfiles::drawnLinkCharacter(c);
            title = readableText(name);
            if (title.empty()) title.append("Topic ").append(std::to_string(topic + 1));
        }
        titles.push_back(std::move(title));
    }
    return titles;
}

bool writePages(ViewerPages& pages, const std::string& document, SiteFolder& folder,
                bool monochrome, Problem& problem) {
    if (!folder.write("korvex.css", siteStyle(), problem) ||
        !folder.write("korvex.js", kScript, problem)) {
        return false;
    }
    std::vector<std::string> titles = pageTitles(pages, document);
    // The preface is the first page when there is no TOP.
    for (int topic = -1; topic < pages.topics(); ++topic) {
        PageNames names;
        names.titles = titles;
        names.page = topic;
        names.first = pages.first();
        names.monochrome = monochrome;
        if (!folder.write(pageFile(topic, pages.first()), pageHtml(pages.draw(topic), names),
                          problem)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string pageFile(int topic, int first) {
    if (topic == first) return "index.html";
    if (topic < 0) return "preface.html";
    std::string name = "topic-";
    return name.append(std::to_string(topic + 1)).append(".html");
}

std::string defaultSiteFolder(const std::string& document) {
    std::string name = lastName(document);
    std::size_t dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? "" : name.substr(0, dot);
    // ".." from "...HTD" or "." from "..htd" would be no folder of the site's own.
    if (stem.find_first_not_of('.') == std::string::npos) return name.append(".site");
    return stem;
}

namespace {

bool writeSite(const std::string& document, const std::string& site, bool monochrome,
               Problem& problem) {
    // The document is read, and its index made, before anything of the site is.
    ViewerPages pages;
    SiteFolder folder;
    return pages.open(document, monochrome, problem) && folder.begin(site, problem) &&
           writePages(pages, document, folder, monochrome, problem) && folder.commit(problem);
}

}  // namespace

int exportSite(const std::string& document, const std::string& site, bool monochrome,
               std::FILE* errors, bool utf8) {
    EndingCleanup cleanup;
    memoryErrors = errors;
    memoryMessage =
        "korvex-html: " + tools::shownName(document, utf8) + ": not enough memory to export it\n";
    std::new_handler previous = std::set_new_handler(outOfMemory);
    Problem problem;
    int status = writeSite(document, site, monochrome, problem) ? kStatusExported : kStatusFailed;
    if (status == kStatusFailed) fail(errors, problem, utf8);
    std::set_new_handler(previous);
    return status;
}

}  // namespace html
