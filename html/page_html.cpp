#include "html/page_html.hpp"

#include <vector>

#include "console/cp437.hpp"
#include "html/site_export.hpp"
#include "viewer/colours.hpp"
#include "viewer/viewer_state.hpp"

namespace html {

namespace {

// The classes of one attribute: foreground, background, and blink.
std::string classesOf(std::uint8_t attr) {
    std::string classes = "f";
    classes.append(std::to_string(console::foregroundOf(attr)))
        .append(" b")
        .append(std::to_string(console::backgroundOf(attr)));
    if (console::blinkOf(attr)) classes.append(" k");
    return classes;
}

std::string colourClasses(viewer::ColourPair background, viewer::ColourPair foreground,
                          bool monochrome) {
    int bg = monochrome ? background.monochrome : background.colour;
    int fg = monochrome ? foreground.monochrome : foreground.colour;
    return classesOf(static_cast<std::uint8_t>((bg << 4) | fg));
}

void appendAttribute(std::string& out, const char* name, const std::string& value) {
    out.append(" ").append(name).append("=\"");
    for (char c : value)
        appendText(out, static_cast<unsigned char>(c));
    out.append("\"");
}

void openLink(std::string& out, const PageLink& link, int entry, std::uint8_t attr,
              const PageNames& names) {
    out.append("<a");
    appendAttribute(out, "class", classesOf(attr));
    switch (link.kind) {
        case LinkKind::kPage:
            appendAttribute(out, "href", pageFile(link.target, names.first));
            break;
        case LinkKind::kBack:  // the script goes back in the history; without it, to the start
            appendAttribute(out, "href", pageFile(names.first, names.first));
            appendAttribute(out, "data-command", "back");
            break;
        case LinkKind::kTop:
            appendAttribute(out, "href", pageFile(names.first, names.first));
            break;
        case LinkKind::kQuit:  // drawn as in the viewer; it leads nowhere
            appendAttribute(out, "data-command", "quit");
            break;
    }
    appendAttribute(out, "data-link", std::to_string(entry));
    appendAttribute(
        out, "data-n",
        colourClasses(viewer::kLinkBackground, viewer::kLinkForeground, names.monochrome));
    appendAttribute(out, "data-h",
                    colourClasses(viewer::kHighlightBackground, viewer::kHighlightForeground,
                                  names.monochrome));
    out.append(">");
}

}  // namespace

void appendText(std::string& out, unsigned char byte) {
    switch (byte) {
        case '&':
            out.append("&amp;");
            return;
        case '<':
            out.append("&lt;");
            return;
        case '>':
            out.append("&gt;");
            return;
        case '"':
            out.append("&quot;");
            return;
        case '\'':
            out.append("&#39;");
            return;
        default:
            break;
    }
    char utf8[3];
    char32_t glyph = byte == 0 ? U' ' : console::kCp437Glyphs[byte];  // NUL shows as a blank
    out.append(utf8, static_cast<std::size_t>(console::encodeUtf8(glyph, utf8)));
}

std::string pageHtml(const PageScreen& screen, const PageNames& names) {
    // Which link, if any, each cell belongs to.
    std::vector<int> linkAt(static_cast<std::size_t>(kScreenRows * console::kColumns), -1);
    for (std::size_t entry = 0; entry < screen.links.size(); ++entry) {
        for (auto [column, row] : screen.links[entry].cells)
            linkAt[static_cast<std::size_t>((row - 1) * console::kColumns + column - 1)] =
                static_cast<int>(entry);
    }
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "script-src 'self'; style-src 'self'; base-uri 'none'; form-action 'none'\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    for (char c : names.title)
        appendText(out, static_cast<unsigned char>(c));
    out.append(
        "</title>\n<link rel=\"stylesheet\" href=\"korvex.css\">\n"
        "<script src=\"korvex.js\" defer></script>\n</head>\n<body>\n<div class=\"screen\">\n");
    for (int row = 1; row <= kScreenRows; ++row) {
        out.append("<div class=\"row\">");
        int column = 1;
        while (column <= console::kColumns) {
            // A run of cells of one attribute and one link (or none).
            std::uint8_t attr = screen.at(column, row).attr;
            int link = linkAt[static_cast<std::size_t>((row - 1) * console::kColumns + column - 1)];
            int end = column;
            while (end <= console::kColumns && screen.at(end, row).attr == attr &&
                   linkAt[static_cast<std::size_t>((row - 1) * console::kColumns + end - 1)] ==
                       link) {
                ++end;
            }
            if (link >= 0) {
                openLink(out, screen.links[static_cast<std::size_t>(link)], link, attr, names);
            } else {
                out.append("<span class=\"").append(classesOf(attr)).append("\">");
            }
            for (int c = column; c < end; ++c)
                appendText(out, screen.at(c, row).ch);
            out.append(link >= 0 ? "</a>" : "</span>");
            column = end;
        }
        out.append("</div>\n");
    }
    out.append("</div>\n</body>\n</html>\n");
    return out;
}

}  // namespace html
