#pragma once

#include <sys/mman.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

// Memory for the checker's big tables of names, which are looked up at random: in huge pages
// where the system offers them, since with small pages nearly every lookup in a table of
// tens of megabytes also misses the address cache.
namespace checker {

template <class T>
struct LargeTableAllocator {
    using value_type = T;
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    static constexpr std::align_val_t kAlign{alignof(T)};

    LargeTableAllocator() = default;
    template <class U>
    LargeTableAllocator(const LargeTableAllocator<U>&) {}

    T* allocate(std::size_t n) {
        std::size_t bytes = n * sizeof(T);
        if (bytes < kHugePage) return static_cast<T*>(::operator new(bytes, kAlign));
        std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        for (;;) {
            if (void* p = std::aligned_alloc(kHugePage, rounded)) {
                madvise(p, rounded, MADV_HUGEPAGE);
                return static_cast<T*>(p);
            }
            // As operator new does: the handler frees memory or ends the check.
            std::new_handler handler = std::get_new_handler();
            if (handler == nullptr) std::abort();
            handler();
        }
    }
    void deallocate(T* p, std::size_t n) {
        if (n * sizeof(T) >= kHugePage) {
            std::free(p);
        } else {
            ::operator delete(p, kAlign);
        }
    }
    template <class U>
    bool operator==(const LargeTableAllocator<U>&) const {
        return true;
    }
};

template <class T>
using LargeTable = std::vector<T, LargeTableAllocator<T>>;

// A table that only grows at its end, in blocks that never move: one of hundreds of
// megabytes is never copied, so that growing never holds it twice, and what it holds costs
// its own bytes, with no room kept for a doubling.
template <class T, int kBlockBits = 16>
class BlockTable {
  public:
    static constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;

    T& operator[](std::size_t i) { return blocks_[i >> kBlockBits][i & (kBlockSize - 1)]; }
    const T& operator[](std::size_t i) const {
        return blocks_[i >> kBlockBits][i & (kBlockSize - 1)];
    }
    std::size_t size() const { return size_; }
    void prefetch(std::size_t i) const { __builtin_prefetch(&(*this)[i]); }
    T& back() { return (*this)[size_ - 1]; }
    void push_back(const T& value) {
        if ((size_ & (kBlockSize - 1)) == 0) addBlock();
        (*this)[size_++] = value;
    }

  private:
    // Out of line, so that the few steps of a push are all a caller takes in.
    [[gnu::noinline]] void addBlock() {
        blocks_.push_back(std::make_unique_for_overwrite<T[]>(kBlockSize));
    }

    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t size_ = 0;
};

}  // namespace checker
