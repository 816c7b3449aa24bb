#include "html/page_html.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console/cp437.hpp"
#include "html/site_export.hpp"
#include "viewer/colours.hpp"
#include "viewer/history.hpp"
#include "viewer/link_table.hpp"
#include "viewer/page.hpp"
#include "viewer/viewer_state.hpp"

namespace html {

namespace {

// The entity of a character that HTML would take as markup, or null.
constexpr const char* markupEntity(unsigned char c) {
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            return "&quot;";
        case '\'':
            return "&#39;";
        default:
            return nullptr;
    }
}

// Each byte's text, markup characters escaped, and each attribute's classes (foreground,
// background, blink): made once, since every cell and every run takes one.
struct CellText {
    char bytes[6];
    std::uint8_t size;
};

struct CellTexts {
    std::array<CellText, 256> of{};
    std::array<std::string, 256> classes;
    CellTexts() {
        for (std::size_t byte = 0; byte < 256; ++byte) {
            CellText& text = of[byte];
            const char* escaped = markupEntity(static_cast<unsigned char>(byte));
            if (escaped != nullptr) {
                text.size = static_cast<std::uint8_t>(std::strlen(escaped));
                std::memcpy(text.bytes, escaped, text.size);
            } else {
                // NUL shows as a blank
                char32_t glyph = byte == 0 ? U' ' : console::kCp437Glyphs[byte];
                text.size = static_cast<std::uint8_t>(console::encodeUtf8(glyph, text.bytes));
            }
            auto attr = static_cast<std::uint8_t>(byte);
            std::string& names = classes[byte];
            names.append("f").append(std::to_string(console::foregroundOf(attr)));
            names.append(" b").append(std::to_string(console::backgroundOf(attr)));
            if (console::blinkOf(attr)) names.append(" k");
        }
    }
};

const CellTexts kCellTexts;

const std::string& classesOf(std::uint8_t attr) {
    return kCellTexts.classes[attr];
}

std::string colourClasses(viewer::ColourPair background, viewer::ColourPair foreground,
                          bool monochrome) {
    int bg = monochrome ? background.monochrome : background.colour;
    int fg = monochrome ? foreground.monochrome : foreground.colour;
    return classesOf(static_cast<std::uint8_t>((bg << 4) | fg));
}

// UTF-8 text as HTML, the markup characters escaped.
void appendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        const char* entity = markupEntity(static_cast<unsigned char>(c));
        if (entity != nullptr) {
            out.append(entity);
        } else {
            out.push_back(c);
        }
    }
}

void appendAttribute(std::string& out, const char* name, std::string_view value) {
    out.append(" ").append(name).append("=\"");
    appendEscaped(out, value);
    out.append("\"");
}

char32_t glyphOf(unsigned char byte) {
    return byte == 0 ? U' ' : console::kCp437Glyphs[byte];  // NUL shows as a blank
}

// The shortest stretch of blanks that a reader hears as one blank.
constexpr int kHeardBlanks = 3;

// The command bar's landmark.
constexpr std::string_view kBarLabel = "Commands";

// What a reader is told first on every page (not drawn): the keys, and the one that gives
// Tab back to the browser, since the viewer's Tab never leaves the screen.
constexpr std::string_view kKeysLine =
    "Keys: Tab, Down or Right highlights the next link; Space, Up or Left the one before; "
    "Enter follows the highlighted link; B goes back, T to the first page, Q quits. Escape "
    "gives Tab and Shift+Tab back to the browser.";

// The line below the screen after Quit: how to start again.
constexpr std::string_view kAgainAtTop = "Press Enter, or click here, to start again at TOP.";
constexpr std::string_view kAgainAtPreface =
    "Press Enter, or click here, to start again at the preface.";

// The screen the viewer leaves at its end: cleared in white on black.
constexpr std::uint8_t kEndedAttribute = 0x0F;

bool isBlank(unsigned char byte) {
    return byte == ' ' || byte == 0 || byte == 0xFF;  // 0xFF is the code page's no-break space
}

void appendGlyph(std::string& out, char32_t glyph) {
    char utf8[3];
    out.append(utf8, static_cast<std::size_t>(console::encodeUtf8(glyph, utf8)));
}

const std::string& fileOf(int page, const PageNames& names) {
    return names.files[static_cast<std::size_t>(page + 1)];
}

