// The index builder: the topic index byte for byte, its messages, its failures.
#include "helpfiles/index_builder.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "helpfiles/index_writer.hpp"
#include "tests/support/as_korvex.hpp"
#include "tests/support/child_run.hpp"
#include "tests/support/random_document.hpp"
#include "tests/support/reference_builder.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using testsupport::ChildScreen;
using testsupport::TempDir;

// Builds KORVEX.HTI from the KORVEX.HTD in dir by way of buildIndex, and returns the screen and
// exit code. The folder change sits inside the callback because buildIndex gets a bare name, not a
// path. A failure reaches the tests as the exit code.
ChildScreen build(const TempDir& dir) {
    return testsupport::runInChild([&] {
        testsupport::InDirectory here(dir.path());
        helpfiles::IndexFileNames names;
        testsupport::endOnFailureAsKorvex(helpfiles::buildIndex("KORVEX", names));
    });
}

// The whole round trip for one document in a fresh folder. The exit check is an EXPECT because an
// ASSERT cannot stand in a function that returns a value, so a failed build still goes on to the
// read.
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
    // Lines are taken in reads of at most 79 bytes, and a read that begins with "{" counts as a
    // tag even in mid-line. Here the first read is the 79 a's and the second is "{Inside" with 72
    // b's. After the 5 bytes of "{A}\r\n" that gives 5 + 79 + 79 = 163, and a name cut where the
    // read ends.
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
         std::string("{").append(89, 'n') + "}\r\nx\r\n", std::string(78, 'n') + " 79\r\n"},
    };
    // The names follow a few rules: "}" ends one, blanks become "_", and without a "}" the CR is
    // dropped but the LF stays, which is why "Index\n 8" breaks over two lines. The 90-character
    // tag ends its first read after "{" and 78 n's, so its number is 79 and the rest of the line
    // adds no entry.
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
    // The remaining rows of the 25-row screen must be blank, so stray output lower down fails the
    // comparison too.
    expected.resize(25);
    EXPECT_EQ(screen.rows, expected);
    EXPECT_EQ(screen.column, 1);
    // The cursor row counts from 1 while the rows vector counts from 0: the completion message is
    // rows[6], the seventh row, and the cursor ends two rows below it. After a failure it ends one
    // row below the message.
    EXPECT_EQ(screen.row, 9);
    EXPECT_EQ(screen.attributes[3], std::string(80, '\x07')) << "written in the current colours";
}

// The new index is a new file: the mode an ordinary create gives, nothing else left beside it.
TEST(IndexBuilder, RewritesAnExistingIndexAsANewFile) {
    TempDir dir;
    dir.write("KORVEX.HTD", kFourLines);
    dir.write("KORVEX.HTI", "stale 1\r\nentries 2\r\nthat are longer 3\r\n");
    // A mode that an ordinary create under the umask set below would not give, so that the mode
    // check can tell a new file from the old one rewritten in place.
    chmod(dir.file("KORVEX.HTI").c_str(), 0600);
    ChildScreen screen = testsupport::runInChild([&] {
        umask(022);
        testsupport::InDirectory here(dir.path());
        helpfiles::IndexFileNames names;
        testsupport::endOnFailureAsKorvex(helpfiles::buildIndex("KORVEX", names));
    });
    ASSERT_EQ(screen.exitCode(), 0);
    EXPECT_EQ(dir.read("KORVEX.HTI"), "TOP 7\r\nNext_Topic 30\r\n");
    struct stat status {};
    // lstat does not follow links, so a symbolic link left under the name would fail the
    // regular-file check.
    ASSERT_EQ(lstat(dir.file("KORVEX.HTI").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // 0666 less the umask 022 gives 0644; the old file's 0600 must not be carried over.
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"KORVEX.HTD", "KORVEX.HTI"}));
}

// A 64 MB ext4 file system of its own, where this user may mount one (root, with loop
// devices); empty otherwise.
class SmallFileSystem {
  public:
    // The steps are chained with &&, so root_ is set only when the mount itself succeeded. An
    // empty root_ tells the test to skip and the destructor that there is nothing to unmount. The
    // user check comes first, so an ordinary user runs none of the commands.
    SmallFileSystem() {
        std::string image = dir_.file("fs.img"), root = dir_.file("mnt");
        std::string make = "truncate -s 64M '" + image + "' && mkfs.ext4 -q '" + image +
                           "' 2>/dev/null && mkdir '" + root + "' && mount -o loop '" + image +
                           "' '" + root + "' 2>/dev/null";
        if (geteuid() == 0 && std::system(make.c_str()) == 0) root_ = root;
    }
    // The destructor's body runs before the members are destroyed, so the file system is unmounted
    // while dir_, which holds the image and the mount point, still exists.
    ~SmallFileSystem() {
        if (!root_.empty()) [[maybe_unused]]
            int gone = std::system(("umount '" + root_ + "'").c_str());
    }
    // A copy would unmount the same root a second time.
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    const std::string& root() const { return root_; }

