/*
 * Makes help documents and topic indexes for tests, mostly well formed with odd cases mixed in at
 * fixed odds. Every choice is a remainder drawn from the caller's generator, so adding, dropping
 * or moving a draw changes all the output that follows for a given seed. Documents are built from
 * tags and lines of text, one kind placing its tags around block ends. Indexes are either derived
 * from a document by following its reads or made up entry by entry, with a list of names to look
 * up.
 */
#include "tests/support/random_document.hpp"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace testsupport {

namespace {

// Pieces one after the other (appended, which g++ 12 at -O3 does not mistake for overlapping
// copies as it does some chains of +).
std::string joined(std::initializer_list<std::string> pieces) {
    std::string all;
    for (const std::string& p : pieces)
        all.append(p);
    return all;
}

}  // namespace

std::string randomDocument(std::mt19937& random) {
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // Some names differ only in letter case, and "Getting Started" equals "Getting_Started" once
    // blanks become underscores in an index.
    const std::vector<std::string> names = {"TOP",
                                            "Top",
                                            "A",
                                            "a",
                                            "B",
                                            "Getting Started",
                                            "Getting_Started",
                                            "Index",
                                            "Caf\x82",
                                            std::string(70, 'L'),
                                            "C"};
    // Mostly targets that no tag offers as spelled: "top" and "b" match only when case is ignored,
    // and "a}b" cannot be a tag's name, which ends at the first brace.
    const std::vector<std::string> linkNames = {"Missing", "Gone Topic", "a}b", "top", "", "b"};
    auto name = [&] {
        return pick(4) == 0 ? linkNames[pick(linkNames.size())] : names[pick(names.size())];
    };
    auto element = [&]() -> std::string {
        // Draws 8 to 11 fall to the default, so a third of the elements are plain text.
        switch (pick(12)) {
            case 0:
                return joined({"~", name(), "~"});
            case 1:
                return joined({"~", name(), "~~", name(), "~"});
            case 2:
                return joined({"~", name()});
            case 3:
                return "\t";
            case 4:
                return std::string(1, "\x07\x08\x9b\x01"[pick(4)]);
            case 5:
                // The NUL needs the counted constructor; a literal would turn into an empty
                // string.
                return pick(8) == 0 ? std::string(1, '\0') : "x";
            case 6:
                return pick(8) == 0 ? "\r" : "y";
            case 7:
                return std::string(pick(90), 'w');
            default:
                return "text ";
        }
    };
    std::string doc;
    int topics = 1 + static_cast<int>(pick(12));
    // The round at -1 writes no tag: its lines stand before the first topic.
    for (int t = -1; t < topics; ++t) {
        if (t >= 0) {
            std::string n = t == 0 && pick(3) != 0 ? "TOP" : names[pick(names.size())];
            switch (pick(5)) {
                case 0:
                    doc += joined({"{", n});
                    break;
                case 1:
                    doc += joined({"{", n, "} more"});
                    break;
                case 2:
                    // The 90 extra letters push the brace past the first read of 79 characters.
                    doc += joined({"{", n, std::string(90, 'n'), "}"});
                    break;
                default:
                    doc += joined({"{", n, "}"});
                    break;
            }
            doc += "\r\n";
        }
        // One topic in four gets 30 to 59 lines, the others 0 to 7.
        int lines = static_cast<int>(pick(4) == 0 ? 30 + pick(30) : pick(8));
        for (int l = 0; l < lines; ++l) {
            std::string line;
            if (pick(20) == 0) {
                for (int k = 0; k < 80; ++k)
                    line += "~A~ ";
            }
            for (int e = static_cast<int>(pick(7)); e > 0; --e)
                line += element();
            doc += line + (pick(10) == 0 ? "\n" : "\r\n");
        }
    }
    // Takes a CR LF, or a lone LF and the byte before it.
    if (pick(4) == 0 && doc.size() >= 2) doc.resize(doc.size() - 2);  // no last line end
    // The document cannot be empty here, since at least one tag was written; a size of zero would
    // make pick divide by zero.
    if (pick(10) == 0) doc.insert(pick(doc.size()), 1, '\x1a');
    return doc;
}

