#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

// Plain records appended one by one, by the million for a big document. The table grows by
// reallocation, which the system does by remapping pages rather than copying them once the
// table is large, and asks for huge pages, so that filling it costs few page faults.
namespace checker {

template <class T>
class GrowingTable {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    GrowingTable() = default;
    GrowingTable(const GrowingTable&) = delete;
    GrowingTable& operator=(const GrowingTable&) = delete;
    ~GrowingTable() { std::free(records_); }

    // False when memory runs out; the table keeps what it holds.
    bool push(const T& record) {
        if (size_ == capacity_ && !grow(size_ + 1)) return false;
        records_[size_++] = record;
        return true;
    }
    bool append(const T* from, std::size_t count) {
        if (size_ + count > capacity_ && !grow(size_ + count)) return false;
        std::copy_n(from, count, records_ + size_);
        size_ += count;
        return true;
    }
    // `count` records, each as `record`.
    bool fill(std::size_t count, const T& record) {
        if (count > capacity_ && !grow(count)) return false;
        std::fill_n(records_, count, record);
        size_ = count;
        return true;
    }
    void release() {
        std::free(records_);
        records_ = nullptr;
        size_ = capacity_ = 0;
    }

    std::size_t size() const { return size_; }
    T* data() { return records_; }
    const T* data() const { return records_; }
    T& operator[](std::size_t i) { return records_[i]; }
    const T& operator[](std::size_t i) const { return records_[i]; }

  private:
    bool grow(std::size_t least) {
        std::size_t capacity = capacity_ < 1024 ? 1024 : capacity_;
        while (capacity < least)
            capacity *= 2;
        void* grown = std::realloc(records_, capacity * sizeof(T));
        if (grown == nullptr) return false;
        records_ = static_cast<T*>(grown);
        capacity_ = capacity;
        adviseHugePages();
        return true;
    }
    // Only whole huge pages inside the table can be advised; the advice is a wish.
    void adviseHugePages() {
        constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
        auto begin = reinterpret_cast<std::uintptr_t>(records_);
        std::uintptr_t end = begin + capacity_ * sizeof(T);
        begin = (begin + kHugePage - 1) & ~(kHugePage - 1);
        end &= ~(kHugePage - 1);
#if defined(MADV_HUGEPAGE)
        if (begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
    }

    T* records_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace checker
