#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "checker/large_table.hpp"
#include "helpfiles/byte_scan.hpp"
#include "helpfiles/text_stream.hpp"

// The distinct names of a document, those of its topics and those its links ask for: names
// equal as the lookup compares them are one. Each is stored once, end to end in an arena,
// with the first topic that has it and its number, counted from 0 in the order the names
// come. An open-addressed table of hashes and arena places in buckets of one cache line
// finds a name: a hash, nearly always one bucket and one comparison. Buckets of eight slots
// stay that short filled up to seven eighths, so that what a name costs is its bytes and
// nine more, and one to two slots of eight bytes: the memory of a document of millions of
// topics is little more than that of its names.
namespace checker {

// A name as the table compares it: letters a to z as capitals, every other byte as it is;
// folded and hashed once, however often it is looked up.
struct NameKey {
    static constexpr std::size_t kLongest = helpfiles::kLineBufferSize + 2;
    // Room past the longest for a word loaded at its end: names are hashed and compared eight
    // bytes at a time, the bytes after the name masked off.
    static constexpr std::size_t kRoom = kLongest + 8;
    char text[kRoom];
    std::size_t length = 0;
    std::uint32_t hash = 0;

    NameKey() = default;
    explicit NameKey(std::string_view name) { set(name); }
    void set(std::string_view name);
    // The hash of the `length` bytes of `text`, folded already: eight bytes at a time, mixed
    // so that the low bits that choose a slot depend on all of them, a name costing a few
    // steps, not one a byte.
    void hashText() {
        std::uint64_t h = kStart;
        for (std::size_t i = 0; i < length; i += sizeof h)
            h = mixed(h, wordOf(text + i, length - i));
        hash = finished(h, length);
    }
    // The same for a name of at most two words, given as they stand in a register, the
    // bytes past the name zero: the same steps, with no loop.
    void hashWords(std::array<std::uint64_t, 2> words) {
        std::uint64_t h = length > 0 ? mixed(kStart, words[0]) : kStart;
        if (length > sizeof h) h = mixed(h, words[1]);
        hash = finished(h, length);
    }
    // The first `count` bytes (at most eight) of the word at `p`, the others zero; eight
    // bytes are loaded. A name's words as they are hashed and compared.
    static std::uint64_t wordOf(const char* p, std::size_t count) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        return count >= sizeof word ? word : word & helpfiles::bytes::words::firstBytes(count);
    }
    // Its steps, for a key made a word at a time: every word from the first (the bytes past
    // the name zero) mixed into kStart, then the length.
    static constexpr std::uint64_t kStart = 0x243F6A8885A308D3u;
    static constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
    static std::uint64_t mixed(std::uint64_t h, std::uint64_t word) {
        h = (h ^ word) * kMultiplier;
        return h ^ (h >> 32);
    }
    // The length mixed in, and the high half of one more product: its low bits, which choose
    // a bucket, depend on every bit below them, and those on every word.
    static std::uint32_t finished(std::uint64_t h, std::size_t length) {
        return static_cast<std::uint32_t>(((h ^ length) * kMultiplier) >> 32);
    }
    std::string_view view() const { return {text, length}; }
};

