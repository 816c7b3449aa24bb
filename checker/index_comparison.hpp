#pragma once

#include <string>

#include "helpfiles/text_stream.hpp"

// The topic index beside a document, compared entry by entry with what the builder would
// write for it now, through the stream the lookup reads it with (its raw bytes, CR included,
// up to a 0x1A). Only reads.
namespace checker {

class IndexComparison {
  public:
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
    // A read of the index failed: what was compared says nothing.
    bool failed() const { return stream_.failed(); }

  private:
    int peek();
    int next();
    void takeLine(std::string& found, int matched, const char* entry);

    std::string name_;
    helpfiles::TextStream stream_;
    bool present_ = false;
    bool differs_ = false;
    int line_ = 1;
};

}  // namespace checker
