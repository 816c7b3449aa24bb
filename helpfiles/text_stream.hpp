#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "helpfiles/brace_map.hpp"
#include "helpfiles/descriptor.hpp"

// A file read by the rules of the help document: every CR dropped, a 0x1A byte ends the data,
// a read is at most 79 characters up to and including the line feed, positions count every
// byte taken from the file. Reads through a large buffer, never a system call per character.
namespace helpfiles {

inline constexpr int kReadLimit = 79;
inline constexpr int kLineBufferSize = 82;
inline constexpr int kFileNameSize = 12;

class TextStream {
  public:
    TextStream() = default;
    TextStream(const TextStream&) = delete;
    TextStream& operator=(const TextStream&) = delete;
    ~TextStream() { close(); }

    // Opens a regular file for reading (after links); anything else is refused.
    bool open(const char* name);
    // The same for `name` in the open folder `folder`, which reaches a path of any length.
    bool open(int folder, const char* name);
    void close();
    bool isOpen() const { return fd_.isOpen(); }

    // One read into `line` (room for kReadLimit + 1): the characters up to and including the
    // next line feed, at most kReadLimit, then a NUL. False when nothing is left. `length`,
    // when given, receives the count of characters, those after a NUL in the read included.
    bool readLine(char* line, int* length = nullptr);
    // Reads on until a read begins with "{" and leaves that read in `line`, as readLine would
    // after the reads before it. False when the data ends first. Lines that need no rule but
    // the line end are skipped without copying.
    bool readTagLine(char* line);
    // An index tag's read as it stands in the block: its first byte ("{"), the offset of the
    // first "}", NUL, CR or LF after it, where its topic name ends, and the position after it,
    // where its page begins. The read is valid up to the next call on the stream; 81 bytes
    // from `read` may be loaded.
    struct TagInPlace {
        const char* read = nullptr;
        int nameEnd = 0;
        std::int32_t position = 0;
    };
    // The next tags, as readTagLine would find them one by one. Where the first one's read
    // ends within the block, before its LF fewer than 79 characters and no CR but one directly
    // before the LF, it and each tag after it that is so and follows a line end (up to `room`)
    // are left there and given in `tags`, and their count returned; the tags are then taken
    // with no copy and no search back for their reads' beginnings. Any other first tag is
    // copied into `line` as readTagLine does, and 0 returned. -1: the data ends first.
    int readTagsInPlace(char* line, TagInPlace* tags, int room);

    // The raw bytes from the current position up to the end of the buffered block or the
    // data's end (a 0x1A), CR bytes included; empty when nothing is buffered. For the index
    // lookup, which takes whole entries straight from the buffer and the rest through next().
    const char* window(int& size) const {
        size = dataLimit_ - index_;
        return buffer_.data() + index_;
    }
    void consume(int count) { index_ += count; }
    // The same window for tools that look at every raw byte: the next block is read when
    // nothing is left of this one. Empty at the data's end or on a read error (failed()).
    const char* rawBytes(int& size);
    // A tool that looks at every raw byte while it reads by the rules: from the stream's start,
    // each block is shown to seen(context, bytes, size, offset, ended) once, as it is read,
    // before any read takes from it, CR bytes included; `ended` when a 0x1A at offset + size
    // ends the data there. Rewinds the stream, so that no block is passed over; nullptr stops
    // the watch.
    using BlockSeen = void (*)(void* context, const char* bytes, int size, std::int64_t offset,
                               bool ended);
    void watchBlocks(BlockSeen seen, void* context);
    // The position without the 32-bit limit, and the file's size now (-1 when it cannot be had).
    std::int64_t offset() const { return bufferStart_ + index_; }
    std::int64_t fileSize() const;

    // The next character, or -1 at the end (which sets the end state).
    int next();
    int peek();

    // The position of the next byte a read would take; -1 when it does not fit 32 bits.
    std::int32_t position() const {
        std::int64_t at = bufferStart_ + index_;
        return at > INT32_MAX ? -1 : static_cast<std::int32_t>(at);
    }
    // Goes to a byte position from the start; clears the end and error states. A negative
    // position cannot be sought: reads find the end, as past the end of the file.
    void seek(std::int32_t position);
    void rewind() { seek(0); }

    bool atEnd() const { return end_; }
    bool failed() const { return error_; }

  private:
    static constexpr int kBlockSize = 1 << 17;
    bool refill();
    // Lets go of the block held; the map is then an empty block's, its stop at 0.
    void dropBlock() {
        length_ = index_ = dataLimit_ = 0;
        braces_[0] = 1;
    }
    int copyShortLine(char* line);
    int copyLongRead(char* line);
    [[gnu::noinline]] bool readByTheRules(char* line, int* length);
    bool findTagRead();
    int takeShortTags(TagInPlace* tags, int room);
    // The first "{" at or after `from` in the block held, or dataLimit_; by the map once it
    // is wanted.
    int nextBrace(int from);
    int braceWithoutMap(int from);

    Descriptor fd_;
    BlockSeen seen_ = nullptr;
    void* seenContext_ = nullptr;
    std::int64_t bufferStart_ = 0;  // file offset of buffer_[0]
    int length_ = 0;
    int index_ = 0;
    int dataLimit_ = 0;  // a 0x1A in the block, or its length
    bool end_ = false;
    bool error_ = false;
    // The tag scan's map of the block held (see brace_map.hpp), made as each block is read
    // once the stream has been asked for a tag, where the processor makes maps.
    bool bracesWanted_ = false;
    std::array<char, kBlockSize> buffer_{};
    std::array<std::uint64_t, braceMapWords(kBlockSize)> braces_{};
    static_assert(kBlockSize % kBraceMapBytes == 0, "a map loads whole words of the buffer");
};

// Opens a file for reading as the help files are read: without blocking (a FIFO with no
// writer) and never becoming the controlling terminal, and only when it is a regular file
// after links, since a pipe, a device or a folder could hang or spin. The descriptor, or -1
// (errno EINVAL when something other than a regular file stands there); `size` receives its
// size when given.
int openRegularFile(const char* name, std::int64_t* size = nullptr);
// The same for `name` in the open folder `folder`.
int openRegularFile(int folder, const char* name, std::int64_t* size = nullptr);

// "KORVEX" and ".HTD" to "KORVEX.HTD", in a buffer of kFileNameSize bytes, or of `size`.
void formFileName(char* name, const char* baseName, const char* extension);
void formFileName(char* name, std::size_t size, const char* baseName, const char* extension);

// Tests: every block read goes through `read` (nullptr: read(2)), so that a test can make
// reads fail.
using BlockRead = ssize_t (*)(int fd, void* buffer, std::size_t size);
void setBlockReadForTests(BlockRead read);

}  // namespace helpfiles
