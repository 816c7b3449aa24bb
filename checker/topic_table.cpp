#include "checker/topic_table.hpp"

namespace checker {

// At most half full, so that a probe seldom goes past its first slot.
bool TopicTable::reserve(std::size_t topics) {
    std::size_t size = 16;
    while (size < 2 * topics)
        size *= 2;
    mask_ = size - 1;
    return slots_.fill(size, Slot{});
}

}  // namespace checker
