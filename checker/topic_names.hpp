#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "checker/large_table.hpp"
#include "helpfiles/text_stream.hpp"

// The distinct names of a document, those of its topics and those its links ask for, each
// with a number of its own: names equal as the lookup compares them have one number. A flat
// open-addressed table, so a lookup is a hash and, nearly always, one comparison in one slot.
namespace checker {

// A name as the table compares it: letters a to z as capitals, every other byte as it is;
// folded and hashed once, however often it is looked up.
struct NameKey {
    static constexpr std::size_t kLongest = helpfiles::kLineBufferSize + 2;
    char text[kLongest];
    std::size_t length = 0;
    std::uint32_t hash = 0;

    NameKey() = default;
    explicit NameKey(std::string_view name) { set(name); }
    void set(std::string_view name);
    std::string_view view() const { return {text, length}; }
};

class TopicNames {
  public:
    // The name's number, a new one (the next, from 0) when it is not there yet.
    std::int32_t add(const NameKey& key);
    // The name's number, or -1.
    std::int32_t find(const NameKey& key) const { return slots_[slotOf(key)].name; }
    // Names taken in batches have their slots asked for before they are needed, since with
    // many names nearly every lookup is a miss in the cache.
    void prefetch(const NameKey& key) const {
        __builtin_prefetch(&slots_[key.hash & (slots_.size() - 1)]);
    }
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
    bool holds(const Slot& slot, const NameKey& key) const;
    std::size_t slotOf(const NameKey& key) const;
    void grow();

    LargeTable<Slot> slots_ = LargeTable<Slot>(1024);
    // The names too long for a slot, end to end; where each name would begin in it (a short
    // one takes no room), so the next one's start is a long one's end.
    std::string text_;
    std::vector<std::uint32_t> starts_;
};

}  // namespace checker
