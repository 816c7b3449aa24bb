// The reading rules of the help document: reads, positions, the end state.
#include "helpfiles/text_stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "helpfiles/topic_name.hpp"
#include "tests/support/block_scans.hpp"
#include "tests/support/random_document.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using helpfiles::TextStream;

struct Read {
    std::string text;  // up to the NUL that ends it
    int position;      // after the read
    bool atEnd;
};

std::vector<Read> readAll(const std::string& bytes) {
    testsupport::TempDir dir;
    dir.write("doc", bytes);
    TextStream s;
    EXPECT_TRUE(s.open(dir.file("doc").c_str()));
    std::vector<Read> reads;
    char line[helpfiles::kLineBufferSize];
    while (!s.atEnd() && reads.size() < 100000) {
        if (!s.readLine(line)) break;
        reads.push_back({line, s.position(), s.atEnd()});
    }
    return reads;
}

bool operator==(const Read& a, const Read& b) {
    return a.text == b.text && a.position == b.position && a.atEnd == b.atEnd;
}

void PrintTo(const Read& r, std::ostream* os) {
    *os << testing::PrintToString(r.text) << "@" << r.position << (r.atEnd ? " end" : "");
}

TEST(TextStream, ReadsByTheDocumentsRules) {
    std::string line79(79, 'x');
    std::string line200 = std::string(79, 'a') + std::string(79, 'b') + std::string(42, 'c');
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<Read> reads;
    } cases[] = {
        {"CR LF lines", "{TOP}\r\nabcdefg\r\n", {{"{TOP}\n", 7, false}, {"abcdefg\n", 16, false}}},
        {"last line without LF", "ab\r\ncd", {{"ab\n", 4, false}, {"cd", 6, true}}},
        {"lone CR joins the text", "a\rb\r\n", {{"ab\n", 5, false}}},
        {"0x1A ends the data", "ab\r\ncd\x1a{X}\r\n", {{"ab\n", 4, false}, {"cd", 6, true}}},
        {"0x1A at a line start",
         "ab\r\n\x1a"
         "cd\r\n",
         {{"ab\n", 4, false}}},
        {"79 characters, then the line end alone",
         line79 + "\r\nz\r\n",
         {{line79, 79, false}, {"\n", 81, false}, {"z\n", 84, false}}},
        {"200 characters in three reads",
         line200 + "\r\n",
         {{std::string(79, 'a'), 79, false},
          {std::string(79, 'b'), 158, false},
          {std::string(42, 'c') + "\n", 202, false}}},
        {"a NUL ends the text of its read",
         std::string("ab\0cd\r\nef\r\n", 11),
         {{"ab", 7, false}, {"ef\n", 11, false}}},
        {"empty document", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readAll(c.bytes), c.reads) << c.what;
}

TEST(TextStream, SeekClearsTheEndAndReadsFromThere) {
    testsupport::TempDir dir;
    dir.write("doc", "{A}\r\none\r\n{B}\r\ntwo");
    TextStream s;
    ASSERT_TRUE(s.open(dir.file("doc").c_str()));
    char line[helpfiles::kLineBufferSize];
    while (s.readLine(line)) {
    }
    EXPECT_TRUE(s.atEnd());
    EXPECT_FALSE(s.readLine(line)) << "the end state holds until a seek";
    s.seek(15);
    EXPECT_FALSE(s.atEnd());
    ASSERT_TRUE(s.readLine(line));
    EXPECT_STREQ(line, "two");
    s.seek(5);
    ASSERT_TRUE(s.readLine(line));
    EXPECT_STREQ(line, "one\n");
    EXPECT_EQ(s.position(), 10);
}

TEST(TextStream, ReadErrorIsTheEndAndIsReported) {
    testsupport::TempDir dir;
    TextStream s;
    EXPECT_FALSE(s.open(dir.path().c_str())) << "a directory is refused";
    ASSERT_TRUE(s.open("/proc/self/mem"));  // opens, and reading its start fails
    char line[helpfiles::kLineBufferSize];
    EXPECT_FALSE(s.readLine(line));
    EXPECT_TRUE(s.atEnd());
    EXPECT_TRUE(s.failed());
}

