#pragma once

#include <cstdint>
#include <vector>

// Where the special bytes of one read stand: those the page phase treats apart, and those the
// line-end rules judge. A read of plain text, closed links, tabs and a CR LF is "simple": its
// characters stand at the offsets of its bytes, and its drawing can be counted, not played.
namespace checker {

struct ReadScan {
    static constexpr int kMost = 96;
    int tildes[kMost];
    int tildeCount = 0;
    int tabs[kMost];
    int tabCount = 0;
    int crs = 0;
    bool simple = true;
};

// The `consumed` raw bytes of one read, CR included.
void scanRead(const char* raw, int consumed, ReadScan& scan);

// Whether every link of the read ends at a "~" of its own, as the tildes pair off when the
// one right after a closing "~" is plain text. A link left open runs on over the read's line
// feed, and its drawing is played, not counted.
bool linksClose(const ReadScan& scan);

// A line that is one whole read and needs no rule but its line end: at most 78 characters,
// no control character but tabs, then LF or CR LF. Most lines of a document are such, and
// are checked straight from the stream's block.
struct ShortLine {
    int characters;  // before the line end
    int span;        // bytes before the LF
    bool crBeforeLf;
};

// The bytes of one block of the stream as bit maps (line feeds, other control bytes, tabs
// and tildes), made once per block, from which its short lines are found a word at a time.
class ShortLineScanner {
  public:
    // Makes the maps for the `size` bytes at `bytes`, the block's rest from file offset
    // `offset` on, unless they are made already: the bytes before `offset` have been read.
    void cover(const char* bytes, int size, std::int64_t offset);

    // Whether a short line begins at file offset `offset` (within the covered bytes); if so,
    // `line` and the tildes and tabs of `scan` say where its parts stand.
    bool scan(std::int64_t offset, ShortLine& line, ReadScan& scan);

  private:
    static constexpr int kNone = 1 << 30;
    int nextOf(const std::vector<std::uint64_t>& map, int from, int& found) const;

    const char* bytes_ = nullptr;  // of the covered bytes, from `start_` on
    std::int64_t start_ = -1;
    std::int64_t end_ = -1;
    std::vector<std::uint64_t> lineFeeds_;
    std::vector<std::uint64_t> odd_;  // control bytes other than LF and tab
    std::vector<std::uint64_t> tabs_;
    std::vector<std::uint64_t> tildes_;
    std::size_t words_ = 0;
    // The next set bit of three of the maps, as last found.
    int nextLineFeed_ = -1;
    int nextOdd_ = -1;
    int nextTab_ = -1;
};

}  // namespace checker
