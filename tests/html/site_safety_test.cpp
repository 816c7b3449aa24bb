// korvex-html as safe as the viewer: the documents that broke it, hundreds of random ones
// under the sanitizers, the folder it writes (nothing outside it changes), failures (one
// message, status 2, nothing left), and its link targets against the viewer's own jumps.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "helpfiles/index_builder.hpp"
#include "helpfiles/new_file.hpp"
#include "html/ending_cleanup.hpp"
#include "html/site_export.hpp"
#include "html/site_folder.hpp"
#include "html/topic_targets.hpp"
#include "tests/support/documents.hpp"
#include "tests/support/random_document.hpp"
#include "tests/support/site_pages.hpp"
#include "tests/support/temp_dir.hpp"
#include "viewer/history.hpp"
#include "viewer/link_table.hpp"
#include "viewer/viewer_state.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::document;
using testsupport::TempDir;

// The status starts at -1, a value no test expects, so an export whose pipe could not be made
// never passes for one that ran.
struct Outcome {
    int status = -1;  // the exit status, or 128 and the signal that ended it
    std::string errors;
};

// The export in a child process: `setup` runs there first (limits, another user).
Outcome exportInChild(
    const std::string& doc, const std::string& site, const std::function<void()>& setup = [] {}) {
    // The pipe carries the child's messages back, since memory the child changes after the fork is
    // its own.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // Limits, user, environment, working folder and signal settings belong to a process, so
        // changing them here leaves the test program and the cases after this one as they were.
        setup();
        std::FILE* errors = fdopen(pipeFds[1], "w");
        int status = html::exportSite(doc, site, false, errors);
        std::fclose(errors);
        // _exit skips the test program's own exit handlers and the stdio buffers copied by the
        // fork. It flushes nothing, so the messages must be closed, and thereby written, before
        // it.
        _exit(status);
    }
    ::close(pipeFds[1]);
    Outcome outcome;
    char buffer[4096];
    // Reading ends when no process holds the writing end, which is why the parent closes its own
    // copy first; otherwise read would wait for ever. The pipe is drained before waitpid because a
    // child with more messages than the pipe holds would block in its write and never exit.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        outcome.errors.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int wait = 0;
    waitpid(child, &wait, 0);
    // An export ended by SIGTERM, signal 15, gives 143, while a normal end gives its exit status
    // as it is.
    outcome.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
    return outcome;
}

// As a user without root's right to write anywhere, where the tests run as root.
void asOrdinaryUser() {
    // An ordinary user is already bound by file permissions, so nothing has to change.
    if (geteuid() != 0) return;
    // The group goes first: once setuid has given up root, setgid would be refused. No case
    // expects status 99, so a setup that fails shows as a wrong status.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
}

// Every path under `root` but those under `except`, with its kind and bytes or link target.
std::map<std::string, std::string> treeOf(const std::string& root, const std::string& except) {
    // Two snapshots compare with ==, and the first word of each value keeps the kinds apart: an
    // empty file is "file ", a folder "folder". Modes and times are not part of it.
    std::map<std::string, std::string> tree;
    // With an error code given, a step that fails turns the iterator into the end one and throws
    // nothing.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::string path = it->path().string();
        // The added slash keeps namesakes in: with "/t/site" left out, "/t/site/a" is skipped too,
        // but "/t/site-2" is still recorded. An empty `except` leaves nothing out.
        if (!except.empty() && (path == except || path.rfind(except + "/", 0) == 0)) {
            // Passing over a folder's entry would still walk into it, so the descent is called off
            // as well.
            if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
            continue;
        }
        // Links are asked for first because is_directory follows them: a link to a folder would
        // otherwise be recorded as a folder and a changed target go unseen.
        if (it->is_symlink()) {
            tree[path] = "link " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            tree[path] = "folder";
        } else {
            std::FILE* f = std::fopen(path.c_str(), "rb");
            std::string bytes = "file ";
            char buffer[4096];
            // A file that cannot be opened is recorded as "file " with no bytes, so its path still
            // counts in the comparison.
            for (std::size_t n; f != nullptr && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
                bytes.append(buffer, n);
            if (f != nullptr) std::fclose(f);
            tree[path] = bytes;
        }
    }
    return tree;
}

// The cells of each row of a page: its text, in code points.
std::vector<int> rowWidths(const std::string& page) {
    std::vector<int> widths;
    for (const std::string& text : testsupport::pageRows(page)) {
        // UTF-8 continuation bytes, 10xxxxxx, add nothing. The face U+263A is E2 98 BA: E2 counts
        // one, 98 and BA none, so the glyph takes one cell.
        int cells = 0;
        for (char c : text)
            cells += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
        widths.push_back(cells);
    }
    return widths;
}

// Every page of a site is a whole screen, and every link of it leads to one of its files.
void expectWholeSite(const std::string& site, const std::string& what) {
    // Counted so that a folder without pages fails at the end, where the loop alone would have
    // checked nothing.
    int pages = 0;
    for (const auto& f : fs::directory_iterator(site)) {
        if (f.path().extension() != ".html") continue;
        ++pages;
        std::FILE* in = std::fopen(f.path().c_str(), "rb");
        std::string page;
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
            page.append(buffer, n);
        std::fclose(in);
        // Exactly 25 rows of 80 cells: text drawn outside the screen would make a row too long or
        // add one, and a lost cell would make one too short.
        EXPECT_EQ(rowWidths(page), std::vector<int>(25, 80)) << what << " " << f.path();
        EXPECT_NE(page.find("<script type=\"application/json\" id=\"korvex-page\">"),
                  std::string::npos)
            << what;
        // These links include the style sheet's, so korvex.css has to be there too.
        for (const std::string& href : testsupport::pageHrefs(page)) {
            EXPECT_TRUE(fs::exists(site + "/" + href)) << what << " " << f.path() << ": " << href;
        }
    }
    EXPECT_GT(pages, 0) << what;
}

