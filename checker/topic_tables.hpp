#pragma once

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

}  // namespace checker
