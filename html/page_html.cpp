#include "html/page_html.hpp"

#include <array>
#include <cstdio>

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

std::string pageFileOf(const PageLink& link, const PageNames& names) {
    switch (link.kind) {
        case LinkKind::kPage:
        case LinkKind::kTop:
            return pageFile(link.target, names.first);
        case LinkKind::kBack:  // the script goes back in the history; without it, to the start
            return pageFile(names.first, names.first);
        case LinkKind::kQuit:  // drawn as in the viewer; it leads nowhere
            break;
    }
    return "";
}

void openLink(std::string& out, const PageLink& link, int entry, std::uint8_t attr,
              const PageNames& names) {
    out.append("<a");
    appendAttribute(out, "class", classesOf(attr));
    std::string href = pageFileOf(link, names);
    if (!href.empty()) appendAttribute(out, "href", href);
    if (link.kind == LinkKind::kBack) appendAttribute(out, "data-command", "back");
    if (link.kind == LinkKind::kQuit) appendAttribute(out, "data-command", "quit");
    appendAttribute(out, "data-link", std::to_string(entry));
    appendAttribute(
        out, "data-n",
        colourClasses(viewer::kLinkBackground, viewer::kLinkForeground, names.monochrome));
    appendAttribute(out, "data-h",
                    colourClasses(viewer::kHighlightBackground, viewer::kHighlightForeground,
                                  names.monochrome));
    out.append(">");
}

// A JSON string of code page bytes as their glyphs; no "<" or "&" in it, so that it cannot
// end the element that holds it.
void appendJsonText(std::string& out, const std::string& bytes) {
    out.push_back('"');
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        char32_t glyph = byte == 0 ? U' ' : console::kCp437Glyphs[byte];
        if (glyph == U'"' || glyph == U'\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(glyph));
        } else if (glyph == U'<' || glyph == U'>' || glyph == U'&') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(glyph));
            out.append(escape);
        } else {
            char utf8[3];
            out.append(utf8, static_cast<std::size_t>(console::encodeUtf8(glyph, utf8)));
        }
    }
    out.push_back('"');
}

// What the script needs: this page and the first, the link and highlight classes, for each
// link its jump's page, whether the jump is recorded, and its paint (the rows it scrolls,
// then column, row and text of each run), and the cells before the first highlight (column,
// row, classes, text).
void appendPageData(std::string& out, const PageScreen& screen, const PageNames& names) {
    out.append("<script type=\"application/json\" id=\"korvex-page\">{\"page\":")
        .append(std::to_string(names.page))
        .append(",\"first\":")
        .append(std::to_string(names.first))
        .append(",\"n\":\"")
        .append(colourClasses(viewer::kLinkBackground, viewer::kLinkForeground, names.monochrome))
        .append("\",\"h\":\"")
        .append(colourClasses(viewer::kHighlightBackground, viewer::kHighlightForeground,
                              names.monochrome))
        .append("\",\"links\":[");
    for (std::size_t i = 0; i < screen.links.size(); ++i) {
        const PageLink& link = screen.links[i];
        out.append(i == 0 ? "[" : ",[")
            .append(std::to_string(link.target))
            .append(link.pushes ? ",1," : ",0,")
            .append(std::to_string(link.scrolls));
        for (const CellRun& run : link.paint) {
            out.append(",").append(std::to_string(run.column)).append(",");
            out.append(std::to_string(run.row)).append(",");
            appendJsonText(out, run.bytes);
        }
        out.append("]");
    }
    out.append("],\"before\":[");
    bool firstCell = true;
    for (const CellRun& run : screen.beforeHighlight) {
        for (std::size_t i = 0; i < run.bytes.size(); ++i) {
            out.append(firstCell ? "" : ",")
                .append(std::to_string(run.column + static_cast<int>(i)))
                .append(",")
                .append(std::to_string(run.row))
                .append(",\"")
                .append(classesOf(run.attrs[i]))
                .append("\",");
            appendJsonText(out, run.bytes.substr(i, 1));
            firstCell = false;
        }
    }
    out.append("]}</script>\n");
}

}  // namespace

namespace {

// Each byte's text, markup characters escaped: made once, since every cell takes one.
struct TextTable {
    std::array<std::string, 256> text;
    TextTable() {
        for (int byte = 0; byte < 256; ++byte) {
            std::string& out = text[static_cast<std::size_t>(byte)];
            switch (byte) {
                case '&':
                    out = "&amp;";
                    continue;
                case '<':
                    out = "&lt;";
                    continue;
                case '>':
                    out = "&gt;";
                    continue;
                case '"':
                    out = "&quot;";
                    continue;
                case '\'':
                    out = "&#39;";
                    continue;
                default:
                    break;
            }
            char utf8[3];
            // NUL shows as a blank
            char32_t glyph =
                byte == 0 ? U' ' : console::kCp437Glyphs[static_cast<std::size_t>(byte)];
            out.assign(utf8, static_cast<std::size_t>(console::encodeUtf8(glyph, utf8)));
        }
    }
};

const TextTable kText;

}  // namespace

void appendText(std::string& out, unsigned char byte) {
    out.append(kText.text[byte]);
}

std::string pageHtml(const PageScreen& screen, const PageNames& names) {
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
            int link = screen.owner(column, row);
            int end = column;
            while (end <= console::kColumns && screen.at(end, row).attr == attr &&
                   screen.owner(end, row) == link) {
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
    out.append("</div>\n");
    appendPageData(out, screen, names);
    out.append("</body>\n</html>\n");
    return out;
}

}  // namespace html