  private:
    TempDir dir_;
    std::string root_;
};

// The new index reserves as many blocks as the old one has; where the disk cannot hold them,
// what the reserve took is given back, and the new index holds only its bytes.
TEST(IndexBuilder, AReserveTheDiskCannotHoldIsGivenBack) {
    SmallFileSystem fs;
    if (fs.root().empty()) GTEST_SKIP() << "no small file system can be mounted here";
    std::string doc = fs.root() + "/KORVEX.HTD", index = fs.root() + "/KORVEX.HTI";
    {
        std::FILE* f = std::fopen(doc.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(kFourLines.c_str(), f);
        std::fclose(f);
    }
    // The old index: 200 MB of holes, more than the file system holds.
    std::FILE* old = std::fopen(index.c_str(), "wb");
    ASSERT_NE(old, nullptr);
    std::fclose(old);
    // truncate sets the length without allocating data blocks, which is how a 64 MB file system
    // can hold a file of 200 MB.
    ASSERT_EQ(truncate(index.c_str(), 200 << 20), 0);

    ChildScreen screen = testsupport::runInChild([&] {
        testsupport::InDirectory here(fs.root());
        helpfiles::IndexFileNames names;
        testsupport::endOnFailureAsKorvex(helpfiles::buildIndex("KORVEX", names));
    });
    ASSERT_EQ(screen.exitCode(), 0);
    struct stat status {};
    ASSERT_EQ(stat(index.c_str(), &status), 0);
    // "TOP 7\r\n" is 7 bytes and "Next_Topic 30\r\n" is 15, 22 in all.
    EXPECT_EQ(status.st_size, 22);
    // st_size would not show space reserved past the end, but st_blocks does, in units of 512
    // bytes. The bound of 64 KiB leaves room for the file system's own block size, and is far
    // below what a kept reserve would take.
    EXPECT_LE(status.st_blocks * 512, 64 << 10) << "the index keeps blocks past its end";
    ASSERT_EQ(::access(index.c_str(), R_OK), 0);
    std::FILE* f = std::fopen(index.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char bytes[64] = {};
    std::size_t n = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    EXPECT_EQ(std::string(bytes, n), "TOP 7\r\nNext_Topic 30\r\n");
}

// One way for a build to fail. prepare fills the folder before the build; inChild, where given,
// runs in the child just ahead of it, for settings that must not stick to the test process. A null
// indexContent means the index is not read, either because it is absent or because it is a folder.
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
// Used together with fileSizeLimit: the old content must outlive a write that fails midway, so it
// may not be overwritten before the new index is complete.
void oldIndexBeside(const TempDir& dir) {
    dir.write("KORVEX.HTD", kFourLines);
    dir.write("KORVEX.HTI", "old 5\r\n");
}
// Writes beyond 8 bytes fail, as on a full disk (the signal for it ignored).
void fileSizeLimit() {
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG, an error
    // the builder can report.
    signal(SIGXFSZ, SIG_IGN);
    // The index for kFourLines needs 22 bytes, so a limit of 8 is certain to be met. The hard
    // limit is lowered as well, and an ordinary process cannot raise that again, so this belongs
    // in the child.
    rlimit limit{8, 8};
    setrlimit(RLIMIT_FSIZE, &limit);
}
// On Linux a directory can be opened for reading and only the read fails. The expected message is
// still "not found", not "can't be read".
void documentIsADirectory(const TempDir& dir) {
    std::filesystem::create_directory(dir.file("KORVEX.HTD"));
    dir.write("KORVEX.HTI", "old 5\r\n");
}
// This file opens, but a read at offset 0 fails because nothing is mapped at address 0. That
// reaches the read error after a successful open.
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
        // Taken after prepare, so the comparison at the end shows up any temporary file the failed
        // build leaves.
        std::vector<std::string> before = dir.entries();
        ChildScreen screen = testsupport::runInChild([&] {
            if (f.inChild != nullptr) f.inChild();
            testsupport::InDirectory here(dir.path());
            helpfiles::IndexFileNames names;
            testsupport::endOnFailureAsKorvex(helpfiles::buildIndex("KORVEX", names));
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
    // In each case one permission forbids and the other is wide open, so the refusal can only come
    // from the one under test. Replacing a file needs write permission on its folder only, so the
    // read-only index has to be respected by the builder itself.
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
        // Must follow the writes above: a folder of mode 0555 takes no new files from an ordinary
        // user.
        chmod(dir.path().c_str(), c.folder);
        // Root may write any file: build as an ordinary user then.
        bool asRoot = geteuid() == 0;
        ChildScreen screen = testsupport::runInChild([&] {
            // The group goes first, because after setuid the process no longer has the right to
            // change it. Exit code 99 keeps a failed switch apart from the expected 2.
            if (asRoot && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(99);
            testsupport::InDirectory here(dir.path());
            helpfiles::IndexFileNames names;
            testsupport::endOnFailureAsKorvex(helpfiles::buildIndex("KORVEX", names));
        });
        // Makes the folder writable again, without which an ordinary user could not delete the
        // files in it.
        chmod(dir.path().c_str(), 0755);
        EXPECT_EQ(screen.exitCode(), 2) << c.what;
        ASSERT_EQ(screen.rows.size(), 25u) << c.what;
        EXPECT_EQ(screen.rows[6], "Disk Full: Can't write to KORVEX.HTI.") << c.what;
        EXPECT_EQ(dir.read("KORVEX.HTI"), "kept 9\r\n") << c.what;
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"KORVEX.HTD", "KORVEX.HTI"})) << c.what;
    }
}

