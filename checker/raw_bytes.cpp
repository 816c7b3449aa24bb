#include "checker/raw_bytes.hpp"

#include <algorithm>
#include <bit>

#include "helpfiles/byte_scan.hpp"

namespace checker {

namespace {
// The class, by another name than the fault's.
constexpr helpfiles::bytes::ByteClass kNulByte = helpfiles::bytes::kNul;

// The line ends of blocks of raw bytes counted from their CR and LF masks, as long as they are
// of the kinds already met, whose first places are kept.
struct BlockEnds {
    // The `width` bytes from `at` (64 at most), whose CR and LF bits are `cr` and `lf`. False,
    // and nothing counted, when one of their line ends is of a kind not met yet.
    [[gnu::always_inline]] bool take(std::uint64_t cr, std::uint64_t lf, int at, int width) {
        std::uint64_t afterCr = ((cr << 1) | crBefore) & (~std::uint64_t{0} >> (64 - width));
        if (lf == afterCr) {  // CR LF only, as nearly always
            if (lf != 0 && !crLfMet) return false;
            crLf += helpfiles::bytes::countOf(lf);
        } else if (!takeMixed(lf, afterCr)) {
            return false;
        }
        if (lf != 0) lineStart = at + static_cast<int>(std::bit_width(lf));
        crBefore = cr >> (width - 1);
        return true;
    }

    bool takeMixed(std::uint64_t lf, std::uint64_t afterCr) {
        std::uint64_t crLfs = lf & afterCr;
        std::uint64_t lfsAlone = lf & ~afterCr;
        std::uint64_t crsAlone = afterCr & ~lf;  // each just after a CR that stood alone
        if ((crLfs != 0 && !crLfMet) || (lfsAlone != 0 && !lfAloneMet) ||
            (crsAlone != 0 && !crAloneMet)) {
            return false;
        }
        crLf += helpfiles::bytes::countOf(crLfs);
        lfAlone += helpfiles::bytes::countOf(lfsAlone);
        crAlone += helpfiles::bytes::countOf(crsAlone);
        return true;
    }

