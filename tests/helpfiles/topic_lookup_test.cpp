// The topic lookup: the index scanned from its start, first whole-word match, a-z folded.
#include "helpfiles/topic_lookup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "helpfiles/topic_name.hpp"
#include "tests/support/block_scans.hpp"
#include "tests/support/random_document.hpp"
#include "tests/support/reference_lookup.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

// The lookup's last entry number, carried from one lookup to the next as a run carries it.
std::int32_t entryPosition = 0;

// Each call writes the name into a fresh buffer, because findTopic changes the text it is given.
// The number left in entryPosition is the starting state of the next call, so the order of lookups
// matters unless a test resets it.
std::int32_t lookUp(helpfiles::TextStream& index, const std::string& name) {
    // The buffer holds both braces, 79 characters of name and the NUL. snprintf cuts a longer
    // name: the 100 W's of the over-long case become "{" and 80 W's, with no closing brace.
    char text[82];
    std::snprintf(text, sizeof text, "{%s}", name.c_str());
    char lineBuffer[helpfiles::kLineBufferSize];
    return helpfiles::findTopic(index, text, lineBuffer, entryPosition);
}

// Whether the lookup of `name` in `stream`, which reads `index`, finds what the plain
// statement finds and leaves the same last number.
testing::AssertionResult agreesWithThePlainLookup(helpfiles::TextStream& stream,
                                                  const std::string& index,
                                                  const std::string& name) {
    // The carried number must be taken before lookUp changes it, so that both lookups start from
    // the same state. An entry without a number answers with the last number read, which may come
    // from an earlier lookup.
    std::int32_t before = entryPosition;
    testsupport::Reference expected = testsupport::referenceLookup(index, name, before);
    std::int32_t found = lookUp(stream, name);
    if (found != expected.result) {
        return testing::AssertionFailure() << "name " << testing::PrintToString(name) << ": found "
                                           << found << ", the plain lookup " << expected.result;
    }
    // An equal result is not enough: a wrong last number would show only in a later lookup, at an
    // entry that has no number of its own.
    if (entryPosition != expected.lastNumber) {
        return testing::AssertionFailure()
               << "name " << testing::PrintToString(name) << ": last number " << entryPosition
               << ", the plain lookup " << expected.lastNumber;
    }
    return testing::AssertionSuccess();
}

// Binds the setter of the lookup's block scan, so that the tests below pass just the body to be
// run under each form. A body that is to compare like with like must therefore build or reset its
// own random engine and streams.
template <class Each>
void forEachBlockScan(Each&& each) {
    testsupport::forEachBlockScan(helpfiles::setBlockScanForTests, each);
}

// In the row " 4" after "A 1", the blank is skipped and "4" becomes a word. "Next" is no number,
// so the last number stays 1, and looking up "4" gives 1.
TEST(TopicLookup, FindsTheFirstWholeWordMatchIgnoringCaseOfAToZ) {
    std::string longWord(100, 'W');
    struct Case {
        const char* what;
        // A std::string rather than a plain literal, so that the row with a NUL inside a word can
        // state its length and keep the bytes behind the NUL.
        std::string index;
        std::string name;
        // Zero is the answer for no match, even when numbers were read on the way. The lowest
        // value is written as -2147483647 - 1 because 2147483648 does not fit an int literal.
        std::int32_t position;
    } cases[] = {
        {"exact", "TOP 7\r\nNext_Topic 30\r\n", "TOP", 7},
        {"case folded", "TOP 7\r\nNext_Topic 30\r\n", "Top", 7},
        {"blanks as _", "TOP 7\r\nNext_Topic 30\r\n", "next_topic", 30},
        {"accented letters are not folded", "\x82t\xe9 5\r\n", "\x90T\xe9", 0},
        {"accented letters match exactly", "\x82t\xe9 5\r\n", "\x82T\xe9", 5},
        {"beginning of a word only", "Topics 9\r\n", "Top", 0},
        {"longer than the word", "Top 9\r\n", "Topics", 0},
        {"last entry with a line end", "A 1\r\nB 2\r\n", "b", 2},
        {"last entry without a line end", "A 1\r\nB 2", "b", 2},
        {"first of two namesakes", "Help 8\r\nHELP 16\r\n", "help", 8},
        {"missing", "A 1\r\n", "Z", 0},
        {"empty index", "", "A", 0},
        {"whitespace only", " \r\n\t\r\n", "A", 0},
        {"empty name", "A 1\r\n", "", 0},
        {"a tab never matches", "a\tb 3\r\n", "a\tb", 0},
        {"plus sign", "A +12\r\n", "A", 12},
        {"minus sign", "A -12\r\n", "A", -12},
        {"word and number on two lines", "A\r\n5\r\nB\r\n6\r\n", "B", 6},
        {"several entries on one line", "A 1 B 2 C 3", "C", 3},
        {"entry after an empty-named one", " 4\r\nNext 9\r\n", "Next", 9},
        {"the digits of an empty-named entry", "A 1\r\n 4\r\nNext 9\r\n", "4", 1},
        {"a tag without } keeps its LF in the index", "Index\n 8\r\n", "Index", 8},
        {"over-long word never matches", longWord + " 5\r\nB 6\r\n", longWord, 0},
        {"over-long word is read to its end", longWord + " 5\r\nB 6\r\n", "B", 6},
        {"a number beyond 32 bits saturates", "A 99999999999999999999\r\n", "A", 2147483647},
        {"a NUL inside a word: it equals no name", std::string("ab\0cd 5\r\nab 6\r\n", 14), "ab",
         6},
        {"a negative beyond 32 bits saturates", "A -99999999999\r\n", "A", -2147483647 - 1},
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        dir.write("KORVEX.HTI", c.index);
        helpfiles::TextStream index;
        ASSERT_TRUE(index.open(dir.file("KORVEX.HTI").c_str()));
        // Without this reset a row could be answered with a number left over from the row before
        // it.
        entryPosition = 0;
        EXPECT_EQ(lookUp(index, c.name), c.position) << c.what;
    }
}

