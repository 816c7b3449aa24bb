// korvex-check and its inputs: one open of each file, read errors, a file changed while it
// is checked, the index that belongs to the document, and names shown without controls.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "checker/document_check.hpp"
#include "helpfiles/text_stream.hpp"
#include "tests/support/check_run.hpp"
#include "tests/support/documents.hpp"
#include "tests/support/random_document.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using testsupport::document;
using testsupport::TempDir;

using Output = testsupport::CheckOutput;
using Result = testsupport::CheckResult;

Result checkIn(const TempDir& dir, const char* file = "KORVEX.HTD", bool utf8 = true) {
    return testsupport::check(dir, file, utf8);
}

// A document with findings of every pass: a missing link, a bare LF, an unreached topic.
const std::string kFaultyDocument =
    document({"{TOP}", "See ~Nowhere~ and ~TOP~.", "{Alone}"}) + "text\n";

TEST(CheckInput, ADocumentReplacedAfterItWasOpenedIsCheckedAsOpened) {
    TempDir dir;
    dir.write("KORVEX.HTD", kFaultyDocument);
    Result asOpened = checkIn(dir);
    ASSERT_EQ(asOpened.status, 1);

    testsupport::InDirectory here(dir.path());
    Output o;
    checker::DocumentCheck check(o.out, o.errors);
    ASSERT_EQ(check.open("KORVEX.HTD"), 0);
    // Another document put in its place, with topics and links the opened one does not have.
    dir.write("new", document({"{TOP}", "hello ~NEW~", "{NEW}", "page", "{X}", "~Y~"}));
    std::filesystem::rename(dir.file("new"), dir.file("KORVEX.HTD"));
    int status = check.run();
    auto [out, errors] = o.taken();
    EXPECT_EQ(status, asOpened.status);
    EXPECT_EQ(out, asOpened.out);
    EXPECT_EQ(errors, "");
}

TEST(CheckInput, ADocumentThatGrowsOrShrinksWhileCheckedIsStatusTwo) {
    struct Case {
        const char* what;
        std::string now;
    } cases[] = {
        {"grown", kFaultyDocument + document({"{More}", "~TOP~"})},
        {"shrunk", kFaultyDocument.substr(0, 12)},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("KORVEX.HTD", kFaultyDocument);
        testsupport::InDirectory here(dir.path());
        Output o;
        checker::DocumentCheck check(o.out, o.errors);
        ASSERT_EQ(check.open("KORVEX.HTD"), 0);
        std::FILE* same = std::fopen("KORVEX.HTD", "r+");  // the file opened, written in place
        ASSERT_NE(same, nullptr);
        ASSERT_EQ(ftruncate(fileno(same), 0), 0);
        std::fwrite(c.now.data(), 1, c.now.size(), same);
        std::fclose(same);
        int status = check.run();
        auto [out, errors] = o.taken();
        EXPECT_EQ(status, 2) << c.what;
        EXPECT_EQ(errors, "korvex-check: KORVEX.HTD: changed while it was checked\n") << c.what;
    }
}

// Reads of one file fail from its n-th read(2) on; others read as ever.
ino_t failingFile = 0;
int failFromRead = 0;
int readsOfFile = 0;

ssize_t failingRead(int fd, void* buffer, std::size_t size) {
    struct stat status {};
    if (fstat(fd, &status) == 0 && status.st_ino == failingFile && ++readsOfFile >= failFromRead) {
        errno = EIO;
        return -1;
    }
    return read(fd, buffer, size);
}

// Counts the reads a clean check makes of `name`, and where each pass begins.
int readsOf(const TempDir& dir, const char* name) {
    struct stat status {};
    stat(dir.file(name).c_str(), &status);
    failingFile = status.st_ino;
    failFromRead = 1 << 30;
    readsOfFile = 0;
    helpfiles::setBlockReadForTests(failingRead);
    checkIn(dir);
    helpfiles::setBlockReadForTests(nullptr);
    return readsOfFile;
}