// The builder against its plain statement: the shared random documents, and documents whose
// tags stand across the 128 KiB blocks it reads in, with tag lines longer than one read.
TEST(IndexBuilder, AgreesWithThePlainReferenceOnRandomDocuments) {
    // A fixed seed gives the same documents on each run, so the round number in a message is
    // enough to find the failing one.
    std::mt19937 random(2121);
    for (int round = 0; round < 160; ++round) {
        std::string document = round % 4 == 3 ? testsupport::blockBoundaryDocument(random)
                                              : testsupport::randomDocument(random);
        TempDir dir;
        dir.write("KORVEX.HTD", document);
        // Called directly with full paths, in this process: no screen, no change of folder, and
        // the failure comes back as a value that tests false on success.
        helpfiles::Failure failure = helpfiles::buildIndexFile(dir.file("KORVEX.HTD").c_str(),
                                                               dir.file("KORVEX.HTI").c_str());
        ASSERT_FALSE(failure) << "round " << round;
        ASSERT_EQ(dir.read("KORVEX.HTI"), testsupport::referenceIndex(document).bytes)
            << "round " << round;
    }
}

// Every tag length up to past two reads, with "}", a blank, a CR or a NUL at every place of it.
TEST(IndexBuilder, TagsOfEveryLengthAgreeWithThePlainReference) {
    // The NUL is built by count, since a string made from the literal "\0" would be empty.
    const std::string marks[] = {"}", " ", "\r", std::string(1, '\0'), "\t"};
    std::string document;
    for (int length = 0; length < 170; ++length) {
        for (const std::string& mark : marks) {
            // Up to length 15 the mark visits each place; from 16 on the step grows with the
            // length, to 7 at length 100 and 11 at 160, which keeps the document from growing with
            // the square of the length.
            for (int at = 0; at <= length; at += 1 + length / 16) {
                std::string tag = std::string("{").append(static_cast<std::size_t>(length), 'k');
                // The + 1 skips the "{", so at == length puts the mark after the last k. With
                // length 3, at 1 and the mark "}" the tag is "{k}kk".
                tag.insert(static_cast<std::size_t>(at) + 1, mark);
                // Lengths divisible by 3 end in a bare LF, the others in CR LF. All tags share one
                // document, so a miscounted byte shifts the number of each later entry.
                document += tag + (length % 3 == 0 ? "\n" : "\r\n") + "page\r\n";
            }
        }
    }
    TempDir dir;
    dir.write("KORVEX.HTD", document);
    ASSERT_FALSE(
        helpfiles::buildIndexFile(dir.file("KORVEX.HTD").c_str(), dir.file("KORVEX.HTI").c_str()));
    EXPECT_EQ(dir.read("KORVEX.HTI"), testsupport::referenceIndex(document).bytes);
}

