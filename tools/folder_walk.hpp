#pragma once

#include <string>

// Paths of any length, for the authors' tools: the system takes at most PATH_MAX bytes of a
// path at once, so a file is reached through its folder, opened one name at a time, and its
// last name in that folder.
namespace tools {

// Opens the folder at `path` one name at a time: an O_PATH descriptor, or -1 with errno set.
int openFolder(const std::string& path);

// The folder part and the last name of a path: "a/b" gives "a" and "b", "b" gives "." and "b";
// slashes at the end are dropped.
std::string folderPart(const std::string& path);
std::string lastName(const std::string& path);

// The folder that holds the file at `path`, open for as long as this lives.
class PathFolder {
  public:
    explicit PathFolder(const std::string& path);
    ~PathFolder();
    PathFolder(const PathFolder&) = delete;
    PathFolder& operator=(const PathFolder&) = delete;

    // The folder's descriptor, or -1 when it cannot be opened (error() says why).
    int fd() const { return fd_; }
    int error() const { return error_; }
    // The file's name in the folder as openat(2) takes it: a "/" after the last name still
    // asks for a folder, as it does in the whole path.
    const std::string& leaf() const { return leaf_; }

  private:
    int fd_ = -1;
    int error_ = 0;
    std::string leaf_;
};

}  // namespace tools
