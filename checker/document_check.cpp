#include "checker/document_check.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "checker/cell_count.hpp"
#include "checker/document_reading.hpp"
#include "checker/findings.hpp"
#include "checker/index_comparison.hpp"
#include "checker/large_table.hpp"
#include "checker/raw_bytes.hpp"
#include "checker/topic_names.hpp"
#include "checker/topic_tables.hpp"
#include "helpfiles/index_writer.hpp"
#include "helpfiles/page_layout.hpp"
#include "helpfiles/topic_name.hpp"
#include "tools/folder_walk.hpp"
#include "tools/outside_text.hpp"
#include "viewer/link_table.hpp"
#include "viewer/page.hpp"

namespace checker {

namespace {

using helpfiles::kPageLinkLimit;
using helpfiles::kPageRows;
using helpfiles::kReadLimit;
using helpfiles::kScreenColumns;

// The limits as the findings name them.
const std::string kReadText = std::to_string(kReadLimit);
const std::string kTagLineText = std::to_string(kReadLimit - 1);
const std::string kColumnsText = std::to_string(kScreenColumns);
const std::string kRowsText = std::to_string(kPageRows);
const std::string kLinksText = std::to_string(kPageLinkLimit);
const std::string kLongLineText =
    "line is longer than " + kReadText +
    " characters: from here on it comes in another read, drawn over the one before";

// Where a failed allocation is reported: the check cannot go on, and says so. The message is
// made beforehand, since nothing can be allocated then.
std::FILE* memoryErrors = nullptr;
std::FILE* memoryOut = nullptr;
FindingWriter* memoryFindings = nullptr;  // the lines it holds go out first
std::string memoryMessage;

void outOfMemory() {
    if (memoryFindings != nullptr) memoryFindings->handOver();
    if (memoryOut != nullptr) std::fflush(memoryOut);
    if (memoryErrors != nullptr) {
        std::fputs(memoryMessage.c_str(), memoryErrors);
        std::fflush(memoryErrors);
    }
    _exit(kStatusUnreadable);
}

std::string_view withoutLineEnd(std::string_view name) {
    if (!name.empty() && name.back() == '\n') name.remove_suffix(1);
    return name;
}

// An index line without the CR and LF bytes at its end.
std::string_view withoutLineEnds(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    return line;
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

// A tag's name as the index holds it (blanks as "_", the LF of a tag without "}" kept), and
// as the document writes it, which is how findings quote it.
struct TagName {
    char read[helpfiles::kLineBufferSize];
    char text[helpfiles::kLineBufferSize];
    std::string_view formed;
    std::string_view bare;     // as the lookup finds it
    std::string_view written;  // after the "{" up to the "}" or the line's end
    bool closed;               // a "}" ends the name
};

// What a tag's read has against it as a read, whatever its name: it begins within a line, it
// has no "}", or its line is longer than a read.
struct TagReadFaults {
    TagReadFaults(const Read& read, const TagName& name)
        : withinLine(!read.startsLine()),
          unclosed(!name.closed),
          tooLong(read.characters == kReadLimit && !read.endsLine() && !read.atEnd) {}
    bool any() const { return withinLine || unclosed || tooLong; }

    bool withinLine;
    bool unclosed;
    bool tooLong;
};

void formName(const Read& read, TagName& name) {
    std::memcpy(name.read, read.text, static_cast<std::size_t>(read.length) + 1);
    int length = helpfiles::formTopicName(name.text, name.read);
    name.text[length] = 0;
    name.formed = std::string_view(name.text, static_cast<std::size_t>(length));
    name.bare = withoutLineEnd(name.formed);
    std::string_view after(name.read + 1, static_cast<std::size_t>(read.length) - 1);
    std::size_t close = after.find('}');
    name.closed = close != std::string_view::npos;
    name.written = withoutLineEnd(after.substr(0, close));
}

// A link's text as the document writes it, between its tildes.
std::string_view writtenLink(const Read& read, helpfiles::LinkSpan link) {
    return {read.text + link.open + 1, static_cast<std::size_t>(link.end - link.open - 1)};
}

// The index that belongs to a document, named as the viewer names its own: the document's
// name up to its extension, then ".HTI".
std::string indexPathFor(const std::string& document) {
    std::size_t slash = document.rfind('/');
    std::size_t dot = document.rfind('.');
    bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    std::string base = extension ? document.substr(0, dot) : document;
    std::vector<char> name(base.size() + 5);
    helpfiles::formFileName(name.data(), name.size(), base.c_str(), ".HTI");
    return name.data();
}

}  // namespace

class Check {
  public:
    Check(std::FILE* out, std::FILE* errors, bool utf8, CheckObserver* observer)
        : errors_(errors), writer_(out, utf8), observer_(observer) {
        memoryFindings = &writer_;
    }
    Check(const Check&) = delete;
    Check& operator=(const Check&) = delete;
    ~Check() { memoryFindings = nullptr; }
    int open(const char* path);
    int run();

