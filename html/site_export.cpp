#include "html/site_export.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "console/palette.hpp"
#include "helpfiles/new_file.hpp"
#include "html/page_html.hpp"
#include "html/site_assets.hpp"
#include "html/viewer_pages.hpp"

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

class SiteWriter {
  public:
    SiteWriter(const std::string& site, std::FILE* errors) : site_(site), errors_(errors) {}

    bool write(const std::string& file, const std::string& bytes) {
        std::string path = site_;
        path.append("/").append(file);
        helpfiles::NewFile out;
        errno = 0;
        if (out.create(path.c_str()) && out.write(bytes.data(), bytes.size()) && out.commit()) {
            return true;
        }
        std::fprintf(errors_, "korvex-html: %s: %s\n", path.c_str(),
                     errno != 0 ? std::strerror(errno) : "cannot be written");
        return false;
    }

  private:
    std::string site_;
    std::FILE* errors_;
};

}  // namespace

std::string pageFile(int topic, int first) {
    if (topic == first) return "index.html";
    if (topic < 0) return "preface.html";
    std::string name = "topic-";
    return name.append(std::to_string(topic + 1)).append(".html");
}

int exportSite(const std::string& document, const std::string& site, bool monochrome,
               std::FILE* errors) {
    struct stat status {};
    if (stat(document.c_str(), &status) != 0) {
        std::fprintf(errors, "korvex-html: %s: %s\n", document.c_str(), std::strerror(errno));
        return kStatusFailed;
    }
    ViewerPages pages;
    std::string failure;
    if (!S_ISREG(status.st_mode)) failure = "not a regular file";
    if (!failure.empty() || !pages.open(document, monochrome, failure)) {
        std::fprintf(errors, "korvex-html: %s: %s\n", document.c_str(), failure.c_str());
        return kStatusFailed;
    }
    if (mkdir(site.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(errors, "korvex-html: %s: %s\n", site.c_str(), std::strerror(errno));
        return kStatusFailed;
    }
    SiteWriter out(site, errors);
    if (!out.write("korvex.css", std::string(kStyle).append(paletteStyle())) ||
        !out.write("korvex.js", kScript)) {
        return kStatusFailed;
    }
    // The preface is the first page when there is no TOP.
    for (int topic = -1; topic < pages.topics(); ++topic) {
        PageNames names;
        names.title = topic < 0 ? "Preface" : pages.name(topic);
        if (!names.title.empty() && names.title.back() == '\n') names.title.pop_back();
        names.first = pages.first();
        names.monochrome = monochrome;
        if (!out.write(pageFile(topic, pages.first()), pageHtml(pages.draw(topic), names))) {
            return kStatusFailed;
        }
    }
    return kStatusExported;
}

}  // namespace html
