#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The topic index written as bytes, one "%s %ld\r\n" entry per index tag, through a buffer.
// Every write and the close report failure, so that a full disk is never taken for success.
namespace helpfiles {

// A name of at most 80 characters, a blank, a sign and 10 digits, CR LF.
inline constexpr int kLongestIndexEntry = 96;

// The bytes of one entry at `out` (room for kLongestIndexEntry): the name's first 80
// characters, a blank, the position in decimal, CR LF. Returns their count.
int formIndexEntry(char* out, std::string_view name, std::int32_t position);

class IndexWriter {
  public:
    IndexWriter() = default;
    IndexWriter(const IndexWriter&) = delete;
    IndexWriter& operator=(const IndexWriter&) = delete;
    ~IndexWriter();

    // Creates the file, or empties an existing one.
    bool create(const char* name);
    // The name up to its NUL, a blank, the position in decimal, CR LF.
    bool writeEntry(const char* name, std::int32_t position);
    bool close();
    // Closes without caring for the content and removes the file.
    void discard(const char* name);

  private:
    static constexpr int kBufferSize = 1 << 16;
    bool flushBuffer();

    int fd_ = -1;
    int length_ = 0;
    bool failed_ = false;
    std::array<char, kBufferSize> buffer_{};
};

}  // namespace helpfiles
