#include "helpfiles/text_stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "helpfiles/byte_scan.hpp"

namespace helpfiles {

namespace {
constexpr char kDataEnd = static_cast<char>(bytes::kDataEnd.low);
BlockRead blockRead = nullptr;
}  // namespace

void setBlockReadForTests(BlockRead read) {
    blockRead = read;
}

int openRegularFile(const char* name, std::int64_t* size) {
    return openRegularFile(AT_FDCWD, name, size);
}

int openRegularFile(int folder, const char* name, std::int64_t* size) {
    int fd = ::openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat status {};
    if (fd >= 0 && (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    if (fd >= 0 && size != nullptr) *size = status.st_size;
    return fd;
}

bool TextStream::open(const char* name) {
    return open(AT_FDCWD, name);
}

bool TextStream::open(int folder, const char* name) {
    close();
    fd_.set(openRegularFile(folder, name));
    bracesWanted_ = false;
    bufferStart_ = 0;
    dropBlock();
    end_ = error_ = false;
    return fd_.isOpen();
}

void TextStream::close() {
    if (fd_.isOpen()) ::close(fd_.get());
    fd_.set(-1);
}

bool TextStream::refill() {
    bufferStart_ += length_;
    dropBlock();
    for (;;) {
        ssize_t n = blockRead == nullptr ? ::read(fd_.get(), buffer_.data(), buffer_.size())
                                         : blockRead(fd_.get(), buffer_.data(), buffer_.size());
        if (n > 0) {
            length_ = static_cast<int>(n);
            if (bracesWanted_) {
                dataLimit_ = mapBraces(buffer_.data(), length_, braces_.data());
            } else {
                const void* dataEnd =
                    std::memchr(buffer_.data(), kDataEnd, static_cast<std::size_t>(length_));
                dataLimit_ =
                    dataEnd == nullptr
                        ? length_
                        : static_cast<int>(static_cast<const char*>(dataEnd) - buffer_.data());
            }
            if (seen_ != nullptr) {
                seen_(seenContext_, buffer_.data(), dataLimit_, bufferStart_, dataLimit_ < length_);
            }
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error_ = true;
        return false;
    }
}

void TextStream::watchBlocks(BlockSeen seen, void* context) {
    seen_ = seen;
    seenContext_ = context;
    // The block held now was read before the watch: from the start, every block is read anew.
    if (!fd_.isOpen()) return;
    end_ = false;
    error_ = ::lseek(fd_.get(), 0, SEEK_SET) < 0;
    bufferStart_ = 0;
    dropBlock();
}

const char* TextStream::rawBytes(int& size) {
    if (index_ == length_ && !end_ && !refill()) end_ = true;
    if (index_ == dataLimit_ && index_ < length_) end_ = true;  // at a 0x1A
    size = dataLimit_ - index_;
    return buffer_.data() + index_;
}

std::int64_t TextStream::fileSize() const {
    struct stat status {};
    return fd_.isOpen() && fstat(fd_.get(), &status) == 0 ? status.st_size : -1;
}

int TextStream::peek() {
    for (;;) {
        if (index_ == length_ && (end_ || !refill())) {
            end_ = true;
            return -1;
        }
        char c = buffer_[static_cast<std::size_t>(index_)];
        if (c == '\r') {
            ++index_;
            continue;
        }
        if (c == kDataEnd) {
            end_ = true;
            return -1;
        }
        return static_cast<unsigned char>(c);
    }
}

int TextStream::next() {
    int c = peek();
    if (c >= 0) ++index_;
    return c;
}

bool TextStream::readLine(char* line, int* length) {
    int count = end_ ? 0 : copyShortLine(line);
    if (count == 0) return readByTheRules(line, length);
    if (length != nullptr) *length = count;
    return true;
}

// A read that is not a short line as it stands: a long line's 79 characters at once, or the
// reading rules a byte at a time.
bool TextStream::readByTheRules(char* line, int* length) {
    int count = end_ ? 0 : copyLongRead(line);
    if (count > 0) {
        if (length != nullptr) *length = count;
        return true;
    }
    if (!end_) {
        while (count < kReadLimit) {
            if (index_ == length_ && !refill()) {
                end_ = true;
                break;
            }
            // Copy straight from the block up to the first byte that needs a rule.
            const char* from = buffer_.data() + index_;
            int remaining = length_ - index_;
            int taken = 0;
            bool lineEnded = false;
            bool dataEnded = false;
            while (taken < remaining && count < kReadLimit) {
                char c = from[taken];
                if (c == '\r') {
                    ++taken;
                    continue;
                }
                if (c == kDataEnd) {
                    dataEnded = true;
                    break;
                }
                line[count++] = c;
                ++taken;
                if (c == '\n') {
                    lineEnded = true;
                    break;
                }
            }
            index_ += taken;
            if (dataEnded) {
                end_ = true;
                break;
            }
            if (lineEnded) break;
        }
    }
    line[count] = 0;
    if (length != nullptr) *length = count;
    return count > 0;
}

void TextStream::seek(std::int32_t position) {
    if (!fd_.isOpen()) return;
    end_ = error_ = false;
    if (position < 0) {
        // No byte stands there: the file is read from its end, so the next read finds
        // nothing, as past the end; the position stays the one asked for.
        end_ = error_ = ::lseek(fd_.get(), 0, SEEK_END) < 0;
        bufferStart_ = position;
        dropBlock();
        return;
    }
    if (position >= bufferStart_ && position <= bufferStart_ + length_) {
        index_ = static_cast<int>(position - bufferStart_);
        return;
    }
    if (::lseek(fd_.get(), position, SEEK_SET) < 0) {
        error_ = true;
        return;
    }
    bufferStart_ = position;
    dropBlock();
}

namespace {

int charactersIn(const char* from, int length) {
    int characters = length;
    const char* end = from + length;
    while (from < end) {
        from =
            static_cast<const char*>(std::memchr(from, '\r', static_cast<std::size_t>(end - from)));
        if (from == nullptr) break;
        --characters;
        ++from;
    }
    return characters;
}

// The line's end within a read that stands in the block as it is: the offset of the first LF
// among the 80 bytes at `at`, when no CR comes before it but one directly before it and the
// characters before it are fewer than 79; -1 otherwise. With kTagName, the same scan also
// gives in `nameEnd` the offset of the first "}", NUL, CR or LF after the first byte: where
// the topic name of a tag's read ends.
template <bool kTagName>
int shortLineEnd(const char* at, int* nameEnd = nullptr) {
    using namespace bytes;
    unsigned crCarried = 0;  // a CR as the last byte of the block before
    int offset = 0;
    if constexpr (!kTagName) {
        // Most lines end within 64 bytes: their first CR or LF found in one mask (after the
        // first block, where the shortest end), and the line end told from it and the byte
        // after. Such a line has fewer than 79 characters; a longer one goes on from the 64th
        // byte, where no CR can stand before.
        std::uint64_t ends = maskOfAny<kLineFeed, kCarriageReturn>(load(at));
        if (ends == 0) {
            auto endsOf = [at](int block) {
                return std::uint64_t{
                           maskOfAny<kLineFeed, kCarriageReturn>(load(at + block * kBlockBytes))}
                       << (block * kBlockBytes);
            };
            ends = endsOf(1) | endsOf(2) | endsOf(3);
        }
        if (ends != 0) {
            int end = std::countr_zero(ends);
            // That LF, or an LF right after that CR; a CR before anything else stands alone.
            if (at[end] == '\n') return end;
            return at[end + 1] == '\n' ? end + 1 : -1;
        }
        offset = 4 * kBlockBytes;
    }
    bool named = false;
    for (; offset < kReadLimit + 1; offset += kBlockBytes) {
        Block block = load(at + offset);
        unsigned lf = maskOf<kLineFeed>(block);
        unsigned cr = maskOf<kCarriageReturn>(block);
        if constexpr (kTagName) {
            unsigned ends = lf | cr | maskOf<kCloseBrace>(block) | maskOf<kNul>(block);
            if (offset == 0) ends &= ~1u;  // the "{"
            if (!named && ends != 0) {
                *nameEnd = offset + firstOf(ends);
                named = true;
            }
        }
        if (lf == 0) {
            if (crCarried != 0 || (cr & (kWholeBlock >> 1)) != 0) return -1;
            crCarried = cr >> (kBlockBytes - 1);
            continue;
        }
        int end = firstOf(lf);
        unsigned before = cr & ((1u << end) - 1);
        int crs = 0;
        if (end == 0) {
            crs = static_cast<int>(crCarried);
        } else if (before != 0) {
            if (before != 1u << (end - 1)) return -1;
            crs = 1;
        }
        if (end > 0 && crCarried != 0) return -1;
        end += offset;
        return end - crs < kReadLimit ? end : -1;
    }
    return -1;
}

// Whether the 79 characters at `at` hold no CR and no LF: then they are a whole read of a long
// line, as they stand.
bool holdsNoLineEnd(const char* at) {
    using namespace bytes;
    for (int offset = 0; offset < kReadLimit; offset += kBlockBytes) {
        Block block = load(at + offset);
        unsigned ends = maskOf<kLineFeed>(block) | maskOf<kCarriageReturn>(block);
        if (offset + kBlockBytes > kReadLimit) ends &= (1u << (kReadLimit - offset)) - 1;
        if (ends != 0) return false;
    }
    return true;
}

}  // namespace

int TextStream::copyLongRead(char* line) {
    // 79 characters of a longer line, in one copy; 0 when a CR or LF is among them.
    if (dataLimit_ - index_ <= kReadLimit + 1) return 0;
    const char* at = buffer_.data() + index_;
    if (!holdsNoLineEnd(at)) return 0;
    std::memcpy(line, at, kReadLimit);
    line[kReadLimit] = 0;
    index_ += kReadLimit;
    return kReadLimit;
}

int TextStream::copyShortLine(char* line) {
    // A line that ends within one read, its only CR before the LF, is the read as it stands.
    // Returns its characters, or 0 when the read needs the rules one byte at a time.
    if (dataLimit_ - index_ <= kReadLimit + 1) return 0;
    const char* at = buffer_.data() + index_;
    int end = shortLineEnd<false>(at);
    if (end < 0) return 0;
    int characters = end > 0 && at[end - 1] == '\r' ? end - 1 : end;
    // All the room the caller has, in one fixed-size copy; the read's end is written after.
    std::memcpy(line, at, kReadLimit + 1);
    line[characters] = '\n';
    line[characters + 1] = 0;
    index_ += end + 1;
    return characters + 1;
}

namespace {

// The first "{" at or after `from` among p[0, size), or `size`, where the block has no map. A
// tag mostly follows a short page line, so the next 32 bytes are looked at first, as they
// stand; beyond them, memchr.
int searchBrace(const char* p, int from, int size) {
    using namespace bytes;
    if (from + 2 * kBlockBytes <= size) {
        unsigned braces = maskOf<kOpenBrace>(load(p + from)) |
                          maskOf<kOpenBrace>(load(p + from + kBlockBytes)) << kBlockBytes;
        if (braces != 0) return from + firstOf(braces);
        from += 2 * kBlockBytes;
    }
    const void* brace = std::memchr(p + from, '{', static_cast<std::size_t>(size - from));
    return brace == nullptr ? size : static_cast<int>(static_cast<const char*>(brace) - p);
}

}  // namespace

inline int TextStream::nextBrace(int from) {
    if (bracesWanted_) return braceFrom(braces_.data(), from);
    return braceWithoutMap(from);
}

int TextStream::braceWithoutMap(int from) {
    // The stream's first search for a tag: the block held is mapped now, and every block after
    // it as it is read.
    if (bracesAreMapped()) {
        bracesWanted_ = true;
        mapBraces(buffer_.data(), length_, braces_.data());
        return braceFrom(braces_.data(), from);
    }
    return searchBrace(buffer_.data(), from, dataLimit_);
}

int TextStream::takeShortTags(TagInPlace* tags, int room) {
    // From the tag's read at index_ on, while each read stands whole in the block with the 81
    // bytes a scan may load; the rest is for the general reading.
    const char* base = buffer_.data();
    const int limit = dataLimit_ - (kReadLimit + 1);
    int next = index_;  // where the next tag's read begins
    int count = 0;
    while (count < room && next < limit) {
        // The next "{" is looked for from just past this one, so that the search does not
        // wait for this read's end; one within this read is passed over below.
        int following = nextBrace(next + 1);
        int nameEnd = 0;
        int end = shortLineEnd<true>(base + next, &nameEnd);
        if (end < 0) break;
        std::int64_t after = bufferStart_ + next + end + 1;
        if (after > INT32_MAX) break;  // for the general reading to report
        tags[count++] = {base + next, nameEnd, static_cast<std::int32_t>(after)};
        int readEnd = next + end + 1;
        if (following < readEnd) following = nextBrace(readEnd);
        // It begins a tag's read when a line end is just before it; any other "{" is left to
        // findTagRead, which counts the characters since the line began.
        next = readEnd;
        if (following == dataLimit_ || base[following - 1] != '\n') break;
        next = following;
    }
    index_ = next;
    return count;
}

bool TextStream::readTagLine(char* line) {
    return findTagRead() && (copyShortLine(line) > 0 || readLine(line));
}

int TextStream::readTagsInPlace(char* line, TagInPlace* tags, int room) {
    if (!findTagRead()) return -1;
    int count = takeShortTags(tags, room);
    if (count > 0) return count;
    return readLine(line) ? 0 : -1;
}

bool TextStream::findTagRead() {
    // A read begins after every line end and every 79 characters into a line (CR bytes not
    // counted), so a "{" begins a read exactly when the characters since the last line end
    // number a multiple of 79. The scan goes from brace to brace instead of line to line.
    int boundary = index_;  // characters are counted from here...
    int carried = 0;        // ...with this many (mod 79) since the last read began
    while (!end_) {
        const char* base = buffer_.data();
        int stop = nextBrace(index_);
        bool brace = stop < dataLimit_;
        // Most tags follow a line end: the byte before tells, with no scan back.
        if (brace && stop > boundary && base[stop - 1] == '\n') {
            index_ = stop;
            return true;
        }
        const void* lineEnd =
            memrchr(base + boundary, '\n', static_cast<std::size_t>(stop - boundary));
        if (lineEnd != nullptr) {
            boundary = static_cast<int>(static_cast<const char*>(lineEnd) - base) + 1;
            carried = 0;
        }
        int characters = (carried + charactersIn(base + boundary, stop - boundary)) % kReadLimit;
        if (!brace) {
            index_ = dataLimit_;
            if (dataLimit_ < length_ || !refill()) {
                end_ = true;  // a 0x1A, the end of the file, or a read error
                return false;
            }
            boundary = 0;
            carried = characters;
            continue;
        }
        if (characters == 0) {
            index_ = stop;
            return true;
        }
        index_ = stop + 1;  // a "{" inside a read
        boundary = stop;
        carried = characters;
    }
    return false;
}

void formFileName(char* name, const char* baseName, const char* extension) {
    formFileName(name, kFileNameSize, baseName, extension);
}

void formFileName(char* name, std::size_t size, const char* baseName, const char* extension) {
    std::snprintf(name, size, "%s%s", baseName, extension);
}

}  // namespace helpfiles
