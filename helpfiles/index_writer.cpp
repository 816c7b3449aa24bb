#include "helpfiles/index_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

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

bool IndexWriter::put(const char* bytes, int length) {
    if (length_ + length > kBufferSize && !flushBuffer()) return false;
    std::memcpy(buffer_.data() + length_, bytes, static_cast<std::size_t>(length));
    length_ += length;
    return true;
}

bool IndexWriter::writeEntry(const char* name, std::int32_t position) {
    if (failed_) return false;
    // A name has at most 79 characters, the number at most 11: one entry fits in 96 bytes.
    char entry[96];
    int length = 0;
    while (name[length] != 0 && length < 80) {
        entry[length] = name[length];
        ++length;
    }
    entry[length++] = ' ';
    char digits[12];
    int count = 0;
    std::int64_t value = position;
    if (value < 0) {
        entry[length++] = '-';
        value = -value;
    }
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        entry[length++] = digits[--count];
    entry[length++] = '\r';
    entry[length++] = '\n';
    return put(entry, length);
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