  private:
    bool readDocument();
    void takeTag(const Read& tag);
    void takePageRead(const Read& read);
    static bool withinARow(const Read& read);
    void walkLinks();
    bool report();
    bool finishReport();
    bool unchanged();
    int fail(const std::string& file, const std::string& why);
    void changed() { failure_ = "changed while it was checked"; }

    // The report's walk over the pages, and what each page and each of its reads reports.
    bool nextPage(const Read& tag, DocumentReading& reading);
    bool passQuietPage(DocumentReading& reading);
    void startPage();
    void endPage();
    std::string pageName() const;
    void enterLine(const Read& read);
    void reportRead(const Read& read);
    void reportLongLine(const Read& read);
    void drawRead(const Read& read);
    void reportInOrder(const Read& read);
    int reportLink(const Read& read, helpfiles::LinkSpan link);
    void reportTouching(const Read& read, int i);
    // The cell findings of the read's characters before `limit`: mostly it has none.
    void reportCellsBefore(const Read& read, int limit) {
        if (walk_.pastWidth >= 0 || walk_.firstBelow >= 0) reportCellsGiven(read, limit);
    }
    void reportCellsGiven(const Read& read, int limit);

    void warn(const Read& read, int i, std::string_view text);
    void warnQuoting(const Read& read, int i, std::string_view before, std::string_view quoted,
                     std::string_view after);
    std::int32_t firstTopicOf(std::int32_t topic);
    const TagPlace& tagPlace(std::int32_t topic);
    void checkTag(const Read& read, const TagName& name, int topic, std::int32_t first);
    // `to`: the topic it reaches (-1: none).
    void checkLink(const Read& read, helpfiles::LinkSpan link, int topic, std::int32_t to);
    void compareWithIndex(const TagName& name, std::int32_t position);
    // Where a topic's tag stands.
    static Place placeOf(const TagPlace& tag) {
        return Place{tag.line, tag.start - tag.lineStart + 1};
    }
    Place placeOfFirst(std::int32_t topic) const;
    // The topic a link's entry of links_ reaches, once every topic is known, or -1.
    std::int32_t topicOf(std::uint32_t entry) const {
        return entry == kNoName ? -1 : firstTopics_[entry - 1];
    }
    void askFor(std::string_view name, std::int32_t topic);
    NameKey& askedKey();
    void ask(std::int32_t topic);
    struct Asked;
    void take(const Asked& a);
    // Out of the links' way: a tag's name comes once a topic, a link's name a dozen times.
    [[gnu::noinline]] void takeTopicName(std::int32_t topic, std::uint32_t entry);
    // The bits a link's entry takes: those of the count of the names so far (an entry is at
    // most that count).
    int linkWidth() const { return PackedNumbers::widthFor(names_.count()); }
    void takeAsked();
    void markPagesOfLostLinks();

