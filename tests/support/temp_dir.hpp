#pragma once

#include <string>
#include <string_view>
#include <vector>

// A fresh directory under the system's temporary folder, removed with everything in it.
namespace testsupport {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
    void write(std::string_view name, std::string_view bytes) const;
    std::string read(std::string_view name) const;
    bool exists(std::string_view name) const;
    // The names in the directory, sorted.
    std::vector<std::string> entries() const;

  private:
    std::string path_;
};

// Runs `body` with the working directory set to `dir`, then goes back.
class InDirectory {
  public:
    explicit InDirectory(const std::string& dir);
    ~InDirectory();
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

  private:
    std::string previous_;
};

}  // namespace testsupport
