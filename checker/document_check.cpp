#include "checker/document_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "checker/growing_table.hpp"
#include "checker/index_comparison.hpp"
#include "checker/name_key.hpp"
#include "checker/read_scan.hpp"
#include "checker/topic_table.hpp"
#include "helpfiles/index_writer.hpp"
#include "helpfiles/page_line.hpp"
#include "helpfiles/text_stream.hpp"
#include "helpfiles/topic_name.hpp"

namespace checker {

namespace {

using helpfiles::kReadLimit;

constexpr int kPageRows = 23;
constexpr int kScreenColumns = 80;
constexpr int kPageLinkLimit = 77;
constexpr int kTabWidth = 8;
// Line-end faults come by the thousand in a file with the wrong line ends: the first ones
// are shown, the rest counted.
constexpr int kShownPerKind = 20;
// A read's text and what a name's key may read past it (see nameKey).
constexpr int kTextRoom = 128;
constexpr const char* kMemoryShort = "not enough memory to check it";

bool isSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A name as the index reader takes it: it ends at white space, so a name that holds any (but
// the LF of a tag without "}", which the reader skips) is one no link can reach.
bool reachableName(std::string_view name) {
    if (!name.empty() && name.back() == '\n') name.remove_suffix(1);
    if (name.empty()) return false;
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return isSpace(static_cast<unsigned char>(c)); });
}

std::string_view withoutLineEnd(std::string_view name) {
    if (!name.empty() && name.back() == '\n') name.remove_suffix(1);
    return name;
}

// Control characters in a message are written the way C writes them.
std::string shown(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\v':
                out += "\\v";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char code[8];
                    std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned char>(c));
                    out += code;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string quoted(std::string_view text) {
    return "\"" + shown(text) + "\"";
}

struct Topic {
    std::uint64_t hash = 0;  // of its name's key, when a link can reach it
    std::uint32_t nameAt = 0;  // in the names, as the index holds it (blanks as "_")
    std::int32_t nameLength = 0;
    std::int32_t position = 0;
    std::int32_t firstOfName = 0;  // the topic every jump to this name reaches
    std::int32_t line = 0;         // of its tag
    std::int32_t column = 0;
    std::int32_t tagOffset = 0;
    bool reachable = false;  // by a link: a name without white space
};

struct Finding {
    std::int64_t order;  // byte offset in the document; later files after it
    int sequence;
    std::string where;
    bool note;
    std::string text;
    std::string relatedWhere;  // a note on a related place, printed right after
    std::string relatedText;
};

class DocumentCheck {
  public:
    DocumentCheck(const char* path, ReadMode mode) : path_(path), mode_(mode) {}
    int run(std::FILE* out, std::FILE* errors);

  private:
    bool readDocument();
    int checkShortLines(const char* window, int size, std::int64_t start);
    void checkShortLine(const char* raw, const ShortLine& line, const ReadScan& scan,
                        std::int32_t start, int readable);
    void checkRead(const char* text, const char* raw, int consumed, std::int32_t start,
                   std::int32_t end, bool atEnd);
    void checkTag(const char* text, int count, std::int32_t start, std::int32_t end, bool atEnd);
    void checkLink(const char* text, int open, int end, bool closed, int characters,
                   int readable);
    void checkSimpleLine(const char* text, int characters, bool lineEnded, const ReadScan& scan,
                         int readable);
    void checkPageLine(const char* text, int count);
    void checkLineEnds(const char* raw, int consumed, std::int32_t start);
    void endLine(std::int32_t next);
    void settleNames(TopicTable& table);
    bool settleLinks(const TopicTable& table);
    void reportMissingLinks();
    void noteUnreachedTopics(const TopicTable& table);
    void draw(unsigned char c);
    void compareIndexEntry(const Topic& topic);
    std::string_view nameOf(const Topic& topic) const {
        return {names_.data() + topic.nameAt, static_cast<std::size_t>(topic.nameLength)};
    }

    std::string place(std::int64_t line, std::int64_t column) const;
    std::string at(std::int64_t offset) const;
    Finding& warn(std::int64_t offset, std::string text);
    Finding& warnAt(std::string where, std::int64_t order, std::string text);
    void countedWarning(int kind, std::int64_t offset, const char* text);
    std::string pageName() const;
    std::int64_t offsetOf(int i) const {
        return simpleOffsets_ ? readStart_ + i : charOffsets_[static_cast<std::size_t>(i)];
    }

