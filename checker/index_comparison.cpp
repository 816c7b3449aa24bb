#include "checker/index_comparison.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "helpfiles/text_stream.hpp"

namespace checker {

namespace {
constexpr std::size_t kShownLine = 120;
}

IndexComparison::~IndexComparison() {
    if (fd_ >= 0) ::close(fd_);
}

bool IndexComparison::open(const std::string& name) {
    name_ = name;
    fd_ = helpfiles::openRegularFile(name.c_str());  // as the viewer takes it
    present_ = fd_ >= 0 || errno != ENOENT;
    return fd_ >= 0;
}

bool IndexComparison::matches(const char* entry, int length, std::string& found) {
    if (differs_) return false;
    // Most entries lie whole in the buffer.
    if (length <= length_ - at_ &&
        std::memcmp(buffer_ + at_, entry, static_cast<std::size_t>(length)) == 0) {
        at_ += length;
        ++line_;
        return true;
    }
    for (int i = 0; i < length; ++i) {
        if (peek() != static_cast<unsigned char>(entry[i])) {
            takeLine(found, i, entry);
            return false;
        }
        next();
    }
    ++line_;
    return true;
}

// The index's line where it differs: the `matched` bytes it shares with the entry, then its own.
void IndexComparison::takeLine(std::string& found, int matched, const char* entry) {
    differs_ = true;
    found.assign(entry, static_cast<std::size_t>(matched));
    for (int c = next(); c >= 0 && c != '\n' && found.size() < kShownLine; c = next()) {
        found += static_cast<char>(c);
    }
    while (!found.empty() && (found.back() == '\r' || found.back() == '\n'))
        found.pop_back();
}

int IndexComparison::peek() {
    if (at_ == length_) {
        ssize_t n = -1;
        while (fd_ >= 0 && (n = ::read(fd_, buffer_, sizeof buffer_)) < 0 && errno == EINTR) {
        }
        at_ = 0;
        length_ = n > 0 ? static_cast<int>(n) : 0;
        if (length_ == 0) return -1;
    }
    return static_cast<unsigned char>(buffer_[at_]);
}

int IndexComparison::next() {
    int c = peek();
    if (c >= 0) ++at_;
    return c;
}

}  // namespace checker
