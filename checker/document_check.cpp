#include "checker/document_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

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

bool isSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// What the lookup compares: letters a to z as capitals, every other byte as it is.
std::string lookupKey(std::string_view name) {
    std::string key(name);
    for (char& c : key) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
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

// The lookup's view of a name, as a 64-bit hash of its key. Links are matched with topics by
// these hashes, sorted and split into parts small enough for the cache, once the whole
// document is read: millions of lookups into one big table would wait on memory instead.
// Two different names share a hash with a chance of about one in 10^7 for a document of a
// million topics and links; topics of equal hashes are still told apart by their names.
std::uint64_t nameHash(std::string_view key) {
    std::uint64_t h = 1469598103934665603ULL;
    for (char c : key)
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 33);
}

struct TopicKey {
    std::uint64_t hash;
    int topic;
};

struct LinkRef {
    std::uint64_t hash;
    int fromTopic;  // -1 on the preface
    int id;         // index into the link places
};

struct LinkPlace {
    std::int32_t offset;  // of its opening "~"
    std::int32_t line;
    std::int32_t column;
};

struct Topic {
    std::string name;  // as the index holds it, blanks as "_"
    std::int32_t position = 0;
    int firstOfName = 0;  // the topic every jump to this name reaches
    int line = 0;         // of its tag, once the second pass has reached it
    int column = 0;
    std::int64_t tagOffset = 0;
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

// The topic index beside the document, compared entry by entry with what the builder writes.
class IndexComparison {
  public:
    bool open(const std::string& name) {
        name_ = name;
        fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status {};
        present_ = fd_ >= 0 || errno != ENOENT;
        if (fd_ >= 0 && fstat(fd_, &status) == 0 && S_ISDIR(status.st_mode)) {
            ::close(fd_);
            fd_ = -1;
        }
        return fd_ >= 0;
    }
    ~IndexComparison() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool present() const { return present_; }
    const std::string& name() const { return name_; }

    // False at the first entry that differs; `found` then holds the index's own line there.
    bool matches(const std::string& entry, std::string& found) {
        if (differs_) return false;
        for (std::size_t i = 0; i < entry.size(); ++i) {
            int c = next();
            if (c != static_cast<unsigned char>(entry[i])) {
                differs_ = true;
                found = entry.substr(0, i);
                if (c >= 0) found += static_cast<char>(c);
                for (c = next(); c >= 0 && c != '\n' && found.size() < 120; c = next()) {
                    found += static_cast<char>(c);
                }
                while (!found.empty() && (found.back() == '\r' || found.back() == '\n')) {
                    found.pop_back();
                }
                return false;
            }
        }
        ++line_;
        return true;
    }
    bool atEnd() { return !differs_ && peek() < 0; }
    int line() const { return line_; }

  private:
    int peek() {
        if (at_ == length_) {
            ssize_t n = fd_ < 0 ? -1 : ::read(fd_, buffer_, sizeof buffer_);
            at_ = 0;
            length_ = n > 0 ? static_cast<int>(n) : 0;
            if (length_ == 0) return -1;
        }
        return static_cast<unsigned char>(buffer_[at_]);
    }
    int next() {
        int c = peek();
        if (c >= 0) ++at_;
        return c;
    }

    std::string name_;
    int fd_ = -1;
    bool present_ = false;
    bool differs_ = false;
    int line_ = 1;
    char buffer_[65536];
    int at_ = 0;
    int length_ = 0;
};

// Where the special bytes of one read stand: those the page phase treats apart, and those the
// line-end rules judge. A read of plain text, closed links, tabs and a CR LF is "simple": its
// characters stand at the offsets of its bytes, and its drawing can be counted, not played.
struct ReadScan {
    static constexpr int kMost = 96;
    int tildes[kMost];
    int tildeCount = 0;
    int tabs[kMost];
    int tabCount = 0;
    int crs = 0;
    bool simple = true;
};

void scanRead(const char* raw, int consumed, ReadScan& scan) {
    auto note = [&](int j) {
        switch (raw[j]) {
            case '~':
                if (scan.tildeCount == ReadScan::kMost)
                    scan.simple = false;
                else
                    scan.tildes[scan.tildeCount++] = j;
                break;
            case '\t':
                if (scan.tabCount == ReadScan::kMost)
                    scan.simple = false;
                else
                    scan.tabs[scan.tabCount++] = j;
                break;
            case '\r':
                ++scan.crs;
                if (j != consumed - 2 || raw[consumed - 1] != '\n') scan.simple = false;
                break;
            case '\n':
                if (j == 0 || raw[j - 1] != '\r') scan.simple = false;
                break;
            default:  // NUL, bell, backspace
                scan.simple = false;
        }
    };
    int j = 0;
#if defined(__SSE2__)
    const __m128i specials[7] = {_mm_set1_epi8('~'),  _mm_set1_epi8('\t'), _mm_set1_epi8('\r'),
                                 _mm_set1_epi8('\n'), _mm_set1_epi8(0),    _mm_set1_epi8(7),
                                 _mm_set1_epi8(8)};
    for (; j + 16 <= consumed; j += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + j));
        __m128i hits = _mm_cmpeq_epi8(bytes, specials[0]);
        for (int k = 1; k < 7; ++k)
            hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, specials[k]));
        for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0;
             mask &= mask - 1) {
            note(j + __builtin_ctz(mask));
        }
    }
