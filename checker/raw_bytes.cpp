#include "checker/raw_bytes.hpp"

#include <algorithm>

#include "helpfiles/byte_scan.hpp"

namespace checker {

namespace {

// The first byte at or after `from` among `size` raw bytes that the scan looks at: a CR, LF or
// NUL, and while `high` a byte from 0x80 (which UTF-8 text holds). Sixteen bytes at a time,
// as the reading's own scan for the first three.
int nextNotableByte(const unsigned char* p, int from, int size, bool high) {
    if (!high) return helpfiles::nextRuledByte(p, from, size);
    using namespace helpfiles::bytes;
    constexpr ByteClass kHigh{0x80, 0xFF};
    for (; from + kBlockBytes <= size; from += kBlockBytes) {
        Block block = load(p + from);
        unsigned notable = maskOf<kCarriageReturn>(block) | maskOf<kLineFeed>(block) |
                           maskOf<kNul>(block) | maskOf<kHigh>(block);
        if (notable != 0) return from + firstOf(notable);
    }
    while (from < size && p[from] != '\r' && p[from] != '\n' && p[from] != 0 && p[from] < 0x80)
        ++from;
    return from;
}

}  // namespace

void RawBytes::lineEnd(End end, std::int64_t at) {
    if (ends_[end]++ == 0) {
        firstEnd_[end] = placeOf(at);
        firstEndAt_[end] = at;
    }
}

// The CR before the byte just come is not followed by LF.
void RawBytes::loneCr() {
    if (pendingCr_ >= 0) lineEnd(kCrAlone, pendingCr_);
    pendingCr_ = -1;
}

void RawBytes::nul(std::int64_t at) {
    if (shownNuls_ < kShownNuls) {
        ++shownNuls_;
        faults_.push_back(Fault{at + 1, placeOf(at), kNul});
    } else {
        ++hiddenNuls_;
        lastHiddenNul_ = placeOf(at);
    }
}

void RawBytes::look(unsigned char b, std::int64_t offset) {
    if (b != '\n') loneCr();
    if (b == '\r') {
        pendingCr_ = offset;
    } else if (b == '\n') {
        lineEnd(previous_ == '\r' ? kCrLf : kLfAlone, offset);
        pendingCr_ = -1;
        ++line_;
        lineStart_ = offset + 1;
    } else if (b == 0 && previous_ != 0) {
        nul(offset);
    }
    previous_ = b;
}

void RawBytes::watch(helpfiles::TextStream& stream) {
    stream.watchBlocks(
        [](void* raw, const char* bytes, int size, std::int64_t offset, bool ended) {
            auto* self = static_cast<RawBytes*>(raw);
            self->take(reinterpret_cast<const unsigned char*>(bytes), size, offset);
            if (ended) self->dataEnd_ = offset + size;
        },
        this);
}

void RawBytes::take(const unsigned char* block, int length, std::int64_t base) {
    if (length == 0) return;
    if (block[0] < 0x80) utf8_.endRun();  // a sequence the last block left open
    for (int i = 0; i < length;) {
        int notable = nextNotableByte(block, i, length, utf8_.looking());
        if (notable > i) {
            loneCr();  // a run of other bytes: a CR before it stood alone
            previous_ = block[notable - 1];
            i = notable;
            if (i == length) break;
        }
        if (block[i] >= 0x80) {
            loneCr();
            i = utf8_.take(block, i, length, base, line_, lineStart_);
            previous_ = block[i - 1];
            continue;
        }
        look(block[i], base + i);
        ++i;
    }
}

bool RawBytes::endWatch(helpfiles::TextStream& stream, std::int64_t size) {
    stream.watchBlocks(nullptr, nullptr);
    if (stream.failed()) return false;
    utf8_.endRun();
    loneCr();
    if (dataEnd_ >= 0) {
        std::int64_t at = dataEnd_;
        unread_ = size - at - 1;
        if (unread_ > 0) faults_.push_back(Fault{at + 1, placeOf(at), kDataEnd});
    }
    if (ends_[kLfAlone] > 0) {
        addInOrder(Fault{firstEndAt_[kLfAlone] + 1, firstEnd_[kLfAlone], kBareLf});
    }
    if (ends_[kCrAlone] > 0) {
        addInOrder(Fault{firstEndAt_[kCrAlone] + 1, firstEnd_[kCrAlone], kLoneCr});
    }
    if (utf8_.found()) addInOrder(Fault{utf8_.firstOffset() + 1, utf8_.firstPlace(), kUtf8});
    return true;
}

// The findings for the whole document come in among those kept in the pass, by their place.
void RawBytes::addInOrder(const Fault& fault) {
    auto at = std::upper_bound(faults_.begin(), faults_.end(), fault.due,
                               [](std::int64_t due, const Fault& f) { return due < f.due; });
    faults_.insert(at, fault);
}

std::string RawBytes::lineEndText(End end) const {
    std::int64_t n = ends_[end];
    std::string text =
        end == kLfAlone
            ? (n == 1 ? std::string("LF without CR ends this line")
                      : "LF without CR ends " + std::to_string(n) + " lines, the first here") +
                  "; the lines of a help document end with CR LF"
            : (n == 1 ? std::string("CR not followed by LF ends this line: the viewer drops the "
                                    "CR and runs the line into the next")
                      : "CR not followed by LF ends " + std::to_string(n) +
                            " lines, the first here: the viewer drops each such CR and runs "
                            "the lines together");
    if ((ends_[kCrLf] > 0) + (ends_[kLfAlone] > 0) + (ends_[kCrAlone] > 0) < 2) return text;
    static constexpr const char* kNames[kEnds] = {" CR LF", " LF alone", " CR alone"};
    text += "; the document mixes line ends:";
    const char* separator = " ";
    for (int e = 0; e < kEnds; ++e) {
        if (ends_[e] == 0) continue;
        text += separator + std::to_string(ends_[e]) + kNames[e];
        separator = ", ";
    }
    return text;
}

void RawBytes::write(std::int64_t offset, FindingWriter& out, const std::string& file) {
    for (; written_ < faults_.size() && faults_[written_].due <= offset; ++written_) {
        const Fault& fault = faults_[written_];
        switch (fault.kind) {
            case kDataEnd:
                out.warning(file, fault.place,
                            "0x1A ends the document here: the " + std::to_string(unread_) +
                                " bytes after it are never read");
                break;
            case kNul:
                out.warning(file, fault.place, "NUL byte: the rest of this read is not shown");
                break;
            case kLoneCr:
                out.warning(file, fault.place, lineEndText(kCrAlone));
                break;
            case kBareLf:
                out.warning(file, fault.place, lineEndText(kLfAlone));
                break;
            case kUtf8:
                out.warning(file, fault.place, utf8_.finding(out));
                break;
        }
    }
}

void RawBytes::finish(FindingWriter& out, const std::string& file) {
    reportBefore(INT64_MAX, out, file);
    if (hiddenNuls_ == 0) return;
    out.note(file, lastHiddenNul_,
             std::to_string(hiddenNuls_) + " more places of NUL bytes are not shown");
}

}  // namespace checker