std::string repeated(const std::string& s, int n) {
    std::string all;
    for (int i = 0; i < n; ++i)
        all += s;
    return all;
}

// The documents that wrote outside the page's cells and that left a page without keys.
struct Fixture {
    const char* name;
    std::string text;
};

// In the first text 24 short lines push the link down, and nine tabs put it at column 72 of 80, so
// its 60 letters run past the edge of the row.
const Fixture kFixtures[] = {
    {"tall page, link past the last column of the last row", "{TOP}\r\n" + repeated("x\r\n", 24) +
                                                                 repeated("\t", 9) + "~" +
                                                                 std::string(60, 'A') + "~\r\n"},
    {"link wholly drawn over by the next read",
     "{TOP}\r\n~AA~" + std::string(70, 'x') + "~BBBBBB~\r\n~AA~ ~BB~\r\n{AA}\r\nA\r\n"},
};

TEST(SiteSafety, DocumentsThatBrokeItGiveWholePages) {
    for (const Fixture& fixture : kFixtures) {
        TempDir dir;
        dir.write("KORVEX.HTD", fixture.text);
        // In a child, a crash comes back as 128 and the signal, and the failure still names the
        // fixture.
        Outcome e = exportInChild(dir.file("KORVEX.HTD"), dir.file("site"));
        ASSERT_EQ(e.status, 0) << fixture.name << ": " << e.errors;
        EXPECT_EQ(e.errors, "") << fixture.name;
        expectWholeSite(dir.file("site"), fixture.name);
    }
}

// 300 random documents in ten runs of 30 of the one sequence, which ctest runs at once.
constexpr int kRandomRuns = 10;
constexpr int kRandomRunLength = 30;

class SiteSafetyRandomDocuments : public ::testing::TestWithParam<int> {};

TEST_P(SiteSafetyRandomDocuments, ExportWhole) {
    std::mt19937 random(19);
    const int first = GetParam() * kRandomRunLength;
    for (int i = 0; i < first; ++i)
        testsupport::randomDocument(random);  // the earlier runs' documents
    TempDir dir;
    for (int i = first; i < first + kRandomRunLength; ++i) {
        std::string doc = testsupport::randomDocument(random);
        dir.write("KORVEX.HTD", doc);
        std::string site = dir.file("site-" + std::to_string(i % 3));
        testsupport::SiteExport e =
            testsupport::exportCapturing(dir.file("KORVEX.HTD"), site, i % 2 == 1);
        ASSERT_EQ(e.status, 0) << "document " << i << ": " << e.errors;
        expectWholeSite(site, "document " + std::to_string(i));
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, SiteSafetyRandomDocuments, ::testing::Range(0, kRandomRuns));

// The folder cases: what stands at DIR, whether the export may take it, and the tree around
// it unchanged either way.
struct FolderCase {
    const char* name;
    const char* document;  // its file name, exported with the default folder when site is ""
    const char* site;
    std::function<void(const TempDir&)> before;
    int status;
    const char* expected;          // the folder the site ends up in, "" for none
    const char* reason = nullptr;  // what the message says of it, where the case tells
};

// Forty topics give many more pages than the two-topic document exported over them, so any page
// that stayed would show in the list of files. It returns the document's path; the caller does the
// export.
std::string largerExport(const TempDir& dir) {
    std::string doc;
    for (int t = 0; t < 40; ++t)
        doc += "{T" + std::to_string(t) + "}\r\nPage ~T0~\r\n";
    dir.write("big.HTD", doc);
    return dir.file("big.HTD");
}

// An export's pages, then `change` to them.
std::function<void(const TempDir&)> exportThen(std::function<void(const TempDir&)> change) {
    return [change](const TempDir& dir) {
        ASSERT_EQ(html::exportSite(largerExport(dir), dir.file("site"), false, stderr), 0);
        change(dir);
    };
}

// A site as an earlier version wrote it: its mark held the sentence alone.
std::function<void(const TempDir&)> earlierVersionSite(std::vector<const char*> files) {
    return [files](const TempDir& dir) {
        fs::create_directory(dir.file("site"));
        dir.write("site/.korvex-html-site",
                  "This folder is a website written by korvex-html; "
                  "its next export replaces it whole.\n");
        for (const char* file : files)
            dir.write(std::string("site/") + file, "page");
    };
}

constexpr const char* kChangedSite =
    "a site of korvex-html's with files added or taken away since; left as it is\n";

const FolderCase kFolderCases[] = {
    {"three dots and HTD", "...HTD", "", nullptr, 0, "...HTD.site"},
    {"two dots and htd", "..htd", "", nullptr, 0, "..htd.site"},
    {"a dot and HTD", ".HTD", "", nullptr, 0, ".HTD.site"},
    {"a folder of the user's", "KORVEX.HTD", "site",
     [](const TempDir& dir) {
         // A folder holding a file that no export wrote is expected to be refused, whereas the
         // empty folder of the next case is taken.
         fs::create_directory(dir.file("site"));
         dir.write("site/index.html", "the user's own page");
     },
     2, ""},
    {"an empty folder", "KORVEX.HTD", "site",
     [](const TempDir& dir) { fs::create_directory(dir.file("site")); }, 0, "site"},
    {"an earlier, larger export", "KORVEX.HTD", "site",
     [](const TempDir& dir) {
         ASSERT_EQ(html::exportSite(largerExport(dir), dir.file("site"), false, stderr), 0);
     },
     0, "site"},
    {"an export with a file of the user's named like a page", "KORVEX.HTD", "site",
     exportThen([](const TempDir& dir) { dir.write("site/notes.html", "the user's notes"); }), 2,
     "", kChangedSite},
    {"an export with a page taken away", "KORVEX.HTD", "site",
     exportThen([](const TempDir& dir) { fs::remove(dir.file("site/t1.html")); }), 2, "",
     kChangedSite},
    {"an earlier version's export", "KORVEX.HTD", "site",
     earlierVersionSite({"index.html", "preface.html", "topic-2.html", "topic-10.html",
                         "korvex.css", "korvex.js"}),
     0, "site"},
    {"an earlier version's export with a page of the user's", "KORVEX.HTD", "site",
     earlierVersionSite({"index.html", "topic-2.html", "1.html"}), 2, "", kChangedSite},
    {"a link to a folder", "KORVEX.HTD", "site",
     [](const TempDir& dir) {
         // The link's target is a real folder inside the tree, so anything written through the
         // link would appear as a new path under "elsewhere".
         fs::create_directory(dir.file("elsewhere"));
         fs::create_directory_symlink("elsewhere", dir.file("site"));
     },
     2, ""},
    {"a file", "KORVEX.HTD", "site", [](const TempDir& dir) { dir.write("site", "a file"); }, 2,
     ""},
};

TEST(SiteSafety, TheSiteFolderIsItsOwn) {
    const std::string kDoc = document({"{TOP}", "Top: ~A~", "{A}", "Page A"});
    for (const FolderCase& c : kFolderCases) {
        TempDir dir;
        dir.write(c.document, kDoc);
        fs::create_directory(dir.file("tmp"));
        if (c.before) c.before(dir);
        std::string site = c.site[0] != 0 ? dir.file(c.site) : "";
        std::string written = c.expected[0] != 0 ? dir.file(c.expected) : "";
        auto around = treeOf(dir.path(), written);
        Outcome e = exportInChild(c.site[0] != 0 ? dir.file(c.document) : c.document, site, [&] {
            setenv("TMPDIR", dir.file("tmp").c_str(), 1);
            if (c.site[0] == 0) {
                if (chdir(dir.path().c_str()) != 0) _exit(99);
            }
        });
        if (c.site[0] == 0) {
            // The default folder, from the document's name.
            e = exportInChild(c.document, html::defaultSiteFolder(c.document), [&] {
                setenv("TMPDIR", dir.file("tmp").c_str(), 1);
                if (chdir(dir.path().c_str()) != 0) _exit(99);
            });
        }
        EXPECT_EQ(e.status, c.status) << c.name << ": " << e.errors;
        EXPECT_EQ(treeOf(dir.path(), written), around) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(e.errors, "") << c.name;
            std::vector<std::string> files;
            for (const auto& f : fs::directory_iterator(written))
                files.push_back(f.path().filename().string());
            std::sort(files.begin(), files.end());
            EXPECT_EQ(files, (std::vector<std::string>{".korvex-html-site", "a.html", "index.html",
                                                       "korvex-files.js", "korvex.css", "korvex.js",
                                                       "preface.html"}))
                << c.name << ": no page of an earlier export stays";
        } else {
            EXPECT_EQ(std::count(e.errors.begin(), e.errors.end(), '\n'), 1) << c.name;
            EXPECT_EQ(e.errors.rfind("korvex-html: " + site + ": ", 0), 0u) << c.name << e.errors;
            if (c.reason != nullptr) {
                EXPECT_EQ(e.errors, "korvex-html: " + site + ": " + c.reason) << c.name;
            }
        }
    }
}