#endif
    for (; j < consumed; ++j) {
        char c = raw[j];
        if (c == '~' || c == '\t' || c == '\r' || c == '\n' || c == 0 || c == 7 || c == 8) note(j);
    }
}

class DocumentCheck {
  public:
    explicit DocumentCheck(const char* path) : path_(path) {}
    int run(std::FILE* out, std::FILE* errors);

  private:
    bool readDocument();
    void checkRead(const char* text, const char* raw, int consumed, std::int32_t start,
                   std::int32_t end, bool atEnd);
    void checkTag(const char* text, int count, std::int32_t start, std::int32_t end, bool atEnd);
    void checkLink(const char* text, int open, int end, bool closed, int count);
    void checkSimpleLine(const char* text, int count, const ReadScan& scan);
    void checkPageLine(const char* text, int count);
    void checkLineEnds(const char* raw, int consumed, std::int32_t start);
    void endLine(std::int32_t next);
    void settleNames();
    void settleLinks();
    std::string linkNameAt(std::int32_t offset) const;
    void noteUnreachedTopics();
    void draw(unsigned char c);
    void compareIndexEntry(const Topic& topic);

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
    std::vector<Topic> topics_;
    std::vector<TopicKey> topicKeys_;  // sorted by hash once the document is read
    std::vector<LinkRef> links_;
    std::vector<LinkPlace> linkPlaces_;
    std::vector<int> edgeTargets_;  // grouped by the topic they lead from
    std::vector<std::size_t> firstEdge_;
    std::vector<Finding> findings_;
    IndexComparison index_;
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
                            quoted(withoutLineEnd(topics_[static_cast<std::size_t>(topic_)].name));
}

void DocumentCheck::compareIndexEntry(const Topic& topic) {
    if (!comparing_ || indexReported_) return;
    std::string entry = topic.name + " " + std::to_string(topic.position) + "\r\n";
    std::string found;
    if (index_.matches(entry, found)) return;
    indexReported_ = true;
    std::string shownEntry = quoted(entry.substr(0, entry.size() - 2));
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
    char name[helpfiles::kLineBufferSize];
    std::memcpy(name, text, static_cast<std::size_t>(count) + 1);
    helpfiles::formTopicName(name);
    auto k = static_cast<int>(topics_.size());
    topics_.push_back(Topic{});
    Topic& topic = topics_.back();
    topic.name = name;
    topic.position = end;
    topic.firstOfName = k;
    std::int64_t offset = offsetOf(0);
    topic.line = line_;
    topic.column = static_cast<int>(offset - lineStart_ + 1);
    topic.tagOffset = offset;
    compareIndexEntry(topic);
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
    if (!lineEnded && !atEnd && count == kReadLimit) {
        warn(offset, closed ? "index tag line is longer than 78 characters: what follows its "
                              "first 79 characters becomes page text"
                            : "index tag line is longer than 78 characters: the name is cut to " +
                                  quoted(topic.name) +
                                  " and the rest of the line becomes page "
                                  "text");
    } else if (!closed) {
        warn(offset, "index tag has no \"}\": the name runs to the end of the line");
    }
    std::string_view bare = withoutLineEnd(topic.name);
    if (bare.empty()) {
        warn(offset, "index tag gives an empty name: no link can reach it");
    } else if (!reachableName(topic.name)) {
        warn(offset, "topic name " + quoted(bare) + " holds white space: no link can reach it");
    } else {
        topicKeys_.push_back(TopicKey{nameHash(lookupKey(bare)), k});
    }
}

