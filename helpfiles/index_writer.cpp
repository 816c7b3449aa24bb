#include "helpfiles/index_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace helpfiles {

namespace {

// The folder part of `name`, "." when it has none.
void directoryOf(const char* name, char* directory, std::size_t size) {
    const char* slash = std::strrchr(name, '/');
    if (slash == nullptr) {
        std::snprintf(directory, size, ".");
    } else {
        auto length = static_cast<int>(slash == name ? 1 : slash - name);
        std::snprintf(directory, size, "%.*s", length, name);
    }
}

// A regular file under the name that this user may not write: a read-only index, kept.
bool readOnlyIndex(const char* name) {
    struct stat status {};
    return lstat(name, &status) == 0 && S_ISREG(status.st_mode) &&
           faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0;
}

// Asks for the name's own fd link, so that a nameless file can later be given a name.
bool procLinkWorks(int fd, char* path, std::size_t size) {
    std::snprintf(path, size, "/proc/self/fd/%d", fd);
    return access(path, F_OK) == 0;
}

}  // namespace

bool IndexWriter::create(const char* name) {
    discard();
    length_ = 0;
    failed_ = true;
    if (std::strlen(name) >= sizeof indexName_ || readOnlyIndex(name)) return false;
    std::snprintf(indexName_, sizeof indexName_, "%s", name);

    char directory[kPathSize];
    directoryOf(name, directory, sizeof directory);
    // Mode 0666 under the umask, as an ordinary create gives.
    fd_ = ::open(directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    char procPath[32];
    if (fd_ >= 0 && !procLinkWorks(fd_, procPath, sizeof procPath)) {
        ::close(fd_);
        fd_ = -1;
    }
    nameless_ = fd_ >= 0;
    if (!nameless_ && !nameNewFile()) return false;
    failed_ = false;
    return true;
}

// A new name beside the index that nothing else holds. Without a nameless file the file is
// created here; with one, the nameless file is linked here.
bool IndexWriter::nameNewFile() {
    char procPath[32];
    if (nameless_) std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd_);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::snprintf(newName_, sizeof newName_, "%s.%ld-%u.new", indexName_,
                      static_cast<long>(getpid()), attempt);
        newFileNamed_ = 1;  // before the name exists, so that a signal never misses it
        if (nameless_) {
            if (linkat(AT_FDCWD, procPath, AT_FDCWD, newName_, AT_SYMLINK_FOLLOW) == 0) {
                return true;
            }
        } else {
            fd_ = ::open(newName_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd_ >= 0) return true;
        }
        newFileNamed_ = 0;
        if (errno != EEXIST) return false;
    }
    return false;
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

// rename replaces a file, a link or a device under the name in one step; an empty folder
// that stands there is taken away first, a folder with something in it is not.
bool IndexWriter::replaceIndex() {
    if (::rename(newName_, indexName_) == 0) return true;
    if (errno != EISDIR && errno != EEXIST && errno != ENOTEMPTY) return false;
    return ::rmdir(indexName_) == 0 && ::rename(newName_, indexName_) == 0;
}

bool IndexWriter::close() {
    if (fd_ < 0) return false;
    bool ok = flushBuffer();
    if (ok && nameless_) ok = nameNewFile();
    if (::close(fd_) != 0) ok = false;
    fd_ = -1;
    if (ok) ok = replaceIndex();
    if (newFileNamed_ != 0 && !ok) ::unlink(newName_);
    newFileNamed_ = 0;
    return ok;
}

void IndexWriter::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    length_ = 0;
    failed_ = true;
    abandon();
    newFileNamed_ = 0;
}

void IndexWriter::abandon() const {
    if (newFileNamed_ != 0) ::unlink(newName_);
}

}  // namespace helpfiles