// A document with a hole of about 2 GiB (a sparse file): a tag whose position is the last a
// signed 32-bit count holds is indexed, and one past it fails the build, the old index kept.
TEST(IndexBuilder, PositionsAtAndPast2GiB) {
    struct Case {
        const char* what;
        std::string tail;
        bool fails;
    } cases[] = {
        {"ends at the last position", "\r\n{Far}\r\n", false},
        {"one byte past it", "\r\n{Far}\r\nx\r\n{Past}\r\n", true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("KORVEX.HTI", "old 5\r\n");
        // The head is 8 bytes and the first tail 9, so the hole is 2147483647 - 8 - 9 = 2147483630
        // bytes. The second tail goes on for 11 bytes more, which puts {Past} at 2147483658. The
        // CR LF that opens each tail ends the hole's long line of NULs, so that {Far} starts a
        // line of its own.
        const std::string head = "{Near}\r\n";
        // The first case's tag ends exactly at 2^31 - 1.
        const std::int64_t hole = 2147483647LL - static_cast<std::int64_t>(head.size()) -
                                  static_cast<std::int64_t>(std::string("\r\n{Far}\r\n").size());
        std::FILE* f = std::fopen(dir.file("KORVEX.HTD").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(head.data(), 1, head.size(), f);
        // Seeking past the end and writing there leaves the gap unallocated on file systems that
        // support holes; it reads as NUL bytes.
        std::fseek(f, static_cast<long>(head.size() + static_cast<std::size_t>(hole)), SEEK_SET);
        std::fwrite(c.tail.data(), 1, c.tail.size(), f);
        std::fclose(f);
        // The reference takes the hole as a length, so no 2 GiB string has to be built.
        testsupport::ReferenceIndex expected = testsupport::referenceIndex(head, hole, c.tail);
        helpfiles::Failure failure = helpfiles::buildIndexFile(dir.file("KORVEX.HTD").c_str(),
                                                               dir.file("KORVEX.HTI").c_str());
        EXPECT_EQ(static_cast<bool>(failure), c.fails) << c.what;
        EXPECT_EQ(expected.positionLost, c.fails) << c.what;
        if (c.fails) {
            EXPECT_EQ(failure.status, helpfiles::kStatusNoPosition) << c.what;
            EXPECT_EQ(dir.read("KORVEX.HTI"), "old 5\r\n") << c.what;
        } else {
            EXPECT_EQ(dir.read("KORVEX.HTI"), expected.bytes) << c.what;
            // Guards against the builder and the reference agreeing on an index that lacks the
            // tag.
            EXPECT_NE(expected.bytes.find("Far 2147483647\r\n"), std::string::npos) << c.what;
        }
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"KORVEX.HTD", "KORVEX.HTI"})) << c.what;
    }
}

// Every count of digits and every sign, as "%s %ld\r\n" writes them.
TEST(IndexBuilder, EntriesAreWrittenAsPrintfWrites) {
    // The smallest value is written as a difference because 2147483648 does not fit an int. It
    // matters here because its sign cannot simply be flipped in 32 bits.
    std::vector<std::int32_t> positions = {0, 2147483647, -2147483647 - 1, -1};
    // 64 bits wide, because the last step reaches 10000000000 and 9 * power + 7 goes past 32 bits
    // earlier still. For power 100 the values are 99, 100, 101, 200 and 907, on both sides of a
    // change in digit count.
    for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
        for (std::int64_t near : {power - 1, power, power + 1, 2 * power, 9 * power + 7}) {
            if (near <= 2147483647) positions.push_back(static_cast<std::int32_t>(near));
        }
    }
    std::mt19937 random(5);
    // The generator yields 32 unsigned bits, so about half of these become negative.
    for (int i = 0; i < 2000; ++i)
        positions.push_back(static_cast<std::int32_t>(random()));
    for (std::int32_t position : positions) {
        // An ordinary name, an empty one, and one of 85 characters, of which "%.80s" keeps 80.
        for (const std::string& name : {std::string("TOP"), std::string(), std::string(85, 'n')}) {
            char formed[helpfiles::kLongestIndexEntry];
            int length = helpfiles::formIndexEntry(formed, name, position);
            char expected[128];
            int expectedLength = std::snprintf(expected, sizeof expected, "%.80s %ld\r\n",
                                               name.c_str(), static_cast<long>(position));
            // Both strings are cut by the returned lengths, so formed needs no terminating NUL.
            // The longest entry is 80 + 1 + 11 + 2 = 94 bytes, which fits in expected.
            ASSERT_EQ(std::string(formed, static_cast<std::size_t>(length)),
                      std::string(expected, static_cast<std::size_t>(expectedLength)))
                << position;
        }
    }
}

}  // namespace