std::string pageFileOf(const PageLink& link, const PageNames& names) {
    switch (link.kind) {
        case LinkKind::kPage:
        case LinkKind::kTop:
            return fileOf(link.target, names);
        case LinkKind::kBack:  // the script goes back in the history; without it, to the start
            return fileOf(names.first, names);
        case LinkKind::kQuit:  // drawn as in the viewer; it leads nowhere
            break;
    }
    return "";
}

// How a link's anchor is heard. Each anchor is a link named by the text it shows, so that a
// reader hears the screen as it stands; an anchor of blanks only is named by the link's
// name where its link shows no text elsewhere, and is otherwise hidden. (Which link is the
// current one is the script's: without it the highlight does not move.)
struct LinkVoice {
    bool silent = false;
    std::string label;  // empty: the anchor's own text names it
};

// The classes of a link and of the highlight, for the script.
struct LinkClasses {
    std::string normal;
    std::string highlight;
};

LinkClasses linkClassesOf(const PageNames& names) {
    return {colourClasses(viewer::kLinkBackground, viewer::kLinkForeground, names.monochrome),
            colourClasses(viewer::kHighlightBackground, viewer::kHighlightForeground,
                          names.monochrome)};
}

void openLink(std::string& out, const PageLink& link, int entry, std::uint8_t attr,
              const PageNames& names, const LinkClasses& classes, const LinkVoice& voice) {
    out.append("<a");
    appendAttribute(out, "class", classesOf(attr));
    std::string href = pageFileOf(link, names);
    if (!href.empty()) appendAttribute(out, "href", href);
    if (link.kind == LinkKind::kBack) appendAttribute(out, "data-command", "back");
    if (link.kind == LinkKind::kQuit) appendAttribute(out, "data-command", "quit");
    appendAttribute(out, "data-link", std::to_string(entry));
    appendAttribute(out, "data-n", classes.normal);
    appendAttribute(out, "data-h", classes.highlight);
    // Quit leads nowhere, and is still a link a reader can reach.
    if (link.kind == LinkKind::kQuit) out.append(" role=\"link\"");
    if (voice.silent) {
        out.append(" aria-hidden=\"true\" tabindex=\"-1\"");
    } else {
        if (link.kind == LinkKind::kQuit) out.append(" tabindex=\"0\"");
        if (!voice.label.empty()) appendAttribute(out, "aria-label", voice.label);
    }
    out.append(">");
}

// A character of a JSON string, none of them "<" or "&", so that the string cannot end the
// element that holds it.
void appendJsonCharacter(std::string& out, char c) {
    if (c == '"' || c == '\\') {
        out.push_back('\\');
        out.push_back(c);
    } else if (c == '<' || c == '>' || c == '&') {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
        out.append(escape);
    } else {
        out.push_back(c);
    }
}

// A JSON string of code page bytes as their glyphs.
void appendJsonText(std::string& out, const std::string& bytes) {
    out.push_back('"');
    for (char c : bytes) {
        char32_t glyph = glyphOf(static_cast<unsigned char>(c));
        if (glyph < 0x80) {
            appendJsonCharacter(out, static_cast<char>(glyph));
        } else {
            appendGlyph(out, glyph);
        }
    }
    out.push_back('"');
}

// A JSON string of UTF-8 text.
void appendJsonUtf8(std::string& out, std::string_view text) {
    out.push_back('"');
    for (char c : text)
        appendJsonCharacter(out, c);
    out.push_back('"');
}

// Whether a link's text shows nothing a reader hears: blanks, bells and backspaces only.
bool readsAsNothing(std::string_view text) {
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (!isBlank(byte) && byte != 7 && byte != 8 && byte != '\n' && byte != '\r') return false;
    }
    return true;
}

// The title of the page a link leads to.
const std::string& targetTitle(const PageLink& link, const PageNames& names) {
    static const std::string kNone;
    auto page = static_cast<std::size_t>(link.target + 1);
    return page < names.titles.size() ? names.titles[page] : kNone;
}

// What a reader hears a link by: its text, or where that shows nothing, the title of the
// page it leads to.
std::string linkName(const PageLink& link, const PageNames& names) {
    return readsAsNothing(link.text) ? targetTitle(link, names) : readableText(link.text);
}

// JSON of the page data, field by field.
void appendName(std::string& out, bool& first, const char* name) {
    out.append(first ? "\"" : ",\"").append(name).append("\":");
    first = false;
}

void appendNumber(std::string& out, bool& first, const char* name, int value) {
    appendName(out, first, name);
    out.append(std::to_string(value));
}

void appendString(std::string& out, bool& first, const char* name, std::string_view utf8) {
    appendName(out, first, name);
    appendJsonUtf8(out, utf8);
}

