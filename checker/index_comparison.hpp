#pragma once

#include <string>

#include "helpfiles/text_stream.hpp"

// The topic index beside a document, compared entry by entry with what the builder would
// write for it now, through the stream the lookup reads it with (its raw bytes, CR included,
// up to a 0x1A). Only reads.
namespace checker {

class IndexComparison {
  public:
    // Opens the index `leaf` of the open folder `folder` as the viewer takes it: 0, or the
    // errno of why not (ENOENT: there is none; see openHelpFile).
    int open(int folder, const std::string& leaf);

    // False at the first entry that differs; `found` then holds the index's own line there,
    // its line end included.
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

    helpfiles::TextStream stream_;
    bool differs_ = false;
    int line_ = 1;
};

}  // namespace checker