// Collects the document's tags first, then writes them out with changes to order, sign, number and
// white space.
std::string randomIndex(std::mt19937& random, const std::string& document) {
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // The tags' names and positions as the builder finds them, read plainly: a read begins at
    // a line's start and every 79 characters (CR not counted) into it.
    struct Entry {
        std::string name;
        long long position;
    };
    std::vector<Entry> entries;
    std::string read;
    long long at = 0;
    bool readIsTag = false;
    auto endRead = [&] {
        if (readIsTag) {
            // Without a brace the name is the rest of the read, its LF included.
            std::string n = read.substr(
                1, read.find('}') == std::string::npos ? std::string::npos : read.find('}') - 1);
            for (char& c : n)
                c = c == ' ' ? '_' : c;
            // The position is the one after the read: "{A}" with CR LF at the start of a document
            // gives the name A and 5.
            entries.push_back({n.substr(0, 80), at});
        }
        read.clear();
        readIsTag = false;
    };
    for (char c : document) {
        if (c == '\x1a') break;
        // A CR counts in the position but not in the length of the read.
        ++at;
        if (c == '\r') continue;
        // Only the first character of a read decides, so a brace that happens to be the 80th
        // character of a long line starts a tag too.
        if (read.empty()) readIsTag = c == '{';
        read += c;
        if (c == '\n' || read.size() == 79) endRead();
    }
    // Closes a last read that neither an LF nor the 79th character ended.
    endRead();

    const char* spaces[] = {" ", "  ", "\t", "\r\n", "\n", " \v ", "\f"};
    auto space = [&] { return std::string(spaces[pick(7)]); };
    std::string index;
    // The extra count is drawn anew at each test; past the collected entries, zero to two more
    // follow, with names of 80 to 99 letters.
    for (std::size_t e = 0; e < entries.size() + pick(3); ++e) {
        // One entry in four is replaced by a random one, which leaves some out and repeats or
        // misplaces others.
        Entry entry = e < entries.size() ? entries[pick(4) == 0 ? pick(entries.size()) : e]
                                         : Entry{std::string(80 + pick(20), 'Z'), 7};
        std::string number = std::to_string(entry.position);
        switch (pick(10)) {
            case 0:
                number = "+" + number;
                break;
            case 1:
                number = "-" + number;
                break;
            case 2:
                // Gives the largest signed 32-bit value or one of the two numbers just past it.
                number = std::to_string(2147483647LL + static_cast<long long>(pick(3)));
                break;
            case 3:
                // Twenty nines do not fit 64 bits either.
                number = "99999999999999999999";
                break;
            case 4:
                number = "";  // a word where the number belongs
                break;
            default:
                break;
        }
        index += joined({pick(8) == 0 ? space() : "", entry.name, pick(6) == 0 ? space() : " ",
                         number, pick(6) == 0 ? space() : "\r\n"});
    }
    // The added one allows a place after the last byte and keeps the divisor above zero when the
    // index is empty.
    if (pick(10) == 0) index.insert(pick(index.size() + 1), 1, '\x1a');
    return index;
}

std::string blockBoundaryDocument(std::mt19937& random) {
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    constexpr std::size_t kBlock = std::size_t{1} << 17;
    // Returns the asked length or one byte more, when a CR LF lands on the last place.
    auto filler = [&](std::size_t length) {
        std::string line;
        while (line.size() < length) {
            switch (pick(30)) {
                case 0:
                    line += '\r';
                    break;
                case 1:
                    line += '\0';
                    break;
                case 2:
                    line += '{';
                    break;
                case 3:
                    line += "\r\n";
                    break;
                default:
                    line += static_cast<char>('a' + pick(26));
            }
        }
        return line;
    };
    auto tag = [&] {
        std::string name = std::to_string(pick(1000)) + (pick(2) == 0 ? " x" : "_y");
        switch (pick(4)) {
            case 0:  // longer than a read, "}" somewhere in a later read or none
                // The longest case, a five-character name and 209 letters, puts the brace at
                // character 216, in the third read.
                return joined(
                    {"{", name, std::string(60 + pick(150), 'n'), pick(3) == 0 ? "" : "}", "\r\n"});
            case 1:
                return joined({"{", name, "\r\n"});
            default:
                return joined({"{", name, "} ", filler(pick(20)), "\r\n"});
        }
    };
    std::string doc;
    std::size_t blocks = 2 + pick(3);
    for (std::size_t b = 1; b < blocks; ++b) {
        // Lines up to a little before the block's end, then tags across it.
        std::size_t before = pick(3) == 0 ? 1 + pick(2) : pick(100);  // 1: "{" ends the block
        // The offset meant for the first tag's "{": with before at 0 it opens the next block, with
        // 1 it is byte 131071, the last of the first block.
        std::size_t target = b * kBlock - before;
        while (doc.size() + 200 < target) {
            doc += filler(pick(4) == 0 ? 80 + pick(200) : pick(70));
            doc += pick(8) == 0 ? "\n" : "\r\n";
            if (pick(20) == 0) doc += tag();
        }
        // The loop's last round can add more than the 200 bytes of margin and pass the target; the
        // gap is then zero and the tags follow at once.
        std::size_t gap = target > doc.size() ? target - doc.size() : 0;
        // The cut removes filler's possible extra byte, so the line fills the gap exactly: a gap
        // of 50 takes 48 characters and CR LF. The tag then starts a line, and with it a read.
        if (gap > 2) doc += filler(gap - 2).substr(0, gap - 2) + "\r\n";
        for (std::size_t t = pick(4) + 1; t > 0; --t)
            doc += tag();
    }
    if (pick(8) == 0) doc.insert(pick(doc.size()), 1, '\x1a');
    return doc;
}

