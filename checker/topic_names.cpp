/*
 * Numbers distinct names from 0 through a hash table with linear probing. A name is folded and
 * hashed into a key, and the probe walks from the slot its hash picks to the one holding that name
 * or the first empty one, where a new name goes. Sizes stay powers of two for the mask, and empty
 * slots must remain or a probe for an absent name would never end.
 */
#include "checker/topic_names.hpp"

#include <algorithm>
#include <cstring>

#include "helpfiles/topic_name.hpp"

namespace checker {

// FNV-1a over the folded bytes: names are short, and this spreads them well enough.
void NameKey::set(std::string_view name) {
    length = std::min(name.size(), kLongest);
    hash = 2166136261u;
    for (std::size_t i = 0; i < length; ++i) {
        auto c =
            static_cast<unsigned char>(helpfiles::foldCase(static_cast<unsigned char>(name[i])));
        text[i] = static_cast<char>(c);
        hash = (hash ^ c) * 16777619u;
    }
}

bool TopicNames::holds(const Slot& slot, const NameKey& key) const {
    // Lengths over 22 are all stored as 23, so a long name's real length must come from starts_.
    if (slot.length != std::min(key.length, kInline + 1)) return false;
    const char* held = slot.text;
    if (key.length > kInline) {
        auto n = static_cast<std::size_t>(slot.name);
        std::size_t start = starts_[n];
        std::size_t end = n + 1 < starts_.size() ? starts_[n + 1] : text_.size();
        if (end - start != key.length) return false;
        held = text_.data() + start;
    }
    return std::memcmp(held, key.text, key.length) == 0;
}

std::size_t TopicNames::slotOf(const NameKey& key) const {
    std::size_t mask = slots_.size() - 1;
    std::size_t at = key.hash & mask;
    while (slots_[at].name >= 0 && (slots_[at].hash != key.hash || !holds(slots_[at], key)))
        at = (at + 1) & mask;
    return at;
}

void TopicNames::grow() {
    LargeTable<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    std::size_t mask = slots_.size() - 1;
    // The names are already distinct, so each needs only an empty slot, found from its stored
    // hash.
    for (const Slot& slot : old) {
        if (slot.name < 0) continue;
        std::size_t at = slot.hash & mask;
        while (slots_[at].name >= 0)
            at = (at + 1) & mask;
        slots_[at] = slot;
    }
}

std::int32_t TopicNames::add(const NameKey& key) {
    std::size_t at = slotOf(key);
    if (slots_[at].name >= 0) return slots_[at].name;
    auto number = count();
    Slot& slot = slots_[at];
    slot.hash = key.hash;
    slot.name = number;
    slot.length = static_cast<std::uint8_t>(std::min(key.length, kInline + 1));
    starts_.push_back(static_cast<std::uint32_t>(text_.size()));
    if (key.length <= kInline) {
        std::memcpy(slot.text, key.text, key.length);
    } else {
        text_.append(key.text, key.length);
    }
    // With 1024 slots the 513th name doubles the table; `slot` is not valid after that.
    if (starts_.size() * 2 > slots_.size()) grow();  // at most half full
    return number;
}

}  // namespace checker
