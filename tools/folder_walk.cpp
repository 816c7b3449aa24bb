/*
 * Splits a path into its folder and its last name, and opens the folder by walking down from "/"
 * or "." with one openat per name. PathFolder joins the two steps: it keeps the folder's
 * descriptor until it is destroyed, and the leaf to use with it.
 */
#include "tools/folder_walk.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tools {

int openFolder(const std::string& path) {
    int fd = ::open(!path.empty() && path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::size_t at = 0;
    while (fd >= 0 && at < path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        std::string name = path.substr(at, end - at);
        at = end + 1;
        if (name.empty() || name == ".") continue;
        int next = ::openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // close may change errno, so the error of a failed openat is kept across it for the
        // caller. A failure also makes fd negative, which ends the walk.
        int error = errno;
        ::close(fd);
        errno = error;
        fd = next;
    }
    return fd;
}

std::string lastName(const std::string& path) {
    std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return "";
    std::size_t slash = path.rfind('/', end);
    std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(start, end - start + 1);
}

std::string folderPart(const std::string& path) {
    std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path.empty() ? "." : "/";
    std::size_t slash = path.rfind('/', end);
    if (slash == std::string::npos) return ".";
    // Drops the whole run of slashes before the last name: "a//b" gives "a", while "/b" has
    // nothing before its slash and gives "/".
    std::size_t last = path.find_last_not_of('/', slash);
    return last == std::string::npos ? "/" : path.substr(0, last + 1);
}

PathFolder::PathFolder(const std::string& path) : leaf_(lastName(path)) {
    // "/" names the root; "" names nothing, as it does for open(2).
    if (!path.empty() && path.back() == '/') leaf_ += leaf_.empty() ? "." : "/";
    errno = 0;
    fd_ = openFolder(folderPart(path));
    error_ = fd_ < 0 ? errno : 0;
}

PathFolder::~PathFolder() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace tools
