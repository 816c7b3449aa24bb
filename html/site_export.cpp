#include "html/site_export.hpp"

#include <unistd.h>

#include <cstdio>
#include <new>
#include <unordered_map>
#include <unordered_set>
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

// Between the first page's first line and the document's name in its title.
constexpr std::string_view kTitleSeparator = " \u2014 ";

// Every page's title as a reader hears it: the first page's its first line of text and the
// document's own name, a topic's its name (or, where that shows nothing, its number), the
// preface "Preface".
std::vector<std::string> pageTitles(const ViewerPages& pages, const PageScreen& firstScreen,
                                    const std::string& document) {
    std::vector<std::string> titles;
    titles.reserve(static_cast<std::size_t>(pages.topics()) + 1);
    for (int topic = -1; topic < pages.topics(); ++topic) {
        std::string title;
        if (topic == pages.first()) {
            title = firstLineOf(firstScreen);
            if (!title.empty()) title.append(kTitleSeparator);
            title.append(tools::shownName(lastName(document), true));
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

// korvex-files.js: the table of every page's file as the script reads it.
std::string filesScript(const std::vector<std::string>& files) {
    std::string script =
        "\"use strict\";\n// Every page's file, the preface's first, then each topic's.\n"
        "window.korvexFiles = [";
    for (std::size_t i = 0; i < files.size(); ++i)
        script.append(i == 0 ? "\"" : ",\"").append(files[i]).append("\"");
    return script.append("];\n");
}

bool writePage(int topic, const PageScreen& screen, PageNames names, SiteFolder& folder,
               Problem& problem) {
    names.page = topic;
    return folder.write(names.files[static_cast<std::size_t>(topic + 1)], pageHtml(screen, names),
                        problem);
}

bool writePages(ViewerPages& pages, const std::string& document, SiteFolder& folder,
                bool monochrome, Problem& problem) {
    std::vector<std::string> topicNames;
    topicNames.reserve(static_cast<std::size_t>(pages.topics()));
    for (int topic = 0; topic < pages.topics(); ++topic)
        topicNames.push_back(pages.name(topic));
    std::vector<std::string> files = pageFiles(topicNames, pages.first());
    topicNames = {};
    if (!folder.write("korvex.css", siteStyle(), problem) ||
        !folder.write("korvex.js", kScript, problem) ||
        !folder.write(std::string(kFilesScript), filesScript(files), problem)) {
        return false;
    }
    // The first page's screen names it, so it is drawn first.
    PageScreen firstScreen = pages.draw(pages.first());
    std::vector<std::string> titles = pageTitles(pages, firstScreen, document);
    PageNames names;
    names.titles = titles;
    names.files = files;
    names.first = pages.first();
    names.monochrome = monochrome;
    if (!writePage(pages.first(), firstScreen, names, folder, problem)) return false;
    firstScreen = {};
    // The preface is the first page when there is no TOP.
    for (int topic = -1; topic < pages.topics(); ++topic) {
        if (topic != pages.first() &&
            !writePage(topic, pages.draw(topic), names, folder, problem)) {
            return false;
        }
    }
    return true;
}

// A topic's name as the base of its file: letters in lower case, digits, single hyphens; empty
// where the name gives none.
std::string fileBase(std::string_view name) {
    std::string base;
    bool gap = false;
    for (char c : name) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
            letter = true;
        }
        if (!letter) {
            gap = !base.empty();
            continue;
        }
        if (gap) base.push_back('-');
        gap = false;
        base.push_back(c);
    }
    return base;
}

}  // namespace

std::vector<std::string> pageFiles(std::span<const std::string> names, int first) {
    constexpr std::string_view kPage = ".html";
    // No base holds "--", so a suffixed name never meets another topic's own, whatever is
    // added later; a name that gives no base is always suffixed, so a topic named "Topic"
    // keeps its file.
    constexpr std::string_view kSuffix = "--", kNameless = "topic";
    std::vector<std::string> files(names.size() + 1);
    files[0] = first < 0 ? "index" : "preface";
    std::unordered_set<std::string> taken = {"index", "preface"};
    std::vector<std::string> bases(names.size());
    for (std::size_t topic = 0; topic < names.size(); ++topic) {
        if (static_cast<int>(topic) == first) {
            files[topic + 1] = "index";
            continue;
        }
        bases[topic] = fileBase(names[topic]);
        if (bases[topic].empty()) {
            bases[topic] = kNameless;  // numbered below, always
        } else if (taken.insert(bases[topic]).second) {
            files[topic + 1] = bases[topic];
        }
    }
    // The later namesakes, the nameless and the names the site keeps for itself, in document
    // order, numbered from 2 by their base.
    std::unordered_map<std::string, int> suffixes;
    for (std::size_t topic = 0; topic < names.size(); ++topic) {
        if (!files[topic + 1].empty()) continue;
        int& suffix = suffixes.try_emplace(bases[topic], 1).first->second;
        files[topic + 1] = bases[topic];
        files[topic + 1].append(kSuffix).append(std::to_string(++suffix));
    }
    for (std::string& file : files)
        file.append(kPage);
    return files;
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
