#include "tests/support/random_document.hpp"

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
    const std::vector<std::string> linkNames = {"Missing", "Gone Topic", "a}b", "top", "", "b"};
    auto name = [&] {
        return pick(4) == 0 ? linkNames[pick(linkNames.size())] : names[pick(names.size())];
    };
    auto element = [&]() -> std::string {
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
                    doc += joined({"{", n, std::string(90, 'n'), "}"});
                    break;
                default:
                    doc += joined({"{", n, "}"});
                    break;
            }
            doc += "\r\n";
        }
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
    if (pick(4) == 0 && doc.size() >= 2) doc.resize(doc.size() - 2);  // no last line end
    if (pick(10) == 0) doc.insert(pick(doc.size()), 1, '\x1a');
    return doc;
}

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
            std::string n = read.substr(
                1, read.find('}') == std::string::npos ? std::string::npos : read.find('}') - 1);
            for (char& c : n)
                c = c == ' ' ? '_' : c;
            entries.push_back({n.substr(0, 80), at});
        }
        read.clear();
        readIsTag = false;
    };
    for (char c : document) {
        if (c == '\x1a') break;
        ++at;
        if (c == '\r') continue;
        if (read.empty()) readIsTag = c == '{';
        read += c;
        if (c == '\n' || read.size() == 79) endRead();
    }
    endRead();

    const char* spaces[] = {" ", "  ", "\t", "\r\n", "\n", " \v ", "\f"};
    auto space = [&] { return std::string(spaces[pick(7)]); };
    std::string index;
    for (std::size_t e = 0; e < entries.size() + pick(3); ++e) {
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
                number = std::to_string(2147483647LL + static_cast<long long>(pick(3)));
                break;
            case 3:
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
    if (pick(10) == 0) index.insert(pick(index.size() + 1), 1, '\x1a');
    return index;
}

}  // namespace testsupport
