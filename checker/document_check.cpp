#include "checker/document_check.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "checker/document_reading.hpp"
#include "checker/findings.hpp"
#include "checker/index_comparison.hpp"
#include "checker/raw_bytes.hpp"
#include "checker/topic_names.hpp"
#include "helpfiles/index_writer.hpp"
#include "helpfiles/page_layout.hpp"
#include "helpfiles/topic_name.hpp"

namespace checker {

namespace {

using helpfiles::kPageLinkLimit;
using helpfiles::kPageRows;
using helpfiles::kReadLimit;
using helpfiles::kScreenColumns;

// Where a failed allocation is reported: the check cannot go on, and says so.
std::FILE* memoryErrors = nullptr;
std::FILE* memoryOut = nullptr;
const char* memoryPath = "";

void outOfMemory() {
    if (memoryOut != nullptr) std::fflush(memoryOut);
    if (memoryErrors != nullptr) {
        std::fprintf(memoryErrors, "korvex-check: %s: not enough memory to check it\n", memoryPath);
        std::fflush(memoryErrors);
    }
    _exit(kStatusUnreadable);
}

std::string_view withoutLineEnd(std::string_view name) {
    if (!name.empty() && name.back() == '\n') name.remove_suffix(1);
    return name;
}

bool holdsNameSpace(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) {
        return helpfiles::isNameSpace(static_cast<unsigned char>(c));
    });
}

// A name the index reader takes whole: it ends at white space, so a name that holds any (but
// the LF of a tag without "}", which the reader skips) is one no link can reach.
bool reachableName(std::string_view bare) {
    return !bare.empty() && !holdsNameSpace(bare);
}

// A tag's name as the index holds it (blanks as "_", the LF of a tag without "}" kept).
struct TagName {
    char text[helpfiles::kLineBufferSize];
    std::string_view formed;
    std::string_view bare;  // as the lookup finds it
};

void formName(const Read& read, TagName& name) {
    std::memcpy(name.text, read.text, static_cast<std::size_t>(read.length) + 1);
    helpfiles::formTopicName(name.text);
    name.formed = name.text;
    name.bare = withoutLineEnd(name.formed);
}

class Check {
  public:
    Check(const char* path, std::FILE* out, std::FILE* errors, bool utf8, CheckObserver* observer)
        : path_(path), errors_(errors), writer_(out, utf8), observer_(observer) {}
    int run();

  private:
    bool open(DocumentReading& reading);
    bool readNames();
    bool linkPages();
    void walkLinks();
    bool report();
    int fail(const std::string& why);

    void warn(const Read& read, int i, const std::string& text);
    void checkTag(const Read& read, const TagName& name, int topic);
    // `to`: the name it reaches, as the second pass found it (-1: none).
    void checkLink(const Read& read, helpfiles::LinkSpan link, int topic, std::int32_t to);
    void compareWithIndex(const TagName& name, std::int32_t position);

    std::string path_;
    std::FILE* errors_;
    FindingWriter writer_;
    CheckObserver* observer_;
    std::string failure_;
    TopicNames names_;
    const FirstOfName* top_ = nullptr;
    // By distinct name: its first topic, and the place of that topic's tag once it is read.
    std::vector<std::int32_t> topicOfName_;
    std::vector<Place> placeOfName_;
    // Every link a page records, in document order, as the name it reaches (-1: none); those
    // of the first page of name n stand from pageLinks_[n].first up to pageLinks_[n].second.
    std::vector<std::int32_t> targets_;
    std::vector<std::pair<std::int32_t, std::int32_t>> pageLinks_;
    std::vector<char> reached_;
    RawBytes raw_;
    IndexComparison index_;
    bool indexOpen_ = false;
    std::string indexFinding_;
    Place indexPlace_;
};

int Check::fail(const std::string& why) {
    std::fprintf(errors_, "korvex-check: %s: %s\n", path_.c_str(), why.c_str());
    return kStatusUnreadable;
}