TEST(TopicLookup, AgreesWithAPlainStatementOfTheScan) {
    forEachBlockScan([] {
        // Seeded inside the lambda, so every block scan meets the same sequence of indexes and
        // names.
        std::mt19937 engine(99);
        auto random = [&](unsigned n) { return static_cast<unsigned>(engine() % n); };
        // The list holds pairs that differ only in case, and words such as "12", "+3" and "-4"
        // that can also be read as the number of a word before them. The empty word makes an entry
        // begin with its gap.
        const std::vector<std::string> words = {"TOP", "top", "Ab", "ab",       "A\xe9", "12",
                                                "+3",  "-4",  "x+", "Topic_12", ""};
        const std::vector<std::string> gaps = {" ",  "\r\n", "\n",     "\t",
                                               "  ", "\r",   "\r\r\n", " \x0b"};
        for (int round = 0; round < 400; ++round) {
            std::string index;
            // Every fiftieth round is long enough to cross many blocks; the others have 0 to 39
            // entries, so an empty index occurs too.
            std::size_t entries = round % 50 == 0 ? 20000 : random(40);
            for (std::size_t e = 0; e < entries; ++e) {
                index += words[random(static_cast<unsigned>(words.size()))];
                index += gaps[random(static_cast<unsigned>(gaps.size()))];
                // About one entry in six gets no number here, so the next word may be read as its
                // number, or the last number stays in force.
                if (random(6) != 0) index += std::to_string(random(100000));
                // These digits join the number just written: 7 followed by 12 gives 712999999999,
                // which is beyond 32 bits and has to saturate alike in both lookups.
                if (random(20) == 0) index += std::to_string(random(100000)) + "999999999";
                index += random(4) == 0 ? gaps[random(static_cast<unsigned>(gaps.size()))] : "\r\n";
            }
            // The stream ends its data at 0x1A, so entries behind it must not be found. The added
            // 1 allows a place at the very end and keeps random from dividing by zero when the
            // index is empty.
            if (round % 11 == 5)
                index.insert(random(static_cast<unsigned>(index.size()) + 1), 1, '\x1a');
            testsupport::TempDir dir;
            dir.write("KORVEX.HTI", index);
            helpfiles::TextStream stream;
            ASSERT_TRUE(stream.open(dir.file("KORVEX.HTI").c_str()));
            // Four lookups share one stream, so the later ones start from wherever the one before
            // stopped reading and from the number it left.
            for (int lookup = 0; lookup < 4; ++lookup) {
                std::string name = words[random(static_cast<unsigned>(words.size()))];
                ASSERT_TRUE(agreesWithThePlainLookup(stream, index, name))
                    << "round " << round << " index "
                    << testing::PrintToString(index.substr(0, 300));
            }
        }
    });
}

