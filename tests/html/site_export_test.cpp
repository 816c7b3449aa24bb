// korvex-html on small documents: the rows, colours and links of a page, escaping, file
// names, namesakes and missing topics, monochrome, and a site whose every link resolves.
#include "html/site_export.hpp"
#include "html/site_folder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/documents.hpp"
#include "tests/support/site_pages.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using testsupport::document;
using testsupport::TempDir;

using Export = testsupport::SiteExport;

Export exportIn(const TempDir& dir, bool monochrome = false, const std::string& site = "site") {
    return testsupport::exportCapturing(dir.file("KORVEX.HTD"), dir.file(site), monochrome);
}

// The rows of a page: the text of every row, blanks at the end taken off.
std::vector<std::string> rowsOf(const std::string& page) {
    std::vector<std::string> rows = testsupport::pageRows(page);
    for (std::string& text : rows) {
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
    }
    return rows;
}

std::vector<std::string> hrefsOf(const std::string& page) {
    std::vector<std::string> hrefs;
    for (const std::string& href : testsupport::pageHrefs(page)) {
        if (href != "korvex.css") hrefs.push_back(href);
    }
    return hrefs;
}

const std::string kHelp = document({"The preface.", "{TOP}", "Top page: ~A~ or ~Gone~.", "{A}",
                                    "Page A, ~top~.", "{a}", "Later namesake."});

TEST(SiteExport, PagesShowTheViewersRowsAndLinks) {
    TempDir dir;
    dir.write("KORVEX.HTD", kHelp);
    Export e = exportIn(dir);
    ASSERT_EQ(e.status, 0) << e.errors;
    EXPECT_EQ(e.errors, "");
    std::vector<std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(dir.file("site")))
        files.push_back(f.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{".korvex-html-site", "a--2.html", "a.html",
                                               "index.html", "korvex-files.js", "korvex.css",
                                               "korvex.js", "preface.html"}));
    std::string top = dir.read("site/index.html");
    std::vector<std::string> rows = rowsOf(top);
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0], "Top page:  A  or  Gone .");
    EXPECT_EQ(rows[23],
              " Press Tab to Highlight,  Enter to View           Back       Top       Quit");
    // A highlighted, Gone to the preface, Back and Top to the first page.
    EXPECT_EQ(hrefsOf(top),
              (std::vector<std::string>{"a.html", "preface.html", "index.html", "index.html"}));
    EXPECT_NE(top.find("<a class=\"f14 b4\" href=\"a.html\" data-link=\"0\""), std::string::npos);
    EXPECT_NE(top.find("<a class=\"f14 b3\" href=\"preface.html\" data-link=\"1\""),
              std::string::npos);
    EXPECT_NE(top.find("data-command=\"quit\" data-link=\"4\""), std::string::npos);
    EXPECT_NE(top.find("<span class=\"f14 b2\"> Press </span><span class=\"f4 b2\">Tab</span>"),
              std::string::npos)
        << "the bar's hints and keys in their colours";
    // The link to "top" reaches TOP; the later namesake is never a link's target.
    EXPECT_EQ(hrefsOf(dir.read("site/a.html"))[0], "index.html");
    EXPECT_EQ(rowsOf(dir.read("site/a--2.html"))[0], "Later namesake.");
    EXPECT_EQ(dir.read("site/korvex-files.js"),
              "\"use strict\";\n// Every page's file, the preface's first, then each topic's.\n"
              "window.korvexFiles = [\"preface.html\",\"index.html\",\"a.html\",\"a--2.html\"];\n");
    EXPECT_EQ(rowsOf(dir.read("site/preface.html"))[0], "The preface.");
}

TEST(SiteExport, MonochromeUsesTheMonochromeScheme) {
    TempDir dir;
    dir.write("KORVEX.HTD", kHelp);
    ASSERT_EQ(exportIn(dir, true).status, 0);
    std::string top = dir.read("site/index.html");
    EXPECT_NE(top.find("<span class=\"f15 b0\">Top page: </span>"), std::string::npos);
    EXPECT_NE(top.find("<a class=\"f0 b6\" href=\"a.html\""), std::string::npos);
    EXPECT_NE(top.find("data-n=\"f0 b7\" data-h=\"f0 b6\""), std::string::npos);
}

