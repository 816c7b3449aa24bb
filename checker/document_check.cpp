#include "checker/document_check.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "checker/at_once.hpp"
#include "checker/document_pass.hpp"
#include "checker/findings.hpp"
#include "checker/growing_table.hpp"
#include "checker/index_comparison.hpp"
#include "checker/name_key.hpp"
#include "checker/topic_table.hpp"
#include "helpfiles/index_writer.hpp"
#include "helpfiles/text_stream.hpp"

namespace checker {

namespace {

using helpfiles::kReadLimit;

constexpr std::int64_t kIndexOrder = std::numeric_limits<std::int64_t>::max();
// How far ahead the topic table's slots are fetched while many are looked up in turn, so
// that the waits on memory overlap.
constexpr std::size_t kFetchAhead = 16;

class DocumentCheck {
  public:
    DocumentCheck(const char* path, const CheckOptions& options) : path_(path), options_(options) {}
    int run(std::FILE* out, std::FILE* errors);

  private:
    int mostParts() const;
    std::vector<std::int32_t> partStarts(std::int64_t size) const;
    bool readParts(std::int64_t size);
    bool join();
    void compareIndex(std::vector<Finding>& findings);
    void settleNames(TopicTable& table);
    bool settleLinks(const TopicTable& table);
    void reportMissingLinks();
    void noteUnreachedTopics(const TopicTable& table);

    // Topics and links are numbered through the whole document; each part holds its own.
    PassResults& partOfTopic(int topic, std::size_t& local);
    Finding& warnAt(Place where, std::int64_t order, std::string text);
    void print(std::FILE* out, const Place& place) const;

