#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "helpfiles/new_file.hpp"
#include "helpfiles/text_stream.hpp"

// The topic index written as bytes, one "%s %ld\r\n" entry per index tag, through a buffer,
// into a new file that takes the index's name only once it is whole (see new_file.hpp). Every
// write and the close report failure, so that a full disk is never taken for success.
namespace helpfiles {

// A name of at most 80 characters, a blank, a sign and 10 digits, CR LF.
inline constexpr int kLongestIndexEntry = 96;

// The bytes of one entry at `out` (room for kLongestIndexEntry): the name's first 80
// characters, a blank, the position in decimal, CR LF. Returns their count.
int formIndexEntry(char* out, std::string_view name, std::int32_t position);

class IndexWriter {
  public:
    // Makes the new file beside `name` (`mode` as NewFile's); a read-only index under the
    // name is refused.
    bool create(const char* name, mode_t mode = 0666);
    // The name up to its NUL, a blank, the position in decimal, CR LF.
    bool writeEntry(const char* name, std::int32_t position);
    // The entry of an index tag's read (see readTagLine): its topic name formed straight into
    // the buffer (see formTopicName), then as writeEntry.
    bool writeTagEntry(const char* read, std::int32_t position);
    // The same for tags' reads that stand as they are in the document's bytes (see
    // TextStream::readTagsInPlace): each name formed from there, with no copy first.
    bool writeTagEntries(const TextStream::TagInPlace* tags, int count);
    // Writes out the rest, closes, and puts the new index in place under the name.
    bool close();
    // Drops the new index; whatever stands under the name stays as it was.
    void discard();
    // Async-signal-safe, for a signal that ends the program: removes a named new file.
    void abandon() const;

  private:
    // Room for an entry begun before the block is full.
    static constexpr int kBlockSize = 1 << 16;
    static constexpr int kBufferSize = kBlockSize + kLongestIndexEntry;
    bool flushBuffer();
    bool writeBlock();
    bool roomForEntry();

    NewFile file_;
    int length_ = 0;
    bool writing_ = false;  // a new file is open and no write to it has failed
    std::array<char, kBufferSize> buffer_{};
};

}  // namespace helpfiles
