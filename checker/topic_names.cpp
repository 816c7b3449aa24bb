#include "checker/topic_names.hpp"

#include <algorithm>

#include "helpfiles/topic_name.hpp"

namespace checker {

namespace {

char folded(char c) {
    return static_cast<char>(helpfiles::foldCase(static_cast<unsigned char>(c)));
}

}  // namespace

// FNV-1a over the folded bytes: names are short, and this spreads them well enough.
std::uint32_t TopicNames::hashOf(std::string_view name) {
    std::uint32_t hash = 2166136261u;
    for (char c : name)
        hash = (hash ^ static_cast<unsigned char>(folded(c))) * 16777619u;
    return hash;
}

bool TopicNames::holds(const Slot& slot, std::string_view text) const {
    if (slot.length != std::min(text.size(), kInline + 1)) return false;
    const char* held = slot.text;
    if (text.size() > kInline) {
        auto n = static_cast<std::size_t>(slot.name);
        std::size_t start = starts_[n];
        std::size_t end = n + 1 < starts_.size() ? starts_[n + 1] : text_.size();
        if (end - start != text.size()) return false;
        held = text_.data() + start;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (held[i] != folded(text[i])) return false;
    }
    return true;
}

std::size_t TopicNames::slotOf(std::string_view name, std::uint32_t hash) const {
    std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    while (slots_[at].name >= 0 && (slots_[at].hash != hash || !holds(slots_[at], name)))
        at = (at + 1) & mask;
    return at;
}

void TopicNames::grow() {
    LargeTable<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.name < 0) continue;
        std::size_t at = slot.hash & mask;
        while (slots_[at].name >= 0)
            at = (at + 1) & mask;
        slots_[at] = slot;
    }
}

std::int32_t TopicNames::add(std::string_view name, std::uint32_t hash) {
    std::size_t at = slotOf(name, hash);
    if (slots_[at].name >= 0) return slots_[at].name;
    auto number = count();
    Slot& slot = slots_[at];
    slot.hash = hash;
    slot.name = number;
    slot.length = static_cast<std::uint8_t>(std::min(name.size(), kInline + 1));
    starts_.push_back(static_cast<std::uint32_t>(text_.size()));
    if (name.size() <= kInline) {
        for (std::size_t i = 0; i < name.size(); ++i)
            slot.text[i] = folded(name[i]);
    } else {
        for (char c : name)
            text_ += folded(c);
    }
    if (starts_.size() * 2 > slots_.size()) grow();  // at most half full
    return number;
}

std::int32_t TopicNames::find(std::string_view name) const {
    return slots_[slotOf(name, hashOf(name))].name;
}

}  // namespace checker