    const char* path_;
    CheckOptions options_;
    std::string failure_;
    std::vector<std::unique_ptr<DocumentPass>> passes_;  // up to the one where the data ends
    // The number of each part's first topic and first link, then the counts of all.
    std::vector<std::int32_t> firstTopicOf_;
    std::vector<std::int32_t> firstLinkOf_;
    // The first link of each topic's page, the count of all links after them, and once every
    // tag is read the topic each link reaches (-1: none).
    GrowingTable<std::int32_t> firstLink_;
    GrowingTable<std::int32_t> linkTargets_;
    std::vector<Finding> findings_;
    std::int64_t lastLine_ = 1;  // the line counter at the document's end
    std::string indexName_;
};

PassResults& DocumentCheck::partOfTopic(int topic, std::size_t& local) {
    auto p = static_cast<std::size_t>(
        std::upper_bound(firstTopicOf_.begin(), firstTopicOf_.end() - 1, topic) -
        firstTopicOf_.begin() - 1);
    local = static_cast<std::size_t>(topic - firstTopicOf_[p]);
    return passes_[p]->results();
}

Finding& DocumentCheck::warnAt(Place where, std::int64_t order, std::string text) {
    findings_.emplace_back(order, where, std::move(text));
    return findings_.back();
}

// More threads than cores would only take turns.
int DocumentCheck::mostParts() const {
    constexpr int kMostThreads = 8;
    if (options_.mostParts > 0) return options_.mostParts;
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
    return std::min(CPU_COUNT(&cores), kMostThreads);
}

// Where the parts after the first begin: at an index tag that begins a line (a "{" right
// after a line feed, which always ends a read), the first after each even share of the
// file. A share with no such tag joins the part before it.
std::vector<std::int32_t> DocumentCheck::partStarts(std::int64_t size) const {
    std::vector<std::int32_t> starts = {0};
    size = std::min<std::int64_t>(size, std::numeric_limits<std::int32_t>::max());
    std::int64_t parts = std::min<std::int64_t>(size / options_.partBytes, mostParts());
    if (parts < 2) return starts;
    int fd = ::open(path_, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return starts;
    std::int64_t share = size / parts;
    char block[1 << 16];
    for (std::int64_t p = 1; p < parts; ++p) {
        std::int64_t from = std::max<std::int64_t>(p * share, starts.back() + 1);
        std::int64_t until = (p + 1) * share;
        std::int64_t found = -1;
        for (std::int64_t at = from - 1; at < until && found < 0;) {
            ssize_t n = pread(fd, block, sizeof block, at);
            if (n < 2) break;
            for (const char* lf = block;
                 (lf = static_cast<const char*>(std::memchr(
                      lf, '\n', static_cast<std::size_t>(block + n - 1 - lf)))) != nullptr;
                 ++lf) {
                if (lf[1] == '{') {
                    found = at + (lf - block) + 1;
                    break;
                }
            }
            at += n - 1;
        }
        if (found > 0 && found < until) starts.push_back(static_cast<std::int32_t>(found));
    }
    ::close(fd);
    return starts;
}

// Every part read at once, one thread each.
bool DocumentCheck::readParts(std::int64_t size) {
    std::vector<std::int32_t> starts = partStarts(size);
    for (std::size_t p = 0; p < starts.size(); ++p)
        passes_.push_back(std::make_unique<DocumentPass>(path_, options_.mode));
    auto readPart = [&](std::size_t p) {
        passes_[p]->run(starts[p], p + 1 < starts.size() ? starts[p + 1] : -1);
    };
    runAtOnce(starts.size(), readPart);
    return join();
}

// The parts' results as one document's, up to the part where the data ends: lines and
// topics counted through, the first line-end faults of each kind shown and the rest counted.
bool DocumentCheck::join() {
    int shown[kCountedKinds] = {};
    int hidden[kCountedKinds] = {};
    std::int64_t last[kCountedKinds] = {};
    std::int64_t lineBase = 0;
    std::int32_t links = 0;
    std::size_t parts = 0;
    while (parts < passes_.size()) {
        PassResults& part = passes_[parts++]->results();
        if (part.failed) {
            failure_ = part.failure;
            return false;
        }
        auto topicBase = static_cast<std::int32_t>(firstLink_.size());
        firstTopicOf_.push_back(topicBase);
        firstLinkOf_.push_back(links);
        for (std::size_t t = 0; t < part.topics.size(); ++t) {
            Topic& topic = part.topics[t];
            topic.line = static_cast<std::int32_t>(topic.line + lineBase);
            topic.firstOfName = topicBase + static_cast<std::int32_t>(t);
            if (!firstLink_.push(part.firstLink[t] + links)) {
                failure_ = kMemoryShort;
                return false;
            }
        }
        links += static_cast<std::int32_t>(part.linkHashes.size());
        for (Finding& f : part.findings) {
            f.where.line += lineBase;
            if (f.countedKind >= 0 && shown[f.countedKind] == kShownPerKind) {
                ++hidden[f.countedKind];
                last[f.countedKind] = f.order;
                continue;
            }
            if (f.countedKind >= 0) ++shown[f.countedKind];
            findings_.push_back(std::move(f));
        }
        part.findings.clear();
        for (int kind = 0; kind < kCountedKinds; ++kind) {
            hidden[kind] += part.hiddenOfKind[kind];
            if (part.hiddenOfKind[kind] > 0) last[kind] = part.lastOfKind[kind];
        }
        lastLine_ = lineBase + part.endLine;
        lineBase += part.endLine - 1;
        if (part.reachedDataEnd) break;
    }
    passes_.resize(parts);  // the parts after the data's end are no part of the document
    firstTopicOf_.push_back(static_cast<std::int32_t>(firstLink_.size()));
    firstLinkOf_.push_back(links);
    if (!firstLink_.push(links)) {
        failure_ = kMemoryShort;
        return false;
    }
    const char* kinds[kCountedKinds] = {"CR not followed by LF", "LF without CR", "NUL bytes"};
    for (int kind = 0; kind < kCountedKinds; ++kind) {
        if (hidden[kind] == 0) continue;
        Finding& f = warnAt(
            Place{lastLine_ - 1, 1}, last[kind],
            std::to_string(hidden[kind]) + " more places of " + kinds[kind] + " are not shown");
        f.note = true;
    }
    return true;
}

// The entries of one part's topics against the index; false at the first that differs,
// with its finding made.
bool compareEntries(IndexComparison& index, const PassResults& part,
                    std::vector<Finding>& findings) {
    std::string found;
    for (std::size_t t = 0; t < part.topics.size(); ++t) {
        const Topic& topic = part.topics[t];
        char entry[helpfiles::kLongestIndexEntry];
        int length = helpfiles::formIndexEntry(entry, nameOf(part, topic), topic.position);
        if (index.matches(entry, length, found)) continue;
        std::string shownEntry =
            quoted(std::string_view(entry, static_cast<std::size_t>(length - 2)));
        findings.emplace_back(kIndexOrder, Place{index.line(), 1, true},
                              found.empty()
                                  ? "the topic index ends before the entry " + shownEntry +
                                        " of the document; run korvex -I to rebuild it"
                                  : "the topic index does not match the document: it holds " +
                                        quoted(found) + " where the document gives " + shownEntry +
                                        "; run korvex -I to rebuild it");
        return false;
    }
    return true;
}

// The topic index beside the document against what the builder would write now.
void DocumentCheck::compareIndex(std::vector<Finding>& findings) {
    std::string directory = path_;
    std::size_t slash = directory.rfind('/');
    directory = slash == std::string::npos ? "" : directory.substr(0, slash + 1);
    IndexComparison index;
    if (!index.open(directory + "KORVEX.HTI")) {
        if (index.present()) {
            findings.emplace_back(kIndexOrder, Place{1, 1, true}, "the topic index cannot be read");
        }
        indexName_ = index.name();
        return;
    }
    indexName_ = index.name();
    for (const std::unique_ptr<DocumentPass>& pass : passes_) {
        if (!compareEntries(index, pass->results(), findings)) return;
    }
    if (!index.atEnd()) {
        findings.emplace_back(kIndexOrder, Place{index.line(), 1, true},
                              "the topic index holds entries after the last topic of the "
                              "document; run korvex -I to rebuild it");
    }
}

// Topics of one name: the first in the document is the one every jump reaches.
void DocumentCheck::settleNames(TopicTable& table) {
    for (std::size_t p = 0; p < passes_.size(); ++p) {
        PassResults& part = passes_[p]->results();
        for (std::size_t k = 0; k < part.topics.size(); ++k) {
            if (k + kFetchAhead < part.topics.size()) {
                table.prefetch(part.topics[k + kFetchAhead].hash);
            }
            Topic& later = part.topics[k];
            if (!later.reachable) continue;
            std::string_view name = withoutLineEnd(nameOf(part, later));
            table.add(later.hash, firstTopicOf_[p] + static_cast<int>(k), [&](int firstTopic) {
                std::size_t local = 0;
                PassResults& itsPart = partOfTopic(firstTopic, local);
                const Topic& first = itsPart.topics[local];
                if (!sameName(withoutLineEnd(nameOf(itsPart, first)), name)) return false;
                later.firstOfName = first.firstOfName;
                Finding& f = warnAt(
                    Place{later.line, later.column}, later.tagOffset,
                    "topic " + quoted(name) + " is named again: every link reaches only the first");
                f.related = Place{first.line, first.column};
                f.relatedText = "the first topic of that name";
                return true;
            });
        }
    }
}

// Every recorded link to the topic it reaches, part by part at once.
bool DocumentCheck::settleLinks(const TopicTable& table) {
    if (!linkTargets_.fill(static_cast<std::size_t>(firstLinkOf_.back()), -1)) return false;
    auto settlePart = [&](std::size_t p) {
        GrowingTable<std::uint64_t>& hashes = passes_[p]->results().linkHashes;
        std::int32_t* targets = linkTargets_.data() + firstLinkOf_[p];
        std::size_t links = hashes.size();
        for (std::size_t i = 0; i < links; ++i) {
            if (i + kFetchAhead < links) table.prefetch(hashes[i + kFetchAhead]);
            targets[i] = table.find(hashes[i]);
        }
        hashes.release();
    };
    runAtOnce(passes_.size(), settlePart);
    return true;
}

// The links that reach no topic, with their lines and columns counted again from the file's
// line feeds: most documents have none, so no link carries its place through the read.
void DocumentCheck::reportMissingLinks() {
    const std::int32_t* missing =
        std::find_if(linkTargets_.data(), linkTargets_.data() + linkTargets_.size(),
                     [](std::int32_t target) { return target < 0; });
    if (missing == linkTargets_.data() + linkTargets_.size()) return;
    int fd = ::open(path_, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char block[1 << 16];
    std::int64_t blockStart = 0;
    ssize_t blockLength = 0;
    std::int64_t line = 1;
    std::int64_t lineStart = 0;
    std::int64_t counted = 0;  // offsets before this one are counted
    for (std::size_t p = 0; p < passes_.size(); ++p) {
        const GrowingTable<std::int32_t>& offsets = passes_[p]->results().linkOffsets;
        const std::int32_t* targets = linkTargets_.data() + firstLinkOf_[p];
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            if (targets[i] >= 0) continue;
            std::int64_t offset = offsets[i];
            while (counted < offset) {
                if (counted >= blockStart + blockLength) {
                    blockStart = counted;
                    blockLength = pread(fd, block, sizeof block, blockStart);
                    if (blockLength <= 0) break;
                }
                const char* from = block + (counted - blockStart);
                const char* stop = block + std::min<std::int64_t>(blockLength, offset - blockStart);
                for (const char* lf = from;
                     (lf = static_cast<const char*>(
                          std::memchr(lf, '\n', static_cast<std::size_t>(stop - lf)))) != nullptr;
                     ++lf) {
                    ++line;
                    lineStart = blockStart + (lf - block) + 1;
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
            warnAt(Place{line, offset - lineStart + 1}, offset,
                   "link to " + quoted(name) + " names no topic: it shows the preface");
        }
    }
    ::close(fd);
}

void DocumentCheck::noteUnreachedTopics(const TopicTable& table) {
    int first = table.find(nameKey("TOP", 3, 3).hash);
    if (first < 0) {
        warnAt(Place{1, 1}, -1, "no topic is named TOP: the viewer starts with the preface");
        return;
    }
    // Links from the page of topic t are those from firstLink_[t] to firstLink_[t + 1]. The
    // topics are taken first come, first served, so that the links of those next in the queue
    // can be fetched while the first are walked.
    auto topics = static_cast<std::size_t>(firstTopicOf_.back());
    std::vector<unsigned char> reached(topics, 0);
    std::vector<std::int32_t> queue(topics);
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
    for (std::size_t p = 0; p < passes_.size(); ++p) {
        const PassResults& part = passes_[p]->results();
        for (std::size_t k = 0; k < part.topics.size(); ++k) {
            const Topic& t = part.topics[k];
            int number = firstTopicOf_[p] + static_cast<int>(k);
            if (reached[static_cast<std::size_t>(number)] || t.firstOfName != number ||
                !t.reachable) {
                continue;
            }
            Finding& f = warnAt(Place{t.line, t.column}, t.tagOffset,
                                "topic " + quoted(withoutLineEnd(nameOf(part, t))) +
                                    " is reached by no chain of links from TOP");
            f.note = true;
        }
    }
}

void DocumentCheck::print(std::FILE* out, const Place& place) const {
    std::fprintf(out, "%s:%lld:%lld", place.inIndex ? indexName_.c_str() : path_,
                 static_cast<long long>(place.line), static_cast<long long>(place.column));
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
    if (!readParts(status.st_size)) {
        std::fprintf(errors, "korvex-check: %s: %s\n", path_,
                     failure_.empty() ? "cannot be read" : failure_.c_str());
        return kStatusUnreadable;
    }
    // The index is compared while the links are settled: both only read the topics' names.
    std::vector<Finding> indexFindings;
    bool settled = true;
    auto settle = [&](std::size_t job) {
        if (job == 1) {
            compareIndex(indexFindings);
            return;
        }
        TopicTable table;
        settled = table.reserve(static_cast<std::size_t>(firstTopicOf_.back()));
        if (!settled) return;
        settleNames(table);
        settled = settleLinks(table);
        if (!settled) return;
        reportMissingLinks();
        noteUnreachedTopics(table);
    };
    runAtOnce(2, settle);
    if (!settled) {
        std::fprintf(errors, "korvex-check: %s: %s\n", path_, kMemoryShort);
        return kStatusUnreadable;
    }
    for (Finding& f : indexFindings)
        findings_.push_back(std::move(f));

    // Document order; findings at one offset in the order they were made.
    std::stable_sort(findings_.begin(), findings_.end(),
                     [](const Finding& a, const Finding& b) { return a.order < b.order; });
    for (const Finding& f : findings_) {
        print(out, f.where);
        std::fprintf(out, ": %s: %s\n", f.note ? "note" : "warning", f.text.c_str());
        if (!f.relatedText.empty()) {
            print(out, f.related);
            std::fprintf(out, ": note: %s\n", f.relatedText.c_str());
        }
    }
    // Findings lost on the way out must not pass for a finished check.
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(errors, "korvex-check: the findings cannot be written: %s\n",
                     std::strerror(errno));
        return kStatusUnreadable;
    }
    return findings_.empty() ? kStatusClean : kStatusFindings;
}

}  // namespace

int checkDocument(const char* path, std::FILE* out, std::FILE* errors,
                  const CheckOptions& options) {
    DocumentCheck check(path, options);
    return check.run(out, errors);
}

}  // namespace checker