    const char* path_;
    ReadMode mode_;
    GrowingTable<Topic> topics_;
    GrowingTable<char> names_;
    // The recorded links in document order, so those of one page stand together: the first
    // of each topic's page, the hash of each one's key and its offset, and once every tag is
    // read the topic each one reaches (-1: none).
    GrowingTable<std::int32_t> firstLink_;
    GrowingTable<std::uint64_t> linkHashes_;
    GrowingTable<std::int32_t> linkOffsets_;
    GrowingTable<std::int32_t> linkTargets_;
    bool memoryShort_ = false;
    std::vector<Finding> findings_;
    IndexComparison index_;
    ShortLineScanner shortLines_;
    bool comparing_ = false;
    bool indexReported_ = false;
    std::string unreadable_;

    // Where the read stands in the file.
    int line_ = 1;
    std::int64_t lineStart_ = 0;
    std::int64_t readStart_ = 0;
    bool simpleOffsets_ = true;
    std::vector<std::int64_t> charOffsets_;
    char lastRawByte_ = '\n';
    // The file line being read: its characters and screen cells so far, and whether it is
    // a page line (an index tag line is judged as a tag).
    int lineCharacters_ = 0;
    int lineCells_ = 0;
    bool linePage_ = true;
    // The page being read: its topic (-1 for the preface), its links, and the cursor of the
    // page phase drawing it on a screen with no last row.
    int topic_ = -1;
    int pageLinks_ = 0;
    int row_ = 1;
    int column_ = 1;
    bool pageTooTall_ = false;
    std::int64_t drawingAt_ = 0;
    int shownOfKind_[3] = {0, 0, 0};
    int hiddenOfKind_[3] = {0, 0, 0};
    std::int64_t lastOfKind_[3] = {0, 0, 0};
};

std::string DocumentCheck::place(std::int64_t line, std::int64_t column) const {
    return std::string(path_) + ":" + std::to_string(line) + ":" + std::to_string(column);
}

std::string DocumentCheck::at(std::int64_t offset) const {
    return place(line_, offset - lineStart_ + 1);
}

Finding& DocumentCheck::warnAt(std::string where, std::int64_t order, std::string text) {
    findings_.push_back(Finding{order, static_cast<int>(findings_.size()), std::move(where), false,
                                std::move(text), "", ""});
    return findings_.back();
}

Finding& DocumentCheck::warn(std::int64_t offset, std::string text) {
    return warnAt(at(offset), offset, std::move(text));
}

void DocumentCheck::countedWarning(int kind, std::int64_t offset, const char* text) {
    if (shownOfKind_[kind] < kShownPerKind) {
        ++shownOfKind_[kind];
        warn(offset, text);
    } else {
        ++hiddenOfKind_[kind];
        lastOfKind_[kind] = offset;
    }
}

std::string DocumentCheck::pageName() const {
    return topic_ < 0 ? std::string("the preface")
                      : "the page of topic " +
                            quoted(withoutLineEnd(nameOf(topics_[static_cast<std::size_t>(topic_)])));
}

void DocumentCheck::compareIndexEntry(const Topic& topic) {
    if (!comparing_ || indexReported_) return;
    char name[kTextRoom];
    std::memcpy(name, names_.data() + topic.nameAt, static_cast<std::size_t>(topic.nameLength));
    name[topic.nameLength] = 0;
    char entry[helpfiles::kLongestIndexEntry];
    int length = helpfiles::formIndexEntry(entry, name, topic.position);
    std::string found;
    if (index_.matches(entry, length, found)) return;
    indexReported_ = true;
    std::string shownEntry = quoted(std::string_view(entry, static_cast<std::size_t>(length - 2)));
    warnAt(index_.name() + ":" + std::to_string(index_.line()) + ":1",
           std::numeric_limits<std::int64_t>::max(),
           found.empty()
               ? "the topic index ends before the entry " + shownEntry +
                     " of the document; run korvex -I to rebuild it"
               : "the topic index does not match the document: it holds " + quoted(found) +
                     " where the document gives " + shownEntry + "; run korvex -I to rebuild it");
}

// The page phase's cursor: what writing one character does, on a screen with no last row.
void DocumentCheck::draw(unsigned char c) {
    switch (c) {
        case 7:
            return;
        case 8:
            if (column_ > 1) --column_;
            return;
        case '\n':
            ++row_;
            return;
        default:
            if (row_ > kPageRows && !pageTooTall_) {
                pageTooTall_ = true;
                warn(drawingAt_, pageName() +
                                     " is taller than 23 rows: from this line on it is "
                                     "not seen whole");
            }
            ++lineCells_;
            if (++column_ > kScreenColumns) {
                column_ = 1;
                ++row_;
            }
    }
}

void DocumentCheck::checkLineEnds(const char* raw, int consumed, std::int32_t start) {
    bool nulSeen = false;
    for (int j = 0; j < consumed; ++j) {
        char c = raw[j];
        if (c == '\r' && (j + 1 >= consumed || raw[j + 1] != '\n')) {
            countedWarning(0, start + j, "CR not followed by LF");
        } else if (c == '\n' && (j == 0 ? lastRawByte_ : raw[j - 1]) != '\r') {
            countedWarning(1, start + j, "LF without CR");
        } else if (c == 0 && !nulSeen) {
            nulSeen = true;
            countedWarning(2, start + j, "NUL byte: the rest of this read is not shown");
        }
    }
}

void DocumentCheck::checkTag(const char* text, int count, std::int32_t start, std::int32_t end,
                             bool atEnd) {
    char name[kTextRoom] = {};
    std::memcpy(name, text, static_cast<std::size_t>(count) + 1);
    helpfiles::formTopicName(name);
    auto k = static_cast<std::int32_t>(topics_.size());
    Topic topic;
    topic.nameAt = static_cast<std::uint32_t>(names_.size());
    topic.nameLength = static_cast<std::int32_t>(std::strlen(name));
    if (!names_.append(name, static_cast<std::size_t>(topic.nameLength))) memoryShort_ = true;
    topic.position = end;
    topic.firstOfName = k;
    std::int64_t offset = offsetOf(0);
    topic.line = line_;
    topic.column = static_cast<std::int32_t>(offset - lineStart_ + 1);
    topic.tagOffset = static_cast<std::int32_t>(offset);
    compareIndexEntry(topic);
    if (!firstLink_.push(static_cast<std::int32_t>(linkHashes_.size()))) memoryShort_ = true;
    topic_ = k;
    pageLinks_ = 0;
    row_ = 1;
    column_ = 1;
    pageTooTall_ = false;

    if (start != lineStart_) {
        warn(offset,
             "this part of a line longer than 79 characters begins with \"{\" and "
             "becomes an index tag");
    }
    bool lineEnded = count > 0 && text[count - 1] == '\n';
    bool closed = std::memchr(text, '}', std::strlen(text)) != nullptr;
    std::string_view formed(name, static_cast<std::size_t>(topic.nameLength));
    if (!lineEnded && !atEnd && count == kReadLimit) {
        warn(offset, closed ? "index tag line is longer than 78 characters: what follows its "
                              "first 79 characters becomes page text"
                            : "index tag line is longer than 78 characters: the name is cut to " +
                                  quoted(formed) +
                                  " and the rest of the line becomes page "
                                  "text");
    } else if (!closed) {
        warn(offset, "index tag has no \"}\": the name runs to the end of the line");
    }
    std::string_view bare = withoutLineEnd(formed);
    if (bare.empty()) {
        warn(offset, "index tag gives an empty name: no link can reach it");
    } else if (!reachableName(formed)) {
        warn(offset, "topic name " + quoted(bare) + " holds white space: no link can reach it");
    } else {
        topic.reachable = true;
        topic.hash = nameKey(bare.data(), static_cast<int>(bare.size()), kTextRoom).hash;
    }
    if (!topics_.push(topic)) memoryShort_ = true;
}

// One link of a page: recorded ones must name a topic; those past the 77th are plain text.
// `readable` bytes may be read from `text` on (see nameKey).
void DocumentCheck::checkLink(const char* text, int open, int end, bool closed, int characters,
                              int readable) {
    ++pageLinks_;
    if (pageLinks_ == kPageLinkLimit + 1) {
        warn(offsetOf(open), pageName() +
                                 " has more than 77 links: from this one on they are "
                                 "plain text");
    }
    if (pageLinks_ > kPageLinkLimit) return;
    if (closed && end + 1 < characters && text[end + 1] == '~') {
        warn(offsetOf(end + 1),
             "this \"~\" follows a link's closing \"~\" at once: it shows as "
             "itself, and the text after it as plain text");
    }
    if (!closed) {
        warn(offsetOf(open), "unclosed link: it runs to the end of the line");
        return;
    }
    int length = end - open - 1;
    NameKey key = nameKey(text + open + 1, length, readable - open - 1);
    if (key.whiteSpace) {
        warn(offsetOf(open),
             "link " + quoted(std::string_view(text + open + 1, static_cast<std::size_t>(length))) +
                 " holds white space and can reach no topic");
        return;
    }
    std::int64_t offset = offsetOf(open);
    if (length == 0) {
        warn(offset, "link to \"\" names no topic: it shows the preface");
        return;
    }
    // Its topic may come later in the document: links are settled once every tag is read.
    if (!linkHashes_.push(key.hash) || !linkOffsets_.push(static_cast<std::int32_t>(offset))) {
        memoryShort_ = true;
    }
}

// A simple read (see ReadScan): its links found from the tildes, its cells counted.
void DocumentCheck::checkSimpleLine(const char* text, int characters, bool lineEnded,
                                    const ReadScan& scan, int readable) {
    int tabsInLinks = 0;
    int t = 0;
    int searchFrom = 0;
    int tab = 0;
    while (t < scan.tildeCount) {
        int open = scan.tildes[t];
        if (open < searchFrom) {
            ++t;
            continue;
        }
        bool closed = t + 1 < scan.tildeCount;
        int end = closed ? scan.tildes[t + 1] : characters;
        checkLink(text, open, end, closed, characters, readable);
        while (tab < scan.tabCount && scan.tabs[tab] < open)
            ++tab;
        while (tab < scan.tabCount && scan.tabs[tab] < end) {
            ++tabsInLinks;
            ++tab;
        }
        searchFrom = end + 2;  // the character after a closing "~" is plain text
        t += 2;
    }
    int cells = characters + (kTabWidth - 1) * (scan.tabCount - tabsInLinks);
    if (cells > 0 && row_ + (cells - 1) / kScreenColumns > kPageRows && !pageTooTall_) {
        pageTooTall_ = true;
        warn(drawingAt_, pageName() +
                             " is taller than 23 rows: from this line on it is not seen "
                             "whole");
    }
    row_ += cells / kScreenColumns + (lineEnded ? 1 : 0);
    lineCells_ += cells;
}

void DocumentCheck::checkPageLine(const char* text, int count) {
    helpfiles::walkPageLine(
        text, count,
        [&](helpfiles::LinkSpan link) {
            checkLink(text, link.open, link.end, link.closed, count, kTextRoom);
            draw(' ');
            for (int p = link.open + 1; p < link.end; ++p) {
                draw(static_cast<unsigned char>(text[p]));
            }
            draw(' ');
        },
        [&](int i) {
            if (text[i] == '\t') {
                for (int b = 0; b < kTabWidth; ++b)
                    draw(' ');
            } else {
                draw(static_cast<unsigned char>(text[i]));
            }
        });
    column_ = 1;  // the carriage return after every read
}

void DocumentCheck::endLine(std::int32_t next) {
    if (linePage_) {
        if (lineCharacters_ > kReadLimit) {
            warn(lineStart_, "line of " + std::to_string(lineCharacters_) +
                                 " characters comes in reads of at most 79, each drawn over "
                                 "the one before");
        } else if (lineCells_ > kScreenColumns) {
            warn(lineStart_, "line is " + std::to_string(lineCells_) +
                                 " columns wide with its tabs: the screen has 80");
        }
    }
    ++line_;
    lineStart_ = next;
    lineCharacters_ = 0;
    lineCells_ = 0;
    linePage_ = true;
}

void DocumentCheck::checkRead(const char* text, const char* raw, int consumed, std::int32_t start,
                              std::int32_t end, bool atEnd) {
    ReadScan scan;
    scanRead(raw, consumed, scan);
    int count = consumed - scan.crs;
    readStart_ = start;
    simpleOffsets_ = scan.crs == 0 || scan.simple;
    if (!simpleOffsets_) {
        charOffsets_.clear();
        for (int j = 0; j < consumed; ++j) {
            if (raw[j] != '\r') charOffsets_.push_back(start + j);
        }
        charOffsets_.push_back(start + consumed);
    }
    if (!scan.simple) checkLineEnds(raw, consumed, start);
    if (consumed > 0) lastRawByte_ = raw[consumed - 1];
    bool startsLine = start == lineStart_;
    if (text[0] == '{') {
        if (startsLine) linePage_ = false;
        checkTag(text, count, start, end, atEnd);
    } else {
        drawingAt_ = startsLine ? lineStart_ : offsetOf(0);
        int length = static_cast<int>(std::strlen(text));
        if (scan.simple && linksClose(scan)) {
            bool lineEnded = length > 0 && text[length - 1] == '\n';
            checkSimpleLine(text, length - (lineEnded ? 1 : 0), lineEnded, scan, kTextRoom);
        } else {
            checkPageLine(text, length);
        }
    }
    bool lineEnded = count > 0 && text[count - 1] == '\n';
    lineCharacters_ += count - (lineEnded ? 1 : 0);
    if (lineEnded) endLine(end);
}

// A short line (see scanShortLine), checked as the one read it is, straight from the block.
void DocumentCheck::checkShortLine(const char* raw, const ShortLine& line, const ReadScan& scan,
                                   std::int32_t start, int readable) {
    readStart_ = start;
    simpleOffsets_ = true;
    if (!line.crBeforeLf) countedWarning(1, start + line.span, "LF without CR");
    lastRawByte_ = '\n';
    std::int32_t end = start + line.span + 1;
    if (raw[0] == '{' || !linksClose(scan)) {
        char text[kTextRoom] = {};
        std::memcpy(text, raw, static_cast<std::size_t>(line.characters));
        text[line.characters] = '\n';
        if (raw[0] == '{') {
            linePage_ = false;
            checkTag(text, line.characters + 1, start, end, false);
        } else {
            drawingAt_ = lineStart_;
            checkPageLine(text, line.characters + 1);
        }
    } else {
        drawingAt_ = lineStart_;
        checkSimpleLine(raw, line.characters, true, scan, readable);
    }
    lineCharacters_ += line.characters;
    endLine(end);
}

// The short lines at the start of the stream's block, `start` being the offset of its first
// byte; returns the bytes they take. The first other line is left to be read read by read.
int DocumentCheck::checkShortLines(const char* window, int size, std::int64_t start) {
    // Offsets must fit 32 bits for the whole block, or the reads report where they stop.
    if (start + size > std::numeric_limits<std::int32_t>::max()) return 0;
    shortLines_.cover(window, size, start);
    int taken = 0;
    ShortLine line{};
    ReadScan scan;
    while (taken < size && shortLines_.scan(start + taken, line, scan)) {
        checkShortLine(window + taken, line, scan, static_cast<std::int32_t>(start + taken),
                       size - taken);
        taken += line.span + 1;
    }
    return taken;
}

// One pass over every read, as the viewer takes it, checked where it stands in the file.
bool DocumentCheck::readDocument() {
    helpfiles::TextStream document;
    if (!document.open(path_)) return false;
    int raw = ::open(path_, O_RDONLY | O_CLOEXEC);
    if (raw < 0) return false;
    std::string directory = path_;
    std::size_t slash = directory.rfind('/');
    directory = slash == std::string::npos ? "" : directory.substr(0, slash + 1);
    comparing_ = index_.open(directory + "KORVEX.HTI");
    std::string rawCopy;
    char text[kTextRoom] = {};
    bool ok = true;
    for (;;) {
        int windowSize = 0;
        const char* window = document.window(windowSize);
        std::int32_t start = document.position();
        if (mode_ == ReadMode::kShortLinesFromBlock && start >= 0 && start == lineStart_) {
            int taken = checkShortLines(window, windowSize, start);
            document.consume(taken);
            window += taken;
            windowSize -= taken;
            start += taken;
        }
        if (!document.readLine(text)) break;
        std::int32_t end = document.position();
        if (start < 0 || end < 0) {
            unreadable_ = "positions past 2 GiB cannot be had";
            ok = false;
            break;
        }
        int consumed = end - start;
        // The read's own bytes, CR included: still in the stream's block unless it ran on.
        if (consumed > windowSize) {
            rawCopy.resize(static_cast<std::size_t>(consumed));
            if (pread(raw, rawCopy.data(), rawCopy.size(), start) != consumed) {
                ok = false;
                break;
            }
            window = rawCopy.data();
        }
        checkRead(text, window, consumed, start, end, document.atEnd());
    }
    ok = ok && !document.failed();
    if (memoryShort_) {
        unreadable_ = kMemoryShort;
        ok = false;
    }
    std::int32_t stop = document.position();
    struct stat status {};
    if (ok && fstat(raw, &status) == 0 && stop >= 0 && stop + 1 < status.st_size) {
        warn(stop, "0x1A ends the document here: the " + std::to_string(status.st_size - stop - 1) +
                       " bytes after it are never read");
    }
    ::close(raw);
    if (lineCharacters_ > 0) endLine(stop);
    const char* kinds[3] = {"CR not followed by LF", "LF without CR", "NUL bytes"};
    for (int kind = 0; kind < 3; ++kind) {
        if (hiddenOfKind_[kind] == 0) continue;
        Finding& f = warnAt(place(line_ - 1, 1), lastOfKind_[kind],
                            std::to_string(hiddenOfKind_[kind]) + " more places of " + kinds[kind] +
                                " are not shown");
        f.note = true;
    }
    if (ok && comparing_ && !indexReported_ && !index_.atEnd()) {
        warnAt(index_.name() + ":" + std::to_string(index_.line()) + ":1",
               std::numeric_limits<std::int64_t>::max(),
               "the topic index holds entries after the last topic of the document; run "
               "korvex -I to rebuild it");
    } else if (index_.present() && !comparing_) {
        warnAt(index_.name() + ":1:1", std::numeric_limits<std::int64_t>::max(),
               "the topic index cannot be read");
    }
    return ok;
}

// Topics of one name: the first in the document is the one every jump reaches.
void DocumentCheck::settleNames(TopicTable& table) {
    for (std::size_t k = 0; k < topics_.size(); ++k) {
        Topic& later = topics_[k];
        if (!later.reachable) continue;
        std::string_view name = withoutLineEnd(nameOf(later));
        table.add(later.hash, static_cast<int>(k), [&](int firstTopic) {
            const Topic& first = topics_[static_cast<std::size_t>(firstTopic)];
            if (!sameName(withoutLineEnd(nameOf(first)), name)) return false;
            later.firstOfName = first.firstOfName;
            Finding& f = warnAt(place(later.line, later.column), later.tagOffset,
                                "topic " + quoted(name) +
                                    " is named again: every link reaches only the first");
            f.relatedWhere = place(first.line, first.column);
            f.relatedText = "the first topic of that name";
            return true;
        });
    }
}

// Every recorded link to the topic it reaches, in document order. The table's slots are
// fetched some links ahead, so that the waits on memory overlap.
bool DocumentCheck::settleLinks(const TopicTable& table) {
    constexpr std::size_t kAhead = 16;
    std::size_t links = linkHashes_.size();
    if (!firstLink_.push(static_cast<std::int32_t>(links)) || !linkTargets_.fill(links, -1)) {
        return false;
    }
    for (std::size_t i = 0; i < links; ++i) {
        if (i + kAhead < links) table.prefetch(linkHashes_[i + kAhead]);
        linkTargets_[i] = table.find(linkHashes_[i]);
    }
    linkHashes_.release();
    return true;
}

// The links that reach no topic, with their lines and columns counted again from the file's
// line feeds: most documents have none, so no link carries its place through the read.
void DocumentCheck::reportMissingLinks() {
    std::size_t missing = 0;
    while (missing < linkTargets_.size() && linkTargets_[missing] >= 0)
        ++missing;
    if (missing == linkTargets_.size()) return;
    int fd = ::open(path_, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char block[1 << 16];
    std::int64_t blockStart = 0;
    ssize_t blockLength = 0;
    std::int64_t line = 1;
    std::int64_t lineStart = 0;
    std::int64_t counted = 0;  // offsets before this one are counted
    for (std::size_t i = missing; i < linkTargets_.size(); ++i) {
        if (linkTargets_[i] >= 0) continue;
        std::int64_t offset = linkOffsets_[i];
        while (counted < offset) {
            if (counted >= blockStart + blockLength) {
                blockStart = counted;
                blockLength = pread(fd, block, sizeof block, blockStart);
                if (blockLength <= 0) break;
            }
            const char* from = block + (counted - blockStart);
            const char* stop = block + std::min<std::int64_t>(blockLength, offset - blockStart);
            for (const char* p = from; (p = static_cast<const char*>(
                                            std::memchr(p, '\n', static_cast<std::size_t>(stop - p)))) !=
                                       nullptr;
                 ++p) {
                ++line;
                lineStart = blockStart + (p - block) + 1;
            }
            counted = blockStart + (stop - block);
        }
        // The name it looks up, from the bytes after its opening "~".
        char bytes[2 * kReadLimit];
        ssize_t n = pread(fd, bytes, sizeof bytes, offset + 1);
        std::string name;
        for (ssize_t b = 0; b < n && bytes[b] != '~' && name.size() < kReadLimit; ++b) {
            if (bytes[b] != '\r') name += bytes[b] == ' ' ? '_' : bytes[b];
        }
        warnAt(place(line, offset - lineStart + 1), offset,
               "link to " + quoted(name) + " names no topic: it shows the preface");
    }
    ::close(fd);
}

void DocumentCheck::noteUnreachedTopics(const TopicTable& table) {
    int first = table.find(nameKey("TOP", 3, 3).hash);
    if (first < 0) {
        warnAt(place(1, 1), -1, "no topic is named TOP: the viewer starts with the preface");
        return;
    }
    // Links from the page of topic t are those from firstLink_[t] to firstLink_[t + 1]. The
    // topics are taken first come, first served, so that the links of those next in the queue
    // can be fetched while the first are walked.
    std::vector<unsigned char> reached(topics_.size(), 0);
    std::vector<std::int32_t> queue(topics_.size());
    std::size_t head = 0, tail = 0;
    queue[tail++] = first;
    reached[static_cast<std::size_t>(first)] = 1;
    auto linksOf = [&](std::size_t at) { return firstLink_.data() + queue[at]; };
    while (head < tail) {
        if (head + 8 < tail) __builtin_prefetch(linksOf(head + 8));
        if (head + 4 < tail) __builtin_prefetch(linkTargets_.data() + *linksOf(head + 4));
        auto from = static_cast<std::size_t>(queue[head++]);
        for (auto e = static_cast<std::size_t>(firstLink_[from]);
             e < static_cast<std::size_t>(firstLink_[from + 1]); ++e) {
            std::int32_t to = linkTargets_[e];
            if (to >= 0 && !reached[static_cast<std::size_t>(to)]) {
                reached[static_cast<std::size_t>(to)] = 1;
                queue[tail++] = to;
            }
        }
    }
    for (std::size_t k = 0; k < topics_.size(); ++k) {
        const Topic& t = topics_[k];
        if (reached[k] || t.firstOfName != static_cast<int>(k) || !t.reachable) continue;
        Finding& f = warnAt(place(t.line, t.column), t.tagOffset,
                            "topic " + quoted(withoutLineEnd(nameOf(t))) +
                                " is reached by no chain of links from TOP");
        f.note = true;
    }
}

int DocumentCheck::run(std::FILE* out, std::FILE* errors) {
    struct stat status {};
    if (stat(path_, &status) != 0) {
        std::fprintf(errors, "korvex-check: %s: %s\n", path_, std::strerror(errno));
        return kStatusUnreadable;
    }
    if (S_ISDIR(status.st_mode)) {
        std::fprintf(errors, "korvex-check: %s: %s\n", path_, std::strerror(EISDIR));
        return kStatusUnreadable;
    }
    if (!readDocument()) {
        std::fprintf(errors, "korvex-check: %s: %s\n", path_,
                     unreadable_.empty() ? "cannot be read" : unreadable_.c_str());
        return kStatusUnreadable;
    }
    TopicTable table;
    bool settled = table.reserve(topics_.size());
    if (settled) settleNames(table);
    settled = settled && settleLinks(table);
    if (!settled) {
        std::fprintf(errors, "korvex-check: %s: %s\n", path_, kMemoryShort);
        return kStatusUnreadable;
    }
    reportMissingLinks();
    noteUnreachedTopics(table);

    std::stable_sort(findings_.begin(), findings_.end(), [](const Finding& a, const Finding& b) {
        return a.order != b.order ? a.order < b.order : a.sequence < b.sequence;
    });
    for (const Finding& f : findings_) {
        std::fprintf(out, "%s: %s: %s\n", f.where.c_str(), f.note ? "note" : "warning",
                     f.text.c_str());
        if (!f.relatedWhere.empty()) {
            std::fprintf(out, "%s: note: %s\n", f.relatedWhere.c_str(), f.relatedText.c_str());
        }
    }
    std::fflush(out);
    return findings_.empty() ? kStatusClean : kStatusFindings;
}

}  // namespace

int checkDocument(const char* path, std::FILE* out, std::FILE* errors, ReadMode mode) {
    DocumentCheck check(path, mode);
    return check.run(out, errors);
}

}  // namespace checker