// Runs of cells as named arrays, one value of each for each run: "columns", "rows", "texts"
// and, where the runs keep their attributes, "classes".
void appendRuns(std::string& out, bool& first, const std::vector<CellRun>& runs, bool classes) {
    const char* fields[] = {"columns", "rows", "classes", "texts"};
    for (int field = 0; field < 4; ++field) {
        if (field == 2 && !classes) continue;
        appendName(out, first, fields[field]);
        out.append("[");
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const CellRun& run = runs[i];
            if (i > 0) out.append(",");
            if (field == 0) out.append(std::to_string(run.column));
            if (field == 1) out.append(std::to_string(run.row));
            if (field == 2) out.append("\"").append(classesOf(run.attrs.front())).append("\"");
            if (field == 3) appendJsonText(out, run.bytes);
        }
        out.append("]");
    }
}

// The cells before the first highlight as runs of one attribute each.
std::vector<CellRun> runsOfOneAttribute(const std::vector<CellRun>& cells) {
    std::vector<CellRun> runs;
    for (const CellRun& run : cells) {
        for (std::size_t i = 0; i < run.bytes.size(); ++i) {
            if (i == 0 || run.attrs[i] != runs.back().attrs.front()) {
                runs.push_back(
                    CellRun{run.column + static_cast<int>(i), run.row, {}, {run.attrs[i]}});
            }
            runs.back().bytes.push_back(run.bytes[i]);
        }
    }
    return runs;
}

int entryOf(const PageScreen& screen, LinkKind kind) {
    for (std::size_t i = 0; i < screen.links.size(); ++i) {
        if (screen.links[i].kind == kind) return static_cast<int>(i);
    }
    return -1;
}

// The glyphs of the cells that are blanks to a reader.
std::string blankGlyphs() {
    std::string glyphs;
    for (int byte = 0; byte < 256; ++byte) {
        if (!isBlank(static_cast<unsigned char>(byte))) continue;
        char utf8[3];
        std::string glyph(utf8, static_cast<std::size_t>(console::encodeUtf8(
                                    glyphOf(static_cast<unsigned char>(byte)), utf8)));
        if (glyphs.find(glyph) == std::string::npos) glyphs.append(glyph);
    }
    return glyphs;
}

// The files of the pages one move away: this page, the first page, the preface and every
// link's target, each once, by page number.
void appendPageFiles(std::string& out, const PageScreen& screen, const PageNames& names) {
    std::vector<int> pages = {names.page, names.first, -1};
    for (const PageLink& link : screen.links)
        pages.push_back(link.target);
    std::vector<bool> named(names.files.size(), false);
    bool first = true;
    out.append("{");
    for (int page : pages) {
        auto at = static_cast<std::size_t>(page + 1);
        if (named[at]) continue;
        named[at] = true;
        appendString(out, first, std::to_string(page).c_str(), fileOf(page, names));
    }
    out.append("}");
}