class TopicNames {
  public:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    // Where the name is, a new entry when it is not there yet (its first topic then -1). Out
    // of the lookups' way, since most names looked up are there already.
    [[gnu::noinline]] std::uint32_t add(const NameKey& key);
    // Where the name is, or kNone.
    std::uint32_t find(const NameKey& key) const {
        std::size_t at = slotOf(key);
        return buckets_[at / kBucketSlots].entry[at % kBucketSlots];
    }
    // The first topic that has the name there (-1: none has it yet).
    std::int32_t firstTopic(std::uint32_t entry) const {
        std::int32_t topic;
        std::memcpy(&topic, at(entry), sizeof topic);
        return topic;
    }
    void setFirstTopic(std::uint32_t entry, std::int32_t topic) {
        std::memcpy(at(entry), &topic, sizeof topic);
    }
    // The number of the name there.
    std::uint32_t numberAt(std::uint32_t entry) const {
        std::uint32_t number;
        std::memcpy(&number, at(entry) + 4, sizeof number);
        return number;
    }
    // The first topic of each name by number, once no more names are looked for: the table
    // goes first, then the arena block by block as it is read, so that the two are never
    // held whole together.
    static LargeTable<std::int32_t> firstTopicsOf(TopicNames&& names);
    // Names taken in batches have their buckets asked for before they are needed, since with
    // many names nearly every lookup is a miss in the cache; and then the name the bucket
    // holds with the same hash, whose place is returned (kNone: none), so that the name can
    // be taken from there with one comparison: places stay as the table grows.
    void prefetch(const NameKey& key) const { __builtin_prefetch(&buckets_[homeOf(key)]); }
    std::uint32_t prefetchHeld(const NameKey& key) const {
        const Bucket& bucket = buckets_[homeOf(key)];
        unsigned same = bucket.matching(key.hash) & ~bucket.empty();
        if (same == 0) return kNone;
        std::uint32_t place = bucket.entry[std::countr_zero(same)];
        const char* entry = at(place);
        // And the line of the last byte a comparison loads (a block, or words for a longer
        // name), when the entry runs into it.
        const char* last =
            entry + kHead +
            std::max<std::size_t>(helpfiles::bytes::kBlockBytes, (key.length + 7) / 8 * 8) - 1;
        __builtin_prefetch(entry);
        __builtin_prefetch(last);
        // Held as a step that must stay: g++ takes a function whose one effect is a prefetch
        // behind a test for one without effects and drops its calls.
        __asm__ volatile("" : : "r"(entry), "r"(last));
        return place;
    }
    // Whether the entry there holds the name: in the header, since nearly every name looked
    // up is taken by it.
    bool holds(std::uint32_t entry, const NameKey& key) const;
    std::size_t count() const { return count_; }

  private:
    // Arena blocks of 1 MiB: an entry's place is a block's index and an offset in it, and no
    // name is ever moved. An entry: the first topic (4 bytes), the number (4 bytes), the
    // length (1 byte), the folded bytes.
    static constexpr int kBlockBits = 20;
    static constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;
    static constexpr std::size_t kHead = 9;
    // Past a block's end, for the block a comparison loads at its last name.
    static constexpr std::size_t kBlockSlack = helpfiles::bytes::kBlockBytes;
    // Eight slots to a cache line, filled from the first on; a full bucket goes on in the
    // next. The hashes of the slots together and their names' numbers together, so that a
    // lookup compares all eight at once rather than branching on each.
    static constexpr std::size_t kBucketSlots = 8;
    struct alignas(64) Bucket {
        std::uint32_t hash[kBucketSlots] = {};
        std::uint32_t entry[kBucketSlots] = {kNone, kNone, kNone, kNone,
                                             kNone, kNone, kNone, kNone};  // kNone: empty

        // The slots, as bits, that hold `h` and those that are empty. Few instructions, since
        // they are looked at for a batch of names at once while the lines come in.
        unsigned matching(std::uint32_t h) const { return helpfiles::bytes::equalValues(hash, h); }
        unsigned empty() const { return helpfiles::bytes::equalValues(entry, kNone); }
    };

    char* at(std::uint32_t entry) const {
        return blocks_[entry >> kBlockBits].get() + (entry & (kBlockSize - 1));
    }
    std::size_t homeOf(const NameKey& key) const { return key.hash & (buckets_.size() - 1); }
    // The slot that holds the name, or else the empty one where it would go: its bucket's
    // index times kBucketSlots plus its place there.
    std::size_t slotOf(const NameKey& key) const;
    void grow();
    std::uint32_t store(const NameKey& key);

    LargeTable<Bucket> buckets_ = LargeTable<Bucket>(128);
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<std::uint32_t> blockUsed_;  // of each block but the last
    std::size_t used_ = kBlockSize;         // of the last block
    std::size_t count_ = 0;
};

inline bool TopicNames::holds(std::uint32_t place, const NameKey& key) const {
    namespace bytes = helpfiles::bytes;
    const char* entry = at(place);
    if (static_cast<unsigned char>(entry[kHead - 1]) != key.length) return false;
    if (key.length <= bytes::kBlockBytes) {
        // Most names: one comparison of a block each.
        unsigned counted = (1u << key.length) - 1;
        return (bytes::sameBytes(bytes::load(entry + kHead), bytes::load(key.text)) & counted) ==
               counted;
    }
    for (std::size_t i = 0; i < key.length; i += sizeof(std::uint64_t)) {
        std::size_t rest = key.length - i;
        if (NameKey::wordOf(entry + kHead + i, rest) != NameKey::wordOf(key.text + i, rest)) {
            return false;
        }
    }
    return true;
}

}  // namespace checker