// Every byte of the document is text of the page: markup characters escaped, control bytes
// as their glyphs; the names of pages are letters, digits and hyphens, whatever the topics are
// called.
TEST(SiteExport, DocumentBytesNeverBecomeMarkup) {
    TempDir dir;
    std::string line = "<script>alert('x')</script> & \"q\" \x01\x07\x1b\x7f\x9b";
    dir.write("KORVEX.HTD", document({"{TOP}", line, "~../../x~ ~CON~", "{../../x}", "x", "{CON}",
                                      "y", "{<b>&amp;}", "z"}));
    ASSERT_EQ(exportIn(dir).status, 0);
    std::string top = dir.read("site/index.html");
    EXPECT_EQ(top.find("<script>alert"), std::string::npos);
    EXPECT_NE(top.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot; "
                       "\u263A\u2190\u2302\u00A2"),
              std::string::npos)
        << "the bell rings in the viewer and takes no cell";
    for (char c : top) {
        auto b = static_cast<unsigned char>(c);
        EXPECT_TRUE(b >= 0x20 || b == '\n') << "control byte " << int{b};
    }
    EXPECT_EQ(hrefsOf(top)[0], "x.html");
    EXPECT_EQ(hrefsOf(top)[1], "con.html");
    EXPECT_TRUE(std::filesystem::exists(dir.file("site/b-amp.html")));
    EXPECT_NE(dir.read("site/b-amp.html").find("<title>&lt;b&gt;&amp;amp;</title>"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("x")));
}

// A topic's file is named after the topic, so that its address stays while others come and
// go, whatever their names.
TEST(SiteExport, PageFilesAreNamedAfterTheirTopics) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        int first;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"letters in lower case, each stretch of the rest one hyphen",
         {"TOP", "Moving Around", "  Tabs & CR/LF_", "caf\x82 2"},
         0,
         {"preface.html", "index.html", "moving-around.html", "tabs-cr-lf.html", "caf-2.html"}},
        {"names that give nothing, numbered beside a topic named so",
         {"TOP", "_", "\x82\x82", "Topic", "..."},
         0,
         {"preface.html", "index.html", "topic--2.html", "topic--3.html", "topic.html",
          "topic--4.html"}},
        {"namesakes in document order, after the names of their own",
         {"TOP", "A", "a", "A-2", "a"},
         0,
         {"preface.html", "index.html", "a.html", "a--2.html", "a-2.html", "a--3.html"}},
        {"the site's own names, and a name like a numbered one added later",
         {"TOP", "Index", "Preface", "preface", "Index 2"},
         0,
         {"preface.html", "index.html", "index--2.html", "preface--2.html", "preface--3.html",
          "index-2.html"}},
        {"without TOP the preface is the first page",
         {"A", "index"},
         -1,
         {"index.html", "a.html", "index--2.html"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(html::pageFiles(c.names, c.first), c.files) << c.what;
}

TEST(SiteExport, WithoutTopThePrefaceIsTheFirstPage) {
    TempDir dir;
    dir.write("KORVEX.HTD", document({"Preface ~A~", "{A}", "Page A ~Missing~"}));
    ASSERT_EQ(exportIn(dir).status, 0);
    EXPECT_EQ(rowsOf(dir.read("site/index.html"))[0], "Preface  A");
    EXPECT_FALSE(std::filesystem::exists(dir.file("site/preface.html")));
    EXPECT_EQ(hrefsOf(dir.read("site/a.html"))[0], "index.html");
}

// What a reader with assistive technology meets without the script: the page's title and
// heading, the screen as its main landmark and the bar as navigation, each row's text with a
// stretch of blanks heard as one, every link named by what it shows (one of blanks by where
// it leads), and Quit a link too.
TEST(SiteExport, PagesSpeakToAssistiveTechnology) {
    TempDir dir;
    dir.write("KORVEX.HTD", document({"{TOP}", std::string(9, '\t') + "~Wrapping_Link~", "~_~   x",
                                      "{Wrapping_Link}", "W", "{_}", "U"}));
    ASSERT_EQ(exportIn(dir).status, 0);
    std::string top = dir.read("site/index.html");
    // The first page by its first line of text and the document's name; the keys first.
    EXPECT_NE(top.find("<title>Wrappin \u2014 KORVEX.HTD</title>"), std::string::npos);
    EXPECT_NE(top.find("<main>\n<p class=\"keys\">Keys: Tab, Down or Right highlights the next "
                       "link;"),
              std::string::npos);
    EXPECT_NE(top.find("Escape gives Tab and Shift+Tab back to the browser.</p>\n<h1 "
                       "class=\"title\">Wrappin \u2014 KORVEX.HTD</h1>\n<div class=\"screen\">"),
              std::string::npos);
    EXPECT_NE(dir.read("site/wrapping-link.html").find("<title>Wrapping Link</title>"),
              std::string::npos);
    EXPECT_NE(dir.read("site/topic--2.html").find("<title>Topic 3</title>"), std::string::npos)
        << "a name that shows nothing";
    EXPECT_NE(dir.read("site/preface.html").find("<title>Preface</title>"), std::string::npos);
    EXPECT_NE(top.find("<nav aria-label=\"Commands\"><div class=\"row\"><span class=\"f14 b2\"> "
                       "Press </span>"),
              std::string::npos);

    std::string heard =
        std::regex_replace(top, std::regex("<span[^>]*aria-hidden[^>]*>[^<]*</span>"), "");
    std::vector<std::string> rows = rowsOf(top), rowsHeard = rowsOf(heard);
    ASSERT_EQ(rowsHeard.size(), 25u);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::string collapsed = std::regex_replace(rows[r], std::regex("   +"), " ");
        EXPECT_EQ(rowsHeard[r], collapsed) << "row " << r + 1;
    }
    // The link wraps: each row's part is a link by its text.
    EXPECT_NE(top.find("data-h=\"f14 b4\"><span aria-hidden=\"true\"> </span>Wrappin</a>"),
              std::string::npos);
    EXPECT_NE(top.find("data-h=\"f14 b4\">g Link </a>"), std::string::npos);
    EXPECT_NE(top.find("href=\"topic--2.html\" data-link=\"1\" data-n=\"f14 b3\" data-h=\"f14 b4\" "
                       "aria-label=\"Topic 3\">"),
              std::string::npos);
    EXPECT_NE(top.find("data-command=\"quit\" data-link=\"4\" data-n=\"f14 b3\" data-h=\"f14 b4\" "
                       "role=\"link\" tabindex=\"0\">"),
              std::string::npos);
}

