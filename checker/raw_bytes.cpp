#include "checker/raw_bytes.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "helpfiles/text_stream.hpp"

namespace checker {

namespace {
constexpr unsigned char kDataEnd = 0x1A;
}

RawBytes::~RawBytes() {
    if (fd_ >= 0) ::close(fd_);
}

bool RawBytes::open(const char* path) {
    fd_ = helpfiles::openRegularFile(path, &size_);
    return fd_ >= 0;
}

bool RawBytes::fill() {
    blockStart_ += blockLength_;
    ssize_t n = -1;
    while ((n = ::read(fd_, block_.data(), block_.size())) < 0 && errno == EINTR) {
    }
    blockLength_ = n > 0 ? n : 0;
    return blockLength_ > 0;
}

void RawBytes::report(Kind kind, std::int64_t offset, FindingWriter& out, const std::string& file) {
    static constexpr const char* kTexts[kKinds] = {"CR not followed by LF", "LF without CR",
                                                   "NUL byte: the rest of this read is not shown"};
    if (shown_[kind] < kShownPerKind) {
        ++shown_[kind];
        out.warning(file, placeOf(offset), kTexts[kind]);
    } else {
        ++hidden_[kind];
        lastHidden_[kind] = placeOf(offset);
    }
}

// The bytes that may be a fault or end the data; all others are passed over in a run.
constexpr std::array<bool, 256> kNotable = [] {
    std::array<bool, 256> notable{};
    for (int b : {'\r', '\n', '\0', '\x1a'})
        notable[static_cast<std::size_t>(b)] = true;
    return notable;
}();

void RawBytes::reportBefore(std::int64_t offset, FindingWriter& out, const std::string& file) {
    while (!ended_ && scanned_ < offset) {
        if (scanned_ >= blockStart_ + blockLength_ && !fill()) break;
        auto byteAt = [&](std::int64_t at) {
            return static_cast<unsigned char>(block_[static_cast<std::size_t>(at - blockStart_)]);
        };
        std::int64_t until = std::min(offset, blockStart_ + blockLength_);
        std::int64_t plain = scanned_;
        while (plain < until && !kNotable[byteAt(plain)])
            ++plain;
        if (plain > scanned_) {
            if (pendingCr_ >= 0) report(kLoneCr, pendingCr_, out, file);
            pendingCr_ = -1;
            previous_ = byteAt(plain - 1);
            scanned_ = plain;
            continue;
        }
        unsigned char b = byteAt(scanned_);
        if (pendingCr_ >= 0 && b != '\n') report(kLoneCr, pendingCr_, out, file);
        pendingCr_ = -1;
        if (b == kDataEnd) {
            ended_ = true;
            std::int64_t after = size_ - scanned_ - 1;
            if (after > 0) {
                out.warning(file, placeOf(scanned_),
                            "0x1A ends the document here: the " + std::to_string(after) +
                                " bytes after it are never read");
            }
            break;
        }
        if (b == '\r') {
            pendingCr_ = scanned_;
        } else if (b == '\n') {
            if (previous_ != '\r') report(kBareLf, scanned_, out, file);
        } else if (b == 0 && previous_ != 0) {
            report(kNul, scanned_, out, file);
        }
        if (b == '\n') {
            ++line_;
            lineStart_ = scanned_ + 1;
        }
        previous_ = b;
        ++scanned_;
    }
}

void RawBytes::finish(FindingWriter& out, const std::string& file) {
    reportBefore(size_ + 1, out, file);
    if (pendingCr_ >= 0) report(kLoneCr, pendingCr_, out, file);
    pendingCr_ = -1;
    static constexpr const char* kPlural[kKinds] = {"CR not followed by LF", "LF without CR",
                                                    "NUL bytes"};
    for (int kind = 0; kind < kKinds; ++kind) {
        if (hidden_[kind] == 0) continue;
        out.note(
            file, lastHidden_[kind],
            std::to_string(hidden_[kind]) + " more places of " + kPlural[kind] + " are not shown");
    }
}

}  // namespace checker
