// The index builder: the topic index byte for byte, its messages, its failures.
#include "helpfiles/index_builder.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/as_korvex.hpp"
#include "tests/support/child_run.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using testsupport::ChildScreen;
using testsupport::TempDir;

ChildScreen build(const TempDir& dir) {
    return testsupport::runInChild([&] {
        testsupport::InDirectory here(dir.path());
        testsupport::endOnFailureAsKorvex(helpfiles::buildIndex("KORVEX"));
    });
}

std::string indexOf(const std::string& document) {
    TempDir dir;
    dir.write("KORVEX.HTD", document);
    ChildScreen screen = build(dir);
    EXPECT_EQ(screen.exitCode(), 0);
    return dir.read("KORVEX.HTI");
}

const std::string kFourLines = "{TOP}\r\n1234567\r\n{Next Topic}\r\nabcd\r\n";

TEST(IndexBuilder, WritesOneEntryPerIndexTag) {
    std::string preface(22, 'p');
    std::string long200 = std::string(79, 'a') + "{Inside" + std::string(114, 'b') + "\r\n";
    struct Case {
        const char* what;
        std::string document;
        std::string index;
    } cases[] = {
        {"four lines", kFourLines, "TOP 7\r\nNext_Topic 30\r\n"},
        {"with a preface", preface + "\r\n" + kFourLines, "TOP 31\r\nNext_Topic 54\r\n"},
        {"{Top}", "{Top}\r\n1234567\r\n", "Top 7\r\n"},
        {"last tag without line end", "{A}\r\nxy\r\n{Last}", "A 5\r\nLast 15\r\n"},
        {"0x1A in the middle", "{A}\r\nx\x1ay\r\n{B}\r\n", "A 5\r\n"},
        {"200-character line whose 80th is {", "{A}\r\n" + long200,
         "A 5\r\nInside" + std::string(72, 'b') + " 163\r\n"},
        {"{Help} and {HELP}", "{Help}\r\n{HELP}\r\n", "Help 8\r\nHELP 16\r\n"},
        {"tag without }", "{Index\r\n\r\nx\r\n", "Index\n 8\r\n"},
        {"{ A B }", "{ A B }\r\n", "_A_B_ 9\r\n"},
        {"{TOP} Start here", "{TOP} Start here\r\n", "TOP 18\r\n"},
        {"a tab and a tilde stay in the name", "{a\t~b}\r\n", "a\t~b 8\r\n"},
        {"{} gives an empty name", "{}\r\n", " 4\r\n"},
        {"no tags", "just a preface\r\n", ""},
        {"empty document", "", ""},
        {"tag of 90 characters: named from its first read",
         "{" + std::string(89, 'n') + "}\r\nx\r\n", std::string(78, 'n') + " 79\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(indexOf(c.document), c.index) << c.what;
}

TEST(IndexBuilder, ShowsItsBannerProgressAndCompletionAtTheCursor) {
    TempDir dir;
    dir.write("KORVEX.HTD", kFourLines);
    ChildScreen screen = build(dir);
    ASSERT_EQ(screen.exitCode(), 0);
    std::vector<std::string> expected = {"",
                                         "",
                                         "",
                                         "Quillbrook KORVEX Indexing Utility.",
                                         "",
                                         "Beginning Index Creation on KORVEX.",
                                         "Index Creation Complete.",
                                         ""};
    expected.resize(25);
    EXPECT_EQ(screen.rows, expected);
    EXPECT_EQ(screen.column, 1);
    EXPECT_EQ(screen.row, 9);
    EXPECT_EQ(screen.attributes[3], std::string(80, '\x07')) << "written in the current colours";
}

// The new index is a new file: the mode an ordinary create gives, nothing else left beside it.
TEST(IndexBuilder, RewritesAnExistingIndexAsANewFile) {
    TempDir dir;
    dir.write("KORVEX.HTD", kFourLines);
    dir.write("KORVEX.HTI", "stale 1\r\nentries 2\r\nthat are longer 3\r\n");
    chmod(dir.file("KORVEX.HTI").c_str(), 0600);
    ChildScreen screen = testsupport::runInChild([&] {
        umask(022);
        testsupport::InDirectory here(dir.path());
        testsupport::endOnFailureAsKorvex(helpfiles::buildIndex("KORVEX"));
    });
    ASSERT_EQ(screen.exitCode(), 0);
    EXPECT_EQ(dir.read("KORVEX.HTI"), "TOP 7\r\nNext_Topic 30\r\n");
    struct stat status {};
    ASSERT_EQ(lstat(dir.file("KORVEX.HTI").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"KORVEX.HTD", "KORVEX.HTI"}));
}

struct Failure {
    const char* what;
    void (*prepare)(const TempDir&);
    int status;
    const char* message;
    bool indexRemains;
    const char* indexContent;  // when it remains as a file
    void (*inChild)() = nullptr;
};

void missingDocument(const TempDir& dir) {
    dir.write("KORVEX.HTI", "old 5\r\n");
}
// An empty folder under the name is replaced; one that holds something is not taken away.
void indexIsAFolderWithAFile(const TempDir& dir) {
    dir.write("KORVEX.HTD", kFourLines);
    std::filesystem::create_directory(dir.file("KORVEX.HTI"));
    dir.write("KORVEX.HTI/kept", "x");
}
void oldIndexBeside(const TempDir& dir) {
    dir.write("KORVEX.HTD", kFourLines);
    dir.write("KORVEX.HTI", "old 5\r\n");
}
// Writes beyond 8 bytes fail, as on a full disk (the signal for it ignored).
void fileSizeLimit() {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{8, 8};
    setrlimit(RLIMIT_FSIZE, &limit);
}
void documentIsADirectory(const TempDir& dir) {
    std::filesystem::create_directory(dir.file("KORVEX.HTD"));
    dir.write("KORVEX.HTI", "old 5\r\n");
}
void documentFailsToRead(const TempDir& dir) {
    std::filesystem::create_symlink("/proc/self/mem", dir.file("KORVEX.HTD"));
}

TEST(IndexBuilder, FailuresEndWithTheirMessageAndStatus) {
    Failure failures[] = {
        {"missing document", missingDocument, 1, "Help Document: KORVEX.HTD, not found.", true,
         "old 5\r\n"},
        {"index cannot be replaced", indexIsAFolderWithAFile, 2,
         "Disk Full: Can't write to KORVEX.HTI.", true, nullptr},
        {"writes fail", oldIndexBeside, 2, "Disk Full: Can't write to KORVEX.HTI.", true,
         "old 5\r\n", fileSizeLimit},
        {"document is a directory", documentIsADirectory, 1,
         "Help Document: KORVEX.HTD, not found.", true, "old 5\r\n"},
        {"reading the document fails", documentFailsToRead, 1,
         "Help Document: KORVEX.HTD, can't be read.", false, nullptr},
    };
    for (const Failure& f : failures) {
        TempDir dir;
        f.prepare(dir);
        std::vector<std::string> before = dir.entries();
        ChildScreen screen = testsupport::runInChild([&] {
            if (f.inChild != nullptr) f.inChild();
            testsupport::InDirectory here(dir.path());
            testsupport::endOnFailureAsKorvex(helpfiles::buildIndex("KORVEX"));
        });
        EXPECT_EQ(screen.exitCode(), f.status) << f.what;
        ASSERT_EQ(screen.rows.size(), 25u) << f.what;
        EXPECT_EQ(screen.rows[3], "Quillbrook KORVEX Indexing Utility.") << f.what;
        EXPECT_EQ(screen.rows[5], "Beginning Index Creation on KORVEX.") << f.what;
        EXPECT_EQ(screen.rows[6], f.message) << f.what;
        EXPECT_EQ(screen.row, 8) << f.what;
        EXPECT_EQ(dir.exists("KORVEX.HTI"), f.indexRemains) << f.what;
        if (f.indexContent != nullptr) {
            EXPECT_EQ(dir.read("KORVEX.HTI"), f.indexContent) << f.what;
        }
        EXPECT_EQ(dir.entries(), before) << f.what << ": nothing new left behind";
    }
}

// A read-only index is kept, and so is a writable one in a folder that takes no new file.
TEST(IndexBuilder, IndexThatMayNotBeReplacedKeepsItsContent) {
    struct Case {
        const char* what;
        mode_t index;
        mode_t folder;
    } cases[] = {{"read-only index", 0444, 0777}, {"read-only folder", 0666, 0555}};
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("KORVEX.HTD", kFourLines);
        dir.write("KORVEX.HTI", "kept 9\r\n");
        chmod(dir.file("KORVEX.HTI").c_str(), c.index);
        chmod(dir.path().c_str(), c.folder);
        // Root may write any file: build as an ordinary user then.
        bool asRoot = geteuid() == 0;
        ChildScreen screen = testsupport::runInChild([&] {
            if (asRoot && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(99);
            testsupport::InDirectory here(dir.path());
            testsupport::endOnFailureAsKorvex(helpfiles::buildIndex("KORVEX"));
        });
        chmod(dir.path().c_str(), 0755);
        EXPECT_EQ(screen.exitCode(), 2) << c.what;
        ASSERT_EQ(screen.rows.size(), 25u) << c.what;
        EXPECT_EQ(screen.rows[6], "Disk Full: Can't write to KORVEX.HTI.") << c.what;
        EXPECT_EQ(dir.read("KORVEX.HTI"), "kept 9\r\n") << c.what;
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"KORVEX.HTD", "KORVEX.HTI"})) << c.what;
    }
}

}  // namespace
