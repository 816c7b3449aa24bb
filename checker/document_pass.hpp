#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "checker/document_check.hpp"
#include "checker/findings.hpp"
#include "checker/growing_table.hpp"
#include "checker/read_scan.hpp"

// One reading of a part of the document, read by read as the viewer takes it, with what it
// finds there. A part begins at the document's start or at an index tag that begins a line,
// where a page's state is known however the reads before it went, so that the parts of a
// big document can be read at once and their results joined.
namespace checker {

inline constexpr const char* kMemoryShort = "not enough memory to check it";

struct Topic {
    std::uint64_t hash = 0;    // of its name's key, when a link can reach it
    std::uint32_t nameAt = 0;  // in the names, as the index holds it (blanks as "_")
    std::int32_t nameLength = 0;
    std::int32_t position = 0;     // the index entry's: the offset after the tag's read
    std::int32_t firstOfName = 0;  // the topic every jump to this name reaches
    std::int32_t line = 0;         // of its tag
    std::int32_t column = 0;
    std::int32_t tagOffset = 0;
    bool reachable = false;  // by a link: a name without white space
};

struct PassResults {
    GrowingTable<Topic> topics;
    GrowingTable<char> names;
    // The recorded links in document order, so those of one page stand together: the first
    // of each topic's page, and the hash of each one's key and its offset.
    GrowingTable<std::int32_t> firstLink;
    GrowingTable<std::uint64_t> linkHashes;
    GrowingTable<std::int32_t> linkOffsets;
    // Lines are counted from 1 at the part's start.
    std::vector<Finding> findings;
    int hiddenOfKind[kCountedKinds] = {};
    std::int64_t lastOfKind[kCountedKinds] = {};
    std::int64_t endLine = 1;     // the line counter at the part's end
    bool reachedDataEnd = false;  // the document's data ended in this part
    bool failed = false;
    std::string failure;  // when failed: why, or empty for "cannot be read"
};

// A topic's name as the index holds it.
inline std::string_view nameOf(const PassResults& part, const Topic& topic) {
    if (topic.nameLength == 0) return {};
    return {part.names.data() + topic.nameAt, static_cast<std::size_t>(topic.nameLength)};
}

class DocumentPass {
  public:
    DocumentPass(const char* path, ReadMode mode) : path_(path), mode_(mode) {}
    DocumentPass(const DocumentPass&) = delete;
    DocumentPass& operator=(const DocumentPass&) = delete;

    // Reads from `start` up to `stop` (the start of the next part), or to the data's end
    // when `stop` is negative.
    void run(std::int32_t start, std::int32_t stop);
    PassResults& results() { return results_; }

  private:
    int checkShortLines(const char* window, int size, std::int64_t start);
    void checkShortLine(const char* raw, const ShortLine& line, const ReadScan& scan,
                        std::int32_t start, int readable);
    void checkRead(const char* text, const char* raw, int consumed, std::int32_t start,
                   std::int32_t end, bool atEnd);
    void checkTag(const char* text, int count, std::int32_t start, std::int32_t end, bool atEnd);
    void checkLink(const char* text, int open, int end, bool closed, int characters, int readable);
    void checkSimpleLine(const char* text, int characters, bool lineEnded, const ReadScan& scan,
                         int readable);
    void checkPageLine(const char* text, int count);
    void checkLineEnds(const char* raw, int consumed, std::int32_t start);
    void endLine(std::int32_t next);
    void draw(unsigned char c);
    void finish(int rawFile, std::int32_t stop);

    Finding& warn(std::int64_t offset, std::string text);
    void countedWarning(CountedKind kind, std::int64_t offset, const char* text);
    std::string pageName() const;
    std::int64_t offsetOf(int i) const {
        return simpleOffsets_ ? readStart_ + i : charOffsets_[static_cast<std::size_t>(i)];
    }
    void fail(std::string why) {
        results_.failed = true;
        results_.failure = std::move(why);
    }

    const char* path_;
    ReadMode mode_;
    PassResults results_;
    ShortLineScanner shortLines_;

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
    int shownOfKind_[kCountedKinds] = {};
};

}  // namespace checker
