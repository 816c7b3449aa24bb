#include "checker/topic_names.hpp"

#include <algorithm>
#include <bit>
#include <new>

#include "helpfiles/byte_scan.hpp"
#include "helpfiles/topic_name.hpp"

namespace checker {

void NameKey::set(std::string_view name) {
    length = std::min(name.size(), kLongest);
    std::memcpy(text, name.data(), length);
    // Folded eight bytes at a time, as foldCase folds each (the bytes past the name are
    // never looked at).
    for (std::size_t i = 0; i < length; i += sizeof(std::uint64_t)) {
        std::uint64_t word;
        std::memcpy(&word, text + i, sizeof word);
        word = helpfiles::bytes::words::withCapitals(word);
        std::memcpy(text + i, &word, sizeof word);
    }
    hashText();
}

std::size_t TopicNames::slotOf(const NameKey& key) const {
    std::size_t mask = buckets_.size() - 1;
    // The table is never full, so a bucket with an empty slot comes.
    for (std::size_t at = key.hash & mask;; at = (at + 1) & mask) {
        const Bucket& bucket = buckets_[at];
        unsigned empty = bucket.empty();
        for (unsigned same = bucket.matching(key.hash) & ~empty; same != 0; same &= same - 1) {
            auto i = static_cast<std::size_t>(std::countr_zero(same));
            if (holds(bucket.entry[i], key)) return at * kBucketSlots + i;
        }
        if (empty != 0)
            return at * kBucketSlots + static_cast<std::size_t>(std::countr_zero(empty));
    }
}

void TopicNames::grow() {
    LargeTable<Bucket> old(buckets_.size() * 2);
    old.swap(buckets_);
    std::size_t mask = buckets_.size() - 1;
    for (const Bucket& bucket : old) {
        for (std::size_t i = 0; i < kBucketSlots && bucket.entry[i] != kNone; ++i) {
            std::size_t at = bucket.hash[i] & mask;
            while (buckets_[at].entry[kBucketSlots - 1] != kNone)
                at = (at + 1) & mask;
            Bucket& to = buckets_[at];
            auto free = static_cast<std::size_t>(std::countr_zero(to.empty()));
            to.hash[free] = bucket.hash[i];
            to.entry[free] = bucket.entry[i];
        }
    }
}

// The name's entry at the end of the arena, with the next number; its place.
std::uint32_t TopicNames::store(const NameKey& key) {
    std::size_t size = kHead + key.length;
    if (used_ + size > kBlockSize) {
        // Places are 32 bits: the arena cannot outgrow them, as the memory a document's
        // names take cannot (a document has at most 2 GiB of them); told as memory running
        // out, the one way a check ends for its size.
        while (blocks_.size() == std::size_t{1} << (32 - kBlockBits)) {
            std::new_handler handler = std::get_new_handler();
            if (handler == nullptr) std::abort();
            handler();
        }
        if (!blocks_.empty()) blockUsed_.push_back(static_cast<std::uint32_t>(used_));
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize + kBlockSlack));
        used_ = 0;
    }
    auto place = static_cast<std::uint32_t>(((blocks_.size() - 1) << kBlockBits) | used_);
    char* entry = blocks_.back().get() + used_;
    std::int32_t none = -1;
    auto number = static_cast<std::uint32_t>(count_);
    std::memcpy(entry, &none, sizeof none);
    std::memcpy(entry + 4, &number, sizeof number);
    entry[kHead - 1] = static_cast<char>(key.length);
    std::memcpy(entry + kHead, key.text, key.length);
    used_ += size;
    return place;
}

std::uint32_t TopicNames::add(const NameKey& key) {
    std::size_t at = slotOf(key);
    Bucket& bucket = buckets_[at / kBucketSlots];
    std::size_t i = at % kBucketSlots;
    if (bucket.entry[i] != kNone) return bucket.entry[i];
    std::uint32_t place = store(key);
    bucket.hash[i] = key.hash;
    bucket.entry[i] = place;
    // At most seven eighths full.
    if (++count_ * 8 > buckets_.size() * kBucketSlots * 7) grow();
    return place;
}

LargeTable<std::int32_t> TopicNames::firstTopicsOf(TopicNames&& names) {
    names.buckets_ = LargeTable<Bucket>();
    names.blockUsed_.push_back(static_cast<std::uint32_t>(names.used_));
    // Looked up at random, as the links come: in one table, which can be in huge pages.
    LargeTable<std::int32_t> topics(names.count_);
    std::size_t number = 0;  // the entries lie in the order of their numbers
    for (std::size_t b = 0; b < names.blocks_.size(); ++b) {
        const char* block = names.blocks_[b].get();
        for (std::size_t at = 0; at < names.blockUsed_[b]; ++number) {
            std::memcpy(&topics[number], block + at, sizeof topics[number]);
            at += kHead + static_cast<unsigned char>(block[at + kHead - 1]);
        }
        names.blocks_[b].reset();
    }
    names = TopicNames();
    return topics;
}

}  // namespace checker
