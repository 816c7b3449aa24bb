#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "checker/findings.hpp"
#include "helpfiles/text_stream.hpp"

// The faults that only the file's raw bytes show: a CR not followed by LF, an LF without CR,
// NUL bytes, and a 0x1A before the end. Found in one pass over the document stream's raw
// bytes; the first of each kind are kept, to be written in document order with the findings
// of the reads.
namespace checker {

class RawBytes {
  public:
    // Scans `stream` (open) from its start; `size` is the file's. False on a read error.
    bool scan(helpfiles::TextStream& stream, std::int64_t size);
    // Writes the faults at offsets below `offset`, so that they come in document order
    // with those of the reads.
    void reportBefore(std::int64_t offset, FindingWriter& out, const std::string& file) {
        if (written_ < faults_.size() && faults_[written_].due <= offset) write(offset, out, file);
    }
    // The rest, and the counts of those not shown.
    void finish(FindingWriter& out, const std::string& file);
    // Whether the data holds a NUL byte at all: without one, no read's text ends before its
    // characters do.
    bool anyNul() const { return shown_[kNul] > 0; }

  private:
    // A file with the wrong line ends has thousands: the first of each kind are shown.
    enum Kind { kLoneCr, kBareLf, kNul, kDataEnd, kKinds };
    static constexpr int kShownPerKind = 20;

    struct Fault {
        std::int64_t due;  // written before the first read past this offset
        Place place;
        Kind kind;
    };

    void write(std::int64_t offset, FindingWriter& out, const std::string& file);
    void look(unsigned char b, std::int64_t offset);
    void found(Kind kind, std::int64_t at, std::int64_t due);
    Place placeOf(std::int64_t offset) const { return {line_, offset - lineStart_ + 1}; }

    std::vector<Fault> faults_;
    std::size_t written_ = 0;
    std::int64_t line_ = 1;
    std::int64_t lineStart_ = 0;
    unsigned char previous_ = '\n';
    std::int64_t pendingCr_ = -1;  // a CR whose next byte is still to come
    std::int64_t unread_ = 0;      // the bytes after a 0x1A
    int shown_[kKinds] = {};
    std::int64_t hidden_[kKinds] = {};
    Place lastHidden_[kKinds];
};

}  // namespace checker