TEST(CheckInput, AReadErrorIsStatusTwoWithOneMessageNeverAFinding) {
    // Three blocks of reads and a stale index, so every pass reads the file anew and the
    // index gives a finding when it is read to the end.
    std::string big = document({"{TOP}", "~Nowhere~"});
    while (big.size() < 300000)
        big += document({"a line of page text, long enough to fill the blocks soon"});
    TempDir dir;
    dir.write("KORVEX.HTD", big);
    dir.write("KORVEX.HTI", "TOP 7\r\nStale 1\r\n");
    int documentReads = readsOf(dir, "KORVEX.HTD");
    ASSERT_GE(documentReads, 8) << "every pass reads the document's blocks again";
    int pass = documentReads / 2;  // names, links and the raw bytes; the report
    struct Case {
        const char* what;
        const char* file;
        int failingRead;
        const char* message;
    } cases[] = {
        {"the index", "KORVEX.HTI", 1, "korvex-check: KORVEX.HTI: cannot be read\n"},
        {"the document's first read", "KORVEX.HTD", 1,
         "korvex-check: KORVEX.HTD: cannot be read\n"},
        {"a later read of names, links and raw bytes", "KORVEX.HTD", 2,
         "korvex-check: KORVEX.HTD: cannot be read\n"},
        {"a read of the report", "KORVEX.HTD", pass + 2,
         "korvex-check: KORVEX.HTD: cannot be read\n"},
    };
    for (const Case& c : cases) {
        struct stat status {};
        stat(dir.file(c.file).c_str(), &status);
        failingFile = status.st_ino;
        failFromRead = c.failingRead;
        readsOfFile = 0;
        helpfiles::setBlockReadForTests(failingRead);
        Result r = checkIn(dir);
        helpfiles::setBlockReadForTests(nullptr);
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_EQ(r.errors, c.message) << c.what;
        EXPECT_EQ(r.out.find("topic index"), std::string::npos) << c.what << ": " << r.out;
    }
}

TEST(CheckInput, FindingsBeforeAReadErrorAreAllGivenWholeBeforeItsMessage) {
    // A finding on every line, far more of them than one block of output holds.
    std::string big;
    for (int i = 0; big.size() < 1000000; ++i) {
        if (i % 20 == 0) big += document({i == 0 ? "{TOP}" : "{Page " + std::to_string(i) + "}"});
        big += document({"~Nowhere " + std::to_string(i) + "~ and a line of page text after it"});
    }
    TempDir dir;
    dir.write("KORVEX.HTD", big);
    Result clean = checkIn(dir);
    ASSERT_EQ(clean.status, 1);
    int documentReads = readsOf(dir, "KORVEX.HTD");
    // The report's read of its last block fails: what it found before comes out, each line
    // whole, then why it ends, also when both go to one stream.
    failFromRead = documentReads - 1;
    readsOfFile = 0;
    helpfiles::setBlockReadForTests(failingRead);
    testsupport::InDirectory here(dir.path());
    Output o;
    int status = checker::checkDocument("KORVEX.HTD", o.out, o.out);
    helpfiles::setBlockReadForTests(nullptr);
    std::string both = o.taken().first;
    const std::string message = "korvex-check: KORVEX.HTD: cannot be read\n";
    EXPECT_EQ(status, 2);
    ASSERT_GT(both.size(), message.size() + 200000);
    std::string found = both.substr(0, both.size() - message.size());
    EXPECT_EQ(both.substr(found.size()), message);
    EXPECT_LT(found.size(), clean.out.size());
    EXPECT_EQ(found, clean.out.substr(0, found.size()));
    EXPECT_EQ(found.back(), '\n');
}

TEST(CheckInput, TheIndexComparedIsTheOneThatBelongsToTheDocument) {
    TempDir dir;
    dir.write("DOC.HTD", document({"{TOP}", "text"}));
    dir.write("DOC.HTI", "TOP 7\r\n");
    dir.write("KORVEX.HTI", "Other 1\r\n");
    Result r = checkIn(dir, "DOC.HTD");
    EXPECT_EQ(r.status, 0) << r.out;
    dir.write("DOC.HTI", "TOP 8\r\n");
    r = checkIn(dir, "DOC.HTD");
    EXPECT_EQ(r.out,
              "DOC.HTI:1:1: warning: the topic index does not match the document: it holds "
              "\"TOP 8\" where the document gives \"TOP 7\"; run korvex -I to rebuild it\n");
}

