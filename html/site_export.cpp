#include "html/site_export.hpp"

#include <cstdio>

#include "console/palette.hpp"
#include "html/ending_cleanup.hpp"
#include "html/page_html.hpp"
#include "html/site_assets.hpp"
#include "html/site_folder.hpp"
#include "html/viewer_pages.hpp"
#include "tools/outside_text.hpp"

namespace html {

namespace {

// The exact VGA palette: a class for each foreground and background.
std::string paletteStyle() {
    std::string style;
    char rule[64];
    for (int c = 0; c < 16; ++c) {
        const console::Rgb& rgb = console::kVgaPalette[static_cast<std::size_t>(c)];
        std::snprintf(rule, sizeof rule, ".f%d { color: #%02X%02X%02X; }\n", c, rgb.red, rgb.green,
                      rgb.blue);
        style += rule;
        if (c < 8) {
            std::snprintf(rule, sizeof rule, ".b%d { background-color: #%02X%02X%02X; }\n", c,
                          rgb.red, rgb.green, rgb.blue);
            style += rule;
        }
    }
    return style;
}

bool fail(std::FILE* errors, const Problem& problem, bool utf8) {
    std::fprintf(errors, "korvex-html: %s: %s\n", tools::shownName(problem.file, utf8).c_str(),
                 problem.reason.c_str());
    return false;
}

bool writePages(ViewerPages& pages, SiteFolder& folder, bool monochrome, Problem& problem) {
    if (!folder.write("korvex.css", std::string(kStyle).append(paletteStyle()), problem) ||
        !folder.write("korvex.js", kScript, problem)) {
        return false;
    }
    // The preface is the first page when there is no TOP.
    for (int topic = -1; topic < pages.topics(); ++topic) {
        PageNames names;
        names.title = topic < 0 ? "Preface" : pages.name(topic);
        if (!names.title.empty() && names.title.back() == '\n') names.title.pop_back();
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

int exportSite(const std::string& document, const std::string& site, bool monochrome,
               std::FILE* errors, bool utf8) {
    EndingCleanup cleanup;
    Problem problem;
    // The document is read, and its index made, before anything of the site is.
    ViewerPages pages;
    SiteFolder folder;
    if (!pages.open(document, monochrome, problem) || !folder.begin(site, problem) ||
        !writePages(pages, folder, monochrome, problem) || !folder.commit(problem)) {
        fail(errors, problem, utf8);
        return kStatusFailed;
    }
    return kStatusExported;
}

}  // namespace html
