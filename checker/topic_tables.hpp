#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "checker/large_table.hpp"
#include "helpfiles/page_layout.hpp"

// What the checker keeps by topic besides names and links: with millions of topics these are
// its biggest tables after those, so each is packed to the bytes its values need.
namespace checker {

// Where a topic's tag read stands: its offset, its line and the offset where that line
// begins.
struct TagPlace {
    std::int32_t start = 0;
    std::int32_t line = 1;
    std::int32_t lineStart = 0;
};

// The places of the tags, taken in document order and read back in it, as the report goes
// from tag to tag. Each is kept as its distances from the one before, seven bits to a byte:
// the lines since the last tag (with whether the tag starts its line), the bytes since it and,
// for a tag within a line, how far in: three or four bytes a topic where the offsets take
// twelve.
class TagPlaces {
  public:
    void add(const TagPlace& place) {
        std::uint32_t column = distance(place.lineStart, place.start);
        put(std::uint64_t{distance(last_.line, place.line)} << 1 | (column != 0 ? 1 : 0));
        put(distance(last_.start, place.start));
        if (column != 0) put(column);
        last_ = place;
    }

    // The places from the first on.
    class Reader {
      public:
        explicit Reader(const TagPlaces& places) : places_(places) {}
        // The place of the next tag.
        const TagPlace& next() {
            std::uint64_t lines = take();
            place_.line = moved(place_.line, static_cast<std::uint32_t>(lines >> 1));
            place_.start = moved(place_.start, static_cast<std::uint32_t>(take()));
            place_.lineStart = place_.start;
            if ((lines & 1) != 0) place_.lineStart = moved(place_.start, 0u - take32());
            return place_;
        }
        // The place next() gave last.
        const TagPlace& place() const { return place_; }

      private:
        std::uint64_t take() {
            std::uint64_t value = 0;
            for (int shift = 0;; shift += 7) {
                std::uint8_t byte = places_.bytes_[at_++];
                value |= std::uint64_t{byte & 0x7Fu} << shift;
                if (byte < 0x80) return value;
            }
        }
        std::uint32_t take32() { return static_cast<std::uint32_t>(take()); }

        const TagPlaces& places_;
        std::size_t at_ = 0;
        TagPlace place_;
    };

  private:
    // Differences taken modulo 2^32, as they are added back.
    static std::uint32_t distance(std::int32_t from, std::int32_t to) {
        return static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from);
    }
    static std::int32_t moved(std::int32_t from, std::uint32_t by) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(from) + by);
    }
    void put(std::uint64_t value) {
        for (; value >= 0x80; value >>= 7)
            bytes_.push_back(static_cast<std::uint8_t>(value | 0x80));
        bytes_.push_back(static_cast<std::uint8_t>(value));
    }

    BlockTable<std::uint8_t> bytes_;
    TagPlace last_;
};

// Where the links of each page begin among all the links a document's pages record, looked up
// at random. A page records at most kPageLinkLimit links, so within a run of 512 pages the
// starts are less than 2^16 from the run's first: two bytes a page, and four a run.
class LinkStarts {
  public:
    void push_back(std::uint32_t start) {
        if ((offsets_.size() & (kRun - 1)) == 0) runs_.push_back(start);
        offsets_.push_back(static_cast<std::uint16_t>(start - runs_.back()));
    }
    std::uint32_t operator[](std::size_t page) const {
        return runs_[page >> kRunBits] + offsets_[page];
    }
    void prefetch(std::size_t page) const { __builtin_prefetch(&offsets_[page]); }

  private:
    static constexpr int kRunBits = 9;
    static constexpr std::size_t kRun = std::size_t{1} << kRunBits;
    static_assert((kRun - 1) * helpfiles::kPageLinkLimit <= UINT16_MAX);

    std::vector<std::uint32_t> runs_;
    BlockTable<std::uint16_t> offsets_;
};

// Numbers appended in order, each in as many bits as the run it is in gives, and runs only
// ever wider: the links, each kept in the bits that the names counted by then need,
// rather than in four bytes, since a document can have tens of millions of links.
class PackedNumbers {
  public:
    static constexpr int kWidest = 32;
    // The width of a run whose numbers are at most `largest`.
    static int widthFor(std::uint64_t largest) {
        return std::max(1, static_cast<int>(std::bit_width(largest)));
    }

    // `value` fits in `width` bits (1 to kWidest), `width` at least that of the one before.
    void push_back(std::uint32_t value, int width) {
        if (width != width_) startRun(width);
        if (shift_ == 64) {
            words_.push_back(0);
            word_ = &words_.back();
            shift_ = 0;
        }
        *word_ |= std::uint64_t{value} << shift_;
        unsigned end = shift_ + static_cast<unsigned>(width);
        if (end > 64) {
            words_.push_back(std::uint64_t{value} >> (64 - shift_));
            word_ = &words_.back();
            end -= 64;
        }
        shift_ = end;
        ++size_;
    }
    std::size_t size() const { return size_; }
    std::uint32_t operator[](std::size_t i) const { return Reader(*this, i).next(); }
    // The word the number at `i` begins in.
    void prefetch(std::size_t i) const { words_.prefetch(Reader(*this, i).bit() >> 6); }

    // The numbers from the one at `from` on.
    class Reader {
      public:
        Reader(const PackedNumbers& numbers, std::size_t from) : numbers_(numbers) {
            // From the last run back, since most numbers lie in the last, widest runs.
            run_ = numbers.runCount_ > 0 ? numbers.runCount_ - 1 : 0;
            while (run_ > 0 && numbers.runs_[run_].first > from)
                --run_;
            takeRun();
            bit_ += (from - numbers.runs_[run_].first) * width_;
            left_ -= from - numbers.runs_[run_].first;
        }
        std::uint32_t next() {
            if (left_ == 0) {
                ++run_;
                takeRun();
            }
            --left_;
            auto shift = static_cast<unsigned>(bit_ & 63);
            std::size_t word = bit_ >> 6;
            std::uint64_t value = numbers_.words_[word] >> shift;
            if (shift + width_ > 64) value |= numbers_.words_[word + 1] << (64 - shift);
            bit_ += width_;
            return static_cast<std::uint32_t>(value & mask_);
        }
        std::uint64_t bit() const { return bit_; }

      private:
        void takeRun() {
            const Run& run = numbers_.runs_[run_];
            bit_ = run.bit;
            width_ = static_cast<unsigned>(run.width);
            mask_ = (std::uint64_t{1} << width_) - 1;
            bool last = run_ + 1 >= numbers_.runCount_;
            left_ = (last ? numbers_.size_ : numbers_.runs_[run_ + 1].first) - run.first;
        }

        const PackedNumbers& numbers_;
        std::size_t run_ = 0;
        std::uint64_t bit_ = 0;
        unsigned width_ = 0;
        std::uint64_t mask_ = 0;
        std::size_t left_ = 0;  // in the run
    };

  private:
    struct Run {
        std::size_t first = 0;  // the index of its first number
        std::uint64_t bit = 0;  // and where that begins
        int width = 0;
    };
    void startRun(int width) {
        std::uint64_t bit = words_.size() * 64 - (64 - shift_);
        runs_[runCount_++] = Run{size_, bit, width};
        width_ = width;
    }

    BlockTable<std::uint64_t> words_;
    std::uint64_t* word_ = nullptr;  // the last
    unsigned shift_ = 64;            // where the next number begins in it
    std::array<Run, kWidest> runs_{};
    std::size_t runCount_ = 0;
    int width_ = 0;
    std::size_t size_ = 0;
};

}  // namespace checker
