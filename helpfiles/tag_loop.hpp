#pragma once

#include <cstdint>

#include "helpfiles/text_stream.hpp"

// The one loop over a document's index tags: the builder writes an entry for each, the tools
// take each topic's name and the position where its page begins from them. It stops at the
// end of the data, on a read error, at a position past 2 GiB (which cannot be had) or where
// the caller says, and tells which.
namespace helpfiles {

enum class TagLoopEnd {
    kDataEnd,
    kReadError,
    kPositionLost,  // a position past 2 GiB
    kStopped,       // a callback returned false
};

// Whether a read is an index tag: it begins with "{".
constexpr bool isIndexTag(const char* read) {
    return read[0] == '{';
}

// Calls each(line, position) for every index tag from where `stream` stands: the tag's read in
// `line` (kLineBufferSize bytes of room) and the position after it. The reads between tags
// are passed over without being copied.
template <class EachTag>
TagLoopEnd forEachTag(TextStream& stream, char* line, EachTag&& each) {
    while (!stream.atEnd()) {
        if (!stream.readTagLine(line)) break;
        std::int32_t position = stream.position();
        if (position < 0) return TagLoopEnd::kPositionLost;
        if (!each(line, position)) return TagLoopEnd::kStopped;
    }
    return stream.failed() ? TagLoopEnd::kReadError : TagLoopEnd::kDataEnd;
}

// The same loop for the builder: tags whose reads stand whole in the stream's block (see
// TextStream::readTagsInPlace) go to eachInPlace(tags, count) as they are, many at a time, with
// no copy; any other to each(line, position), as above.
template <class EachTag, class EachTagsInPlace>
TagLoopEnd forEachTagInPlace(TextStream& stream, char* line, EachTag&& each,
                             EachTagsInPlace&& eachInPlace) {
    constexpr int kRun = 64;
    TextStream::TagInPlace tags[kRun];
    while (!stream.atEnd()) {
        int count = stream.readTagsInPlace(line, tags, kRun);
        if (count < 0) break;
        if (count > 0) {
            if (!eachInPlace(static_cast<const TextStream::TagInPlace*>(tags), count))
                return TagLoopEnd::kStopped;
            continue;
        }
        std::int32_t position = stream.position();
        if (position < 0) return TagLoopEnd::kPositionLost;
        if (!each(line, position)) return TagLoopEnd::kStopped;
    }
    return stream.failed() ? TagLoopEnd::kReadError : TagLoopEnd::kDataEnd;
}

// A read as the loop hands it on, its text in the loop's line.
struct ReadSpan {
    std::int32_t start;  // the position of its first byte
    std::int32_t end;    // the position after it: of a tag, where its page begins
    int characters;      // delivered, a NUL and those after it included (see readLine)
};

// The same loop for a tool that looks at the pages too: each tag to eachTag(line, span) and
// every read between tags to eachPageRead(line, span), in document order. Since every read is
// handed on, every read's position must be had, not only a tag's.
template <class EachTag, class EachPageRead>
TagLoopEnd forEachTag(TextStream& stream, char* line, EachTag&& eachTag,
                      EachPageRead&& eachPageRead) {
    while (!stream.atEnd()) {
        ReadSpan span{stream.position(), 0, 0};
        if (!stream.readLine(line, &span.characters)) break;
        span.end = stream.position();
        if (span.start < 0 || span.end < 0) return TagLoopEnd::kPositionLost;
        bool more = isIndexTag(line) ? eachTag(line, span) : eachPageRead(line, span);
        if (!more) return TagLoopEnd::kStopped;
    }
    return stream.failed() ? TagLoopEnd::kReadError : TagLoopEnd::kDataEnd;
}

}  // namespace helpfiles
