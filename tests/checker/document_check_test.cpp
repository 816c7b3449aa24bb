// korvex-check: the exact lines it prints for small documents, and its exit statuses.
#include "checker/document_check.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "checker/document_reading.hpp"
#include "checker/raw_bytes.hpp"
#include "checker/topic_names.hpp"
#include "helpfiles/page_line.hpp"
#include "helpfiles/text_stream.hpp"
#include "helpfiles/topic_name.hpp"
#include "tests/support/block_scans.hpp"
#include "tests/support/check_run.hpp"
#include "tests/support/documents.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using testsupport::document;
using testsupport::TempDir;

using Result = testsupport::CheckResult;
using testsupport::check;

std::string repeat(char c, int n) {
    return std::string(static_cast<std::size_t>(n), c);
}

// Names match whatever their case, and a blank in a link matches an underscore in a tag: "~Getting
// Started~" reaches {Getting_Started} and "~top~" reaches TOP. Each topic is linked from a page
// that TOP leads to, or a note would be printed.
TEST(DocumentCheck, CleanDocumentGivesNoOutput) {
    TempDir dir;
    dir.write("KORVEX.HTD", document({"The preface.", "{TOP}", "Go to ~Getting Started~.",
                                      "{Getting_Started}", "\tBack to ~top~ or ~Empty~.", "{Empty}",
                                      "See ~Empty~ and ~Getting_Started~."}));
    Result r = check(dir);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
}

