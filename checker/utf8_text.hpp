#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "checker/findings.hpp"

// Whether the document's text is UTF-8, which the viewer shows byte by byte as code page 437
// glyphs. It is when it holds a sequence of two or more bytes that is valid UTF-8 and no byte
// from 0x80 that does not belong to one: code page 437 text nearly always has such a byte (its
// letters stand alone, its lines of box glyphs follow one another), and a converter takes the
// document only when the whole of it is UTF-8. Fed the runs of bytes from 0x80 of the raw
// bytes' one pass, and nothing else.
namespace checker {

class Utf8Text {
  public:
    // Whether bytes from 0x80 are still worth a look: no longer once one is not UTF-8.
    bool looking() const { return !broken_; }
    // Takes the run of bytes from 0x80 at `from` in `block` (`size` bytes, the first at
    // document offset `base`), which stands in line `line` that began at `lineStart`;
    // returns the index after the run.
    int take(const unsigned char* block, int from, int size, std::int64_t base, std::int64_t line,
             std::int64_t lineStart);
    // A byte below 0x80, or the end of the text, follows what was taken.
    void endRun() {
        if (need_ > 0) broken_ = true;
    }

    bool found() const { return !broken_ && sequences_ > 0; }
    // Where the first sequence begins.
    std::int64_t firstOffset() const { return firstAt_; }
    Place firstPlace() const { return firstPlace_; }
    // The finding's text, once the whole document is taken.
    std::string finding(const FindingWriter& writer) const;

  private:
    // The characters code page 437 has no form for that the finding names; the others only
    // counted.
    static constexpr int kNamed = 4;
    // Bytes either side of the first sequence that the finding shows with it, up to a blank.
    static constexpr int kAround = 16;

    void completed(const unsigned char* block, int end, int size, std::int64_t base);
    void noForm();

    bool broken_ = false;
    // The sequence being taken: the bytes still to come, its code point so far, the least
    // code point of its length (a smaller one is overlong), its bytes and where it began.
    int need_ = 0;
    char32_t code_ = 0;
    char32_t least_ = 0;
    unsigned char bytes_[4] = {};
    int length_ = 0;
    std::int64_t leadAt_ = 0;
    Place leadPlace_;
    std::int64_t leadLine_ = 0;

    std::int64_t sequences_ = 0;
    std::int64_t lines_ = 0;
    std::int64_t lastLine_ = 0;
    std::int64_t firstAt_ = 0;
    Place firstPlace_;
    char32_t firstCode_ = 0;
    std::string firstWord_;  // the document's bytes around the first sequence
    // Characters without a code page 437 form: the first few, and by code point (made on the
    // first) all that were met, to count them.
    std::vector<std::string> named_;
    std::vector<char32_t> namedCodes_;
    std::vector<std::uint64_t> met_;
    std::int64_t others_ = 0;
};

}  // namespace checker