// A run of the export that fails: one message naming the file, status 2, and nothing left
// anywhere, TMPDIR included; a signal that ends it leaves nothing either.
struct FailureCase {
    const char* name;
    std::function<std::string(const TempDir&)> document;  // its path, made in the folder
    std::string site;                                     // in the folder
    // Called without a check for null, unlike a folder case's `before`, so a case that needs no
    // setup gives an empty lambda.
    std::function<void()> setup;
    int status;
    // Null where a signal ends the export: then no message is expected and only the status and the
    // tree are compared.
    const char* named;  // what the message names, after the folder and "/"
};

// The names alone come to 16,890 bytes, far past the limit of 4096, so the index fails before any
// page is begun. The parent writes the document, and no limit holds there.
std::string manyTopics(const TempDir& dir) {
    std::string doc;
    for (int t = 0; t < 2000; ++t)
        doc += "{Topic" + std::to_string(t) + "}\r\n";
    dir.write("KORVEX.HTD", doc);
    return dir.file("KORVEX.HTD");
}

// Two topics keep the index under the file size limit, so it is a page, with its markup, that
// first grows past it.
std::string small(const TempDir& dir) {
    dir.write("KORVEX.HTD", document({"{TOP}", "Top: ~A~", "{A}", "Page A"}));
    return dir.file("KORVEX.HTD");
}

// A write past the limit raises SIGXFSZ, which ends the program by default; where it is ignored,
// the write fails with an error the export can report. The limit holds for files, not pipes, so
// the message still gets through.
void fileSizeLimit() {
    struct rlimit limit {
        4096, 4096
    };
    setrlimit(RLIMIT_FSIZE, &limit);
}

const FailureCase kFailureCases[] = {
    {"a page past ulimit -f, SIGXFSZ ignored", small, "site",
     [] {
         fileSizeLimit();
         signal(SIGXFSZ, SIG_IGN);
     },
     2, "site/"},
    {"the index past ulimit -f, SIGXFSZ ignored", manyTopics, "site",
     [] {
         fileSizeLimit();
         signal(SIGXFSZ, SIG_IGN);
     },
     2, "tmp/korvex-html-"},
    {"past ulimit -f, ended by SIGXFSZ", small, "site", fileSizeLimit, 128 + SIGXFSZ, nullptr},
    {"a parent folder that cannot be written", small, "readonly/site", asOrdinaryUser, 2,
     "readonly/site: "},
    {"an unreadable document",
     [](const TempDir& dir) {
         std::string path = small(dir);
         // Root reads a file whatever its mode, so this case works only together with
         // asOrdinaryUser.
         chmod(path.c_str(), 0);
         return path;
     },
     "site", asOrdinaryUser, 2, "KORVEX.HTD: Permission denied"},
    {"an earlier site this user cannot remove",
     [](const TempDir& dir) {
         std::string path = small(dir);
         EXPECT_EQ(html::exportSite(path, dir.file("site"), false, stderr), 0);
         chmod(dir.file("site").c_str(), 0555);
         return path;
     },
     "site", asOrdinaryUser, 2, "site: an earlier site that cannot be removed (Permission denied)"},
    {"a document name with escape bytes", [](const TempDir& dir) { return dir.file("\x1b[2J\a"); },
     "site", [] {}, 2, "\\x1b[2J\\x07: No such file or directory"},
};