// The same document gives the same bytes; every link of the bundled manual's site resolves.
TEST(SiteExport, BundledManualIsDeterministicAndEveryLinkResolves) {
    TempDir dir;
    std::filesystem::copy_file(std::string(EXAMPLES_DIR) + "/KORVEX.HTD", dir.file("KORVEX.HTD"));
    ASSERT_EQ(exportIn(dir, false, "one").status, 0);
    ASSERT_EQ(exportIn(dir, false, "two").status, 0);
    int pages = 0;
    for (const auto& f : std::filesystem::directory_iterator(dir.file("one"))) {
        std::string name = f.path().filename().string();
        EXPECT_EQ(dir.read("one/" + name), dir.read("two/" + name)) << name;
        if (name.size() < 5 || name.substr(name.size() - 5) != ".html") continue;
        ++pages;
        for (const std::string& href : hrefsOf(dir.read("one/" + name))) {
            EXPECT_TRUE(std::filesystem::exists(dir.file("one/" + href))) << name << ": " << href;
        }
    }
    EXPECT_GT(pages, 10);
}

TEST(SiteExport, FailuresEndWithAMessageAndStatusTwo) {
    TempDir dir;
    Export missing = exportIn(dir);
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.errors,
              "korvex-html: " + dir.file("KORVEX.HTD") + ": No such file or directory\n");
    dir.write("KORVEX.HTD", kHelp);
    dir.write("blocked", "a file where the folder would be");
    Export blocked = exportIn(dir, false, "blocked");
    EXPECT_EQ(blocked.status, 2);
    EXPECT_NE(blocked.errors.find("korvex-html: " + dir.file("blocked")), std::string::npos)
        << blocked.errors;
    EXPECT_EQ(dir.read("blocked"), "a file where the folder would be");
}

}  // namespace