// A name that holds a terminal's escape sequence reaches the output as escapes only.
TEST(CheckInput, FileNamesInFindingsAndMessagesHoldNoControls) {
    TempDir dir;
    const std::string evil = "evil\x1b]0;TITLE\x07\xc2\x9b\xff.HTD";
    dir.write(evil, document({"{TOP}", "~Gone~"}));
    struct Case {
        bool utf8;
        const char* shown;
    } cases[] = {{true, "evil\\x1b]0;TITLE\\x07\\xc2\\x9b\\xff.HTD"},
                 {false, "evil\\x1b]0;TITLE\\x07\\xc2\\x9b\\xff.HTD"}};
    for (const Case& c : cases) {
        Result r = checkIn(dir, evil.c_str(), c.utf8);
        EXPECT_EQ(r.out,
                  std::string(c.shown) +
                      ":2:1: warning: link to \"Gone\" names no topic: it shows the preface\n");
        Result missing = checkIn(dir, (evil + "x").c_str(), c.utf8);
        EXPECT_EQ(missing.errors,
                  "korvex-check: " + std::string(c.shown) + "x: No such file or directory\n");
    }
    dir.write("caf\xc3\xa9.HTD", document({"{TOP}", "~Gone~"}));
    EXPECT_EQ(checkIn(dir, "caf\xc3\xa9.HTD", true).out.substr(0, 10), "caf\xc3\xa9.HTD:");
    EXPECT_EQ(checkIn(dir, "caf\xc3\xa9.HTD", false).out.substr(0, 17), "caf\\xc3\\xa9.HTD:2");
}

// Format characters and separators in a name reach the output as escapes: a right-to-left
// override would turn "FILE:LINE:" around on the screen.
TEST(CheckInput, FileNamesInFindingsHoldNoFormatCharacters) {
    struct Case {
        const char* what;
        std::string base;
        const char* shown;
    } cases[] = {
        {"right-to-left override", "manual\xe2\x80\xae-DTH", "manual\\xe2\\x80\\xae-DTH"},
        {"line separator", "two\xe2\x80\xa8lines", "two\\xe2\\x80\\xa8lines"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write(c.base + ".HTD", document({"{TOP}", "~Gone~"}));
        dir.write(c.base + ".HTI", "TOP 8\r\n");
        std::string shown = c.shown;
        Result r = checkIn(dir, (c.base + ".HTD").c_str(), true);
        EXPECT_EQ(r.out, shown +
                             ".HTD:2:1: warning: link to \"Gone\" names no topic: it shows the "
                             "preface\n" +
                             shown +
                             ".HTI:1:1: warning: the topic index does not match the document: it "
                             "holds \"TOP 8\" where the document gives \"TOP 7\"; run korvex -I "
                             "to rebuild it\n")
            << c.what;
        Result missing = checkIn(dir, (c.base + ".X").c_str(), true);
        EXPECT_EQ(missing.errors, "korvex-check: " + shown + ".X: No such file or directory\n")
            << c.what;
    }
}

// korvex-check on KORVEX.HTD in `dir` as a user for whom a file's mode counts: in a child that
// becomes nobody when the tests run as root. Status 99 when it cannot.
Result checkAsUser(const TempDir& dir) {
    chmod(dir.path().c_str(), 0777);
    for (const char* name : {"out", "errors"}) {
        dir.write(name, "");
        chmod(dir.file(name).c_str(), 0666);
    }
    pid_t child = fork();
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
             setresuid(kNobody, kNobody, kNobody) != 0)) {
            _exit(99);
        }
        std::FILE* out = std::fopen(dir.file("out").c_str(), "w");
        std::FILE* errors = std::fopen(dir.file("errors").c_str(), "w");
        if (out == nullptr || errors == nullptr) _exit(98);
        testsupport::InDirectory here(dir.path());
        int checked = checker::checkDocument("KORVEX.HTD", out, errors);
        std::fclose(out);
        std::fclose(errors);
        _exit(checked);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir.read("out"), dir.read("errors")};
}

// An index that is there but cannot be read ends the check with its reason, as the document
// does; no index at all is only nothing to compare.
TEST(CheckInput, AnIndexThatCannotBeOpenedIsStatusTwoNamingIt) {
    struct Case {
        const char* what;
        void (*make)(const TempDir& dir);
        int status;
        const char* errors;
    } cases[] = {
        {"none", [](const TempDir&) {}, 0, ""},
        {"one this user may not read",
         [](const TempDir& dir) {
             dir.write("KORVEX.HTI", "TOP 7\r\n");
             chmod(dir.file("KORVEX.HTI").c_str(), 0);
         },
         2, "korvex-check: KORVEX.HTI: Permission denied\n"},
        {"a folder", [](const TempDir& dir) { mkdir(dir.file("KORVEX.HTI").c_str(), 0777); }, 2,
         "korvex-check: KORVEX.HTI: Is a directory\n"},
        {"a FIFO", [](const TempDir& dir) { mkfifo(dir.file("KORVEX.HTI").c_str(), 0666); }, 2,
         "korvex-check: KORVEX.HTI: not a regular file\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("KORVEX.HTD", document({"{TOP}", "text"}));
        c.make(dir);
        Result r = checkAsUser(dir);
        if (r.status == 99) GTEST_SKIP() << "cannot become another user";
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.errors, c.errors) << c.what;
    }
}