// The entry the builder would write for this tag, against the index's next one; the first
// that differs is the one finding.
void Check::compareWithIndex(const TagName& name, std::int32_t position) {
    if (!indexOpen_ || !indexFinding_.empty()) return;
    char entry[helpfiles::kLongestIndexEntry];
    int length = helpfiles::formIndexEntry(entry, name.formed, position);
    std::string found;
    if (index_.matches(entry, length, found)) return;
    std::string shown =
        writer_.quoted(std::string_view(entry, static_cast<std::size_t>(length - 2)));
    indexPlace_ = Place{index_.line(), 1};
    indexFinding_ = found.empty() ? "the topic index ends before the entry " + shown +
                                        " of the document; run korvex -I to rebuild it"
                                  : "the topic index does not match the document: it holds " +
                                        writer_.quoted(found) + " where the document gives " +
                                        shown + "; run korvex -I to rebuild it";
}

// Each pass reads the document anew.
bool Check::open(DocumentReading& reading) {
    if (reading.open(path_.c_str())) return true;
    failure_ = "cannot be read";
    return false;
}

// First pass: every tag's name, and the index beside the document compared with them.
bool Check::readNames() {
    std::string directory = path_.substr(0, path_.rfind('/') + 1);
    indexOpen_ = index_.open(directory + "KORVEX.HTI");
    if (!indexOpen_ && index_.present()) {
        indexPlace_ = Place{1, 1};
        indexFinding_ = "the topic index cannot be read";
    }
    DocumentReading reading;
    if (!open(reading)) return false;
    Read read;
    TagName name;
    std::int32_t topic = 0;
    while (reading.nextTag(read)) {
        formName(read, name);
        compareWithIndex(name, static_cast<std::int32_t>(read.end));
        if (reachableName(name.bare) && names_.add(name.bare, topic).topic == topic) {
            topicOfName_.push_back(topic);
        }
        ++topic;
    }
    placeOfName_.resize(topicOfName_.size());
    pageLinks_.resize(topicOfName_.size());
    if (reading.failed()) {
        failure_ = reading.failure();
        return false;
    }
    if (indexOpen_ && indexFinding_.empty() && !index_.atEnd()) {
        indexPlace_ = Place{index_.line(), 1};
        indexFinding_ =
            "the topic index holds entries after the last topic of the document; run korvex -I "
            "to rebuild it";
    }
    top_ = names_.find("TOP");
    return true;
}

// Second pass: every recorded link, as the name it reaches.
bool Check::linkPages() {
    DocumentReading reading;
    if (!open(reading)) return false;
    Read read;
    TagName name;
    char target[helpfiles::kLineBufferSize + 2];
    std::int32_t topic = -1;
    std::int32_t node = -1;  // the page's name, when its topic is the first of it
    int pageLinks = 0;
    auto endPage = [&] {
        if (node >= 0)
            pageLinks_[static_cast<std::size_t>(node)].second =
                static_cast<std::int32_t>(targets_.size());
    };
    while (reading.next(read)) {
        if (read.isTag()) {
            endPage();
            ++topic;
            formName(read, name);
            const FirstOfName* first = reachableName(name.bare) ? names_.find(name.bare) : nullptr;
            node = first != nullptr && first->topic == topic ? first->node : -1;
            if (node >= 0) {
                pageLinks_[static_cast<std::size_t>(node)].first =
                    static_cast<std::int32_t>(targets_.size());
            }
            pageLinks = 0;
            continue;
        }
        helpfiles::walkPageLine(
            read.text, read.length,
            [&](helpfiles::LinkSpan link) {
                if (++pageLinks > kPageLinkLimit) return;
                int length = linkTargetName(read.text, link, target);
                const FirstOfName* to =
                    names_.find(std::string_view(target, static_cast<std::size_t>(length)));
                targets_.push_back(to != nullptr ? to->node : -1);
            },
            [](int) {});
    }
    endPage();
    if (reading.failed()) failure_ = reading.failure();
    return !reading.failed();
}