    bool crLfMet, lfAloneMet, crAloneMet;
    std::uint64_t crBefore;  // whether the byte before the next block is a CR
    std::int64_t crLf = 0;
    std::int64_t lfAlone = 0;
    std::int64_t crAlone = 0;
    int lineStart = -1;  // after the blocks' last LF
};

// The bytes of a block the scan looks at one by one: CR, LF, NUL, and from 0x80 while UTF-8
// is looked for (`high`); and of those the odd ones, which are never only counted.
inline unsigned notableOf(helpfiles::bytes::Block block, bool high) {
    using namespace helpfiles::bytes;
    return high ? maskOfAny<kCarriageReturn, kLineFeed, kNulByte, kHighHalf>(block)
                : maskOfAny<kCarriageReturn, kLineFeed, kNulByte>(block);
}

inline unsigned oddOf(helpfiles::bytes::Block block, bool high) {
    using namespace helpfiles::bytes;
    return high ? maskOfAny<kNulByte, kHighHalf>(block) : maskOf<kNulByte>(block);
}

constexpr int kRun = 64;

// Runs of 64 bytes from `i`, while each only adds to the counts of `ends`, up to the first
// that needs a byte looked at; returns where that run begins, or where fewer than 64 are
// left. Sixteen bytes at a time, each run asked first whether it holds a notable byte at all.
int takeRunsBySixteen(const unsigned char* bytes, int i, int size, bool high, BlockEnds& ends) {
    using namespace helpfiles::bytes;
    static_assert(4 * kBlockBytes == kRun);
    for (; i + kRun <= size; i += kRun) {
        // Written out four times rather than looped, which the compilers keep as a loop.
        Block b0 = load(bytes + i);
        Block b1 = load(bytes + i + kBlockBytes);
        Block b2 = load(bytes + i + 2 * kBlockBytes);
        Block b3 = load(bytes + i + 3 * kBlockBytes);
        unsigned notable =
            notableOf(b0, high) | notableOf(b1, high) | notableOf(b2, high) | notableOf(b3, high);
        if ((notable | ends.crBefore) == 0) continue;
        if ((oddOf(b0, high) | oddOf(b1, high) | oddOf(b2, high) | oddOf(b3, high)) != 0) break;
        if (!ends.take(maskOf<kCarriageReturn>(b0, b1, b2, b3), maskOf<kLineFeed>(b0, b1, b2, b3),
                       i, kRun)) {
            break;
        }
    }
    return i;
}

#if defined(__x86_64__) && !defined(KORVEX_SCALAR_SCANS)
// The same from the masks of a whole run, where the processor compares 32 or 64 bytes at once.
struct RunMasks {
    std::uint64_t cr;
    std::uint64_t lf;
    std::uint64_t odd;
};

template <RunMasks (*kMasksOf)(const unsigned char*, bool)>
[[gnu::always_inline]] inline int takeRunsBy(const unsigned char* bytes, int i, int size, bool high,
                                             BlockEnds& ends) {
    for (; i + kRun <= size; i += kRun) {
        RunMasks m = kMasksOf(bytes + i, high);
        if ((m.cr | m.lf | m.odd | ends.crBefore) == 0) continue;
        if (m.odd != 0 || !ends.take(m.cr, m.lf, i, kRun)) break;
    }
    return i;
}

[[gnu::target("avx2")]] inline RunMasks runMasksByWide(const unsigned char* p, bool high) {
    using namespace helpfiles::bytes;
    wide::Block low = wide::load(p);
    wide::Block upper = wide::load(p + wide::kBlockBytes);
    std::uint64_t odd = wide::maskOf<kNulByte>(low, upper);
    if (high) odd |= wide::maskOf<kHighHalf>(low, upper);
    return {wide::maskOf<kCarriageReturn>(low, upper), wide::maskOf<kLineFeed>(low, upper), odd};
}

[[gnu::target("avx512bw")]] inline RunMasks runMasksByWidest(const unsigned char* p, bool high) {
    using namespace helpfiles::bytes;
    widest::Block block = widest::load(p);
    std::uint64_t odd = widest::maskOf<kNulByte>(block);
    if (high) odd |= widest::maskOf<kHighHalf>(block);
    return {widest::maskOf<kCarriageReturn>(block), widest::maskOf<kLineFeed>(block), odd};
}

[[gnu::target("avx2")]] int takeRunsByWide(const unsigned char* bytes, int i, int size, bool high,
                                           BlockEnds& ends) {
    return takeRunsBy<runMasksByWide>(bytes, i, size, high, ends);
}

[[gnu::target("avx512bw")]] int takeRunsByWidest(const unsigned char* bytes, int i, int size,
                                                 bool high, BlockEnds& ends) {
    return takeRunsBy<runMasksByWidest>(bytes, i, size, high, ends);
}
#endif

using RunsForm = int (*)(const unsigned char*, int, int, bool, BlockEnds&);

RunsForm runsFormOf(helpfiles::BlockScan scan) {
#if defined(__x86_64__) && !defined(KORVEX_SCALAR_SCANS)
    return helpfiles::bytes::formOf<RunsForm>(scan, takeRunsBySixteen, takeRunsByWide,
                                              takeRunsByWidest);
#else
    return helpfiles::bytes::formOf<RunsForm>(scan, takeRunsBySixteen, nullptr, nullptr);
#endif
}

RunsForm takeRuns = runsFormOf(helpfiles::BlockScan::kBest);

}  // namespace

bool setRawScanForTests(helpfiles::BlockScan scan) {
    RunsForm form = runsFormOf(scan);
    if (form == nullptr) return false;
    takeRuns = form;
    return true;
}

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

// The bytes of [from, end) of a raw block (`size` bytes, the first at offset `base`) whose
// notable ones, those the scan looks at one by one, are marked in `notable` by their place from
// `from`. Returns where the scan goes on: `end`, or after a run of bytes from 0x80, which may
// run past `end` and after which UTF-8 may no longer be looked for.
int RawBytes::takeNotable(const unsigned char* bytes, int from, int end, unsigned notable, int size,
                          std::int64_t base) {
    int i = from;
    for (; notable != 0; notable &= notable - 1) {
        int at = from + helpfiles::bytes::firstOf(notable);
        if (at > i) {
            loneCr();  // a run of other bytes: a CR before it stood alone
            previous_ = bytes[at - 1];
        }
        if (bytes[at] >= 0x80) {
            loneCr();
            i = utf8_.take(bytes, at, size, base, line_, lineStart_);
            previous_ = bytes[i - 1];
            return i;
        }
        look(bytes[at], base + at);
        i = at + 1;
    }
    if (end > i) {
        loneCr();
        previous_ = bytes[end - 1];
    }
    return end;
}

// The raw block's bytes from `from` (`size` bytes, the first at offset `base`), 64 at a time
// and then sixteen, up to a block that needs a byte looked at, which it then takes. Most need
// none: they hold no NUL, no byte from 0x80 while UTF-8 is looked for, and only line ends of
// the kinds already met, whose first places are kept; such blocks only add to the counts,
// from their masks. (A CR as a block's last byte waits for the next block's first, as any CR
// does.) Most of a document with long lines asks only whether they hold a CR or LF at all.
// Returns where the scan goes on.
int RawBytes::takeBlocks(const unsigned char* bytes, int from, int size, std::int64_t base) {
    using namespace helpfiles::bytes;
    bool high = utf8_.looking();
    BlockEnds blockEnds{ends_[kCrLf] > 0, ends_[kLfAlone] > 0, ends_[kCrAlone] > 0,
                        previous_ == '\r' ? 1u : 0u};
    int i = takeRuns(bytes, from, size, high, blockEnds);
    // Within the run of 64 that needs a byte looked at, or the last bytes.
    int limit = std::min(size, i + kRun);
    for (; i + kBlockBytes <= limit; i += kBlockBytes) {
        Block block = load(bytes + i);
        if (oddOf(block, high) != 0 || !blockEnds.take(maskOf<kCarriageReturn>(block),
                                                       maskOf<kLineFeed>(block), i, kBlockBytes)) {
            break;
        }
    }
    if (i > from) {
        ends_[kCrLf] += blockEnds.crLf;
        ends_[kLfAlone] += blockEnds.lfAlone;
        ends_[kCrAlone] += blockEnds.crAlone;
        line_ += blockEnds.crLf + blockEnds.lfAlone;
        if (blockEnds.lineStart >= 0) lineStart_ = base + blockEnds.lineStart;
        pendingCr_ = blockEnds.crBefore != 0 ? base + i - 1 : -1;
        previous_ = bytes[i - 1];
    }
    if (i + kBlockBytes <= size) {
        return takeNotable(bytes, i, i + kBlockBytes, notableOf(load(bytes + i), high), size, base);
    }
    // The last few bytes of the raw block.
    unsigned notable = 0;
    for (int k = i; k < size; ++k) {
        unsigned char b = bytes[k];
        if (b == '\r' || b == '\n' || b == 0 || (high && b >= 0x80)) notable |= 1u << (k - i);
    }
    return takeNotable(bytes, i, size, notable, size, base);
}

void RawBytes::take(const unsigned char* block, int length, std::int64_t base) {
    if (length == 0) return;
    if (block[0] < 0x80) utf8_.endRun();  // a sequence the last block left open
    for (int i = 0; i < length;)
        i = takeBlocks(block, i, length, base);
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
