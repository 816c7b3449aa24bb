#include "helpfiles/index_writer.hpp"

#include <algorithm>
#include <cstring>

namespace helpfiles {

bool IndexWriter::create(const char* name) {
    length_ = 0;
    writing_ = file_.create(name);
    return writing_;
}

bool IndexWriter::flushBuffer() {
    if (writing_ && !file_.write(buffer_.data(), static_cast<std::size_t>(length_))) {
        writing_ = false;
    }
    length_ = 0;
    return writing_;
}

int formIndexEntry(char* out, std::string_view name, std::int32_t position) {
    constexpr std::size_t kLongestName = 80;
    char* const start = out;
    name = name.substr(0, kLongestName);
    out = std::copy(name.begin(), name.end(), out);  // an empty name may have no data
    *out++ = ' ';
    auto magnitude = static_cast<std::uint32_t>(position);
    if (position < 0) {
        *out++ = '-';
        magnitude = 0u - magnitude;
    }
    int count = 1;
    for (std::uint32_t rest = magnitude / 10; rest != 0; rest /= 10)
        ++count;
    for (int d = count - 1; d >= 0; --d) {
        out[d] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    out += count;
    *out++ = '\r';
    *out++ = '\n';
    return static_cast<int>(out - start);
}

bool IndexWriter::writeEntry(const char* name, std::int32_t position) {
    if (!writing_ || (length_ + kLongestIndexEntry > kBufferSize && !flushBuffer())) return false;
    length_ += formIndexEntry(buffer_.data() + length_, std::string_view(name, strnlen(name, 80)),
                              position);
    return true;
}

bool IndexWriter::close() {
    bool ok = flushBuffer();
    if (!ok) {
        file_.discard();
        return false;
    }
    return file_.commit();
}

void IndexWriter::discard() {
    length_ = 0;
    writing_ = false;
    file_.discard();
}

void IndexWriter::abandon() const {
    file_.abandon();
}

}  // namespace helpfiles