// The names a chain of links from TOP reaches.
void Check::walkLinks() {
    reached_.assign(static_cast<std::size_t>(names_.count()), 0);
    std::vector<std::int32_t> queue = {top_->node};
    reached_[static_cast<std::size_t>(top_->node)] = 1;
    for (std::size_t head = 0; head < queue.size(); ++head) {
        auto [first, end] = pageLinks_[static_cast<std::size_t>(queue[head])];
        for (std::int32_t e = first; e < end; ++e) {
            std::int32_t target = targets_[static_cast<std::size_t>(e)];
            if (target < 0) continue;
            auto to = static_cast<std::size_t>(target);
            if (reached_[to] == 0) {
                reached_[to] = 1;
                queue.push_back(static_cast<std::int32_t>(to));
            }
        }
    }
}

void Check::warn(const Read& read, int i, const std::string& text) {
    raw_.reportBefore(read.start + i, writer_, path_);
    writer_.warning(path_, read.placeOf(i), text);
}

void Check::checkTag(const Read& read, const TagName& name, int topic) {
    if (!read.startsLine()) {
        warn(read, 0,
             "this part of a line longer than 79 characters begins with \"{\" and becomes an "
             "index tag");
    }
    bool closed = std::memchr(read.text, '}', static_cast<std::size_t>(read.length)) != nullptr;
    if (read.characters == kReadLimit && !read.endsLine() && !read.atEnd) {
        warn(read, 0,
             closed
                 ? "index tag line is longer than 78 characters: what follows its first 79 "
                   "characters becomes page text"
                 : "index tag line is longer than 78 characters: the name is cut to " +
                       writer_.quoted(name.formed) + " and the rest of the line becomes page text");
    } else if (!closed) {
        warn(read, 0, "index tag has no \"}\": the name runs to the end of the line");
    }
    if (name.bare.empty()) {
        warn(read, 0, "index tag gives an empty name: no link can reach it");
        return;
    }
    if (holdsNameSpace(name.bare)) {
        warn(
            read, 0,
            "topic name " + writer_.quoted(name.bare) + " holds white space: no link can reach it");
        return;
    }
    const FirstOfName* first = names_.find(name.bare);
    auto node = static_cast<std::size_t>(first->node);
    if (first->topic != topic) {
        warn(read, 0,
             "topic " + writer_.quoted(name.bare) +
                 " is named again: every link reaches only the first");
        writer_.note(path_, placeOfName_[node], "the first topic of that name");
        return;
    }
    placeOfName_[node] = read.placeOf(0);
    if (top_ != nullptr && reached_[node] == 0) {
        writer_.note(
            path_, read.placeOf(0),
            "topic " + writer_.quoted(name.bare) + " is reached by no chain of links from TOP");
    } else if (top_ != nullptr && observer_ != nullptr) {
        observer_->topicReached(topic);
    }
}

// A link the page records: the topic it leads to, or why it leads nowhere.
void Check::checkLink(const Read& read, helpfiles::LinkSpan link, int topic, std::int32_t to) {
    if (observer_ != nullptr) {
        observer_->linkRecorded(topic, to >= 0 ? topicOfName_[static_cast<std::size_t>(to)] : -1);
    }
    if (to >= 0) return;  // a name that reaches a topic holds no line end and no white space
    char target[helpfiles::kLineBufferSize + 2];
    auto name =
        std::string_view(target, static_cast<std::size_t>(linkTargetName(read.text, link, target)));
    if (name.find('\n') != std::string_view::npos) {
        // It ran into the line's end, so its name holds an LF, which no index word can.
        warn(read, link.open, "unclosed link: it runs to the end of the line");
    } else if (holdsNameSpace(name)) {
        warn(read, link.open,
             "link " + writer_.quoted(name) + " holds white space and can reach no topic");
    } else {
        warn(read, link.open,
             "link to " + writer_.quoted(name) + " names no topic: it shows the preface");
    }
}