// The reads of a document by the rules alone, from its bytes: CR dropped, 0x1A ends the data,
// at most 79 characters up to and including the LF; with the offset after each read.
std::vector<Read> readsByTheRules(const std::string& bytes) {
    std::vector<Read> reads;
    std::size_t at = 0;
    std::size_t end = std::min(bytes.find('\x1a'), bytes.size());
    while (at < end) {
        std::string text;
        bool ranOut = true;  // the read meets the end before its LF or its 79th character
        while (at < end) {
            if (text.size() == 79) {
                ranOut = false;
                break;
            }
            char c = bytes[at];
            if (c == '\r') {
                ++at;
                continue;
            }
            text += c;
            ++at;
            if (c == '\n') {
                ranOut = false;
                break;
            }
        }
        if (text.empty()) break;
        bool atEnd = ranOut;
        reads.push_back({text.substr(0, text.find('\0')), static_cast<int>(at), atEnd});
        if (atEnd) break;
    }
    return reads;
}

// Reading every read, and the builder's brace-to-brace scan (by each form of its map of the
// braces), agree with the rules across block boundaries, long lines, lone CRs, NULs and 0x1A.
void readsAndTagScanAgreeWithTheRules() {
    std::mt19937 engine(77);
    auto random = [&](unsigned n) { return static_cast<unsigned>(engine() % n); };
    const char alphabet[] = {'a', 'b', '{', '}', ' ', '~', '\r', '\n', '\0', '\t'};
    for (int round = 0; round < 60; ++round) {
        std::string doc;
        std::size_t size = round % 10 == 0 ? 300000 : 200 + random(5000);
        while (doc.size() < size) {
            unsigned kind = random(10);
            unsigned length = kind < 6 ? random(78) : kind < 9 ? 70 + random(20) : random(400);
            if (random(3) == 0) doc += '{';
            for (unsigned i = 0; i < length; ++i) {
                doc += random(8) == 0 ? alphabet[random(sizeof alphabet)]
                                      : static_cast<char>('a' + random(26));
            }
            doc += random(10) == 0 ? "\n" : "\r\n";
        }
        if (round % 7 == 3) doc.insert(random(static_cast<unsigned>(doc.size())), 1, '\x1a');
        std::vector<Read> expected = readsByTheRules(doc);
        ASSERT_EQ(readAll(doc), expected) << "round " << round;

        testsupport::TempDir dir;
        dir.write("doc", doc);
        TextStream tagScan;
        ASSERT_TRUE(tagScan.open(dir.file("doc").c_str()));
        char found[helpfiles::kLineBufferSize];
        for (const Read& read : expected) {
            if (read.text.empty() || read.text[0] != '{') continue;
            ASSERT_TRUE(tagScan.readTagLine(found)) << "round " << round;
            ASSERT_EQ(std::string(found), read.text) << "round " << round;
            ASSERT_EQ(tagScan.position(), read.position) << "round " << round;
        }
        EXPECT_FALSE(tagScan.readTagLine(found)) << "round " << round;
        EXPECT_TRUE(tagScan.atEnd());
        // From the start again, the blocks read anew: the same first tag.
        tagScan.rewind();
        auto first = std::find_if(expected.begin(), expected.end(),
                                  [](const Read& read) { return read.text.starts_with('{'); });
        if (first == expected.end()) continue;
        ASSERT_TRUE(tagScan.readTagLine(found)) << "round " << round;
        EXPECT_EQ(std::string(found), first->text) << "round " << round;
        EXPECT_EQ(tagScan.position(), first->position) << "round " << round;
    }
}

TEST(TextStream, ReadsAndTagScanAgreeWithTheRules) {
    testsupport::forEachBlockScan(helpfiles::setBraceMapForTests, readsAndTagScanAgreeWithTheRules);
}

// A tag's name as the index holds it, from a read copied into `line` or one left in place.
std::string nameOf(const char* line, const TextStream::TagInPlace& tag) {
    char name[helpfiles::kLineBufferSize + 16];
    int length = tag.read != nullptr ? helpfiles::formTopicName(name, tag.read, tag.nameEnd)
                                     : helpfiles::formTopicName(name, line);
    return std::string(name, static_cast<std::size_t>(length));
}

