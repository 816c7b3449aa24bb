#pragma once

#include <sys/mman.h>

#include <cstdlib>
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

    LargeTableAllocator() = default;
    template <class U>
    LargeTableAllocator(const LargeTableAllocator<U>&) {}

    T* allocate(std::size_t n) {
        std::size_t bytes = n * sizeof(T);
        if (bytes < kHugePage) return static_cast<T*>(::operator new(bytes));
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
            ::operator delete(p);
        }
    }
    template <class U>
    bool operator==(const LargeTableAllocator<U>&) const {
        return true;
    }
};

template <class T>
using LargeTable = std::vector<T, LargeTableAllocator<T>>;

}  // namespace checker