TEST(DocumentCheck, EachFindingWithItsPlace) {
    std::string tallPage = "{TOP}\r\n~A~\r\n{A}\r\n";
    for (int i = 1; i <= 24; ++i)
        tallPage += "row " + std::to_string(i) + "\r\n";
    std::string manyLinks = "{TOP}\r\n";
    for (int i = 0; i < 78; ++i)
        manyLinks += i % 13 == 12 ? "~TOP~\r\n" : "~TOP~ ";
    struct Case {
        const char* what;
        std::string document;
        std::string expected;
    } cases[] = {
        {"a link to a missing topic", document({"{TOP}", "See ~Getting Started~ now."}),
         "KORVEX.HTD:2:5: warning: link to \"Getting Started\" names no topic: it shows the "
         "preface\n"},
        {"a link with a tab", document({"{TOP}", "x ~a\tb~ y", "{a_b}"}),
         "KORVEX.HTD:2:3: warning: link \"a\\tb\" holds white space and can reach no topic\n"
         "KORVEX.HTD:3:1: note: topic \"a_b\" is reached by no chain of links from TOP\n"},
        {"touching links", document({"{TOP}", "~TOP~~TOP~ x"}),
         "KORVEX.HTD:2:6: warning: this \"~\" follows a link's closing \"~\" at once: it shows "
         "as itself, and the text after it as plain text\n"
         "KORVEX.HTD:2:10: warning: unclosed link: it runs to the end of the line\n"},
        {"an unclosed link", document({"{TOP}", "see ~TOP"}),
         "KORVEX.HTD:2:5: warning: unclosed link: it runs to the end of the line\n"},
        {"two tags of one name", document({"{TOP}", "~Help~", "{Help}", "{HELP}", "x"}),
         "KORVEX.HTD:4:1: warning: topic \"HELP\" is named again: every link reaches only the "
         "first\nKORVEX.HTD:3:1: note: the first topic of that name\n"},
        {"no TOP", document({"{Start}", "text"}),
         "KORVEX.HTD:1:1: warning: no topic is named TOP: the viewer starts with the preface\n"},
        {"a line of 80 characters, and a tag line of 80 characters without }",
         "{TOP}\r\n" + repeat('x', 80) + "\r\n{" + repeat('N', 79) + "\r\n",
         "KORVEX.HTD:2:80: warning: line is longer than 79 characters: from here on it comes in "
         "another read, drawn over the one before\n"
         "KORVEX.HTD:3:1: warning: index tag line is longer than 78 characters: the name is cut "
         "to \"" +
             repeat('N', 78) +
             "\" and the rest of the line becomes page text\n"
             "KORVEX.HTD:3:1: note: topic \"" +
             repeat('N', 78) + "\" is reached by no chain of links from TOP\n"},
        {"a long tag line with }", "{TOP} " + repeat('c', 80) + "\r\n",
         "KORVEX.HTD:1:1: warning: index tag line is longer than 78 characters: what follows "
         "its first 79 characters becomes page text\n"},
        {"a tag without }", document({"{TOP", "text"}),
         "KORVEX.HTD:1:1: warning: index tag has no \"}\": the name runs to the end of the line\n"},
        {"a page taller than 23 rows", tallPage,
         "KORVEX.HTD:27:1: warning: the page of topic \"A\" is taller than 23 rows: from here "
         "on it is not seen whole\n"},
        {"a line wider than 80 columns", document({"{TOP}", "\t\t\t\t\t\t\t\t\t\t!"}),
         "KORVEX.HTD:2:11: warning: line is wider than 80 columns with its tabs: from here on it "
         "goes on in the next row\n"},
        {"more than 77 links", manyLinks,
         "KORVEX.HTD:7:73: warning: the page of topic \"TOP\" has more than 77 links: from this "
         "one on they are plain text\n"},
        {"a later read that begins with {", "{TOP}\r\n" + repeat('x', 79) + "{Tag}\r\n~Tag~\r\n",
         "KORVEX.HTD:2:80: warning: this part of a line longer than 79 characters begins with "
         "\"{\" and becomes an index tag\n"
         "KORVEX.HTD:2:80: note: topic \"Tag\" is reached by no chain of links from TOP\n"},
        {"a 0x1A before the end",
         "{TOP}\r\nab\x1a"
         "cd\r\n",
         "KORVEX.HTD:2:3: warning: 0x1A ends the document here: the 4 bytes after it are never "
         "read\n"},
        {"a 0x1A as the last byte", "{TOP}\r\nab\r\n\x1a", ""},
        {"a NUL", std::string("{TOP}\r\nab\0cd\r\n", 14),
         "KORVEX.HTD:2:3: warning: NUL byte: the rest of this read is not shown\n"},
        {"a lone CR", "{TOP}\r\nab\rcd\r\n",
         "KORVEX.HTD:2:3: warning: CR not followed by LF ends this line: the viewer drops the CR "
         "and runs the line into the next; the document mixes line ends: 2 CR LF, 1 CR alone\n"},
        {"a bare LF", "{TOP}\r\nab\ncd\r\n",
         "KORVEX.HTD:2:3: warning: LF without CR ends this line; the lines of a help document "
         "end with CR LF; the document mixes line ends: 2 CR LF, 1 LF alone\n"},
        {"topics no link reaches", document({"{TOP}", "~B~", "{A}", "~B~", "{B}", "x"}),
         "KORVEX.HTD:3:1: note: topic \"A\" is reached by no chain of links from TOP\n"},
        // The viewer follows an unclosed link that its read ends before any line end: at the
        // end of the file, or cut by a read boundary; one that runs into the line end no.
        {"an unclosed link at the very end of the file", "{A}\r\nPage A.\r\n{TOP}\r\nSee ~A", ""},
        {"a link cut by a read boundary",
         "{TOP}\r\n" + repeat('x', 76) + "~Next~\r\n{Ne}\r\nx\r\n{Next}\r\ny\r\n",
         "KORVEX.HTD:2:80: warning: line is longer than 79 characters: from here on it comes in "
         "another read, drawn over the one before\n"
         "KORVEX.HTD:2:82: warning: unclosed link: it runs to the end of the line\n"
         "KORVEX.HTD:5:1: note: topic \"Next\" is reached by no chain of links from TOP\n"},
        {"a link's name ends at its first }", document({"{TOP}", "~a}b~ ~a~", "{a}"}), ""},
        {"findings on one line in the order of their columns",
         document({"{TOP}", "\t\t\t\t\t\t\t\t\t~Gone~~TOP~x~y"}),
         "KORVEX.HTD:2:10: warning: link to \"Gone\" names no topic: it shows the preface\n"
         "KORVEX.HTD:2:16: warning: this \"~\" follows a link's closing \"~\" at once: it shows "
         "as itself, and the text after it as plain text\n"
         "KORVEX.HTD:2:18: warning: line is wider than 80 columns with its tabs: from here on it "
         "goes on in the next row\n"
         "KORVEX.HTD:2:20: warning: link to \"x\" names no topic: it shows the preface\n"},
        {"a line of exactly 79 characters", "{TOP}\r\n" + repeat('x', 79) + "\r\n", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("KORVEX.HTD", c.document);
        Result r = check(dir);
        EXPECT_EQ(r.out, c.expected) << c.what;
        EXPECT_EQ(r.status, c.expected.empty() ? 0 : 1) << c.what;
    }
}

// The first NUL of a document, far into it and at each place around where the reading's
// blocks meet (every 128 KiB): the reads before it are taken whole, and its own read ends
// there, so that the link after it is none.
TEST(DocumentCheck, AFirstNulFarIntoTheDocumentEndsItsReadWherePassesMeetIt) {
    constexpr int kMeet = 1 << 17;
    for (int nul = kMeet - 12; nul <= kMeet + 4; ++nul) {
        std::string text = "{TOP}\r\n";
        int lines = 1;
        const std::string before = "~Before~ ";
        auto room = [&] { return nul - static_cast<int>(text.size() + before.size()); };
        for (; room() > 60; ++lines)
            text += repeat('x', 48) + "\r\n";
        text += repeat('y', room() - 2) + "\r\n";
        ASSERT_EQ(room(), 0);
        text += before + '\0' + " ~After~ and on\r\n";
        std::string line = std::to_string(lines + 2);
        TempDir dir;
        dir.write("KORVEX.HTD", text);
        Result r = check(dir);
        EXPECT_EQ(r.out,
                  "KORVEX.HTD:25:1: warning: the page of topic \"TOP\" is taller than 23 rows: "
                  "from here on it is not seen whole\n"
                  "KORVEX.HTD:" +
                      line +
                      ":1: warning: link to \"Before\" names no topic: it shows the preface\n"
                      "KORVEX.HTD:" +
                      line + ":10: warning: NUL byte: the rest of this read is not shown\n")
            << nul;
        EXPECT_EQ(r.errors, "") << nul;
        EXPECT_EQ(r.status, 1) << nul;
    }
}

// Line ends other than CR LF are one finding of each kind for the document, at the first,
// with how many lines end so; a document that mixes them says so in each.
TEST(DocumentCheck, LineEndsAreOneFindingOfEachKind) {
    std::string manyLf = "{TOP}\n~B~\n";
    for (int i = 0; i < 30; ++i)
        manyLf += (i == 20 ? "{B}\nline " : "line ") + std::to_string(i) + "\n";
    const std::string lf = "; the lines of a help document end with CR LF";
    struct Case {
        const char* what;
        std::string document;
        std::string expected;
    } cases[] = {
        {"LF only", "{TOP}\nab\ncd\n",
         "KORVEX.HTD:1:6: warning: LF without CR ends 3 lines, the first here" + lf + "\n"},
        {"LF only, more lines than findings of one kind were ever shown", manyLf,
         "KORVEX.HTD:1:6: warning: LF without CR ends 33 lines, the first here" + lf + "\n"},
        {"CR only", "{TOP}\rab\rcd\r",
         "KORVEX.HTD:1:6: warning: CR not followed by LF ends 3 lines, the first here: the "
         "viewer drops each such CR and runs the lines together\n"},
        {"CR LF, LF and CR mixed", "{TOP}\r\nab\ncd\ref\r\ngh\n",
         "KORVEX.HTD:2:3: warning: LF without CR ends 2 lines, the first here" + lf +
             "; the document mixes line ends: 2 CR LF, 2 LF alone, 1 CR alone\n"
             "KORVEX.HTD:3:3: warning: CR not followed by LF ends this line: the viewer drops "
             "the CR and runs the line into the next; the document mixes line ends: 2 CR LF, 2 "
             "LF alone, 1 CR alone\n"},
        {"CR CR LF", "{TOP}\r\r\nab\r\n",
         "KORVEX.HTD:1:6: warning: CR not followed by LF ends this line: the viewer drops the CR "
         "and runs the line into the next; the document mixes line ends: 2 CR LF, 1 CR alone\n"},
        {"LF only, among the findings of the reads in document order",
         "{TOP}\r\n~Gone~\r\nab\ncd\n",
         "KORVEX.HTD:2:1: warning: link to \"Gone\" names no topic: it shows the preface\n"
         "KORVEX.HTD:3:3: warning: LF without CR ends 2 lines, the first here" +
             lf + "; the document mixes line ends: 2 CR LF, 2 LF alone\n"},
        {"CR LF only", document({"{TOP}", "ab", "cd"}), ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("KORVEX.HTD", c.document);
        Result r = check(dir);
        EXPECT_EQ(r.out, c.expected) << c.what;
        EXPECT_EQ(r.status, c.expected.empty() ? 0 : 1) << c.what;
    }
}

// The file read at most this many bytes at a time (0: as the system gives them).
std::size_t readLimit = 0;

ssize_t limitedRead(int fd, void* buffer, std::size_t size) {
    return read(fd, buffer, readLimit > 0 ? std::min(size, readLimit) : size);
}

Result checkReadBy(const TempDir& dir, std::size_t limit) {
    readLimit = limit;
    helpfiles::setBlockReadForTests(limitedRead);
    Result r = check(dir);
    helpfiles::setBlockReadForTests(nullptr);
    return r;
}

// The raw bytes are mostly taken sixteen and 64 at a time from their masks, the runs of 64 by
// each form the processor has. Wherever a line end fault, a NUL, a 0x1A or UTF-8 stands
// against those blocks and the file's own, the findings are those of the same file read in
// pieces shorter than a block, each of whose bytes is looked at.
TEST(DocumentCheck, RawBytesFindingsDoNotDependOnWhereTheBlocksFall) {
    using namespace std::string_view_literals;
    const std::string_view faults[] = {"\r"sv, "\n"sv,     "\r\r\n"sv,     "\r\r"sv,
                                       "\0"sv, "\0\0\0"sv, " \xc3\xa9 "sv, "\x1a"sv};
    // Lines that end as they should, and lines that end with LF alone, which the blocks then
    // count beside the others.
    for (const char* end : {"\r\n", "\n"}) {
        std::string clean = std::string("{TOP}") + end;
        for (int i = 0; clean.size() < 260; ++i)
            clean += repeat('w', i * 7 % 23) + (i % 4 == 3 ? " ~TOP~" : "") + end;
        for (std::string_view fault : faults) {
            for (std::size_t at = 0; at < 140; ++at) {
                std::string text = clean;
                text.insert(at, fault);
                TempDir dir;
                dir.write("KORVEX.HTD", text);
                Result byBytes = checkReadBy(dir, 7);
                ASSERT_NE(byBytes.out, "") << "at " << at;
                testsupport::forEachBlockScan(checker::setRawScanForTests, [&] {
                    for (std::size_t limit : {std::size_t{0}, std::size_t{100}}) {
                        Result r = checkReadBy(dir, limit);
                        ASSERT_EQ(r.out, byBytes.out) << "at " << at << ", read by " << limit;
                        ASSERT_EQ(r.status, byBytes.status) << "at " << at << ", read by " << limit;
                    }
                });
            }
        }
    }
}

// A document whose text is UTF-8 is one finding: where its first character stands, how many
// lines hold one, what the viewer shows for it, and what code page 437 cannot hold. Code page
// 437 text, and bytes that only look like UTF-8 in part, give none.
TEST(DocumentCheck, Utf8TextIsOneFindingForTheDocument) {
    const std::string shows =
        "KORVEX.HTD:2:4: warning: text is UTF-8, which the viewer shows as "
        "code page 437 glyphs: the first, ";
    const std::string convert = "convert it with iconv -f UTF-8 -t CP437";
    const std::string translit = ", which iconv -t CP437//TRANSLIT replaces with near forms";
    // The first sequence across the boundary of the stream's blocks of 128 KiB.
    // Pages of at most 20 rows, each linking to the next.
    std::string across = "{TOP}\r\n";
    int rows = 0;
    int page = 0;
    while (across.size() + 120 < 131071) {
        if (++rows == 15) {
            across += "~P" + std::to_string(page) + "~\r\n{P" + std::to_string(page) + "}\r\n";
            ++page;
            rows = 0;
        }
        across += repeat('x', 62) + "\r\n";
    }
    while (131071 - across.size() > 70)
        across += repeat('x', 10) + "\r\n";
    across += repeat('x', static_cast<int>(131071 - across.size())) + "\xc3\xa9\r\n";
    const int acrossLine = static_cast<int>(std::count(across.begin(), across.end(), '\n'));
    std::string cut = across.substr(0, 131072) + "x\r\n";
    struct Case {
        const char* what;
        std::string document;
        std::string expected;
    } cases[] = {
        {"two bytes, one line", document({"{TOP}", "Caf\xc3\xa9 au lait"}),
         shows +
             "U+00E9 in \"Caf\xc3\xa9\", shows as \"Caf\xe2\x94\x9c\xe2\x8c\x90\"; 1 line holds "
             "such characters; " +
             convert + "\n"},
        {"three bytes", document({"{TOP}", "an \xe2\x80\x94 dash"}),
         shows +
             "U+2014 in \"\xe2\x80\x94\", shows as \"\xce\x93\xc3\x87\xc3\xb6\"; 1 line "
             "holds such characters; " +
             convert + "; code page 437 has no form for \"\xe2\x80\x94\" U+2014" + translit + "\n"},
        {"four bytes", document({"{TOP}", "ok \xf0\x9f\x98\x80!"}),
         shows +
             "U+1F600 in \"\xf0\x9f\x98\x80!\", shows as \"\xe2\x89\xa1\xc6\x92\xc3\xbf"
             "\xc3\x87!\"; 1 line holds such characters; " +
             convert + "; code page 437 has no form for \"\xf0\x9f\x98\x80\" U+1F600" + translit +
             "\n"},
        {"many lines, more characters without a form than are named",
         document({"{TOP}", "Na\xc3\xafve \xe2\x82\xac", "plain", "\xc2\xa9 \xe2\x80\x94",
                   "\xc3\xa9 \xe2\x80\x94 \xe2\x84\xa2 \xc2\xae \xe2\x80\x9c \xe2\x80\x9d"}),
         "KORVEX.HTD:2:3: warning: text is UTF-8, which the viewer shows as code page 437 "
         "glyphs: the first, U+00EF in \"Na\xc3\xafve\", shows as \"Na\xe2\x94\x9c\xc2\xbbve\"; "
         "3 lines hold such characters; " +
             convert +
             "; code page 437 has no form for \"\xe2\x82\xac\" U+20AC, \"\xc2\xa9\" U+00A9, "
             "\"\xe2\x80\x94\" U+2014, \"\xe2\x84\xa2\" U+2122 and 3 more characters" +
             translit + "\n"},
        {"the first sequence across two blocks of the stream", across,
         "KORVEX.HTD:" + std::to_string(acrossLine) + ":" +
             std::to_string(131071 - across.rfind('\n', across.size() - 4)) +
             ": warning: text is UTF-8, which the viewer shows as code page 437 glyphs: the "
             "first, U+00E9 in \"\xc3\xa9\", shows as \"\xe2\x94\x9c\xe2\x8c\x90\"; 1 line holds "
             "such characters; " +
             convert + "\n"},
        {"a sequence cut at the boundary of two blocks", cut, ""},
        {"code page 437 text: letters and box glyphs",
         document({"{TOP}", "Caf\x82", "\xc9\xcd\xcd\xbb", "\xc3\xc4\xc4\xb4"}), ""},
        {"UTF-8 with a code page byte after it", document({"{TOP}", "Caf\xc3\xa9", "x\x82"}), ""},
        {"overlong, surrogate and past U+10FFFF",
         document({"{TOP}", "\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80"}), ""},
        {"a sequence cut by the end of the file", "{TOP}\r\nCaf\xc3", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("KORVEX.HTD", c.document);
        Result r = check(dir);
        EXPECT_EQ(r.out, c.expected) << c.what;
        EXPECT_EQ(r.status, c.expected.empty() ? 0 : 1) << c.what;
    }
}

// Outside a UTF-8 locale the finding's characters are escapes, as every other document text.
TEST(DocumentCheck, Utf8TextOutsideAUtf8LocaleIsEscaped) {
    TempDir dir;
    dir.write("KORVEX.HTD", document({"{TOP}", "\"\xc3\xa9\\\" \xe2\x80\x94"}));
    EXPECT_EQ(check(dir, "KORVEX.HTD", false).out,
              "KORVEX.HTD:2:2: warning: text is UTF-8, which the viewer shows as code page 437 "
              "glyphs: the first, U+00E9 in \"\\\"\\xc3\\xa9\\\\\\\"\", shows as "
              "\"\\\"\\xc3\\xa9\\\\\\\"\"; 1 line holds such characters; convert it with iconv -f "
              "UTF-8 -t CP437; code page 437 has no form for \"\\xe2\\x80\\x94\" U+2014, which "
              "iconv -t CP437//TRANSLIT replaces with near forms\n");
}

// Every finding that names a topic or a link quotes it as the document writes it, blanks and
// letter case kept; the lookup's own form decides only what it reaches.
TEST(DocumentCheck, NamesAreQuotedAsWritten) {
    std::string tall = "{TOP}\r\n~long page~\r\n{Long Page}\r\n";
    for (int i = 1; i <= 24; ++i)
        tall += "row\r\n";
    struct Case {
        const char* what;
        std::string document;
        std::string expected;
    } cases[] = {
        {"links to no topic",
         document({"{TOP}", "~Missing One~ ~Getting STARTED Now~ ~a}b~ ~getting started~",
                   "{Getting_Started}"}),
         "KORVEX.HTD:2:1: warning: link to \"Missing One\" names no topic: it shows the preface\n"
         "KORVEX.HTD:2:15: warning: link to \"Getting STARTED Now\" names no topic: it shows "
         "the preface\n"
         "KORVEX.HTD:2:37: warning: link to \"a}b\" names no topic: it shows the preface\n"},
        {"a link with white space", document({"{TOP}", "~Tab\there now~"}),
         "KORVEX.HTD:2:1: warning: link \"Tab\\there now\" holds white space and can reach no "
         "topic\n"},
        {"topics: unreached, named again, with white space",
         document({"{TOP}", "text", "{Not Linked}", "{Help Me}", "{help_me}", "{a\tb c}"}),
         "KORVEX.HTD:3:1: note: topic \"Not Linked\" is reached by no chain of links from TOP\n"
         "KORVEX.HTD:4:1: note: topic \"Help Me\" is reached by no chain of links from TOP\n"
         "KORVEX.HTD:5:1: warning: topic \"help_me\" is named again: every link reaches only "
         "the first\n"
         "KORVEX.HTD:4:1: note: the first topic of that name\n"
         "KORVEX.HTD:6:1: warning: topic name \"a\\tb c\" holds white space: no link can reach "
         "it\n"},
        {"a page", tall,
         "KORVEX.HTD:27:1: warning: the page of topic \"Long Page\" is taller than 23 rows: "
         "from here on it is not seen whole\n"},
        {"a tag line cut", "{TOP}\r\n{" + repeat('N', 38) + " " + repeat('N', 41) + "}\r\n",
         "KORVEX.HTD:2:1: warning: index tag line is longer than 78 characters: the name is cut "
         "to \"" +
             repeat('N', 38) + " " + repeat('N', 39) +
             "\" and the rest of the line becomes page text\n"
             "KORVEX.HTD:2:1: note: topic \"" +
             repeat('N', 38) + " " + repeat('N', 39) +
             "\" is reached by no chain of links from TOP\n"},
        {"a tag without }", document({"{TOP", "text", "{Top Page"}),
         "KORVEX.HTD:1:1: warning: index tag has no \"}\": the name runs to the end of the line\n"
         "KORVEX.HTD:3:1: warning: index tag has no \"}\": the name runs to the end of the "
         "line\n"
         "KORVEX.HTD:3:1: note: topic \"Top Page\" is reached by no chain of links from TOP\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("KORVEX.HTD", c.document);
        Result r = check(dir);
        EXPECT_EQ(r.out, c.expected) << c.what;
        EXPECT_EQ(r.status, c.expected.empty() ? 0 : 1) << c.what;
    }
}

// Names and texts from the document as the glyphs of their code page bytes in a UTF-8 locale
// and as escapes otherwise; a control byte, C0 or C1, never as itself.
TEST(DocumentCheck, DocumentBytesInFindingsAreNeverControls) {
    TempDir dir;
    // The first link and the blank after it take 7 bytes, so the second link starts at column 8.
    // Its text mixes control bytes, a byte above 0x7F, a quote and a backslash.
    dir.write("KORVEX.HTD", document({"{TOP}", "~Caf\x82~ ~x\x01\x9b\x7f\"\\~"}));
    // Byte 0x9B would be a C1 control if it were sent raw, but as a code page byte it is the cent
    // sign and is shown as that. 0x01 and 0x7F stay escapes even here, and the quote and backslash
    // are escaped because the name stands in quotes.
    const std::string utf8 =
        "KORVEX.HTD:2:1: warning: link to \"Caf\xc3\xa9\" names no topic: it shows the preface\n"
        "KORVEX.HTD:2:8: warning: link to \"x\\x01\xc2\xa2\\x7f\\\"\\\\\" names no topic: it "
        "shows the preface\n";
    // Without UTF-8, bytes above 0x7F are written as hex escapes, so the output is plain ASCII.
    const std::string plain =
        "KORVEX.HTD:2:1: warning: link to \"Caf\\x82\" names no topic: it shows the preface\n"
        "KORVEX.HTD:2:8: warning: link to \"x\\x01\\x9b\\x7f\\\"\\\\\" names no topic: it "
        "shows the preface\n";
    EXPECT_EQ(check(dir, "KORVEX.HTD", true).out, utf8);
    EXPECT_EQ(check(dir, "KORVEX.HTD", false).out, plain);
}

TEST(DocumentCheck, ComparesTheTopicIndexBesideTheDocument) {
    // An entry's number is the offset of the byte after its tag line. "{TOP}\r\n" is 7 bytes,
    // which gives TOP 7; the link line and the second tag line add 14 each, which gives 35. The
    // blank in the name becomes an underscore in the index.
    const std::string doc = document({"{TOP}", "~Next Topic~", "{Next Topic}", "text"});
    struct Case {
        const char* what;
        std::string index;
        std::string expected;
    } cases[] = {
        {"as the builder writes it", "TOP 7\r\nNext_Topic 35\r\n", ""},
        {"a stale position", "TOP 7\r\nNext_Topic 33\r\n",
         "KORVEX.HTI:2:1: warning: the topic index does not match the document: it holds "
         "\"Next_Topic 33\" where the document gives \"Next_Topic 35\"; run korvex -I to rebuild "
         "it\n"},
        {"an entry missing", "TOP 7\r\n",
         "KORVEX.HTI:2:1: warning: the topic index ends before the entry \"Next_Topic 35\" of "
         "the document; run korvex -I to rebuild it\n"},
        {"an entry too many", "TOP 7\r\nNext_Topic 35\r\nOld 99\r\n",
         "KORVEX.HTI:3:1: warning: the topic index holds entries after the last topic of the "
         "document; run korvex -I to rebuild it\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("KORVEX.HTD", doc);
        dir.write("KORVEX.HTI", c.index);
        Result r = check(dir);
        EXPECT_EQ(r.out, c.expected) << c.what;
        // The check only reports a stale index, so the file must hold the same bytes afterwards.
        EXPECT_EQ(dir.read("KORVEX.HTI"), c.index) << "never written: " << c.what;
    }
}

// An entry whose line end is all that differs shows its line end, so that the two texts the
// finding quotes differ as the files do; one that differs before it is shown as ever.
TEST(DocumentCheck, AnIndexEntryThatDiffersInItsLineEndShowsIt) {
    const std::string doc = document({"{TOP}", "~Next Topic~", "{Next Topic}", "text"});
    const std::string rebuild = "; run korvex -I to rebuild it\n";
    struct Case {
        const char* what;
        std::string index;
        std::string expected;
    } cases[] = {
        {"the last entry without its line end", "TOP 7\r\nNext_Topic 35",
         "KORVEX.HTI:2:1: warning: the topic index does not match the document: it holds "
         "\"Next_Topic 35\" where the document gives \"Next_Topic 35\\r\\n\"" +
             rebuild},
        {"LF only", "TOP 7\nNext_Topic 35\n",
         "KORVEX.HTI:1:1: warning: the topic index does not match the document: it holds "
         "\"TOP 7\\n\" where the document gives \"TOP 7\\r\\n\"" +
             rebuild},
        {"CR only at the end", "TOP 7\r\nNext_Topic 35\r",
         "KORVEX.HTI:2:1: warning: the topic index does not match the document: it holds "
         "\"Next_Topic 35\\r\" where the document gives \"Next_Topic 35\\r\\n\"" +
             rebuild},
        {"a CR too many", "TOP 7\r\r\nNext_Topic 35\r\n",
         "KORVEX.HTI:1:1: warning: the topic index does not match the document: it holds "
         "\"TOP 7\\r\\r\\n\" where the document gives \"TOP 7\\r\\n\"" +
             rebuild},
        {"a stale position without its line end", "TOP 7\r\nNext_Topic 33",
         "KORVEX.HTI:2:1: warning: the topic index does not match the document: it holds "
         "\"Next_Topic 33\" where the document gives \"Next_Topic 35\"" +
             rebuild},
        {"a stale position, LF only", "TOP 8\nNext_Topic 35\n",
         "KORVEX.HTI:1:1: warning: the topic index does not match the document: it holds "
         "\"TOP 8\" where the document gives \"TOP 7\"" +
             rebuild},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("KORVEX.HTD", doc);
        dir.write("KORVEX.HTI", c.index);
        Result r = check(dir);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.out, c.expected) << c.what;
    }
}

TEST(DocumentCheck, AnUnreadableDocumentIsStatusTwo) {
    TempDir dir;
    // The folder is still empty here, so the document does not exist.
    Result missing = check(dir);
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.errors, "korvex-check: KORVEX.HTD: No such file or directory\n");
    // A directory can be opened for reading without an error, so it has to be noticed apart from a
    // failed open.
    std::filesystem::create_directory(dir.file("docs"));
    Result directory = check(dir, "docs");
    EXPECT_EQ(directory.status, 2);
    EXPECT_EQ(directory.errors, "korvex-check: docs: Is a directory\n");
}

TEST(DocumentCheck, FindingsThatCannotBeWrittenAreStatusTwo) {
    TempDir dir;
    // A document without TOP gives one finding, so there is something to write; a clean one would
    // never touch the full device.
    dir.write("KORVEX.HTD", document({"{Start}", "text"}));
    testsupport::InDirectory here(dir.path());
    // Writes to /dev/full fail with ENOSPC. Stdio can hold a short finding in its buffer until a
    // flush, so the check must flush before it settles its status; the fclose below comes too late
    // to change it.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    char* errors = nullptr;
    std::size_t errorsSize = 0;
    std::FILE* errorStream = open_memstream(&errors, &errorsSize);
    int status = checker::checkDocument("KORVEX.HTD", full, errorStream);
    std::fclose(full);
    // Closing the stream completes the message and its terminating NUL, so the text is copied only
    // after this.
    std::fclose(errorStream);
    std::string message(errors);
    std::free(errors);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(message, "korvex-check: the findings cannot be written: No space left on device\n");
}

// The sanitizer's runtime defines this symbol. Declared weak, it links without the runtime too and
// then has a null address, which the next test looks at.
extern "C" void __asan_init() __attribute__((weak));

// Memory grows with the distinct names; when there is none left, the check says so and ends
// with status 2, however far it got.
TEST(DocumentCheck, RunningOutOfMemoryIsStatusTwoWithAMessage) {
    // The address sanitizer reserves a very large address range for itself, which does not fit
    // under a limit on address space.
    if (&__asan_init != nullptr) GTEST_SKIP() << "the address sanitizer needs its own memory";
    TempDir dir;
    std::string doc;
    // The names all differ, so none can share storage with another. The document itself is about
    // 11 MB, and a million names under the limit below leave some 33 bytes for each, too few to
    // keep them all.
    for (int t = 0; t < 1000000; ++t)
        doc += "{T" + std::to_string(t) + "}\r\n";
    dir.write("KORVEX.HTD", doc);
    // The limit is set in a child process, so the test program itself keeps its memory and can
    // look at the result.
    pid_t child = fork();
    if (child == 0) {
        long pages = 0;
        // The first number in statm is the whole address space in pages, the same measure that
        // RLIMIT_AS limits. The limit is set 32 MiB above it, so it does not depend on how large
        // the test program is.
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        // Status 99 tells a failed setup from the statuses of the check.
        if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) _exit(99);
        std::fclose(statm);
        rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        rlimit limit{now + (32u << 20), now + (32u << 20)};
        setrlimit(RLIMIT_AS, &limit);
        std::FILE* out = std::fopen(dir.file("out").c_str(), "w");
        std::FILE* errors = std::fopen(dir.file("errors").c_str(), "w");
        testsupport::InDirectory here(dir.path());
        // _exit flushes no stdio buffer, so the message reaches the file only if checkDocument
        // flushes it. It also runs no destructors, so the child's copy of dir does nothing to the
        // folder that the parent still reads.
        _exit(checker::checkDocument("KORVEX.HTD", out, errors));
    }
    int status = 0;
    waitpid(child, &status, 0);
    // An exception that nobody catches would end the child by a signal; this fails then and prints
    // the raw status.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(dir.read("errors"), "korvex-check: KORVEX.HTD: not enough memory to check it\n");
}

TEST(DocumentCheck, BundledManualChecksClean) {
    TempDir dir;
    // Only the document is copied, so an index that may lie beside the original plays no part in
    // the result.
    std::filesystem::copy_file(std::string(EXAMPLES_DIR) + "/KORVEX.HTD", dir.file("KORVEX.HTD"));
    Result r = check(dir);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
}

// Two names that hash alike are two names: a link reaches its own topic, not the one whose
// name the table held first with the same hash, also where the lookup takes the name from
// the entry its bucket held when the link was read.
TEST(DocumentCheck, NamesThatHashAlikeAreTwoNames) {
    std::unordered_map<std::uint32_t, std::string> seen;
    std::string first;
    std::string second;
    for (int i = 0; second.empty(); ++i) {
        std::string name = "N" + std::to_string(i);
        auto [at, added] = seen.emplace(checker::NameKey(name).hash, name);
        if (!added) {
            first = at->second;
            second = name;
        }
    }
    // `first` is taken into the table long before the link to `second` is looked up, and
    // forty more names come after that link.
    std::string text = "{" + first + "}\r\n{TOP}\r\n";
    for (int i = 0; i < 40; ++i)
        text += "~F" + std::to_string(i) + (i % 10 == 9 ? "~\r\n" : "~ ");
    text += "~" + second + "~\r\n";
    for (int i = 0; i < 40; ++i)
        text += "{F" + std::to_string(i) + "}\r\n";
    text += "{" + second + "}\r\n";
    TempDir dir;
    dir.write("KORVEX.HTD", text);
    Result r = check(dir);
    EXPECT_EQ(r.out, "KORVEX.HTD:1:1: note: topic \"" + first +
                         "\" is reached by no chain of links from TOP\n")
        << first << " and " << second;
    EXPECT_EQ(r.status, 1);
}

// The one-step key of a link's name against the name as the lookup is handed it: the same
// bytes and hash, and reachable exactly when that name is non-empty and holds no white space.
// Hand-picked texts, then random ones of the characters that the name's rules act on.
TEST(DocumentCheck, LinkTargetKeysAreTheNamesTheLookupIsHanded) {
    std::vector<std::string> texts = {"~Topic 12~", "~a_b c~", "~~",          "~}~",
                                      "~ab}cd~",    "~ x ~",   "~tab\there~", "~runs to the end\n",
                                      "~{TOP}~",    "~top"};
    std::mt19937 random(7);
    // Each byte the name's rules act on, its neighbours and its twin with the high bit set.
    const std::string alphabet = "aZz_ {}\t\n\v\r\x82\x94~9`@A\x08\x0e\x7f\xe1\xfa\xa0\x89\xfd";
    for (int k = 0; k < 5000; ++k) {
        std::string text = "~";
        auto count = random() % (helpfiles::kReadLimit + 2);
        for (unsigned i = 0; i < count; ++i)
            text += alphabet[random() % alphabet.size()];
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        char read[helpfiles::kLineBufferSize] = {};
        std::memcpy(read, text.data(), std::min<std::size_t>(text.size(), helpfiles::kReadLimit));
        auto length = static_cast<int>(std::strlen(read));
        helpfiles::walkLinks(read, length, [&](helpfiles::LinkSpan link) {
            char name[helpfiles::kLineBufferSize + 2];
            std::string_view target(
                name, static_cast<std::size_t>(checker::linkTargetName(read, link, name)));
            bool reachable =
                !target.empty() && std::none_of(target.begin(), target.end(), [](char c) {
                    return helpfiles::isNameSpace(static_cast<unsigned char>(c));
                });
            checker::NameKey key;
            EXPECT_EQ(checker::linkTargetKey(read, link, key), reachable) << text;
            if (!reachable) return;
            checker::NameKey plain(target);
            EXPECT_EQ(key.view(), plain.view()) << text;
            EXPECT_EQ(key.hash, plain.hash) << text;
        });
    }
}

// Thousands of namesakes, far from their first topics and some of them tags within a line:
// each names where its first topic's tag stands, and the names' table grows on the way.
TEST(DocumentCheck, NamesakesNameTheirFirstTopicsPlaces) {
    constexpr int kTopics = 30000;
    constexpr int kNames = 20000;
    std::string text;
    std::string expected;
    int line = 1;
    std::vector<std::string> firstPlace(kNames);
    for (int topic = 0; topic < kTopics; ++topic) {
        int name = (topic - 1) % kNames;
        std::string tag = topic == 0 ? "TOP" : 'T' + std::to_string(name);
        int column = 1;
        if (topic % 7 == 3) {
            text += std::string(79, 'x');  // the tag is the line's second read
            column = 80;
        }
        text += "{" + tag + "}\r\n";
        std::string place = "KORVEX.HTD:" + std::to_string(line) + ":" + std::to_string(column);
        ++line;
        if (topic == 0) {
            text += "~T0~\r\n";
            ++line;
        } else if (topic <= kNames) {
            firstPlace[static_cast<std::size_t>(name)] = place;
            if (name + 1 < kNames) text += "~T" + std::to_string(name + 1) + "~\r\n";
            if (name + 1 < kNames) ++line;
        } else {
            expected += place + ": warning: topic \"" + tag +
                        "\" is named again: every link reaches only the first\n" +
                        firstPlace[static_cast<std::size_t>(name)] +
                        ": note: the first topic of that name\n";
        }
        // Pages of a few lines, now and then of thousands.
        int lines = topic % 997 == 5 ? 5000 : topic * 37 % 11;
        for (int i = 0; i < lines; ++i)
            text += "text\r\n";
        line += lines;
    }
    TempDir dir;
    dir.write("KORVEX.HTD", text);
    auto result = testsupport::check(dir);
    std::string namesakes;
    for (std::size_t at = 0; at < result.out.size();) {
        std::size_t end = result.out.find('\n', at) + 1;
        std::string_view finding(result.out.data() + at, end - at);
        if (finding.find("named again") != std::string_view::npos ||
            finding.find("first topic of that name") != std::string_view::npos) {
            namesakes += finding;
        }
        at = end;
    }
    EXPECT_EQ(namesakes, expected);
    EXPECT_EQ(result.status, 1);
}

// The topics a chain of links from TOP reaches, against a plain walk over the same links:
// chains that run back through the document, forward and both ways, and random links with
// cycles, TOP at the start, in the middle and at the end; every other topic has its note.
// With many topics, and links to names no topic has among them, the links take from a few
// bits to eighteen as the names come, and more memory than one block of them.
TEST(DocumentCheck, ReachedTopicsAreThoseOfAPlainWalk) {
    struct Shape {
        int topics;
        int top;
        int back;     // a topic links the one this many before it (0: none)
        int forward;  // and the one this many after it (0: none)
        int random;   // and this many at random
        int missing;  // every this many topics, a link to a name no topic has (0: none)
    };
    const Shape shapes[] = {
        {3000, 2999, 1, 0, 0, 0},     {3000, 1500, 1, 0, 0, 0}, {3000, 0, 0, 1, 0, 0},
        {3000, 1500, 2, 3, 0, 0},     {3000, 1200, 0, 0, 1, 0}, {3000, 2999, 0, 0, 2, 0},
        {3000, 0, 0, 0, 3, 0},        {3000, 700, 5, 0, 1, 0},  {70000, 35000, 0, 0, 2, 3},
        {120000, 119999, 1, 0, 1, 1},
    };
    std::mt19937 random(11);
    for (const Shape& shape : shapes) {
        std::vector<std::vector<int>> links(static_cast<std::size_t>(shape.topics));
        for (int t = 0; t < shape.topics; ++t) {
            auto& to = links[static_cast<std::size_t>(t)];
            if (shape.back != 0 && t - shape.back >= 0) to.push_back(t - shape.back);
            if (shape.forward != 0 && t + shape.forward < shape.topics)
                to.push_back(t + shape.forward);
            for (int k = 0; k < shape.random; ++k)
                to.push_back(static_cast<int>(random() % static_cast<unsigned>(shape.topics)));
        }
        auto nameOf = [&](int t) {
            return t == shape.top ? std::string("TOP") : 'T' + std::to_string(t);
        };
        auto missing = [&](int t) { return shape.missing != 0 && t % shape.missing == 0; };
        std::string text;
        for (int t = 0; t < shape.topics; ++t) {
            text += '{' + nameOf(t) + "}\r\n";
            if (missing(t)) text += "~None" + std::to_string(t) + "~\r\n";
            for (int to : links[static_cast<std::size_t>(t)])
                text += '~' + nameOf(to) + "~\r\n";
        }
        std::vector<bool> reached(static_cast<std::size_t>(shape.topics));
        std::vector<int> queue = {shape.top};
        reached[static_cast<std::size_t>(shape.top)] = true;
        for (std::size_t head = 0; head < queue.size(); ++head) {
            for (int to : links[static_cast<std::size_t>(queue[head])]) {
                if (!reached[static_cast<std::size_t>(to)]) {
                    reached[static_cast<std::size_t>(to)] = true;
                    queue.push_back(to);
                }
            }
        }
        std::string expected;
        int line = 1;
        for (int t = 0; t < shape.topics; ++t) {
            if (!reached[static_cast<std::size_t>(t)]) {
                expected += "KORVEX.HTD:" + std::to_string(line) + ":1: note: topic \"" +
                            nameOf(t) + "\" is reached by no chain of links from TOP\n";
            }
            ++line;
            if (missing(t)) {
                expected += "KORVEX.HTD:" + std::to_string(line++) + ":1: warning: link to \"None" +
                            std::to_string(t) + "\" names no topic: it shows the preface\n";
            }
            line += static_cast<int>(links[static_cast<std::size_t>(t)].size());
        }
        TempDir dir;
        dir.write("KORVEX.HTD", text);
        Result r = check(dir);
        EXPECT_EQ(r.out, expected) << shape.topics << " " << shape.top;
        EXPECT_EQ(r.errors, "");
    }
}

}  // namespace
