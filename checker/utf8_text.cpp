/*
 * Decodes the document's bytes from 0x80 as UTF-8 one at a time and words the finding from what
 * was met. take() keeps a half-read sequence in members, so one cut by the end of a block goes on
 * in the next call; blocks must therefore come in document order. A valid sequence goes to
 * completed(), which records the first and counts lines, then to noForm() when code page 437 lacks
 * the character. One bad byte sets broken_, which nothing here clears.
 */
#include "checker/utf8_text.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "console/cp437.hpp"

namespace checker {

namespace {

// The code points that code page 437 holds from 0x80 on, sorted: what iconv's CP437 takes of a
// sequence of two or more bytes (its bytes below 0x80 are ASCII, not the control glyphs).
const std::array<char32_t, 128>& upperHalf() {
    // Built and sorted once, on the first call; hasCodePageForm's binary search relies on the
    // order.
    static const std::array<char32_t, 128> sorted = [] {
        std::array<char32_t, 128> codes{};
        std::copy(console::kCp437Glyphs.begin() + 128, console::kCp437Glyphs.end(), codes.begin());
        std::sort(codes.begin(), codes.end());
        return codes;
    }();
    return sorted;
}

bool hasCodePageForm(char32_t code) {
    const auto& codes = upperHalf();
    return std::binary_search(codes.begin(), codes.end(), code);
}

std::string codePoint(char32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
    return text;
}

constexpr bool isContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

}  // namespace

int Utf8Text::take(const unsigned char* block, int from, int size, std::int64_t base,
                   std::int64_t line, std::int64_t lineStart) {
    int i = from;
    for (; i < size && block[i] >= 0x80; ++i) {
        // Once broken, the rest of the run is only stepped over, so that the caller still gets the
        // index after it.
        if (broken_) continue;
        unsigned char b = block[i];
        if (need_ == 0) {
            // A lead byte: 0xC2 to 0xF4; 0xC0 and 0xC1 could only begin an overlong form.
            if (b >= 0xC2 && b <= 0xDF) {
                need_ = 1;
                code_ = b & 0x1Fu;
                least_ = 0x80;
            } else if (b >= 0xE0 && b <= 0xEF) {
                need_ = 2;
                code_ = b & 0x0Fu;
                least_ = 0x800;
            } else if (b >= 0xF0 && b <= 0xF4) {
                need_ = 3;
                code_ = b & 0x07u;
                least_ = 0x10000;
            } else {
                broken_ = true;
                continue;
            }
            length_ = 0;
            bytes_[length_++] = b;
            leadAt_ = base + i;
            leadPlace_ = Place{line, base + i - lineStart + 1};
            leadLine_ = line;
            continue;
        }
        if (!isContinuation(b)) {
            broken_ = true;
            continue;
        }
        // Six more bits from each continuation byte: 0xC3 0xA9 gives 3, then 3 << 6 | 0x29 = 0xE9.
        code_ = (code_ << 6) | (b & 0x3Fu);
        bytes_[length_++] = b;
        if (--need_ > 0) continue;
        // Only the whole code point shows these: 0xE0 0x80 0x80 gives 0, below 0x800 and so
        // overlong; 0xF4 0x90 0x80 0x80 gives 0x110000, past the last code point. Surrogates are
        // not valid UTF-8 either.
        if (code_ < least_ || (code_ >= 0xD800 && code_ <= 0xDFFF) || code_ > 0x10FFFF) {
            broken_ = true;
            continue;
        }
        completed(block, i + 1, size, base);
    }
    // Stopping short of `size` means a byte below 0x80 follows, which breaks an unfinished
    // sequence; at the end of the block the sequence stays open.
    if (i < size) endRun();
    return i;
}

// A valid sequence that ends before index `end` of `block`.
void Utf8Text::completed(const unsigned char* block, int end, int size, std::int64_t base) {
    if (sequences_++ == 0) {
        firstAt_ = leadAt_;
        firstPlace_ = leadPlace_;
        firstCode_ = code_;
        if (leadAt_ >= base) {
            // The word it stands in, within this block: back and on to a blank or a control,
            // at most kAround bytes either side but never through a sequence.
            auto lead = static_cast<int>(leadAt_ - base);
            int start = lead;
            while (start > 0 && block[start - 1] > ' ' &&
                   (lead - start < kAround || isContinuation(block[start])))
                --start;
            // The walk back can stop at the block's start amid a sequence begun in the block
            // before; its leftover continuation bytes are dropped.
            while (start < lead && isContinuation(block[start]))
                ++start;
            int stop = end;
            while (stop < size && block[stop] > ' ' &&
                   (stop - end < kAround || isContinuation(block[stop])))
                ++stop;
            firstWord_.assign(reinterpret_cast<const char*>(block + start),
                              static_cast<std::size_t>(stop - start));
        } else {
            // The lead byte came in an earlier block, so only the sequence's own saved bytes can
            // be shown.
            firstWord_.assign(reinterpret_cast<const char*>(bytes_),
                              static_cast<std::size_t>(length_));
        }
    }
    // Comparing with the last line alone counts each line once, as long as lines come in order and
    // are numbered from above 0.
    if (leadLine_ != lastLine_) {
        ++lines_;
        lastLine_ = leadLine_;
    }
    if (!hasCodePageForm(code_)) noForm();
}

void Utf8Text::noForm() {
    // One bit for each code point, 17408 words in all: U+20AC is bit 44 of word 130.
    if (met_.empty()) met_.assign((0x10FFFF >> 6) + 1, 0);
    std::uint64_t& word = met_[code_ >> 6];
    std::uint64_t bit = std::uint64_t{1} << (code_ & 63);
    if ((word & bit) != 0) return;
    word |= bit;
    if (named_.size() < kNamed) {
        named_.emplace_back(reinterpret_cast<const char*>(bytes_),
                            static_cast<std::size_t>(length_));
        namedCodes_.push_back(code_);
    } else {
        ++others_;
    }
}

std::string Utf8Text::finding(const FindingWriter& writer) const {
    std::string text = "text is UTF-8, which the viewer shows as code page 437 glyphs: the first, ";
    text += codePoint(firstCode_);
    text += " in ";
    text += writer.quotedAsWritten(firstWord_);
    text += ", shows as ";
    text += writer.quoted(firstWord_);
    text += "; ";
    text += std::to_string(lines_);
    text += lines_ == 1 ? " line holds" : " lines hold";
    text += " such characters; convert it with iconv -f UTF-8 -t CP437";
    if (named_.empty()) return text;
    text += "; code page 437 has no form for ";
    for (std::size_t k = 0; k < named_.size(); ++k) {
        // The last name takes " and " only when no count follows: "A and B", but "A, B, C, D and 2
        // more characters".
        if (k > 0) text += k + 1 == named_.size() && others_ == 0 ? " and " : ", ";
        text += writer.quotedAsWritten(named_[k]);
        text += ' ';
        text += codePoint(namedCodes_[k]);
    }
    if (others_ > 0) {
        text += " and ";
        text += std::to_string(others_);
        text += others_ == 1 ? " more character" : " more characters";
    }
    text += ", which iconv -t CP437//TRANSLIT replaces with near forms";
    return text;
}

}  // namespace checker