TEST(SiteSafety, FailuresLeaveNothing) {
    for (const FailureCase& c : kFailureCases) {
        TempDir dir;
        // chmod sets the full mode, where a mode given at creation would be cut by the umask. The
        // other user must be able to write here and in tmp, so that only the thing under test
        // fails.
        chmod(dir.path().c_str(), 0777);
        fs::create_directory(dir.file("tmp"));
        chmod(dir.file("tmp").c_str(), 0777);
        fs::create_directory(dir.file("readonly"));
        // Can be listed and entered but not written, so making "readonly/site" fails for an
        // ordinary user.
        chmod(dir.file("readonly").c_str(), 0555);
        std::string doc = c.document(dir);
        // Taken after the document is made and with nothing left out, so a half-written site
        // counts as something left.
        auto around = treeOf(dir.path(), "");
        Outcome e = exportInChild(doc, dir.file(c.site), [&] {
            setenv("TMPDIR", dir.file("tmp").c_str(), 1);
            c.setup();
        });
        EXPECT_EQ(e.status, c.status) << c.name << ": " << e.errors;
        EXPECT_EQ(treeOf(dir.path(), ""), around) << c.name << ": something is left";
        if (c.named == nullptr) continue;
        EXPECT_EQ(std::count(e.errors.begin(), e.errors.end(), '\n'), 1) << c.name << e.errors;
        EXPECT_EQ(e.errors.rfind("korvex-html: " + dir.path() + "/" + c.named, 0), 0u)
            << c.name << ": " << e.errors;
        // The name with escape bytes must reach the terminal spelled out, as \x1b; a raw control
        // byte in any message fails here.
        for (char ch : e.errors)
            EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 || ch == '\n') << c.name;
    }
}

// Every signal whose default ends the program, arriving in the middle of an export (or before
// it begins, or as its files are written): the program ends by it and leaves nothing.
TEST(SiteSafety, EveryEndingSignalLeavesNothing) {
    const int signals[] = {SIGTERM, SIGUSR1, SIGIO, SIGPIPE, SIGPWR, SIGRTMIN + 1, SIGRTMAX};
    for (int sent : signals) {
        TempDir dir;
        fs::create_directory(dir.file("tmp"));
        std::string doc;
        for (int t = 0; t < 20000; ++t)
            doc +=
                "{Topic" + std::to_string(t) + "}\r\nSee ~Topic" + std::to_string(t + 1) + "~.\r\n";
        dir.write("KORVEX.HTD", doc);
        auto around = treeOf(dir.path(), "");
        Outcome e = exportInChild(dir.file("KORVEX.HTD"), dir.file("site"), [&] {
            setenv("TMPDIR", dir.file("tmp").c_str(), 1);
            // The signal 50 ms into the export, which takes seconds.
            sigevent event{};
            event.sigev_notify = SIGEV_SIGNAL;
            event.sigev_signo = sent;
            timer_t timer{};
            itimerspec when{};
            when.it_value.tv_nsec = 50'000'000;
            if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0 ||
                timer_settime(timer, 0, &when, nullptr) != 0) {
                _exit(99);
            }
        });
        EXPECT_EQ(e.status, 128 + sent) << "signal " << sent << ": " << e.errors;
        EXPECT_EQ(treeOf(dir.path(), ""), around) << "signal " << sent << ": something is left";
    }
}

// The export in a child that stops itself at each step of `stops` it reaches; `atStop` runs
// then in the test, with the child's pid and the step, before the child goes on.
unsigned stopSteps = 0;
int stepPipe = -1;

struct StoppedOutcome {
    Outcome outcome;
    std::vector<html::ExportStep> reached;
};

unsigned bitOf(html::ExportStep step) {
    return 1u << static_cast<unsigned>(step);
}

StoppedOutcome exportStopping(const std::string& doc, const std::string& site,
                              const std::string& tmp, bool withoutRenameFlags,
                              std::initializer_list<html::ExportStep> stops,
                              const std::function<void(pid_t, html::ExportStep)>& atStop) {
    int errorPipe[2], steps[2];
    if (pipe(errorPipe) != 0 || pipe(steps) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        ::close(errorPipe[0]);
        ::close(steps[0]);
        umask(022);
        setenv("TMPDIR", tmp.c_str(), 1);
        for (html::ExportStep step : stops)
            stopSteps |= bitOf(step);
        stepPipe = steps[1];
        html::withoutRenameFlagsSeam = withoutRenameFlags;
        html::exportStepSeam = [](html::ExportStep at) {
            if ((stopSteps & bitOf(at)) == 0) return;
            auto byte = static_cast<char>(at);
            if (::write(stepPipe, &byte, 1) != 1) _exit(99);
            raise(SIGSTOP);
        };
        std::FILE* errors = fdopen(errorPipe[1], "w");
        int status = html::exportSite(doc, site, false, errors);
        std::fclose(errors);
        _exit(status);
    }
    ::close(errorPipe[1]);
    ::close(steps[1]);
    StoppedOutcome result;
    int wait = 0;
    while (waitpid(child, &wait, WUNTRACED) == child && WIFSTOPPED(wait)) {
        char byte = 0;
        if (::read(steps[0], &byte, 1) != 1) break;
        result.reached.push_back(static_cast<html::ExportStep>(byte));
        atStop(child, result.reached.back());
        kill(child, SIGCONT);
    }
    char buffer[4096];
    for (ssize_t n; (n = ::read(errorPipe[0], buffer, sizeof buffer)) > 0;)
        result.outcome.errors.append(buffer, static_cast<std::size_t>(n));
    ::close(errorPipe[0]);
    ::close(steps[0]);
    result.outcome.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
    return result;
}

