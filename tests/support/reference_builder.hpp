#pragma once

#include <cstdint>
#include <string>

// The index builder stated plainly, byte by byte, for tests to compare with: the reads of the
// document (CR dropped, 0x1A ends the data, at most 79 characters up to and including the LF,
// a NUL ending the text of its read), each read that begins with "{" named and written as
// "%s %ld\r\n" with the position after the read.
namespace testsupport {

struct ReferenceIndex {
    std::string bytes;          // the entries before any failure
    bool positionLost = false;  // a tag's position did not fit 32 bits: the build fails there
};

// The document is `document`, then `hole` NUL bytes (as a sparse file reads), then `after`:
// positions at and past 2 GiB without holding them. A NUL is a character of its read that
// begins no tag. `origin` is the position of the document's first byte, when lines without
// tags stand before it.
inline ReferenceIndex referenceIndex(const std::string& document, std::int64_t hole = 0,
                                     const std::string& after = "", std::int64_t origin = 0) {
    ReferenceIndex index;
    std::int64_t at = origin;
    std::string read;
    bool ended = false;  // a 0x1A was met
    auto endRead = [&] {
        if (!read.empty() && read[0] == '{' && !index.positionLost) {
            std::string text = read.substr(0, read.find('\0'));
            std::size_t close = text.find('}');
            std::string name = text.substr(1, close == std::string::npos ? close : close - 1);
            for (char& c : name)
                c = c == ' ' ? '_' : c;
            if (at > 2147483647) {
                index.positionLost = true;
            } else {
                index.bytes += name + " " + std::to_string(at) + "\r\n";
            }
        }
        read.clear();
    };
    auto take = [&](char c) {
        if (ended || c == '\x1a') {
            ended = true;
            return;
        }
        ++at;
        if (c == '\r') return;
        read += c;
        if (c == '\n' || read.size() == 79) endRead();
    };
    for (char c : document)
        take(c);
    if (hole > 0 && !ended) {
        // The read in progress is filled up with NULs; whole reads of NULs follow, no tag.
        auto fill = static_cast<std::int64_t>(79 - read.size());
        if (hole < fill) fill = hole;
        for (std::int64_t i = 0; i < fill; ++i)
            take('\0');
        std::int64_t rest = hole - fill;
        at += rest - rest % 79;
        for (std::int64_t i = 0; i < rest % 79; ++i)
            take('\0');
    }
    for (char c : after)
        take(c);
    endRead();
    return index;
}

}  // namespace testsupport