// Indexes in the builder's form with entries of other forms here and there, some longer than
// the stream's 128 KiB buffer, and the shared random documents' hand-made indexes: the fast
// scans find what the plain statement finds, and leave the same last number.
TEST(TopicLookup, AgreesWithThePlainStatementOnBuilderFormAndHandMadeIndexes) {
    forEachBlockScan([] {
        std::mt19937 random(2123);
        for (int round = 0; round < 120; ++round) {
            std::vector<std::string> names;
            std::string index;
            // Every third round takes a hand-made index and a fixed list of names; the others take
            // names filled in by builderFormIndex, which is why the list starts empty in each
            // round.
            if (round % 3 == 2) {
                std::string document = testsupport::randomDocument(random);
                index = testsupport::randomIndex(random, document);
                names = {"TOP", "top", "Getting_Started", "Missing", std::string(70, 'L'), "A"};
            } else {
                int entries = round % 10 == 0 ? 12000 : static_cast<int>(random() % 300);
                index = testsupport::builderFormIndex(random, entries, names);
            }
            testsupport::TempDir dir;
            dir.write("KORVEX.HTI", index);
            helpfiles::TextStream stream;
            ASSERT_TRUE(stream.open(dir.file("KORVEX.HTI").c_str()));
            for (const std::string& name : names) {
                ASSERT_TRUE(agreesWithThePlainLookup(stream, index, name)) << "round " << round;
            }
        }
    });
}

// An index in the builder's form with one byte replaced, or one put in, at each place of its
// first blocks, by each byte that can break the form there: every block scan finds what the
// plain statement finds, wherever in a block the odd byte stands and whatever the byte before.
TEST(TopicLookup, EachBlockScanSeesAByteOutOfFormAtEveryPlace) {
    std::string builderForm;
    for (int entry = 0; entry < 14; ++entry) {
        // Entry 3 gives "wkkk3 23757". The changing lengths of word and number put blanks and line
        // ends at different places within a block.
        builderForm += 'w';
        builderForm.append(static_cast<std::size_t>(entry % 5), 'k');
        builderForm += std::to_string(entry) + " " + std::to_string(entry * 7919 % 100000) + "\r\n";
    }
    // TOP stands last, so its lookup has to pass every entry, and the altered byte with them,
    // unless that byte hides TOP itself or ends the data.
    builderForm += "TOP 77\r\n";
    // The length is given because the fifth byte is a NUL. The "x" and "5" after it are an
    // ordinary letter and digit: a letter inside a number or a digit inside a word.
    const std::string odd(" \r\n\t\0x5\x1f\x0b+", 10);
    testsupport::TempDir dir;
    for (std::size_t at = 0; at < builderForm.size(); ++at) {
        for (char c : odd) {
            // Replacing keeps the places of all later bytes, while inserting moves them on by one,
            // so the line ends behind the odd byte meet the block edges differently.
            for (bool insert : {false, true}) {
                std::string index = builderForm;
                if (insert) {
                    index.insert(at, 1, c);
                } else {
                    index[at] = c;
                }
                dir.write("KORVEX.HTI", index);
                forEachBlockScan([&] {
                    // Opened after the write and anew for each scan, so that no block read under
                    // another form, or from the former index, is left in it.
                    helpfiles::TextStream stream;
                    ASSERT_TRUE(stream.open(dir.file("KORVEX.HTI").c_str()));
                    for (const std::string name : {"TOP", "wkk2", "wkkkk9"}) {
                        ASSERT_TRUE(agreesWithThePlainLookup(stream, index, name))
                            << testing::PrintToString(index);
                    }
                });
            }
        }
    }
}