// The files of a folder by name, with their bytes; "missing" alone where there is none.
std::map<std::string, std::string> filesOf(const std::string& folder) {
    std::map<std::string, std::string> files;
    if (!fs::exists(fs::symlink_status(folder))) return {{"missing", ""}};
    for (const auto& [path, bytes] : treeOf(folder, ""))
        files[fs::path(path).lexically_relative(folder).string()] = bytes;
    return files;
}

// The names in a folder, sorted; "not a folder" alone where it is none.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    if (error) return {"not a folder"};
    std::sort(names.begin(), names.end());
    return names;
}

const char* stepName(html::ExportStep step) {
    switch (step) {
        case html::ExportStep::kIndexBuilt:
            return "index built";
        case html::ExportStep::kSiteWritten:
            return "site written";
        case html::ExportStep::kSitePlaced:
            return "site placed";
        case html::ExportStep::kEarlierPutBack:
            return "what stood at DIR put back";
        case html::ExportStep::kSiteDone:
            return "site done";
    }
    return "?";
}

// What stands at DIR before the export, and whether the system has renameat2's flags.
struct Standing {
    const char* name;
    std::function<void(const TempDir&)> make;
    bool withoutRenameFlags;
};

void earlierExport(const TempDir& dir) {
    ASSERT_EQ(html::exportSite(largerExport(dir), dir.file("site"), false, stderr), 0);
    fs::remove(dir.file("big.HTD"));
}

const Standing kStandings[] = {
    {"an earlier export", earlierExport, false},
    {"an earlier export, without renameat2's flags", earlierExport, true},
    {"nothing", [](const TempDir&) {}, false},
    {"nothing, without renameat2's flags", [](const TempDir&) {}, true},
    {"an empty folder", [](const TempDir& dir) { fs::create_directory(dir.file("site")); }, false},
};

// An ending signal at each step of an export, for each thing DIR may hold: DIR holds what it
// held or the new site, whole, with its mark, and nothing else is left, TMPDIR included.
TEST(SiteSafety, AnEndingSignalAtEveryStepLeavesDirWhole) {
    const std::string kDoc = document({"{TOP}", "Top: ~A~", "{A}", "Page A"});
    TempDir reference;
    reference.write("KORVEX.HTD", kDoc);
    ASSERT_EQ(html::exportSite(reference.file("KORVEX.HTD"), reference.file("site"), false, stderr),
              0);
    const auto newSite = filesOf(reference.file("site"));
    ASSERT_EQ(newSite.count(".korvex-html-site"), 1u);
    const html::ExportStep steps[] = {html::ExportStep::kIndexBuilt, html::ExportStep::kSiteWritten,
                                      html::ExportStep::kSitePlaced, html::ExportStep::kSiteDone};
    const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGRTMIN + 2};
    for (const Standing& standing : kStandings) {
        for (html::ExportStep step : steps) {
            for (int sent : signals) {
                std::string what = std::string(standing.name) + ", " + stepName(step) +
                                   ", signal " + std::to_string(sent);
                TempDir dir;
                fs::create_directory(dir.file("tmp"));
                standing.make(dir);
                dir.write("KORVEX.HTD", kDoc);
                const auto earlier = filesOf(dir.file("site"));
                std::vector<std::string> names = namesIn(dir.path());
                StoppedOutcome e =
                    exportStopping(dir.file("KORVEX.HTD"), dir.file("site"), dir.file("tmp"),
                                   standing.withoutRenameFlags, {step},
                                   [sent](pid_t child, html::ExportStep) { kill(child, sent); });
                ASSERT_EQ(e.reached, std::vector<html::ExportStep>{step}) << what;
                EXPECT_EQ(e.outcome.status, 128 + sent) << what << ": " << e.outcome.errors;
                bool placed =
                    step == html::ExportStep::kSitePlaced || step == html::ExportStep::kSiteDone;
                EXPECT_EQ(filesOf(dir.file("site")), placed ? newSite : earlier) << what;
                if (placed && std::find(names.begin(), names.end(), "site") == names.end()) {
                    names.push_back("site");
                    std::sort(names.begin(), names.end());
                }
                EXPECT_EQ(namesIn(dir.path()), names) << what << ": something is left beside DIR";
                EXPECT_EQ(namesIn(dir.file("tmp")), std::vector<std::string>{})
                    << what << ": something is left in TMPDIR";
            }
        }
    }
}

// Where in an export a signal lands, held there by a seam: the private index just named in
// its folder (a nameless file linked in at the end of the build, or a file made under a name
// from the start), or every page written into the new site folder beside DIR.
enum class Moment { kNamelessIndexNamed, kNamedIndexNamed, kPagesWritten };

int momentPipe = -1;

// In the child: tells the test it is there, and waits stopped for what the test sends.
void holdHere() {
    char byte = 1;
    if (::write(momentPipe, &byte, 1) != 1) _exit(99);
    raise(SIGSTOP);
}

struct EndedExport {
    bool held = false;                  // the child reached the moment
    std::vector<std::string> tmpThere;  // TMPDIR's private folder's names, there
    long long indexSize = -1;           // the named index's size, there
    std::vector<std::string> dirThere;  // the names beside DIR, there
    int wait = 0;
};