// Writes the entries one by one, remembering their names, then fills the list of lookups from
// them; what the list held before is dropped.
std::string builderFormIndex(std::mt19937& random, int entries, std::vector<std::string>& names) {
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // Repeated lengths are drawn more often: 12 comes up three times in eleven.
    const std::size_t lengths[] = {1, 3, 3, 7, 12, 12, 12, 20, 63, 64, 70};
    auto word = [&](std::size_t length) {
        std::string w;
        for (std::size_t i = 0; i < length; ++i)
            w += "AbCdEfz_019\x82"[pick(12)];
        if (w[0] >= '0' && w[0] <= '9') w[0] = 'Q';  // no word that a number could begin
        return w;
    };
    std::string index;
    std::vector<std::string> own;
    std::vector<std::string> words;  // words that only a reading by every rule sees
    for (int e = 0; e < entries; ++e) {
        std::string name =
            own.empty() || pick(10) != 0 ? word(lengths[pick(11)]) : own[pick(own.size())];
        if (pick(4) == 0 && !own.empty()) {
            // A namesake in other letter case.
            name = own[pick(own.size())];
            // Only a to z change; the byte 0x82 stays as it is.
            for (char& c : name)
                c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        }
        // Each name is kept even if its entry gets no number or, in case 9, leaves the name out,
        // so some lookups have no position to find.
        own.push_back(name);
        // Runs from 7 to 3000000006, so more than a quarter of the numbers pass the signed 32-bit
        // limit.
        std::string number = std::to_string(7 + pick(3000000000u));
        // Each odd form comes once in 100 entries, or once in 400 in an index of 1000 or more,
        // which keeps long runs in the plain form.
        switch (pick(entries < 1000 ? 100 : 400)) {
            case 0:
                index += joined({name, "\t", number, "\r\n"});
                break;
            case 1:
                index += joined({name, " +", number, "\r\n"});
                break;
            case 2:
                index += joined({name, " -", number, "\r\n"});
                break;
            case 3:
                index += joined({name, " ", number, "\r"});  // a lone CR joins the next entry
                break;
            case 4:
                index += joined({name, std::string(1, "\0\t\v\f"[pick(4)]), "x ", number, "\r\n"});
                words.push_back(name);  // before a tab, VT or FF: a word of its own
                break;
            case 5:
                index += joined({name, "\r\n"});  // no number
                break;
            case 6:
                index += joined({name, " ", number, " ", word(3), " 5\r\n"});
                break;
            case 7:
                // Eleven nines after even the smallest number, 7, make twelve digits, past 32
                // bits.
                index += joined({name, " ", number, "99999999999\r\n"});
                break;
            case 8:
                // The number ends at the letter, which begins a word; a name that begins
                // with a digit then gives a number and a word.
                index += joined({name, " ", number, "x\r\n", "5", name, " ", number, "\r\n"});
                words.push_back("x");
                words.push_back(name);
                break;
            case 9:
                index += joined({" ", number, "\r\n"});  // an empty name: its number a word
                words.push_back(number);
                break;
            case 10:
                index += joined({name, " \r\n"});  // a blank, then no number
                break;
            default:
                index += joined({name, " ", number, "\r\n"});
        }
    }
    if (pick(6) == 0) index.insert(pick(index.size() + 1), 1, '\x1a');
    names.clear();
    // With at least one entry the list ends up with eight names, or ten when words were noted;
    // with none it holds a random word and "A".
    for (int k = 0; k < 6 && !own.empty(); ++k) {
        std::string name = own[pick(own.size())];
        if (pick(2) == 0) {
            for (char& c : name)
                c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        }
        names.push_back(name);
    }
    for (std::size_t k = 0; k < 2 && !words.empty(); ++k)
        names.push_back(words[pick(words.size())]);
    names.push_back(word(lengths[pick(11)]));  // most likely missing
    // The last entry's name, so that a lookup also reaches for the end of the index.
    names.push_back(own.empty() ? "A" : own.back());
    return index;
}

}  // namespace testsupport
