#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "checker/findings.hpp"

// The faults that only the file's raw bytes show, found in one plain pass over them beside
// the reads: a CR not followed by LF, an LF without CR, NUL bytes, and a 0x1A before the end.
namespace checker {

class RawBytes {
  public:
    RawBytes() = default;
    RawBytes(const RawBytes&) = delete;
    RawBytes& operator=(const RawBytes&) = delete;
    ~RawBytes();

    bool open(const char* path);
    // Reports the faults at offsets below `offset`, so that they come in document order
    // with those of the reads.
    void reportBefore(std::int64_t offset, FindingWriter& out, const std::string& file);
    // The rest, up to the data's end, and the counts of those not shown.
    void finish(FindingWriter& out, const std::string& file);

  private:
    // A file with the wrong line ends has thousands: the first of each kind are shown.
    enum Kind { kLoneCr, kBareLf, kNul, kKinds };
    static constexpr int kShownPerKind = 20;

    bool fill();
    void report(Kind kind, std::int64_t offset, FindingWriter& out, const std::string& file);
    Place placeOf(std::int64_t offset) const { return {line_, offset - lineStart_ + 1}; }

    int fd_ = -1;
    std::int64_t size_ = 0;
    std::int64_t scanned_ = 0;  // offsets below this are judged
    std::int64_t line_ = 1;
    std::int64_t lineStart_ = 0;
    unsigned char previous_ = '\n';
    std::int64_t pendingCr_ = -1;  // a CR whose next byte is still to come
    bool ended_ = false;           // at a 0x1A
    std::array<char, 1 << 16> block_{};
    std::int64_t blockStart_ = 0;
    std::int64_t blockLength_ = 0;
    int shown_[kKinds] = {};
    std::int64_t hidden_[kKinds] = {};
    Place lastHidden_[kKinds];
};

}  // namespace checker