// A document and its index deeper than the system's longest path, made and taken down level by
// level: no path reaches them whole.
TEST(CheckInput, PathsOfAnyLengthAreChecked) {
    TempDir dir;
    std::string deep = dir.path();
    std::vector<int> levels = {::open(dir.path().c_str(), O_PATH | O_DIRECTORY)};
    const std::string name(200, 'd');
    for (int level = 0; level < 25; ++level) {
        ASSERT_EQ(mkdirat(levels.back(), name.c_str(), 0777), 0);
        levels.push_back(openat(levels.back(), name.c_str(), O_PATH | O_DIRECTORY));
        deep += "/" + name;
    }
    ASSERT_GT(deep.size(), static_cast<std::size_t>(PATH_MAX));
    int fd = levels.back();
    auto put = [&](const char* leaf, const std::string& bytes) {
        int out = openat(fd, leaf, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        EXPECT_EQ(write(out, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(out);
    };
    put("KORVEX.HTD", document({"{TOP}", "~Gone~"}));
    put("KORVEX.HTI", "TOP 8\r\n");
    Output o;
    int status = checker::checkDocument((deep + "/KORVEX.HTD").c_str(), o.out, o.errors);
    auto [out, errors] = o.taken();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(out, deep +
                       "/KORVEX.HTD:2:1: warning: link to \"Gone\" names no topic: it shows the "
                       "preface\n" +
                       deep +
                       "/KORVEX.HTI:1:1: warning: the topic index does not match the document: "
                       "it holds \"TOP 8\" where the document gives \"TOP 7\"; run korvex -I "
                       "to rebuild it\n");
    put("KORVEX.HTI", "TOP 7\r\n");
    put("KORVEX.HTD", document({"{TOP}", "~TOP~"}));
    Output clean;
    EXPECT_EQ(checker::checkDocument((deep + "/KORVEX.HTD").c_str(), clean.out, clean.errors), 0);
    EXPECT_EQ(clean.taken(), std::make_pair(std::string(), std::string()));
    unlinkat(fd, "KORVEX.HTD", 0);
    unlinkat(fd, "KORVEX.HTI", 0);
    for (std::size_t level = levels.size() - 1; level > 0; --level) {
        ::close(levels[level]);
        unlinkat(levels[level - 1], name.c_str(), AT_REMOVEDIR);
    }
    ::close(levels[0]);
}

// A file named longer than all the lines the findings are held in: its findings come whole,
// in order, among short ones.
TEST(CheckInput, FindingsLongerThanTheirBufferComeWhole) {
    TempDir dir;
    dir.write("KORVEX.HTD", document({"{TOP}", "~Gone~ ~Lost~", "{Other}"}));
    std::string path = dir.path() + "/";
    for (int i = 0; i < 70000; ++i)
        path += "./";
    path += "KORVEX.HTD";
    Output o;
    int status = checker::checkDocument(path.c_str(), o.out, o.errors);
    auto [out, errors] = o.taken();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(errors, "");
    EXPECT_TRUE(
        out == path + ":2:1: warning: link to \"Gone\" names no topic: it shows the preface\n" +
                   path + ":2:8: warning: link to \"Lost\" names no topic: it shows the preface\n" +
                   path + ":3:1: note: topic \"Other\" is reached by no chain of links from TOP\n")
        << out.size() << " bytes";
}

}  // namespace

// The report goes from tag to tag past pages whose reads give no finding; an observer follows
// every cell of every page. Both must write the same findings.
struct Follows : checker::CheckObserver {
    void pageDrawn(int, int, int) override {}
    void linkRecorded(int, int) override {}
    void topicReached(int) override {}
};

TEST(CheckInput, PagesPassedOverGiveTheFindingsOfPagesReadWhole) {
    // Pages with nothing to report of their reads (but a bare LF and a lone CR, which only
    // the raw bytes show), and pages with one finding each that only their cells show.
    // Tabbed lines of 78 to 82 cells, the most tabs can give a row without a finding and
    // more, and rows of them as tall as a page and taller.
    std::string manyLinks, tallPage, tabbedRows, tallTabbed;
    for (int i = 0; i < 78; ++i)
        manyLinks += i % 13 == 12 ? "~TOP~\r\n" : "~TOP~ ";
    for (int i = 0; i < 24; ++i)
        tallPage += "row\r\n";
    const std::string nineTabs(9, '\t');
    for (int i = 0; i < 22; ++i)
        tabbedRows += nineTabs + "123456\r\n";
    for (int i = 0; i < 23; ++i)
        tallTabbed += "\t~TOP~\tsee\r\n";
    const std::string pages[] = {"bare\n",
                                 "lone\rCR\r\n",
                                 "see ~TOP~~ x\r\n",
                                 "a\ttab\r\n",
                                 tallPage,
                                 std::string(90, 'w') + "\r\n",
                                 manyLinks,
                                 nineTabs + "123456\r\n",
                                 nineTabs + "1234567\r\n",
                                 nineTabs + "12345678\r\n",
                                 nineTabs + "123456789\r\n",
                                 nineTabs + "~TOP~1234\r\n",
                                 "~\t~" + nineTabs + "\r\n",
                                 tabbedRows,
                                 tallTabbed};
    constexpr int kPages = static_cast<int>(std::size(pages));
    std::string quiet;
    for (int k = 0; k < kPages; ++k) {
        quiet += "{Quiet" + std::to_string(k) + "}\r\nsee ~TOP~ and ~Quiet" +
                 std::to_string((k + 1) % kPages) + "~\r\n" + pages[static_cast<std::size_t>(k)];
    }
    // Quiet pages of topics that only their tags report, which the report passes whole: a
    // namesake, names no link can reach, a tag without "}", one within a line, one longer
    // than a read, one that no link reaches; and such topics in a document without TOP.
    quiet +=
        "{Quiet0}\r\nsee ~TOP~\r\n{}\r\nsee ~TOP~\r\n{two words}\r\nsee ~TOP~\r\n"
        "{Open\r\nsee ~TOP~\r\n" +
        std::string(79, 'x') + "{Within}\r\nsee ~TOP~\r\n{" + std::string(90, 'L') +
        "}\r\nsee ~TOP~\r\n{Alone}\r\nsee ~TOP~\r\n";
    const std::string withoutTop =
        "{A}\r\nsee ~B~\r\n{B}\r\nsee ~A~\r\n{A}\r\nsee ~B~\r\n{}\r\nsee ~A~\r\n"
        "{two words}\r\nsee ~B~\r\n{Open\r\nsee ~A~\r\n{C}\r\nsee ~A~\r\n";
    for (unsigned seed = 0; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        TempDir dir;
        std::string doc = seed == 0 ? withoutTop : testsupport::randomDocument(random);
        dir.write("KORVEX.HTD", seed == 0       ? doc
                                : seed % 2 == 0 ? quiet + doc
                                                : doc + "\r\n" + quiet);
        Result passing = checkIn(dir);
        testsupport::InDirectory here(dir.path());
        Output o;
        Follows follows;
        int status = checker::checkDocument("KORVEX.HTD", o.out, o.errors, true, &follows);
        auto [out, errors] = o.taken();
        ASSERT_EQ(passing.out, out) << "seed " << seed;
        ASSERT_EQ(passing.status, status) << "seed " << seed;
    }
}

// A document this user may not read is named with the system's reason, not taken for
// something else.
TEST(CheckInput, ADocumentThatMayNotBeReadSaysWhy) {
    TempDir dir;
    dir.write("KORVEX.HTD", document({"{TOP}", "text"}));
    chmod(dir.file("KORVEX.HTD").c_str(), 0);
    chmod(dir.path().c_str(), 0777);
    dir.write("errors", "");
    chmod(dir.file("errors").c_str(), 0666);
    pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
        std::FILE* errors = std::fopen(dir.file("errors").c_str(), "w");
        if (errors == nullptr) _exit(98);
        testsupport::InDirectory here(dir.path());
        int checked = checker::checkDocument("KORVEX.HTD", stdout, errors);
        std::fclose(errors);
        _exit(checked);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(dir.read("errors"), "korvex-check: KORVEX.HTD: Permission denied\n");
}