// The page's data, for the script, which replays from it what the viewer does and takes every
// constant of the viewer from it. One JSON object of named fields:
//   page     this page's topic (-1: the preface); topics: how many the document has
//   levels   the history's levels; entries: the link table's (a stored state is checked
//            against these and the topics)
//   bar      the command bar: its "row", its landmark's "label", and the link entries of its
//            "back", "top" and "quit" links
//   colours  the classes of a "link", of the "highlight", and of the screen the viewer leaves
//            at its end ("ended")
//   blanks   the "glyphs" of blank cells, and how many of them in a row ("heard") a reader
//            hears as one blank
//   files    the file of each page one move away, by its number (this page, the first page,
//            the preface, every link's target); every page's is in korvex-files.js
//   again    after Quit: the "text" of the line below the screen and the "file" it starts at
//   links    of each link, in the link table's order: the "page" its jump shows, whether the
//            history records it ("push"), the "file" its anchors lead to (null: nowhere), the
//            "name" a reader hears it by, and its paint: the rows the screen first scrolls
//            ("scrolls"), then runs of its writing at "columns" and "rows", their "texts"
//   before   the cells entry 0's highlight changed, as they were before it: runs at "columns"
//            and "rows" in "classes", their "texts"
// Each link is one object whose runs are arrays, not one object each: the data is in every
// page, and most links are one run.
void appendPageData(std::string& out, const PageScreen& screen, const PageNames& names) {
    out.append("<script type=\"application/json\" id=\"korvex-page\">{");
    bool first = true;
    appendNumber(out, first, "page", names.page);
    appendNumber(out, first, "topics",
                 static_cast<int>(names.titles.size()) - 1);  // and the preface
    appendNumber(out, first, "levels", viewer::kHistoryLevels);
    appendNumber(out, first, "entries", viewer::kLinkEntries);

    appendName(out, first, "bar");
    bool field = true;
    out.append("{");
    appendNumber(out, field, "row", viewer::kBarRow);
    appendString(out, field, "label", kBarLabel);
    appendNumber(out, field, "back", entryOf(screen, LinkKind::kBack));
    appendNumber(out, field, "top", entryOf(screen, LinkKind::kTop));
    appendNumber(out, field, "quit", entryOf(screen, LinkKind::kQuit));
    out.append("}");

    LinkClasses classes = linkClassesOf(names);
    appendName(out, first, "colours");
    field = true;
    out.append("{");
    appendString(out, field, "link", classes.normal);
    appendString(out, field, "highlight", classes.highlight);
    appendString(out, field, "ended", classesOf(kEndedAttribute));
    out.append("}");

    appendName(out, first, "blanks");
    field = true;
    out.append("{");
    appendString(out, field, "glyphs", blankGlyphs());
    appendNumber(out, field, "heard", kHeardBlanks);
    out.append("}");

    appendName(out, first, "files");
    appendPageFiles(out, screen, names);

    appendName(out, first, "again");
    field = true;
    out.append("{");
    appendString(out, field, "text", names.first >= 0 ? kAgainAtTop : kAgainAtPreface);
    appendString(out, field, "file", fileOf(names.first, names));
    out.append("}");

    appendName(out, first, "links");
    out.append("[");
    for (std::size_t i = 0; i < screen.links.size(); ++i) {
        const PageLink& link = screen.links[i];
        out.append(i == 0 ? "{" : ",{");
        field = true;
        appendNumber(out, field, "page", link.target);
        appendName(out, field, "push");
        out.append(link.pushes ? "true" : "false");
        std::string file = pageFileOf(link, names);
        if (file.empty()) {
            appendName(out, field, "file");
            out.append("null");
        } else {
            appendString(out, field, "file", file);
        }
        appendString(out, field, "name", linkName(link, names));
        appendNumber(out, field, "scrolls", link.scrolls);
        appendRuns(out, field, link.paint, false);
        out.append("}");
    }
    out.append("]");

    appendName(out, first, "before");
    field = true;
    out.append("{");
    appendRuns(out, field, runsOfOneAttribute(screen.beforeHighlight), true);
    out.append("}}</script>\n");
}

}  // namespace

void appendText(std::string& out, unsigned char byte) {
    const CellText& text = kCellTexts.of[byte];
    out.append(text.bytes, text.size);
}

std::string readableText(std::string_view bytes) {
    std::string text;
    bool blank = false;
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (byte == 7 || byte == 8) continue;
        if (byte == '\n' || byte == '\r' || isBlank(byte)) {
            blank = !text.empty();
            continue;
        }
        if (blank) text.push_back(' ');
        blank = false;
        appendGlyph(text, glyphOf(byte));
    }
    return text;
}

namespace {

// A stretch of three blanks or more on a row is heard as one blank: the rest of it is hidden
// from assistive technology (in its run's colours, by the style). Of each cell of `row`
// (index 1 to kColumns), whether it is hidden.
using HiddenCells = std::array<bool, console::kColumns + 2>;

HiddenCells hiddenCells(const PageScreen& screen, int row) {
    HiddenCells hidden{};
    for (int c = 1; c <= console::kColumns;) {
        int end = c;
        while (end <= console::kColumns && isBlank(screen.at(end, row).ch))
            ++end;
        if (end - c >= kHeardBlanks) {
            for (int h = c + 1; h < end; ++h)
                hidden[static_cast<std::size_t>(h)] = true;
        }
        c = end == c ? c + 1 : end;
    }
    return hidden;
}

void appendCells(std::string& out, const PageScreen& screen, int row, int column, int end,
                 const HiddenCells& hidden) {
    // Each cell's text is copied whole into a buffer of the longest run, then added at once.
    constexpr std::string_view kHide = "<span aria-hidden=\"true\">", kShow = "</span>";
    std::array<char, console::kColumns*(sizeof(CellText::bytes) + 32)> buffer;
    std::size_t size = 0;
    bool hiding = false;
    for (int c = column; c < end; ++c) {
        bool hide = hidden[static_cast<std::size_t>(c)];
        if (hide != hiding) {
            std::string_view mark = hide ? kHide : kShow;
            std::copy_n(mark.data(), mark.size(), buffer.data() + size);
            size += mark.size();
            hiding = hide;
        }
        const CellText& text = kCellTexts.of[screen.at(c, row).ch];
        std::copy_n(text.bytes, sizeof text.bytes, buffer.data() + size);
        size += text.size;
    }
    out.append(buffer.data(), size);
    if (hiding) out.append(kShow);
}

bool showsOnlyBlanks(const PageScreen& screen, int row, int column, int end) {
    for (int c = column; c < end; ++c) {
        if (!isBlank(screen.at(c, row).ch)) return false;
    }
    return true;
}

// Of each link: whether any of its cells shows more than a blank, and whether an anchor of
// blanks only has been named for it yet.
struct LinksHeard {
    std::vector<bool> showText;
    std::vector<bool> named;
};

LinksHeard linksHeard(const PageScreen& screen) {
    LinksHeard heard{std::vector<bool>(screen.links.size(), false),
                     std::vector<bool>(screen.links.size(), false)};
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= console::kColumns; ++column) {
            int link = screen.owner(column, row);
            if (link >= 0 && !isBlank(screen.at(column, row).ch))
                heard.showText[static_cast<std::size_t>(link)] = true;
        }
    }
    return heard;
}