// The export in a child, `sent` to it at `moment`; what was there, and how it ended.
EndedExport exportEndedAt(const TempDir& dir, Moment moment, int sent) {
    int momentFds[2];
    if (pipe(momentFds) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        ::close(momentFds[0]);
        momentPipe = momentFds[1];
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT's default writes none then
        setenv("TMPDIR", dir.file("tmp").c_str(), 1);
        helpfiles::namedNewFileSeam = moment == Moment::kNamedIndexNamed;
        if (moment == Moment::kPagesWritten) {
            html::exportStepSeam = [](html::ExportStep at) {
                if (at == html::ExportStep::kSiteWritten) holdHere();
            };
        } else {
            helpfiles::newFileNamedSeam = holdHere;
        }
        std::FILE* errors = std::fopen("/dev/null", "w");
        _exit(html::exportSite(dir.file("KORVEX.HTD"), dir.file("site"), false, errors));
    }
    ::close(momentFds[1]);
    EndedExport ended;
    if (waitpid(child, &ended.wait, WUNTRACED) == child && WIFSTOPPED(ended.wait)) {
        char byte = 0;
        ended.held = ::read(momentFds[0], &byte, 1) == 1;
        std::vector<std::string> tmp = namesIn(dir.file("tmp"));
        if (tmp.size() == 1) {
            std::string folder = dir.file("tmp/" + tmp[0]);
            ended.tmpThere = namesIn(folder);
            struct stat status {};
            for (const std::string& name : ended.tmpThere) {
                if (lstat((folder + "/" + name).c_str(), &status) == 0)
                    ended.indexSize = status.st_size;
            }
        }
        ended.dirThere = namesIn(dir.path());
        kill(child, sent);
        kill(child, SIGCONT);
        waitpid(child, &ended.wait, 0);
    }
    ::close(momentFds[0]);
    return ended;
}

// Each ending signal at each moment of an export: the program ends by that signal, and
// nothing is left in TMPDIR or beside DIR, the new index's name and the new site folder
// included.
TEST(SiteSafety, AnEndingSignalWhileTheIndexOrThePagesAreWrittenLeavesNothing) {
    const struct {
        const char* name;
        Moment moment;
    } moments[] = {
        {"the nameless index linked in", Moment::kNamelessIndexNamed},
        {"the index made under a name", Moment::kNamedIndexNamed},
        {"the pages written", Moment::kPagesWritten},
    };
    const int signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGRTMIN, SIGRTMAX};
    for (const auto& m : moments) {
        for (int sent : signals) {
            std::string what = std::string(m.name) + ", signal " + std::to_string(sent);
            TempDir dir;
            fs::create_directory(dir.file("tmp"));
            dir.write("KORVEX.HTD", document({"{TOP}", "Top: ~A~", "{A}", "Page A"}));
            EndedExport e = exportEndedAt(dir, m.moment, sent);
            ASSERT_TRUE(e.held) << what << ": the moment was never reached";
            if (m.moment == Moment::kPagesWritten) {
                EXPECT_EQ(e.dirThere.size(), 3u) << what << ": the new site folder beside DIR";
            } else {
                ASSERT_EQ(e.tmpThere.size(), 1u) << what;
                EXPECT_EQ(fs::path(e.tmpThere[0]).extension(), ".new") << what;
                // Linked in at the end of the build, whole; made under a name, still empty.
                EXPECT_EQ(e.indexSize > 0, m.moment == Moment::kNamelessIndexNamed) << what;
            }
            EXPECT_TRUE(WIFSIGNALED(e.wait) && WTERMSIG(e.wait) == sent)
                << what << ": ended with " << e.wait;
            EXPECT_EQ(namesIn(dir.file("tmp")), std::vector<std::string>{})
                << what << ": something is left in TMPDIR";
            EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"KORVEX.HTD", "tmp"}))
                << what << ": something is left beside DIR";
        }
    }
}

// A folder of the user's put at DIR while the site is written (mv site site.bak; mv other
// site), with and without renameat2's flags: it stays as it is, the earlier site beside it,
// and the export ends with status 2 and one message; a signal as it is put back, the same.
TEST(SiteSafety, AFolderPutAtDirMeanwhileIsLeftAsItIs) {
    struct Case {
        bool withoutRenameFlags;
        bool earlier;  // an earlier export stood at DIR, moved to site.bak
        int signal;    // one as what stood at DIR is back there, or 0
    };
    const Case cases[] = {{false, true, 0},      {true, true, 0},   {false, true, SIGTERM},
                          {true, true, SIGTERM}, {false, false, 0}, {true, false, 0}};
    for (const Case& c : cases) {
        std::string what = std::string(c.earlier ? "an earlier export" : "nothing") +
                           (c.withoutRenameFlags ? ", without renameat2's flags" : "") +
                           (c.signal != 0 ? ", then a signal" : "");
        TempDir dir;
        fs::create_directory(dir.file("tmp"));
        if (c.earlier) earlierExport(dir);
        dir.write("KORVEX.HTD", document({"{TOP}", "Top: ~A~", "{A}", "Page A"}));
        const auto earlier = filesOf(dir.file("site"));
        StoppedOutcome e = exportStopping(
            dir.file("KORVEX.HTD"), dir.file("site"), dir.file("tmp"), c.withoutRenameFlags,
            {html::ExportStep::kSiteWritten, html::ExportStep::kEarlierPutBack},
            [&](pid_t child, html::ExportStep step) {
                if (step == html::ExportStep::kEarlierPutBack) {
                    if (c.signal != 0) kill(child, c.signal);
                    return;
                }
                if (c.earlier) fs::rename(dir.file("site"), dir.file("site.bak"));
                fs::create_directory(dir.file("site"));
                dir.write("site/thesis.txt", "the user's thesis");
            });
        ASSERT_FALSE(e.reached.empty()) << what;
        EXPECT_EQ(filesOf(dir.file("site")),
                  (std::map<std::string, std::string>{{"thesis.txt", "file the user's thesis"}}))
            << what;
        if (c.earlier) {
            EXPECT_EQ(filesOf(dir.file("site.bak")), earlier) << what;
        }
        std::vector<std::string> names = {"KORVEX.HTD", "site", "tmp"};
        if (c.earlier) names.insert(names.begin() + 2, "site.bak");
        EXPECT_EQ(namesIn(dir.path()), names) << what << ": something is left beside DIR";
        EXPECT_EQ(namesIn(dir.file("tmp")), std::vector<std::string>{}) << what;
        if (c.signal != 0) {
            EXPECT_EQ(e.outcome.status, 128 + c.signal) << what << ": " << e.outcome.errors;
            continue;
        }
        EXPECT_EQ(e.outcome.status, 2) << what << ": " << e.outcome.errors;
        EXPECT_EQ(e.outcome.errors, "korvex-html: " + dir.file("site") + ": " +
                                        (c.earlier ? "changed" : "appeared") +
                                        " while the site was written; left as it is\n")
            << what;
    }
}