// Entries the builder never writes, at every place of a block after entries in its form and
// before more, each looked up by a name that shows whether a block scan took them as that form.
TEST(TopicLookup, EachBlockScanLeavesOtherFormsToTheEntryScanAtEveryPlace) {
    struct Case {
        const char* what;
        std::string entries;
        const char* name;
    } cases[] = {
        {"a word without a number", "TOP\r\n", "TOP"},
        {"a blank without a number", "x \r\nTOP\r\n", "TOP"},
        {"a number without a word", "x 5\r\n 4\r\n", "4"},
        {"a line beginning with a blank", "x 5\r\n TOP 6\r\n", "TOP"},
        {"a line beginning with a tab", "x 5\r\n\tTOP 6\r\n", "TOP"},
        {"an LF without a CR", "x 5\nTOP 6\r\n", "TOP"},
        {"a CR without an LF", "x 5\rTOP 6\r\n", "TOP"},
        {"a vertical tab for the blank", "TOP\x0b6\r\n", "TOP"},
        {"a NUL for the blank", std::string("TOP\0006\r\n", 7), "TOP"},
        {"two entries on a line", "x 5 TOP 6\r\n", "TOP"},
    };
    // The closing "TOP 99" is a later namesake. A scan that passes over the odd TOP entry answers
    // 99 instead of failing to find the name, and the comparison shows it.
    std::string after;
    for (int entry = 0; entry < 30; ++entry)
        after += 'z' + std::to_string(entry) + " " + std::to_string(entry * 37) + "\r\n";
    after += "TOP 99\r\n";
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        for (std::size_t place = 0; place < 140; ++place) {
            // Entries "a 1" in the builder's form, the first word long enough to end at `place`.
            std::string index;
            if (place >= 5) index = 'a' + std::string((place - 5) % 6, 'k') + " 1\r\n";
            while (index.size() < place)
                index += "ab 1\r\n";
            index += c.entries + after;
            dir.write("KORVEX.HTI", index);
            forEachBlockScan([&] {
                helpfiles::TextStream stream;
                ASSERT_TRUE(stream.open(dir.file("KORVEX.HTI").c_str()));
                ASSERT_TRUE(agreesWithThePlainLookup(stream, index, c.name))
                    << c.what << " at " << place;
            });
        }
    }
}

TEST(TopicLookup, EveryLookupStartsAgainFromTheStart) {
    testsupport::TempDir dir;
    dir.write("KORVEX.HTI", "A 1\r\nB 2\r\nC 3\r\n");
    helpfiles::TextStream index;
    ASSERT_TRUE(index.open(dir.file("KORVEX.HTI").c_str()));
    EXPECT_EQ(lookUp(index, "C"), 3);
    EXPECT_EQ(lookUp(index, "A"), 1);
    // The miss reads the index to its end, so the next lookup finds B only if it goes back to the
    // start and clears the end state.
    EXPECT_EQ(lookUp(index, "Q"), 0);
    EXPECT_EQ(lookUp(index, "B"), 2);
}

TEST(TopicLookup, LeavesTheBareNameInTheText) {
    testsupport::TempDir dir;
    dir.write("KORVEX.HTI", "A 1\r\n");
    helpfiles::TextStream index;
    ASSERT_TRUE(index.open(dir.file("KORVEX.HTI").c_str()));
    // A writable array, since the name is moved or cut in place. The name is not in the index, so
    // the text is changed on a miss as well; the braces and "tail" go, the underscore stays.
    char text[] = "{Getting_Started}tail";
    char lineBuffer[helpfiles::kLineBufferSize];
    helpfiles::findTopic(index, text, lineBuffer, entryPosition);
    EXPECT_STREQ(text, "Getting_Started");
}

// The scans that take sixteen bytes at a time against their rules taken byte by byte: every
// byte value, at every place of a block and of the bytes left over after it.
TEST(TopicLookup, FastScansKeepTheRulesForEveryByte) {
    // From 0 this is two blocks of sixteen and eight bytes left over; from 7, two blocks and one
    // byte; from 25, fifteen bytes and no whole block.
    constexpr int kSize = 40;
    for (int value = 0; value < 256; ++value) {
        for (int at = 0; at < kSize; ++at) {
            for (int from : {0, 1, 7, 16, 25}) {
                unsigned char word[kSize];
                unsigned char digits[kSize];
                // The fillers never stop their scans, so the planted byte is the only possible
                // stop. A blank at 20 searched from 7 gives 20; one at 3 lies before the start,
                // and the answer is kSize.
                std::memset(word, 'w', sizeof word);
                std::memset(digits, '5', sizeof digits);
                word[at] = digits[at] = static_cast<unsigned char>(value);
                int space = from;
                while (space < kSize && !helpfiles::isNameSpace(word[space]))
                    ++space;
                int nonDigit = from;
                // Only 0 to 9 count as digits, so a sign stops this scan like any other byte.
                while (nonDigit < kSize && digits[nonDigit] >= '0' && digits[nonDigit] <= '9')
                    ++nonDigit;
                ASSERT_EQ(helpfiles::nextSpace(word, from, kSize), space)
                    << "byte " << value << " at " << at << " from " << from;
                ASSERT_EQ(helpfiles::nextNonDigit(digits, from, kSize), nonDigit)
                    << "byte " << value << " at " << at << " from " << from;
            }
        }
    }
}

}  // namespace