    std::FILE* errors_;
    FindingWriter writer_;
    CheckObserver* observer_;
    std::string path_;
    std::string shownPath_;
    helpfiles::TextStream document_;
    std::int64_t size_ = 0;
    std::string failure_;
    static constexpr std::uint32_t kNone = TopicNames::kNone;
    TopicNames names_;
    std::int32_t top_ = -1;  // the topic TOP reaches (-1: none)
    // Every link a page records, in document order: one more than the number of the name it
    // asks for (kNoName: a name with white space, which none can have).
    static constexpr std::uint32_t kNoName = 0;
    PackedNumbers links_;
    // Once the first pass is done, the first topic of each name by number (-1: none): what
    // the links reach, looked up as they are followed rather than written out again.
    LargeTable<std::int32_t> firstTopics_;
    // The names of tags and links, taken into names_ in document order through a pipeline
    // (see TopicNames::prefetch): a name's bucket is asked for when it is read, the entry
    // its slot holds kHeldAfter names later, and it is taken kTakenAfter names later, when
    // both have come in.
    static constexpr std::size_t kHeldAfter = 12;
    static constexpr std::size_t kTakenAfter = 24;
    static constexpr std::size_t kRing = 32;
    static_assert(kHeldAfter < kTakenAfter && kTakenAfter < kRing);
    // A link with white space goes through too, unlooked for, so that links_ is made in order.
    // Each in whole cache lines, so that a key is made and read in the fewest.
    static constexpr std::int32_t kLink = -1;
    static constexpr std::int32_t kUnreachableLink = -2;
    struct alignas(64) Asked {
        NameKey name;
        std::int32_t topic;  // of a tag, or kLink or kUnreachableLink
        std::uint32_t held;  // the entry its bucket held with its hash, or kNone
    };
    std::array<Asked, kRing> asked_{};
    std::size_t askedCount_ = 0;  // of all the names asked for
    std::size_t takenCount_ = 0;
    std::size_t linksAsked_ = 0;  // links_ has them once they are all taken
    // By page (0 the preface, t + 1 topic t): what the passes found of it and its topic.
    enum PageBits : std::uint8_t {
        kQuiet = 1,        // its reads give no finding
        kCellsQuiet = 32,  // no cell of its reads is past the width or below the rows
        // Its topic's name, which a link can reach, is that of no earlier topic (kFirst) or
        // of an earlier one (kNamesake); a topic that has neither has a name no link reaches.
        kFirst = 2,
        kNamesake = 4,
        kHasNamesakes = 8,   // a later topic has its name
        kReached = 16,       // a chain of links from TOP reaches the topic
        kTagReadQuiet = 64,  // its tag read has no fault of a read's (TagReadFaults)
    };
    BlockTable<std::uint8_t> pages_;
    // The first topic of each namesake's name, in document order.
    BlockTable<std::int32_t> namesakeFirsts_;
    // By topic: where its page's links begin in links_ (one more: the end of the last page's),
    // and where its tag's read stands, so that the report goes from tag to tag past the pages
    // whose reads give no finding.
    LinkStarts topicLinks_;
    TagPlaces tagPlaces_;
    std::int32_t topics_ = 0;
    // The first pass's count of the links and the reads of the page it is in.
    int passLinks_ = 0;
    int passReads_ = 0;
    // Where the report stands: the page it is in (its topic, -1 the preface, and its tag's
    // name), the links met on it and the next one of links_, where the page phase puts its
    // cells and what it records of its links; and whether the line it is in began as page
    // text and has had its length reported.
    struct Walk {
        std::int32_t topic = -1;
        TagName tag;
        int links = 0;
        std::size_t nextLink = 0;
        // Whether its reads are drawn: only a page whose cells can give a finding is (and
        // every page an observer follows).
        bool drawn = true;
        CellCount cells;
        viewer::LinkTable table;
        std::int16_t recorded = 0;
        bool lineIsPage = true;
        bool lineReported = false;
        // The read's cell findings not given yet: the characters of its cell past the width
        // and of the page's first cell below its rows (-1: none).
        int pastWidth = -1;
        int firstBelow = -1;
    };
    Walk walk_{};
    // The report's way through the tags' places and the namesakes, and the places of the topics
    // whose names have namesakes, met on that way, by topic.
    TagPlaces::Reader nextPlace_{tagPlaces_};
    std::int32_t placeTopic_ = -1;  // whose place nextPlace_ gave last
    std::size_t nextNamesake_ = 0;
    struct FirstPlace {
        std::int32_t topic;
        TagPlace place;
    };
    std::vector<FirstPlace> firstPlaces_;
    RawBytes raw_;
    IndexComparison index_;
    std::string shownIndex_;
    bool indexOpen_ = false;
    std::string indexFinding_;
    Place indexPlace_;
};

int Check::fail(const std::string& file, const std::string& why) {
    writer_.handOver();  // the findings before it, then why the check ends
    std::fprintf(errors_, "korvex-check: %s: %s\n", file.c_str(), why.c_str());
    return kStatusUnreadable;
}

int Check::open(const char* path) {
    path_ = path;
    shownPath_ = tools::shownName(path_, writer_.utf8());
    // Both files through their folder, so that a path longer than the system takes works.
    tools::PathFolder folder(path_);
    if (folder.fd() < 0) return fail(shownPath_, std::strerror(folder.error()));
    if (int error = openHelpFile(document_, folder.fd(), folder.leaf())) {
        return fail(shownPath_, openFailure(error));
    }
    size_ = document_.fileSize();
    shownIndex_ = tools::shownName(indexPathFor(path_), writer_.utf8());
    // No index is nothing to compare; one that is there but cannot be read ends the check.
    int error = index_.open(folder.fd(), indexPathFor(folder.leaf()));
    if (error != 0 && error != ENOENT) return fail(shownIndex_, openFailure(error));
    indexOpen_ = error == 0;
    return 0;
}

// A file that grew or shrank since it was opened gives passes that do not fit together.
bool Check::unchanged() {
    if (document_.fileSize() != size_) changed();
    return failure_.empty();
}

// The entry the builder would write for this tag, against the index's next one; the first
// that differs is the one finding.
void Check::compareWithIndex(const TagName& name, std::int32_t position) {
    if (!indexOpen_ || !indexFinding_.empty()) return;
    char entry[helpfiles::kLongestIndexEntry];
    int length = helpfiles::formIndexEntry(entry, name.formed, position);
    std::string found;
    if (index_.matches(entry, length, found)) return;
    std::string_view given(entry, static_cast<std::size_t>(length));
    indexPlace_ = Place{index_.line(), 1};
    if (found.empty()) {
        indexFinding_ = "the topic index ends before the entry " +
                        writer_.quoted(withoutLineEnds(given)) +
                        " of the document; run korvex -I to rebuild it";
        return;
    }
    // Both without their line ends, unless the line end is all that differs.
    std::string_view held = found;
    if (withoutLineEnds(held) != withoutLineEnds(given)) {
        held = withoutLineEnds(held);
        given = withoutLineEnds(given);
    }
    indexFinding_ = "the topic index does not match the document: it holds " +
                    writer_.quoted(held) + " where the document gives " + writer_.quoted(given) +
                    "; run korvex -I to rebuild it";
}

// A tag's or a link's name, its slot asked for now and taken with the rest of the batch.
void Check::askFor(std::string_view name, std::int32_t topic) {
    askedKey().set(name);
    ask(topic);
}

// The key of the name to be asked for next, to be made there.
NameKey& Check::askedKey() {
    return asked_[askedCount_ % kRing].name;
}

// The name made in askedKey() is asked for, for the topic `topic` or a link; those asked for
// before it go on through the pipeline.
void Check::ask(std::int32_t topic) {
    Asked& a = asked_[askedCount_ % kRing];
    a.topic = topic;
    a.held = kNone;
    if (topic != kUnreachableLink) names_.prefetch(a.name);
    ++askedCount_;
    if (askedCount_ > kHeldAfter) {
        Asked& held = asked_[(askedCount_ - 1 - kHeldAfter) % kRing];
        if (held.topic != kUnreachableLink) held.held = names_.prefetchHeld(held.name);
    }
    if (askedCount_ - takenCount_ > kTakenAfter) take(asked_[takenCount_++ % kRing]);
}

// The name's number, and for a tag whether it is the first topic of its name. A link's
// number takes the bits that the names counted so far need.
void Check::take(const Asked& a) {
    std::uint32_t entry = kNone;
    if (a.topic != kUnreachableLink) {
        // Mostly the name is there already, in the entry its bucket held.
        entry = a.held != kNone && names_.holds(a.held, a.name) ? a.held : names_.add(a.name);
    }
    if (a.topic == kLink || a.topic == kUnreachableLink) {
        links_.push_back(entry == kNone ? kNoName : names_.numberAt(entry) + 1, linkWidth());
        return;
    }
    takeTopicName(a.topic, entry);
}

// A tag's name, there at `entry`: whether its topic is the first of that name.
void Check::takeTopicName(std::int32_t topic, std::uint32_t entry) {
    std::int32_t first = names_.firstTopic(entry);
    if (first < 0) {
        names_.setFirstTopic(entry, topic);
        pages_[static_cast<std::size_t>(topic) + 1] |= kFirst;
    } else {
        pages_[static_cast<std::size_t>(topic) + 1] |= kNamesake;
        pages_[static_cast<std::size_t>(first) + 1] |= kHasNamesakes;
        namesakeFirsts_.push_back(first);
    }
}

// The names still in the pipeline, once the document is read.
void Check::takeAsked() {
    while (takenCount_ < askedCount_)
        take(asked_[takenCount_++ % kRing]);
}

// A page with a link that reaches no topic has a finding: it is not quiet. A link with white
// space was marked as it was read; here those whose name no topic has, if there are any, on
// the pages still quiet.
void Check::markPagesOfLostLinks() {
    if (std::none_of(firstTopics_.begin(), firstTopics_.end(),
                     [](std::int32_t topic) { return topic < 0; })) {
        return;
    }
    // Page p (0 the preface, t + 1 topic t) has the links up to topicLinks_[p].
    std::size_t from = 0;
    for (std::size_t page = 0; page <= static_cast<std::size_t>(topics_); ++page) {
        std::size_t to = topicLinks_[page];
        if ((pages_[page] & kQuiet) != 0 && from < to) {
            PackedNumbers::Reader link(links_, from);
            for (std::size_t e = from; e < to; ++e) {
                if (topicOf(link.next()) >= 0) continue;
                pages_[page] &= ~kQuiet;
                break;
            }
        }
        from = to;
    }
}

void Check::takeTag(const Read& tag) {
    TagName name;
    formName(tag, name);
    compareWithIndex(name, static_cast<std::int32_t>(tag.end));
    topicLinks_.push_back(static_cast<std::uint32_t>(linksAsked_));
    tagPlaces_.add({static_cast<std::int32_t>(tag.start), static_cast<std::int32_t>(tag.line),
                    static_cast<std::int32_t>(tag.lineStart)});
    pages_.push_back(kQuiet | kCellsQuiet | (TagReadFaults(tag, name).any() ? 0 : kTagReadQuiet));
    if (reachableName(name.bare)) askFor(name.bare, topics_);
    ++topics_;
    passLinks_ = 0;
    passReads_ = 0;
}

void Check::takePageRead(const Read& read) {
    // What the report would look at one cell at a time: a read that goes on a line, BS or
    // BEL, more cells than a row has, more reads than rows (each other read is one row).
    // Looked for only while the cells are quiet; then too many links, or links that touch
    // or reach no topic.
    if ((pages_.back() & kCellsQuiet) != 0 &&
        (!read.startsLine() || ++passReads_ > kPageRows || !withinARow(read))) {
        pages_.back() &= ~(kQuiet | kCellsQuiet);
    }
    helpfiles::walkLinks(read.text, read.length, [&](helpfiles::LinkSpan link) {
        if (link.closed && link.end + 1 < read.length && read.text[link.end + 1] == '~') {
            pages_.back() &= ~kQuiet;  // a "~" that touches it
        }
        if (++passLinks_ > kPageLinkLimit) {
            pages_.back() &= ~kQuiet;
            return;
        }
        if (linkTargetKey(read.text, link, askedKey())) {
            ask(kLink);
        } else {
            pages_.back() &= ~kQuiet;  // a link with white space reaches no topic
            ask(kUnreachableLink);
        }
        ++linksAsked_;
    });
}

// Whether the read, drawn from a row's start, stays within the row: its cells and the cursor
// after them (a read of a whole row's cells may already have the cursor in the next).
bool Check::withinARow(const Read& read) {
    int cells = helpfiles::cellsAtMost(read.text, read.length);
    return cells >= 0 && cells < kScreenColumns;
}

// The first pass: every tag's name, the index compared with them, and every recorded link
// as the name it asks for.
bool Check::readDocument() {
    DocumentReading reading(document_, raw_);
    pages_.push_back(kQuiet | kCellsQuiet);
    bool read = reading.forEach(
        [&](const Read& tag) {
            takeTag(tag);
            return true;
        },
        [&](const Read& page) {
            takePageRead(page);
            return true;
        });
    takeAsked();
    topicLinks_.push_back(static_cast<std::uint32_t>(links_.size()));
    if (!read) {
        failure_ = reading.failure();
        return false;
    }
    if (!raw_.endWatch(document_, size_)) {
        failure_ = "cannot be read";
        return false;
    }
    if (indexOpen_ && indexFinding_.empty() && !index_.atEnd()) {
        indexPlace_ = Place{index_.line(), 1};
        indexFinding_ =
            "the topic index holds entries after the last topic of the document; "
            "run korvex -I to rebuild it";
    }
    std::uint32_t top = names_.find(NameKey("TOP"));
    top_ = top == kNone ? -1 : names_.firstTopic(top);
    // The names are all asked for: the rest of the check needs only the topics.
    firstTopics_ = TopicNames::firstTopicsOf(std::move(names_));
    markPagesOfLostLinks();
    return unchanged();
}

// The topics a chain of links from TOP reaches. A sweep in document order takes each reached
// topic's links where they stand, one after the other; a topic reached behind the sweep
// waits in a queue, taken before the sweep goes on, and only those are looked up at random.
void Check::walkLinks() {
    pages_[static_cast<std::size_t>(top_) + 1] |= kReached;
    BlockTable<std::int32_t> behind;
    std::size_t next = 0;  // of behind
    // A name is followed once: its first topic is looked up the first time a link names it,
    // and after that a bit says it was, which a table of one bit a name keeps at hand. A
    // page's new names are read first and their topics asked for together, so that those
    // lookups overlap.
    std::vector<std::uint64_t> followed((firstTopics_.size() + 63) / 64);
    std::array<std::uint32_t, kPageLinkLimit> fresh;
    std::size_t news = 0;  // of fresh
    // The first topics of the new names marked reached; those not past `sweep` join the queue.
    auto reach = [&](std::size_t sweep) {
        for (std::size_t e = 0; e < news; ++e) {
            std::int32_t target = topicOf(fresh[e]);
            if (target < 0) continue;
            std::uint8_t& page = pages_[static_cast<std::size_t>(target) + 1];
            if ((page & kReached) != 0) continue;
            page |= kReached;
            if (static_cast<std::size_t>(target) <= sweep) behind.push_back(target);
        }
        news = 0;
    };
    // The topic's targets.
    auto follow = [&](std::size_t topic, std::size_t sweep) {
        std::size_t count = topicLinks_[topic + 1] - topicLinks_[topic];
        PackedNumbers::Reader link(links_, topicLinks_[topic]);
        for (std::size_t e = 0; e < count; ++e) {
            std::uint32_t name = link.next();
            if (name == kNoName) continue;
            std::uint64_t& word = followed[(name - 1) / 64];
            std::uint64_t bit = std::uint64_t{1} << ((name - 1) % 64);
            if ((word & bit) != 0) continue;
            word |= bit;
            __builtin_prefetch(&firstTopics_[name - 1]);
            fresh[news++] = name;
            if (news == fresh.size()) reach(sweep);  // no page records more links
        }
        reach(sweep);
    };
    // The queue's topics come at random, and with them their links: each asked for ahead, the
    // links' starts farther than the links.
    constexpr std::size_t kStartsAhead = 16;
    constexpr std::size_t kLinksAhead = 8;
    auto topics = static_cast<std::size_t>(topics_);
    for (std::size_t sweep = 0; sweep < topics; ++sweep) {
        if ((pages_[sweep + 1] & kReached) == 0) continue;
        follow(sweep, sweep);
        for (; next < behind.size(); ++next) {
            if (next + kStartsAhead < behind.size()) {
                topicLinks_.prefetch(static_cast<std::size_t>(behind[next + kStartsAhead]));
            }
            if (next + kLinksAhead < behind.size()) {
                std::size_t start =
                    topicLinks_[static_cast<std::size_t>(behind[next + kLinksAhead])];
                if (start < links_.size()) links_.prefetch(start);
            }
            follow(static_cast<std::size_t>(behind[next]), sweep);
        }
    }
}

void Check::warn(const Read& read, int i, std::string_view text) {
    raw_.reportBefore(read.start + i, writer_, shownPath_);
    writer_.warning(shownPath_, read.placeOf(i), text);
}

void Check::warnQuoting(const Read& read, int i, std::string_view before, std::string_view quoted,
                        std::string_view after) {
    raw_.reportBefore(read.start + i, writer_, shownPath_);
    writer_.warningQuoting(shownPath_, read.placeOf(i), before, quoted, after);
}

// The first topic of the topic's name, as the first pass found it (-1: a name no link can
// reach); asked for once a topic, in order, as the namesakes' list is read in it.
std::int32_t Check::firstTopicOf(std::int32_t topic) {
    std::uint8_t page = pages_[static_cast<std::size_t>(topic) + 1];
    if ((page & kFirst) != 0) return topic;
    if ((page & kNamesake) != 0) return namesakeFirsts_[nextNamesake_++];
    return -1;
}

// Where the tag of `topic` stands; asked for in the order of the topics. The places of the
// topics whose names have namesakes are kept on the way, for the namesakes' findings.
const TagPlace& Check::tagPlace(std::int32_t topic) {
    while (placeTopic_ < topic) {
        const TagPlace& place = nextPlace_.next();
        ++placeTopic_;
        if ((pages_[static_cast<std::size_t>(placeTopic_) + 1] & kHasNamesakes) != 0) {
            firstPlaces_.push_back({placeTopic_, place});
        }
    }
    return nextPlace_.place();
}

Place Check::placeOfFirst(std::int32_t topic) const {
    auto at = std::lower_bound(firstPlaces_.begin(), firstPlaces_.end(), topic,
                               [](const FirstPlace& p, std::int32_t t) { return p.topic < t; });
    return placeOf(at->place);
}

void Check::checkTag(const Read& read, const TagName& name, int topic, std::int32_t first) {
    TagReadFaults faults(read, name);
    if (faults.withinLine) {
        warn(read, 0,
             "this part of a line longer than " + kReadText +
                 " characters begins with \"{\" and becomes an index tag");
    }
    bool closed = !faults.unclosed;
    if (faults.tooLong) {
        warn(read, 0,
             closed ? "index tag line is longer than " + kTagLineText +
                          " characters: what follows its first " + kReadText +
                          " characters becomes page text"
                    : "index tag line is longer than " + kTagLineText +
                          " characters: the name is cut to " + writer_.quoted(name.written) +
                          " and the rest of the line becomes page text");
    } else if (!closed) {
        warn(read, 0, "index tag has no \"}\": the name runs to the end of the line");
    }
    if (name.bare.empty()) {
        warn(read, 0, "index tag gives an empty name: no link can reach it");
        return;
    }
    if (holdsNameSpace(name.bare)) {
        warn(read, 0,
             "topic name " + writer_.quoted(name.written) +
                 " holds white space: no link can reach it");
        return;
    }
    if (first < 0) {
        changed();  // a name the first pass saw otherwise
        return;
    }
    if (first != topic) {
        warn(read, 0,
             "topic " + writer_.quoted(name.written) +
                 " is named again: every link reaches only the first");
        writer_.note(shownPath_, placeOfFirst(first), "the first topic of that name");
        return;
    }
    if (top_ >= 0 && (pages_[static_cast<std::size_t>(topic) + 1] & kReached) == 0) {
        writer_.noteQuoting(shownPath_, read.placeOf(0), "topic ", name.written,
                            " is reached by no chain of links from TOP");
    } else if (top_ >= 0 && observer_ != nullptr) {
        observer_->topicReached(topic);
    }
}

// A link the page records: the topic it leads to, or why it leads nowhere.
void Check::checkLink(const Read& read, helpfiles::LinkSpan link, int topic, std::int32_t to) {
    if (observer_ != nullptr) {
        observer_->linkRecorded(topic, to);
    }
    if (to >= 0) return;  // a name that reaches a topic holds no line end and no white space
    // The name as the first pass made it: one that a topic could have holds no white space.
    NameKey name;
    bool reachable = linkTargetKey(read.text, link, name);
    if (name.view().find('\n') != std::string_view::npos) {
        // It ran into the line's end, so its name holds an LF, which no index word can.
        warn(read, link.open, "unclosed link: it runs to the end of the line");
    } else if (!reachable && name.length > 0) {
        warnQuoting(read, link.open, "link ", writtenLink(read, link),
                    " holds white space and can reach no topic");
    } else {
        warnQuoting(read, link.open, "link to ", writtenLink(read, link),
                    " names no topic: it shows the preface");
    }
}

// The last pass: every finding, in document order. It walks from page to page, past every
// page whose reads give none, and each page reports its tag and then its reads.
bool Check::report() {
    if (top_ < 0) {
        writer_.warning(shownPath_, Place{1, 1},
                        "no topic is named TOP: the viewer starts with the preface");
    }
    DocumentReading reading(document_, raw_);
    startPage();
    if (passQuietPage(reading)) {
        bool read = reading.forEach([&](const Read& tag) { return nextPage(tag, reading); },
                                    [&](const Read& page) {
                                        reportRead(page);
                                        return failure_.empty();
                                    });
        if (!read) failure_ = reading.failure();
    }
    return finishReport();
}

// After the last page: what the passes found otherwise changed, the raw bytes' findings not
// given yet and the index's.
bool Check::finishReport() {
    if (failure_.empty() && (walk_.topic + 1 != topics_ || walk_.nextLink != links_.size())) {
        changed();
    }
    if (!unchanged()) return false;
    endPage();
    raw_.finish(writer_, shownPath_);
    if (!indexFinding_.empty()) writer_.warning(shownIndex_, indexPlace_, indexFinding_);
    return true;
}

// An index tag: the page before it ends, and the tag's own begins with what the tag reports.
// False when the report goes no further.
bool Check::nextPage(const Read& tag, DocumentReading& reading) {
    enterLine(tag);
    endPage();
    if (++walk_.topic == topics_) {
        changed();  // more tags than the first pass read
        return false;
    }
    formName(tag, walk_.tag);
    // Its place taken on the way, should its name have namesakes.
    tagPlace(walk_.topic);
    checkTag(tag, walk_.tag, walk_.topic, firstTopicOf(walk_.topic));
    walk_.lineReported = true;
    startPage();
    raw_.reportBefore(tag.end, writer_, shownPath_);
    return passQuietPage(reading) && failure_.empty();
}

// Past the page the report has come to when its reads give no finding, straight to the next
// tag, and past each topic after it whose tag and page give none either, unread (an observer
// follows every cell). False when the last page is passed.
bool Check::passQuietPage(DocumentReading& reading) {
    auto next = static_cast<std::size_t>(walk_.topic + 1);
    if (observer_ != nullptr || (pages_[next] & kQuiet) == 0) return true;
    // A quiet topic: the first of its name, reached if anything is, its tag read and its page
    // without a fault.
    const std::uint8_t quiet = kQuiet | kTagReadQuiet | kFirst | (top_ >= 0 ? kReached : 0);
    auto topics = static_cast<std::size_t>(topics_);
    while (next < topics && (pages_[next + 1] & quiet) == quiet)
        ++next;
    walk_.topic = static_cast<std::int32_t>(next) - 1;
    if (next == topics) {
        walk_.nextLink = links_.size();
        return false;
    }
    const TagPlace& tag = tagPlace(static_cast<std::int32_t>(next));
    raw_.reportBefore(tag.start, writer_, shownPath_);
    reading.goTo(tag.start, tag.line, tag.lineStart);
    walk_.nextLink = topicLinks_[next];
    return true;
}

void Check::startPage() {
    walk_.links = 0;
    walk_.drawn = observer_ != nullptr ||
                  (pages_[static_cast<std::size_t>(walk_.topic + 1)] & kCellsQuiet) == 0;
    viewer::startPage(walk_.cells, viewer::PageLinks{walk_.table, walk_.recorded});
}

void Check::endPage() {
    if (observer_ != nullptr) {
        observer_->pageDrawn(walk_.topic, walk_.cells.row(), walk_.cells.column());
    }
}

// The page as a finding names it; made only for a finding, since most pages have none.
std::string Check::pageName() const {
    return walk_.topic < 0 ? std::string("the preface")
                           : "the page of topic " + writer_.quoted(walk_.tag.written);
}

void Check::enterLine(const Read& read) {
    if (read.startsLine()) {
        walk_.lineIsPage = !read.isTag();
        walk_.lineReported = false;
    }
}

// A read of page text: its line's length, then, in the order of its characters, what its
// links and its cells report.
void Check::reportRead(const Read& read) {
    enterLine(read);
    reportLongLine(read);
    drawRead(read);
    reportInOrder(read);
    raw_.reportBefore(read.end, writer_, shownPath_);
}

void Check::reportLongLine(const Read& read) {
    bool onlyLineEnd = read.characters == 1 && read.text[0] == '\n';
    if (read.startsLine() || !walk_.lineIsPage || walk_.lineReported || onlyLineEnd) return;
    warn(read, 0, kLongLineText);
    walk_.lineReported = true;
}

// The viewer's page phase draws the read on the cell count, which keeps the characters of the
// cells the findings name; on a page whose cells give none, nothing is drawn.
void Check::drawRead(const Read& read) {
    if (!walk_.drawn) return;
    char text[sizeof read.text];
    std::memcpy(text, read.text, sizeof text);  // the page phase makes its links' "_" blanks
    walk_.cells.startRead();
    viewer::drawPageRead(walk_.cells, text, read.length,
                         viewer::PageLinks{walk_.table, walk_.recorded});
    walk_.pastWidth = walk_.cells.pastWidth();
    walk_.firstBelow = walk_.cells.firstBelow();
}

// Each link where it opens and a "~" that touches its end where that stands, among the cell
// findings of the characters before them.
void Check::reportInOrder(const Read& read) {
    helpfiles::walkLinks(read.text, read.length, [&](helpfiles::LinkSpan link) {
        reportCellsBefore(read, link.open);
        int touching = reportLink(read, link);
        if (touching >= 0) {
            reportCellsBefore(read, touching);
            reportTouching(read, touching);
        }
    });
    reportCellsBefore(read, read.length + 1);
}

// A link of the page: what it reports where it opens. Returns the index of a "~" right after
// its closing "~", which it leaves to be reported there (-1: none).
int Check::reportLink(const Read& read, helpfiles::LinkSpan link) {
    if (++walk_.links == kPageLinkLimit + 1) {
        warn(read, link.open,
             pageName() + " has more than " + kLinksText +
                 " links: from this one on they are plain text");
    }
    if (walk_.links > kPageLinkLimit) return -1;
    if (walk_.nextLink == links_.size()) {
        changed();  // more links than the first pass read
        return -1;
    }
    std::int32_t to = topicOf(links_[walk_.nextLink++]);
    if (to < 0 || observer_ != nullptr) checkLink(read, link, walk_.topic, to);
    bool touching = link.closed && link.end + 1 < read.length && read.text[link.end + 1] == '~';
    return touching ? link.end + 1 : -1;
}

void Check::reportTouching(const Read& read, int i) {
    warn(read, i,
         "this \"~\" follows a link's closing \"~\" at once: it shows as itself, and the text "
         "after it as plain text");
}

// The read's cell findings of characters before `limit`, in their order: at one character,
// the width's before the rows'.
void Check::reportCellsGiven(const Read& read, int limit) {
    for (;;) {
        bool wide = walk_.pastWidth >= 0 && walk_.pastWidth < limit;
        bool below = walk_.firstBelow >= 0 && walk_.firstBelow < limit;
        if (wide && (!below || walk_.pastWidth <= walk_.firstBelow)) {
            warn(read, walk_.pastWidth,
                 "line is wider than " + kColumnsText +
                     " columns with its tabs: from here on it goes on in the next row");
            walk_.pastWidth = -1;
        } else if (below) {
            warn(read, walk_.firstBelow,
                 pageName() + " is taller than " + kRowsText +
                     " rows: from here on it is not seen whole");
            walk_.firstBelow = -1;
        } else {
            return;
        }
    }
}

int Check::run() {
    // The raw bytes as the first pass reads them: what they tell of NUL bytes spares the reads
    // a look for them.
    raw_.watch(document_);
    if (!readDocument()) return fail(shownPath_, failure_);
    if (index_.failed()) return fail(shownIndex_, "cannot be read");
    if (top_ >= 0) walkLinks();
    if (!report()) return fail(shownPath_, failure_);
    // Findings lost on the way out must not pass for a finished check.
    if (!writer_.finish()) {
        std::fprintf(errors_, "korvex-check: the findings cannot be written: %s\n",
                     std::strerror(errno));
        return kStatusUnreadable;
    }
    return writer_.any() ? kStatusFindings : kStatusClean;
}

DocumentCheck::DocumentCheck(std::FILE* out, std::FILE* errors, bool utf8, CheckObserver* observer)
    : check_(std::make_unique<Check>(out, errors, utf8, observer)) {}

DocumentCheck::~DocumentCheck() = default;

int DocumentCheck::open(const char* path) {
    return check_->open(path);
}

int DocumentCheck::run() {
    return check_->run();
}

int checkDocument(const char* path, std::FILE* out, std::FILE* errors, bool utf8,
                  CheckObserver* observer) {
    memoryErrors = errors;
    memoryOut = out;
    memoryMessage =
        "korvex-check: " + tools::shownName(path, utf8) + ": not enough memory to check it\n";
    std::new_handler previous = std::set_new_handler(outOfMemory);
    int status = 0;
    {
        DocumentCheck check(out, errors, utf8, observer);
        status = check.open(path);
        if (status == 0) status = check.run();
    }
    std::set_new_handler(previous);
    return status;
}

}  // namespace checker