// The private index can be read by this user only, in a folder of its own that only this user
// can enter, named so that no other user can foresee it.
TEST(SiteSafety, ThePrivateIndexIsThisUsersAlone) {
    TempDir dir;
    fs::create_directory(dir.file("tmp"));
    dir.write("KORVEX.HTD", document({"{TOP}", "Top: ~A~", "{A}", "Page A"}));
    std::vector<std::string> made;
    StoppedOutcome e = exportStopping(
        dir.file("KORVEX.HTD"), dir.file("site"), dir.file("tmp"), false,
        {html::ExportStep::kIndexBuilt}, [&](pid_t child, html::ExportStep) {
            made = namesIn(dir.file("tmp"));
            ASSERT_EQ(made.size(), 1u);
            std::string folder = dir.file("tmp/" + made[0]);
            struct stat status {};
            ASSERT_EQ(lstat(folder.c_str(), &status), 0);
            EXPECT_TRUE(S_ISDIR(status.st_mode));
            EXPECT_EQ(status.st_mode & 07777, 0700u);
            EXPECT_EQ(made[0].find(std::to_string(child)), std::string::npos) << made[0];
            std::vector<std::string> inside = namesIn(folder);
            ASSERT_EQ(inside.size(), 1u);
            ASSERT_EQ(lstat((folder + "/" + inside[0]).c_str(), &status), 0);
            EXPECT_TRUE(S_ISREG(status.st_mode));
            EXPECT_EQ(status.st_mode & 07777, 0600u);
            EXPECT_GT(status.st_size, 0);
        });
    ASSERT_EQ(e.reached.size(), 1u);
    EXPECT_EQ(e.outcome.status, 0) << e.outcome.errors;
    EXPECT_EQ(namesIn(dir.file("tmp")), std::vector<std::string>{});
    EXPECT_EQ(dir.read("site/index.html").empty(), false);
}

// Names another user could make first in TMPDIR and beside DIR, from the program's pid: the
// export goes on, and leaves them as they are.
TEST(SiteSafety, NamesMadeFirstDoNotStopTheExport) {
    TempDir dir;
    fs::create_directory(dir.file("tmp"));
    dir.write("KORVEX.HTD", document({"{TOP}", "Top: ~A~", "{A}", "Page A"}));
    Outcome e = exportInChild(dir.file("KORVEX.HTD"), dir.file("site"), [&] {
        setenv("TMPDIR", dir.file("tmp").c_str(), 1);
        std::string pid = std::to_string(getpid());
        std::string index = dir.file("tmp/korvex-html-" + pid + ".HTI");
        fs::create_directory(index);
        std::FILE* f = std::fopen((index + "/taken").c_str(), "w");
        if (f != nullptr) std::fclose(f);
        for (int n = 0; n < 100; ++n) {
            std::string suffix = pid + "-" + std::to_string(n) + ".new";
            f = std::fopen((index + "." + suffix).c_str(), "w");
            if (f != nullptr) std::fclose(f);
            fs::create_directory(dir.file(".korvex-html-" + suffix));
        }
    });
    EXPECT_EQ(e.status, 0) << e.errors;
    EXPECT_EQ(e.errors, "");
    expectWholeSite(dir.file("site"), "names made first");
    EXPECT_EQ(namesIn(dir.file("tmp")).size(), 101u) << "only what was made first";
    EXPECT_EQ(namesIn(dir.path()).size(), 103u) << "only what was made first";
}

extern "C" void __asan_init() __attribute__((weak));

// Under a memory limit that a large document passes, wherever the export then is: one message,
// status 2, and nothing left, neither beside DIR nor in TMPDIR. The program as a user runs it.
TEST(SiteSafety, RunningOutOfMemoryIsStatusTwoWithAMessage) {
    if (&__asan_init != nullptr) GTEST_SKIP() << "the address sanitizer needs its own memory";
    TempDir dir;
    std::string doc;
    for (int t = 0; t < 100000; ++t)
        doc += "{Topic" + std::to_string(t) + "}\r\nSee ~Topic" + std::to_string(t + 1) + "~.\r\n";
    dir.write("big.HTD", doc);
    fs::create_directory(dir.file("tmp"));
    // Kilobytes, as ulimit -v gives them: before the site folder is made and after.
    for (rlim_t limit : {rlim_t{16000}, rlim_t{20000}}) {
        pid_t child = fork();
        if (child == 0) {
            rlimit memory{limit * 1024, limit * 1024};
            int errors = ::open(dir.file("errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (errors < 0 || dup2(errors, 2) != 2 || chdir(dir.path().c_str()) != 0 ||
                setenv("TMPDIR", dir.file("tmp").c_str(), 1) != 0 ||
                setrlimit(RLIMIT_AS, &memory) != 0) {
                _exit(99);
            }
            execl(KORVEX_HTML_BINARY, "korvex-html", "-o", "site", "big.HTD", nullptr);
            _exit(98);
        }
        int status = 0;
        waitpid(child, &status, 0);
        std::string what = "ulimit -v " + std::to_string(limit);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << what << ": " << status;
        EXPECT_EQ(dir.read("errors"), "korvex-html: big.HTD: not enough memory to export it\n")
            << what;
        fs::remove(dir.file("errors"));
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"big.HTD", "tmp"})) << what;
        EXPECT_EQ(namesIn(dir.file("tmp")), std::vector<std::string>{}) << what;
    }
}