// Third pass: every finding, in document order.
bool Check::report() {
    DocumentReading reading;
    if (!open(reading)) return false;
    if (!raw_.open(path_.c_str())) {
        failure_ = "cannot be read";
        return false;
    }
    if (top_ == nullptr) {
        writer_.warning(path_, Place{1, 1},
                        "no topic is named TOP: the viewer starts with the preface");
    }
    Read read;
    TagName name;
    PageCursor cursor;
    std::int32_t topic = -1;
    std::string page = "the preface";
    int pageLinks = 0;
    std::size_t nextTarget = 0;
    bool pageTooTall = false;
    bool lineIsPage = true;     // the line's first read is a page line
    bool lineReported = false;  // its length is reported
    auto endPage = [&] {
        if (observer_ != nullptr) observer_->pageDrawn(topic, cursor.row(), cursor.column());
    };
    while (reading.next(read)) {
        if (read.startsLine()) {
            lineIsPage = !read.isTag();
            lineReported = false;
        }
        if (read.isTag()) {
            endPage();
            ++topic;
            formName(read, name);
            checkTag(read, name, topic);
            lineReported = true;
            page = "the page of topic " + writer_.quoted(name.bare);
            cursor.clear();
            pageLinks = 0;
            pageTooTall = false;
            raw_.reportBefore(read.end, writer_, path_);
            continue;
        }
        bool onlyLineEnd = read.characters == 1 && read.text[0] == '\n';
        if (!read.startsLine() && lineIsPage && !lineReported && !onlyLineEnd) {
            warn(read, 0,
                 "line is longer than 79 characters: from here on it comes in another read, "
                 "drawn over the one before");
            lineReported = true;
        }
        int cells = 0;
        int touching = -1;  // a "~" right after a link's closing "~", reported where it is drawn
        cursor.drawRead(
            read,
            [&](helpfiles::LinkSpan link) {
                if (++pageLinks == kPageLinkLimit + 1) {
                    warn(read, link.open,
                         page + " has more than 77 links: from this one on they are plain text");
                }
                if (pageLinks > kPageLinkLimit) return;
                checkLink(read, link, topic, targets_[nextTarget++]);
                if (link.closed && link.end + 1 < read.length && read.text[link.end + 1] == '~') {
                    touching = link.end + 1;
                }
            },
            [&](int i, int row, int) {
                if (i == touching) {
                    warn(read, i,
                         "this \"~\" follows a link's closing \"~\" at once: it shows as itself, "
                         "and the text after it as plain text");
                    touching = -1;
                }
                if (++cells == kScreenColumns + 1) {
                    warn(read, i,
                         "line is wider than 80 columns with its tabs: from here on it goes on "
                         "in the next row");
                }
                if (row > kPageRows && !pageTooTall) {
                    pageTooTall = true;
                    warn(read, i,
                         page + " is taller than 23 rows: from here on it is not seen whole");
                }
            });
        raw_.reportBefore(read.end, writer_, path_);
    }
    if (reading.failed()) {
        failure_ = reading.failure();
        return false;
    }
    endPage();
    raw_.finish(writer_, path_);
    if (!indexFinding_.empty()) writer_.warning(index_.name(), indexPlace_, indexFinding_);
    return true;
}

int Check::run() {
    struct stat status {};
    if (stat(path_.c_str(), &status) != 0) return fail(std::strerror(errno));
    if (S_ISDIR(status.st_mode)) return fail(std::strerror(EISDIR));
    if (!S_ISREG(status.st_mode)) return fail("not a regular file");
    if (!readNames() || !linkPages()) return fail(failure_);
    if (top_ != nullptr) walkLinks();
    if (!report()) return fail(failure_);
    // Findings lost on the way out must not pass for a finished check.
    if (!writer_.finish()) {
        std::fprintf(errors_, "korvex-check: the findings cannot be written: %s\n",
                     std::strerror(errno));
        return kStatusUnreadable;
    }
    return writer_.any() ? kStatusFindings : kStatusClean;
}

}  // namespace

int checkDocument(const char* path, std::FILE* out, std::FILE* errors, bool utf8,
                  CheckObserver* observer) {
    memoryErrors = errors;
    memoryOut = out;
    memoryPath = path;
    std::new_handler previous = std::set_new_handler(outOfMemory);
    int status = Check(path, out, errors, utf8, observer).run();
    std::set_new_handler(previous);
    return status;
}

}  // namespace checker