// One link of a page: recorded ones must name a topic; those past the 77th are plain text.
void DocumentCheck::checkLink(const char* text, int open, int end, bool closed, int count) {
    ++pageLinks_;
    if (pageLinks_ == kPageLinkLimit + 1) {
        warn(offsetOf(open), pageName() +
                                 " has more than 77 links: from this one on they are "
                                 "plain text");
    }
    if (pageLinks_ > kPageLinkLimit) return;
    if (closed && end + 1 < count && text[end + 1] == '~') {
        warn(offsetOf(end + 1),
             "this \"~\" follows a link's closing \"~\" at once: it shows as "
             "itself, and the text after it as plain text");
    }
    if (!closed) {
        warn(offsetOf(open), "unclosed link: it runs to the end of the line");
        return;
    }
    char name[helpfiles::kLineBufferSize];
    int length = 0;
    bool space = false;
    for (int p = open + 1; p < end; ++p) {
        char c = text[p] == ' ' ? '_' : text[p];
        space = space || isSpace(static_cast<unsigned char>(c));
        name[length++] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    std::string_view key(name, static_cast<std::size_t>(length));
    if (space) {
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
    links_.push_back(LinkRef{nameHash(key), topic_, static_cast<int>(linkPlaces_.size())});
    linkPlaces_.push_back(LinkPlace{static_cast<std::int32_t>(offset), line_,
                                    static_cast<std::int32_t>(offset - lineStart_ + 1)});
}

// A simple read (see ReadScan): its links found from the tildes, its cells counted.
void DocumentCheck::checkSimpleLine(const char* text, int count, const ReadScan& scan) {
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
        int end = closed ? scan.tildes[t + 1] : count;
        checkLink(text, open, end, closed, count);
        while (tab < scan.tabCount && scan.tabs[tab] < open)
            ++tab;
        while (tab < scan.tabCount && scan.tabs[tab] < end) {
            ++tabsInLinks;
            ++tab;
        }
        searchFrom = end + 2;  // the character after a closing "~" is plain text
        t += 2;
    }
    bool lineEnded = count > 0 && text[count - 1] == '\n';
    int cells = count - (lineEnded ? 1 : 0) + (kTabWidth - 1) * (scan.tabCount - tabsInLinks);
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
            checkLink(text, link.open, link.end, link.closed, count);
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
        bool unclosed = scan.tildeCount % 2 == 1;
        if (scan.simple && !unclosed) {
            checkSimpleLine(text, length, scan);
        } else {
            checkPageLine(text, length);
        }
    }
    bool lineEnded = count > 0 && text[count - 1] == '\n';
    lineCharacters_ += count - (lineEnded ? 1 : 0);
    if (lineEnded) endLine(end);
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
    char text[helpfiles::kLineBufferSize];
    bool ok = true;
    for (;;) {
        int windowSize = 0;
        const char* window = document.window(windowSize);
        std::int32_t start = document.position();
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
void DocumentCheck::settleNames() {
    std::sort(topicKeys_.begin(), topicKeys_.end(), [](const TopicKey& a, const TopicKey& b) {
        return a.hash != b.hash ? a.hash < b.hash : a.topic < b.topic;
    });
    for (std::size_t run = 0; run < topicKeys_.size();) {
        std::size_t next = run + 1;
        while (next < topicKeys_.size() && topicKeys_[next].hash == topicKeys_[run].hash)
            ++next;
        for (std::size_t i = run + 1; i < next; ++i) {
            Topic& later = topics_[static_cast<std::size_t>(topicKeys_[i].topic)];
            std::string key = lookupKey(withoutLineEnd(later.name));
            for (std::size_t j = run; j < i; ++j) {
                const Topic& first = topics_[static_cast<std::size_t>(topicKeys_[j].topic)];
                if (lookupKey(withoutLineEnd(first.name)) != key) continue;
                later.firstOfName = first.firstOfName;
                Finding& f = warnAt(place(later.line, later.column), later.tagOffset,
                                    "topic " + quoted(withoutLineEnd(later.name)) +
                                        " is named again: every link reaches only the first");
                f.relatedWhere = place(first.line, first.column);
                f.relatedText = "the first topic of that name";
                break;
            }
        }
        run = next;
    }
}

// The name a link looks up, read again from the file at its opening "~".
std::string DocumentCheck::linkNameAt(std::int32_t offset) const {
    std::string name;
    int fd = ::open(path_, O_RDONLY | O_CLOEXEC);
    char bytes[2 * kReadLimit];
    ssize_t n = fd < 0 ? 0 : pread(fd, bytes, sizeof bytes, offset + 1);
    if (fd >= 0) ::close(fd);
    for (ssize_t i = 0; i < n && bytes[i] != '~' && name.size() < kReadLimit; ++i) {
        if (bytes[i] != '\r') name += bytes[i] == ' ' ? '_' : bytes[i];
    }
    return name;
}

// Every link against every topic name, part by part: the links and topics whose hashes begin
// alike meet in a table small enough to stay in the cache.
void DocumentCheck::settleLinks() {
    constexpr int kPartBits = 10;
    constexpr std::size_t kParts = std::size_t{1} << kPartBits;
    auto partOf = [](std::uint64_t h) { return static_cast<std::size_t>(h >> (64 - kPartBits)); };
    std::vector<std::size_t> start(kParts + 1, 0);
    for (const LinkRef& link : links_)
        ++start[partOf(link.hash) + 1];
    for (std::size_t p = 0; p < kParts; ++p)
        start[p + 1] += start[p];
    std::vector<LinkRef> byPart(links_.size());
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (const LinkRef& link : links_)
        byPart[fill[partOf(link.hash)]++] = link;
    links_.clear();
    links_.shrink_to_fit();

    std::vector<int> target(linkPlaces_.size(), -1);
    std::vector<std::uint64_t> slotHash;
    std::vector<int> slotTopic;
    std::size_t keyAt = 0;
    for (std::size_t p = 0; p < kParts; ++p) {
        std::size_t keyEnd = keyAt;
        while (keyEnd < topicKeys_.size() && partOf(topicKeys_[keyEnd].hash) == p)
            ++keyEnd;
        std::size_t size = 16;
        while (size < 2 * (keyEnd - keyAt))
            size *= 2;
        slotHash.assign(size, 0);
        slotTopic.assign(size, -1);
        for (std::size_t k = keyAt; k < keyEnd; ++k) {
            std::size_t i = topicKeys_[k].hash & (size - 1);
            while (slotTopic[i] >= 0 && slotHash[i] != topicKeys_[k].hash)
                i = (i + 1) & (size - 1);
            if (slotTopic[i] >= 0) continue;  // a later topic of the same hash
            slotHash[i] = topicKeys_[k].hash;
            slotTopic[i] = topics_[static_cast<std::size_t>(topicKeys_[k].topic)].firstOfName;
        }
        for (std::size_t l = start[p]; l < start[p + 1]; ++l) {
            std::size_t i = byPart[l].hash & (size - 1);
            while (slotTopic[i] >= 0 && slotHash[i] != byPart[l].hash)
                i = (i + 1) & (size - 1);
            target[static_cast<std::size_t>(byPart[l].id)] = slotTopic[i];
        }
        keyAt = keyEnd;
    }

    // The links that lead somewhere, grouped by the topic they lead from.
    firstEdge_.assign(topics_.size() + 1, 0);
    for (const LinkRef& link : byPart) {
        if (link.fromTopic >= 0 && target[static_cast<std::size_t>(link.id)] >= 0) {
            ++firstEdge_[static_cast<std::size_t>(link.fromTopic) + 1];
        }
    }
    for (std::size_t t = 0; t < topics_.size(); ++t)
        firstEdge_[t + 1] += firstEdge_[t];
    edgeTargets_.assign(firstEdge_.back(), 0);
    std::vector<std::size_t> at(firstEdge_.begin(), firstEdge_.end() - 1);
    for (const LinkRef& link : byPart) {
        int to = target[static_cast<std::size_t>(link.id)];
        if (link.fromTopic >= 0 && to >= 0) {
            edgeTargets_[at[static_cast<std::size_t>(link.fromTopic)]++] = to;
        }
    }
    for (std::size_t id = 0; id < linkPlaces_.size(); ++id) {
        if (target[id] >= 0) continue;
        const LinkPlace& link = linkPlaces_[id];
        warnAt(
            place(link.line, link.column), link.offset,
            "link to " + quoted(linkNameAt(link.offset)) + " names no topic: it shows the preface");
    }
}

void DocumentCheck::noteUnreachedTopics() {
    auto top = std::lower_bound(topicKeys_.begin(), topicKeys_.end(), nameHash("TOP"),
                                [](const TopicKey& k, std::uint64_t h) { return k.hash < h; });
    if (top == topicKeys_.end() || top->hash != nameHash("TOP")) {
        warnAt(place(1, 1), -1, "no topic is named TOP: the viewer starts with the preface");
        return;
    }
    int first = topics_[static_cast<std::size_t>(top->topic)].firstOfName;
    std::vector<bool> reached(topics_.size(), false);
    std::vector<int> queue = {first};
    reached[static_cast<std::size_t>(first)] = true;
    while (!queue.empty()) {
        auto from = static_cast<std::size_t>(queue.back());
        queue.pop_back();
        for (std::size_t e = firstEdge_[from]; e < firstEdge_[from + 1]; ++e) {
            auto to = static_cast<std::size_t>(edgeTargets_[e]);
            if (!reached[to]) {
                reached[to] = true;
                queue.push_back(edgeTargets_[e]);
            }
        }
    }
    for (std::size_t k = 0; k < topics_.size(); ++k) {
        const Topic& t = topics_[k];
        if (reached[k] || t.firstOfName != static_cast<int>(k) || !reachableName(t.name)) {
            continue;
        }
        Finding& f = warnAt(place(t.line, t.column), t.tagOffset,
                            "topic " + quoted(withoutLineEnd(t.name)) +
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
    settleNames();
    settleLinks();
    noteUnreachedTopics();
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

int checkDocument(const char* path, std::FILE* out, std::FILE* errors) {
    DocumentCheck check(path);
    return check.run(out, errors);
}

}  // namespace checker