// A document, a site and a TMPDIR deeper than the system's longest path.
TEST(SiteSafety, PathsOfAnyLengthWork) {
    TempDir dir;
    std::string deep = dir.path();
    std::vector<int> levels = {::open(dir.path().c_str(), O_PATH | O_DIRECTORY)};
    const std::string name(200, 'd');
    for (int level = 0; level < 25; ++level) {
        ASSERT_EQ(mkdirat(levels.back(), name.c_str(), 0777), 0);
        levels.push_back(openat(levels.back(), name.c_str(), O_PATH | O_DIRECTORY));
        deep += "/" + name;
    }
    int fd = levels.back();
    ASSERT_GT(deep.size(), 4096u);
    ASSERT_EQ(mkdirat(fd, "tmp", 0777), 0);
    const std::string doc = document({"{TOP}", "Top: ~A~", "{A}", "Page A"});
    int out = openat(fd, "KORVEX.HTD", O_WRONLY | O_CREAT, 0666);
    ASSERT_EQ(write(out, doc.data(), doc.size()), static_cast<ssize_t>(doc.size()));
    ::close(out);
    Outcome e = exportInChild(deep + "/KORVEX.HTD", deep + "/site",
                              [&] { setenv("TMPDIR", (deep + "/tmp").c_str(), 1); });
    EXPECT_EQ(e.status, 0) << e.errors;
    EXPECT_EQ(faccessat(fd, "site/index.html", R_OK, 0), 0);
    EXPECT_EQ(faccessat(fd, "site/a.html", R_OK, 0), 0);
    int tmp = openat(fd, "tmp", O_RDONLY | O_DIRECTORY);
    DIR* left = fdopendir(tmp);
    int entries = 0;
    while (readdir(left) != nullptr)
        ++entries;
    closedir(left);
    EXPECT_EQ(entries, 2) << "the private index is gone";
    // Taken down level by level: no path reaches that deep.
    for (const char* leaf : {"site", "tmp"}) {
        int folder = openat(fd, leaf, O_RDONLY | O_DIRECTORY);
        if (folder >= 0) html::removeFolder(fd, leaf, folder);
        if (folder >= 0) ::close(folder);
    }
    unlinkat(fd, "KORVEX.HTD", 0);
    for (std::size_t level = levels.size() - 1; level > 0; --level) {
        ::close(levels[level]);
        unlinkat(levels[level - 1], name.c_str(), AT_REMOVEDIR);
    }
    ::close(levels[0]);
}

// Each link text's page, from one reading of the index, is the one the viewer's jump finds,
// for the builder's indexes and hand-made ones, whatever the lookup before it left.
TEST(SiteSafety, LinkTargetsAreTheViewersJumps) {
    std::mt19937 random(21);
    TempDir dir;
    for (int i = 0; i < 200; ++i) {
        std::string doc = testsupport::randomDocument(random);
        dir.write("KORVEX.HTD", doc);
        if (i % 2 == 0) {
            dir.write("KORVEX.HTI", testsupport::randomIndex(random, doc));
        } else {
            ASSERT_FALSE(helpfiles::buildIndexFile(dir.file("KORVEX.HTD").c_str(),
                                                   dir.file("KORVEX.HTI").c_str()));
        }
        viewer::ViewerRecords records;
        ASSERT_TRUE(records.documentStream.open(dir.file("KORVEX.HTD").c_str()));
        ASSERT_TRUE(records.indexStream.open(dir.file("KORVEX.HTI").c_str()));
        auto carried = static_cast<std::int32_t>(random() % 3 == 0 ? 0 : random() % 5000);
        html::TopicTargets targets;
        targets.read(records.indexStream, carried);

        // The index's own words and near misses, as link table texts.
        std::vector<std::string> names = {"TOP",     "top",     "Back",    "Top",
                                          "",        "a}b",     "Missing", "Getting Started",
                                          "caf\x82", "CAF\x82", "a\tb"};
        std::string index = dir.read("KORVEX.HTI");
        std::regex word("[^ \t\r\n\v\f]+");
        for (auto it = std::sregex_iterator(index.begin(), index.end(), word);
             it != std::sregex_iterator(); ++it) {
            std::string w = (*it).str().substr(0, 78);
            names.push_back(w);
            for (char& c : w)
                c = static_cast<char>(random() % 2 == 0 ? std::tolower(c) : c);
            names.push_back(w + (random() % 4 == 0 ? "x" : ""));
        }
        for (const std::string& name : names) {
            std::string text = " " + name + " ";
            for (char& c : text)
                c = c == '_' ? ' ' : c;
            records.entryPosition = carried;
            records.navigationHistory.top = 0;
            char jump[viewer::kLinkTextSize] = {};
            text.copy(jump, sizeof jump - 1);
            viewer::gotoTopic(records, jump);
            std::int32_t reached =
                records.navigationHistory.top == 1 ? records.navigationHistory.positions[1] : 0;
            ASSERT_EQ(targets.find(text.c_str()), reached)
                << "document " << i << ", link text \"" << text << "\"";
        }
    }
}

}  // namespace