// Tags left in place give the names and positions that their copies give: tags of every
// length up to past a read, with "}", blanks, NUL, CR and 0x1A in them, and tags across the
// stream's blocks, taken in runs of every length, by each form of the map. Both kinds of tag
// are met.
void tagsLeftInPlaceAgreeWithTheirCopies() {
    std::mt19937 engine(4242);
    auto random = [&](unsigned n) { return static_cast<unsigned>(engine() % n); };
    const char marks[] = {'}', ' ', '\r', '\0', '\x1a', '\t', '{'};
    int inPlace = 0;
    int copied = 0;
    int longestRun = 0;
    for (int round = 0; round < 80; ++round) {
        std::string doc;
        if (round % 4 == 3) {
            doc = testsupport::blockBoundaryDocument(engine);
        } else {
            std::size_t size = round % 8 == 0 ? 300000 : 500 + random(8000);
            while (doc.size() < size) {
                bool plain = round % 8 == 5;  // short plain tags alone: taken in long runs
                unsigned length = !plain && random(4) == 0 ? 60 + random(120) : random(30);
                std::string tag = "{";
                for (unsigned i = 0; i < length; ++i) {
                    tag += !plain && random(6) == 0 ? marks[random(round % 5 == 1 ? 7 : 6)]
                                                    : static_cast<char>('a' + random(26));
                }
                doc += tag + (random(5) == 0 ? "\n" : "\r\n");
                if (random(2) == 0) doc += "page " + std::to_string(random(1000)) + "\r\n";
            }
        }
        testsupport::TempDir dir;
        dir.write("doc", doc);
        TextStream copies;
        TextStream left;
        ASSERT_TRUE(copies.open(dir.file("doc").c_str()));
        ASSERT_TRUE(left.open(dir.file("doc").c_str()));
        char copy[helpfiles::kLineBufferSize];
        char line[helpfiles::kLineBufferSize];
        TextStream::TagInPlace run[64];
        for (int t = 0;;) {
            int room = 1 + static_cast<int>(random(64));
            int count = left.readTagsInPlace(line, run, room);
            ASSERT_LE(count, room);
            if (count < 0) {
                ASSERT_FALSE(copies.readTagLine(copy)) << "round " << round << " tag " << t;
                break;
            }
            if (count == 0) {
                ASSERT_TRUE(copies.readTagLine(copy)) << "round " << round << " tag " << t;
                ASSERT_EQ(left.position(), copies.position()) << "round " << round << " tag " << t;
                ASSERT_EQ(nameOf(line, {}), nameOf(copy, {})) << "round " << round << " tag " << t;
                ++copied;
                ++t;
                continue;
            }
            longestRun = std::max(longestRun, count);
            for (int i = 0; i < count; ++i, ++t) {
                ASSERT_TRUE(copies.readTagLine(copy)) << "round " << round << " tag " << t;
                ASSERT_EQ(run[i].position, copies.position()) << "round " << round << " tag " << t;
                ASSERT_EQ(nameOf(line, run[i]), nameOf(copy, {}))
                    << "round " << round << " tag " << t;
                ++inPlace;
            }
        }
        EXPECT_TRUE(left.atEnd());
    }
    EXPECT_GT(inPlace, 1000);
    EXPECT_GT(copied, 1000);
    EXPECT_GT(longestRun, 32);  // many tags are taken in one step
}

TEST(TextStream, TagsLeftInPlaceAgreeWithTheirCopies) {
    testsupport::forEachBlockScan(helpfiles::setBraceMapForTests,
                                  tagsLeftInPlaceAgreeWithTheirCopies);
}

// Lines of every length around the read's limit, each with a CR at every place (or two, or
// none), in a block with more behind them: the reads the rules give, line after line.
TEST(TextStream, CrAnywhereInALineOfAnyLengthReadsByTheRules) {
    std::string doc;
    for (int length = 0; length <= 82; ++length) {
        for (int cr = -1; cr <= length; ++cr) {
            std::string line(static_cast<std::size_t>(length), 'x');
            if (cr >= 0) line.insert(static_cast<std::size_t>(cr), 1, '\r');
            if (cr == length - 1 && length > 2) line.insert(0, 1, '\r');
            doc += line + (cr % 3 == 0 ? "\n" : "\r\n");
        }
    }
    doc += std::string(200, 'z');  // every line above has more than a read behind it
    ASSERT_EQ(readAll(doc), readsByTheRules(doc));
}

TEST(TextStream, PositionBeyond32BitsCannotBeHad) {
    testsupport::TempDir dir;
    {
        std::FILE* f = std::fopen(dir.file("doc").c_str(), "wb");  // sparse: 2 GiB of holes
        std::fseek(f, 0x7FFFFFFFL + 40L, SEEK_SET);
        std::fputc('x', f);
        std::fclose(f);
    }
    TextStream s;
    ASSERT_TRUE(s.open(dir.file("doc").c_str()));
    s.seek(0x7FFFFFFF - 10);
    EXPECT_EQ(s.position(), 0x7FFFFFFF - 10);
    char line[helpfiles::kLineBufferSize];
    ASSERT_TRUE(s.readLine(line));
    EXPECT_EQ(s.position(), -1);
}

}  // namespace