void appendRow(std::string& out, const PageScreen& screen, const PageNames& names,
               const LinkClasses& linkClasses, int row, LinksHeard& heard) {
    out.append("<div class=\"row\">");
    HiddenCells hidden = hiddenCells(screen, row);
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
        const std::string& classes = classesOf(attr);
        if (link >= 0) {
            auto entry = static_cast<std::size_t>(link);
            const PageLink& pageLink = screen.links[entry];
            LinkVoice voice;
            if (showsOnlyBlanks(screen, row, column, end)) {
                voice.silent = heard.showText[entry] || heard.named[entry];
                if (!voice.silent) voice.label = linkName(pageLink, names);
                heard.named[entry] = true;
            }
            openLink(out, pageLink, link, attr, names, linkClasses, voice);
        } else {
            out.append("<span class=\"").append(classes).append("\">");
        }
        appendCells(out, screen, row, column, end, hidden);
        out.append(link >= 0 ? "</a>" : "</span>");
        column = end;
    }
    out.append("</div>");
}

}  // namespace

std::string firstLineOf(const PageScreen& screen) {
    int barRow = viewer::kBarRow - screen.links.front().scrolls;
    for (int row = 1; row < barRow; ++row) {
        std::string text;
        bool blank = false;
        for (int column = 1; column <= console::kColumns; ++column) {
            auto byte = screen.at(column, row).ch;
            if (isBlank(byte)) {
                blank = !text.empty();
                continue;
            }
            if (blank) text.push_back(' ');
            blank = false;
            appendGlyph(text, glyphOf(byte));
        }
        if (!text.empty()) return text;
    }
    return "";
}

std::string pageHtml(const PageScreen& screen, const PageNames& names) {
    const std::string& title = names.titles[static_cast<std::size_t>(names.page + 1)];
    std::string out;
    out.reserve(16384);
    out.append(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "script-src 'self'; style-src 'self'; base-uri 'none'; form-action 'none'\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
    appendEscaped(out, title);
    out.append(
        "</title>\n<link rel=\"stylesheet\" href=\"korvex.css\">\n"
        "<script src=\"");
    out.append(kFilesScript);
    out.append(
        "\" defer></script>\n<script src=\"korvex.js\" defer></script>\n</head>\n<body>\n"
        "<main>\n<p class=\"keys\">");
    out.append(kKeysLine);
    out.append("</p>\n<h1 class=\"title\">");
    appendEscaped(out, title);
    out.append("</h1>\n<div class=\"screen\">\n");
    LinksHeard heard = linksHeard(screen);
    LinkClasses linkClasses = linkClassesOf(names);
    // The command bar's row is the navigation, where the first highlight's paint left it.
    int barRow = viewer::kBarRow - screen.links.front().scrolls;
    for (int row = 1; row <= kScreenRows; ++row) {
        bool bar = row == barRow;
        if (bar) out.append("<nav aria-label=\"").append(kBarLabel).append("\">");
        appendRow(out, screen, names, linkClasses, row, heard);
        out.append(bar ? "</nav>\n" : "\n");
    }
    out.append("</div>\n</main>\n");
    appendPageData(out, screen, names);
    out.append("</body>\n</html>\n");
    return out;
}

}  // namespace html
