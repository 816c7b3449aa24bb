#pragma once

#include <cstdint>

#include "checker/growing_table.hpp"

// Topic numbers by the hash of their names, in the order they were added: a lookup gives the
// first topic added with that hash, as the viewer's lookup gives the first of a name.
// Open addressing in one flat array, so that looking up millions of links costs about one
// cache line each.
namespace checker {

class TopicTable {
  public:
    // Room for `topics`; false when memory runs out.
    bool reserve(std::size_t topics);

    // Calls sameAs(topic) for each topic already added with this hash, first added first, and
    // stops at the first that returns true; adds `topic` when none does.
    template <class SameAs>
    void add(std::uint64_t hash, int topic, SameAs&& sameAs) {
        std::size_t i = hash & mask_;
        for (; slots_[i].topic >= 0; i = (i + 1) & mask_) {
            if (slots_[i].hash == hash && sameAs(slots_[i].topic)) return;
        }
        slots_[i] = Slot{hash, static_cast<std::int32_t>(topic)};
    }

    // Brings the slot where a lookup of `hash` begins into the cache.
    void prefetch(std::uint64_t hash) const { __builtin_prefetch(slots_.data() + (hash & mask_)); }

    // The first topic added with this hash, or -1.
    int find(std::uint64_t hash) const {
        for (std::size_t i = hash & mask_; slots_[i].topic >= 0; i = (i + 1) & mask_) {
            if (slots_[i].hash == hash) return slots_[i].topic;
        }
        return -1;
    }

  private:
    struct Slot {
        std::uint64_t hash = 0;
        std::int32_t topic = -1;
    };
    GrowingTable<Slot> slots_;
    std::size_t mask_ = 0;
};

}  // namespace checker
