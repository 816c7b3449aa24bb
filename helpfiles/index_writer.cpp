#include "helpfiles/index_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace helpfiles {

IndexWriter::~IndexWriter() {
    if (fd_ >= 0) ::close(fd_);
}

bool IndexWriter::create(const char* name) {
    fd_ = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    length_ = 0;
    failed_ = fd_ < 0;
    return fd_ >= 0;
}

bool IndexWriter::flushBuffer() {
    const char* from = buffer_.data();
    int left = length_;
    while (left > 0 && !failed_) {
        ssize_t n = ::write(fd_, from, static_cast<std::size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed_ = true;
            break;
        }
        from += n;
        left -= static_cast<int>(n);
    }
    length_ = 0;
    return !failed_;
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
    if (failed_ || (length_ + kLongestIndexEntry > kBufferSize && !flushBuffer())) return false;
    length_ += formIndexEntry(buffer_.data() + length_, std::string_view(name, strnlen(name, 80)),
                              position);
    return true;
}

bool IndexWriter::close() {
    if (fd_ < 0) return false;
    bool ok = flushBuffer();
    if (::close(fd_) != 0) ok = false;
    fd_ = -1;
    return ok;
}

void IndexWriter::discard(const char* name) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    length_ = 0;
    ::unlink(name);
}

}  // namespace helpfiles
