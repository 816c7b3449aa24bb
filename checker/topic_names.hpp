#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "checker/large_table.hpp"

// The distinct names of a document, those of its topics and those its links ask for, each
// with a number of its own: names equal as the lookup compares them have one number. A flat
// open-addressed table, so a lookup is a hash and, nearly always, one comparison in one slot.
namespace checker {

class TopicNames {
  public:
    // The name's number, a new one (the next, from 0) when it is not there yet.
    std::int32_t add(std::string_view name) { return add(name, hashOf(name)); }
    std::int32_t add(std::string_view name, std::uint32_t hash);
    // Names taken in batches: their hashes first, and the slots asked for before they are
    // needed, since with many names nearly every lookup is a miss in the cache.
    static std::uint32_t hashOf(std::string_view name);
    void prefetch(std::uint32_t hash) const {
        __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
    }
    // The name's number, or -1.
    std::int32_t find(std::string_view name) const;
    std::int32_t count() const { return static_cast<std::int32_t>(starts_.size()); }

  private:
    // A name of up to kInline characters lies in its slot, so that finding it touches one
    // cache line; a longer one is compared in text_.
    static constexpr std::size_t kInline = 22;
    struct Slot {
        std::uint32_t hash = 0;
        std::int32_t name = -1;  // -1: empty
        std::uint8_t length = 0;
        char text[kInline + 1] = {};
    };
    bool holds(const Slot& slot, std::string_view text) const;
    std::size_t slotOf(std::string_view name, std::uint32_t hash) const;
    void grow();

    LargeTable<Slot> slots_ = LargeTable<Slot>(1024);
    // The names too long for a slot, letters a to z as capitals, end to end; where each name
    // would begin in it (a short one takes no room), so the next one's start is a long one's end.
    std::string text_;
    std::vector<std::uint32_t> starts_;
};

}  // namespace checker
