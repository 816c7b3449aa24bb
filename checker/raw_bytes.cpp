/*
 * Finds line end and NUL faults in one pass and then hands them out in step with the reads. scan
 * must run first; it jumps over runs of other bytes and gives the rest to look. The previous byte
 * and a pending CR are members, so a CR and LF split between two blocks are still seen as a pair.
 * found keeps the first faults of a kind and counts the rest, and written_ moves forward through
 * the kept ones, so none is written twice.
 */
#include "checker/raw_bytes.hpp"

namespace checker {

void RawBytes::found(Kind kind, std::int64_t at, std::int64_t due) {
    if (shown_[kind] < kShownPerKind) {
        ++shown_[kind];
        faults_.push_back(Fault{due, placeOf(at), kind});
    } else {
        ++hidden_[kind];
        lastHidden_[kind] = placeOf(at);
    }
}

void RawBytes::look(unsigned char b, std::int64_t offset) {
    // A CR is judged by the byte after it, so it is due with that byte.
    if (pendingCr_ >= 0 && b != '\n') found(kLoneCr, pendingCr_, offset + 1);
    pendingCr_ = -1;
    if (b == '\r') {
        pendingCr_ = offset;
    } else if (b == '\n') {
        // previous_ starts as an LF, so an LF that opens the file counts as bare.
        if (previous_ != '\r') found(kBareLf, offset, offset + 1);
    } else if (b == 0 && previous_ != 0) {
        // Only the first NUL of a run is reported.
        found(kNul, offset, offset + 1);
    }
    // The line moves on only now, because the faults above take their place from the current line.
    if (b == '\n') {
        ++line_;
        lineStart_ = offset + 1;
    }
    previous_ = b;
}

bool RawBytes::scan(helpfiles::TextStream& stream, std::int64_t size) {
    stream.rewind();
    int length = 0;
    for (const char* bytes = stream.rawBytes(length); length > 0; bytes = stream.rawBytes(length)) {
        std::int64_t base = stream.offset();
        const auto* block = reinterpret_cast<const unsigned char*>(bytes);
        for (int i = 0; i < length; ++i) {
            int notable = helpfiles::nextRuledByte(block, i, length);
            if (notable > i) {
                // A run of other bytes: a CR before it stood alone.
                if (pendingCr_ >= 0) found(kLoneCr, pendingCr_, base + i + 1);
                pendingCr_ = -1;
                // The skipped bytes never reach look. Without this, the LF in CR, 'a', LF would
                // still seem to follow the CR.
                previous_ = block[notable - 1];
                i = notable;
                if (i == length) break;
            }
            look(block[i], base + i);
        }
        stream.consume(length);
    }
    if (stream.failed()) return false;
    if (stream.endedAtDataEnd()) {
        std::int64_t at = stream.offset();
        if (pendingCr_ >= 0) found(kLoneCr, pendingCr_, at + 1);
        pendingCr_ = -1;
        // In a file of 100 bytes with the 0x1A at offset 89, 10 bytes are unread. A 0x1A as the
        // last byte leaves 0 and is not reported.
        unread_ = size - at - 1;
        if (unread_ > 0) faults_.push_back(Fault{at + 1, placeOf(at), kDataEnd});
    }
    if (pendingCr_ >= 0) found(kLoneCr, pendingCr_, size + 1);
    pendingCr_ = -1;
    return true;
}

void RawBytes::write(std::int64_t offset, FindingWriter& out, const std::string& file) {
    static constexpr const char* kTexts[kKinds] = {"CR not followed by LF", "LF without CR",
                                                   "NUL byte: the rest of this read is not shown",
                                                   nullptr};
    // Faults are stored in rising order of due, so the loop can stop at the first one not yet due.
    for (; written_ < faults_.size() && faults_[written_].due <= offset; ++written_) {
        const Fault& fault = faults_[written_];
        if (fault.kind == kDataEnd) {
            out.warning(file, fault.place,
                        "0x1A ends the document here: the " + std::to_string(unread_) +
                            " bytes after it are never read");
        } else {
            out.warning(file, fault.place, kTexts[fault.kind]);
        }
    }
}

void RawBytes::finish(FindingWriter& out, const std::string& file) {
    reportBefore(INT64_MAX, out, file);
    static constexpr const char* kPlural[kKinds] = {"CR not followed by LF", "LF without CR",
                                                    "NUL bytes", nullptr};
    // kDataEnd is left out, as it is found at most once and has no plural text.
    for (int kind = 0; kind < kDataEnd; ++kind) {
        if (hidden_[kind] == 0) continue;
        out.note(
            file, lastHidden_[kind],
            std::to_string(hidden_[kind]) + " more places of " + kPlural[kind] + " are not shown");
    }
}

}  // namespace checker
