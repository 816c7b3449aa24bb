// korvex-check: the exact lines it prints for small documents, and its exit statuses.
#include "checker/document_check.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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
         "KORVEX.HTD:2:5: warning: link to \"Getting_Started\" names no topic: it shows the "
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
        {"a lone CR", "{TOP}\r\nab\rcd\r\n", "KORVEX.HTD:2:3: warning: CR not followed by LF\n"},
        {"a bare LF", "{TOP}\r\nab\ncd\r\n", "KORVEX.HTD:2:3: warning: LF without CR\n"},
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

// Names and texts from the document as the glyphs of their code page bytes in a UTF-8 locale
// and as escapes otherwise; a control byte, C0 or C1, never as itself.
TEST(DocumentCheck, DocumentBytesInFindingsAreNeverControls) {
    TempDir dir;
    dir.write("KORVEX.HTD", document({"{TOP}", "~Caf\x82~ ~x\x01\x9b\x7f\"\\~"}));
    const std::string utf8 =
        "KORVEX.HTD:2:1: warning: link to \"Caf\xc3\xa9\" names no topic: it shows the preface\n"
        "KORVEX.HTD:2:8: warning: link to \"x\\x01\xc2\xa2\\x7f\\\"\\\\\" names no topic: it "
        "shows the preface\n";
    const std::string plain =
        "KORVEX.HTD:2:1: warning: link to \"Caf\\x82\" names no topic: it shows the preface\n"
        "KORVEX.HTD:2:8: warning: link to \"x\\x01\\x9b\\x7f\\\"\\\\\" names no topic: it "
        "shows the preface\n";
    EXPECT_EQ(check(dir, "KORVEX.HTD", true).out, utf8);
    EXPECT_EQ(check(dir, "KORVEX.HTD", false).out, plain);
}

TEST(DocumentCheck, ComparesTheTopicIndexBesideTheDocument) {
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
    Result missing = check(dir);
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.errors, "korvex-check: KORVEX.HTD: No such file or directory\n");
    std::filesystem::create_directory(dir.file("docs"));
    Result directory = check(dir, "docs");
    EXPECT_EQ(directory.status, 2);
    EXPECT_EQ(directory.errors, "korvex-check: docs: Is a directory\n");
}

TEST(DocumentCheck, FindingsThatCannotBeWrittenAreStatusTwo) {
    TempDir dir;
    dir.write("KORVEX.HTD", document({"{Start}", "text"}));
    testsupport::InDirectory here(dir.path());
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    char* errors = nullptr;
    std::size_t errorsSize = 0;
    std::FILE* errorStream = open_memstream(&errors, &errorsSize);
    int status = checker::checkDocument("KORVEX.HTD", full, errorStream);
    std::fclose(full);
    std::fclose(errorStream);
    std::string message(errors);
    std::free(errors);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(message, "korvex-check: the findings cannot be written: No space left on device\n");
}

extern "C" void __asan_init() __attribute__((weak));

// Memory grows with the distinct names; when there is none left, the check says so and ends
// with status 2, however far it got.
TEST(DocumentCheck, RunningOutOfMemoryIsStatusTwoWithAMessage) {
    if (&__asan_init != nullptr) GTEST_SKIP() << "the address sanitizer needs its own memory";
    TempDir dir;
    std::string doc;
    for (int t = 0; t < 1000000; ++t)
        doc += "{T" + std::to_string(t) + "}\r\n";
    dir.write("KORVEX.HTD", doc);
    pid_t child = fork();
    if (child == 0) {
        long pages = 0;
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) _exit(99);
        std::fclose(statm);
        rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        rlimit limit{now + (32u << 20), now + (32u << 20)};
        setrlimit(RLIMIT_AS, &limit);
        std::FILE* out = std::fopen(dir.file("out").c_str(), "w");
        std::FILE* errors = std::fopen(dir.file("errors").c_str(), "w");
        testsupport::InDirectory here(dir.path());
        _exit(checker::checkDocument("KORVEX.HTD", out, errors));
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(dir.read("errors"), "korvex-check: KORVEX.HTD: not enough memory to check it\n");
}

TEST(DocumentCheck, BundledManualChecksClean) {
    TempDir dir;
    std::filesystem::copy_file(std::string(EXAMPLES_DIR) + "/KORVEX.HTD", dir.file("KORVEX.HTD"));
    Result r = check(dir);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
}

}  // namespace
