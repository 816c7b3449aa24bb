#pragma once

#include <array>
#include <csignal>
#include <cstdint>
#include <string_view>

// The topic index written as bytes, one "%s %ld\r\n" entry per index tag, through a buffer.
// Every write and the close report failure, so that a full disk is never taken for success.
//
// The entries go into a new file of the writer's own beside the index (nameless where the
// system allows it), which takes the index's name only once it is whole: a reader sees the old
// index or the new one, never a part, and whatever stood at the name (a link, a device, the
// document under a second name) is replaced, never written through.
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
    ~IndexWriter() { discard(); }

    // Makes the new file beside `name`. Refuses a regular file at `name` that may not be
    // written, as a read-only index is kept.
    bool create(const char* name);
    // The name up to its NUL, a blank, the position in decimal, CR LF.
    bool writeEntry(const char* name, std::int32_t position);
    // Writes out the rest, closes, and puts the new file in place under the name.
    bool close();
    // Drops the new file; whatever stands under the name stays as it was.
    void discard();
    // Async-signal-safe, for a signal that ends the program: removes a named new file.
    void abandon() const;

  private:
    static constexpr int kBufferSize = 1 << 16;
    static constexpr int kPathSize = 256;
    bool flushBuffer();
    bool nameNewFile();
    bool replaceIndex();

    int fd_ = -1;
    bool nameless_ = false;
    int length_ = 0;
    bool failed_ = false;
    volatile std::sig_atomic_t newFileNamed_ = 0;
    char indexName_[kPathSize] = {};
    char newName_[kPathSize + 32] = {};
    std::array<char, kBufferSize> buffer_{};
};

}  // namespace helpfiles
