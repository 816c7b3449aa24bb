#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "checker/findings.hpp"
#include "checker/utf8_text.hpp"
#include "helpfiles/block_scan.hpp"
#include "helpfiles/text_stream.hpp"

// The faults that only the file's raw bytes show: line ends other than CR LF, NUL bytes, a
// 0x1A before the end, and text that is UTF-8. Found in the document stream's raw blocks as
// the first pass reads them; each is kept with its place, to be written in document order
// with the findings of the reads. Line ends and UTF-8 are one finding each for the document, at the
// first place, with how many lines have them: a file with the wrong line ends has one on every
// line.
namespace checker {

class RawBytes {
  public:
    // Looks at the blocks of `stream` (open) from its start as they are read, which rewinds
    // it; endWatch once the reads reached the data's end, `size` being the file's. False on
    // a read error.
    void watch(helpfiles::TextStream& stream);
    bool endWatch(helpfiles::TextStream& stream, std::int64_t size);
    // Writes the faults at offsets below `offset`, so that they come in document order
    // with those of the reads.
    void reportBefore(std::int64_t offset, FindingWriter& out, const std::string& file) {
        if (written_ < faults_.size() && faults_[written_].due <= offset) write(offset, out, file);
    }
    // The rest, and the count of the NUL bytes not shown.
    void finish(FindingWriter& out, const std::string& file);
    // Whether the data holds a NUL byte at all, of the blocks looked at so far: without one,
    // no read's text from them ends before its characters do.
    bool anyNul() const { return shownNuls_ > 0; }

  private:
    enum Kind { kLoneCr, kBareLf, kNul, kDataEnd, kUtf8 };
    // The ways a line ends, counted.
    enum End { kCrLf, kLfAlone, kCrAlone, kEnds };
    // The first NUL bytes are shown, the rest counted.
    static constexpr int kShownNuls = 20;

    struct Fault {
        std::int64_t due;  // written before the first read past this offset
        Place place;
        Kind kind;
    };

    void take(const unsigned char* block, int length, std::int64_t base);
    int takeBlocks(const unsigned char* bytes, int from, int size, std::int64_t base);
    int takeNotable(const unsigned char* bytes, int from, int end, unsigned notable, int size,
                    std::int64_t base);
    void write(std::int64_t offset, FindingWriter& out, const std::string& file);
    void look(unsigned char b, std::int64_t offset);
    void lineEnd(End end, std::int64_t at);
    void loneCr();
    void nul(std::int64_t at);
    void addInOrder(const Fault& fault);
    std::string lineEndText(End end) const;
    Place placeOf(std::int64_t offset) const { return {line_, offset - lineStart_ + 1}; }

    std::vector<Fault> faults_;
    std::size_t written_ = 0;
    std::int64_t line_ = 1;
    std::int64_t lineStart_ = 0;
    unsigned char previous_ = '\n';
    std::int64_t pendingCr_ = -1;  // a CR whose next byte is still to come
    std::int64_t dataEnd_ = -1;    // where a 0x1A ends the data
    std::int64_t unread_ = 0;      // the bytes after it
    std::int64_t ends_[kEnds] = {};
    std::int64_t firstEndAt_[kEnds] = {};
    Place firstEnd_[kEnds];
    int shownNuls_ = 0;
    std::int64_t hiddenNuls_ = 0;
    Place lastHiddenNul_;
    Utf8Text utf8_;
};

// The form the runs of 64 bytes are taken by (see block_scan.hpp); false for one this build
// or processor lacks.
bool setRawScanForTests(helpfiles::BlockScan scan);

}  // namespace checker
