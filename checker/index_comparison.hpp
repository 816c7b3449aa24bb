#pragma once

#include <string>

// The topic index beside a document, compared entry by entry with what the builder would
// write for it now. Only reads.
namespace checker {

class IndexComparison {
  public:
    IndexComparison() = default;
    IndexComparison(const IndexComparison&) = delete;
    IndexComparison& operator=(const IndexComparison&) = delete;
    ~IndexComparison();

    // False when there is no index to compare (see present()).
    bool open(const std::string& name);
    // Whether an index file lies there at all, readable or not.
    bool present() const { return present_; }
    const std::string& name() const { return name_; }

    // False at the first entry that differs; `found` then holds the index's own line there.
    bool matches(const char* entry, int length, std::string& found);
    bool atEnd() { return !differs_ && peek() < 0; }
    // The line of the entry compared next.
    int line() const { return line_; }

  private:
    int peek();
    int next();
    void takeLine(std::string& found, int matched, const char* entry);

    std::string name_;
    int fd_ = -1;
    bool present_ = false;
    bool differs_ = false;
    int line_ = 1;
    char buffer_[1 << 16];
    int at_ = 0;
    int length_ = 0;
};

}  // namespace checker
