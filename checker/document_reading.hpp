#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "checker/findings.hpp"
#include "checker/raw_bytes.hpp"
#include "checker/topic_names.hpp"
#include "helpfiles/page_line.hpp"
#include "helpfiles/tag_loop.hpp"
#include "helpfiles/text_stream.hpp"

// The document read by read through the viewer's own stream and the one loop over its tags,
// each read with its place in the file. Every pass of the checker reads the one open document
// this way, from its start.
namespace checker {

// Opens the file `leaf` of the open folder `folder` into `stream` when it is a regular file,
// never opening anything else (a device or a FIFO could hang or act on the open): 0, or the
// errno of why not, EINVAL for something that is neither a folder nor a regular file.
int openHelpFile(helpfiles::TextStream& stream, int folder, const std::string& leaf);
// The reason a message gives for such an errno.
std::string openFailure(int error);

struct Read {
    char text[helpfiles::kLineBufferSize];
    int length = 0;      // up to its first NUL: what the page phase draws
    int characters = 0;  // delivered, a NUL and those after it included
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t line = 1;       // of its first character
    std::int64_t lineStart = 0;  // the offset where that line begins
    bool atEnd = false;          // the document's data ended with it

    bool isTag() const { return helpfiles::isIndexTag(text); }
    bool startsLine() const { return start == lineStart; }
    bool endsLine() const { return characters > 0 && text[characters - 1] == '\n'; }
    // The place of character i (a CR dropped inside the read is not counted).
    Place placeOf(int i) const { return {line, start - lineStart + i + 1}; }
};

class DocumentReading {
  public:
    // Reads `stream` (open) from its start; `raw` tells of the blocks read whether any NUL
    // stands in them.
    DocumentReading(helpfiles::TextStream& stream, const RawBytes& raw);
    // Every read from where the reading stands, in order: each index tag to eachTag(read),
    // every other read to eachPageRead(read); a false from either stops it. False when it
    // stopped on a read error or at a position past 2 GiB, failure() saying which.
    template <class EachTag, class EachPageRead>
    bool forEach(EachTag&& eachTag, EachPageRead&& eachPageRead);
    const std::string& failure() const { return failure_; }
    // Goes on at a read a pass before found at `start`, in line `line` that began at
    // `lineStart`; from within forEach too, which then goes on there.
    void goTo(std::int32_t start, std::int64_t line, std::int64_t lineStart) {
        stream_.seek(start);
        line_ = line;
        lineStart_ = lineStart;
    }

  private:
    // The read just taken into read_.text, with its place; the line count goes past it.
    const Read& take(const helpfiles::ReadSpan& span);

    helpfiles::TextStream& stream_;
    const RawBytes& raw_;
    std::int64_t line_ = 1;
    std::int64_t lineStart_ = 0;
    Read read_;
    std::string failure_;
};

// In the header, since every read of a document is taken here.
inline const Read& DocumentReading::take(const helpfiles::ReadSpan& span) {
    Read& read = read_;
    read.characters = span.characters;
    read.length = raw_.anyNul() ? static_cast<int>(std::strlen(read.text)) : read.characters;
    read.start = span.start;
    read.end = span.end;
    read.line = line_;
    read.lineStart = lineStart_;
    read.atEnd = stream_.atEnd();
    if (read.endsLine()) {
        ++line_;
        lineStart_ = span.end;
    }
    return read;
}

template <class EachTag, class EachPageRead>
bool DocumentReading::forEach(EachTag&& eachTag, EachPageRead&& eachPageRead) {
    helpfiles::TagLoopEnd end = helpfiles::forEachTag(
        stream_, read_.text,
        [&](const char*, const helpfiles::ReadSpan& span) { return eachTag(take(span)); },
        [&](const char*, const helpfiles::ReadSpan& span) { return eachPageRead(take(span)); });
    if (end == helpfiles::TagLoopEnd::kReadError) failure_ = "cannot be read";
    if (end == helpfiles::TagLoopEnd::kPositionLost) {
        failure_ = "positions past 2 GiB cannot be had";
    }
    return failure_.empty();
}

// The name a recorded link leads to: its text as the link table holds it, made into what
// the lookup is handed and taken apart as the lookup takes it. Returns its length.
int linkTargetName(const char* text, helpfiles::LinkSpan link, char* name);
// The same name straight as the key the topic names are looked up by, in one step over the
// link's characters, since a document can have millions of links; and whether a topic can
// have it (a name with white space no index entry holds). Gives what linkTargetName gives.
// `text` is the whole of a read's text (kLineBufferSize bytes), which it loads words of. In
// the header, since it is made for every link: most links are at most one block's
// characters, and then it is one step over a block of the text; a longer one, or one near
// the text's end, is made by longLinkTargetKey.
bool longLinkTargetKey(const char* text, helpfiles::LinkSpan link, NameKey& key);
inline bool linkTargetKey(const char* text, helpfiles::LinkSpan link, NameKey& key) {
    namespace bytes = helpfiles::bytes;
    auto count = static_cast<std::size_t>(link.end - link.open - 1);
    if (count > bytes::kBlockBytes ||
        link.open + 1 + bytes::kBlockBytes > helpfiles::kLineBufferSize) {
        return longLinkTargetKey(text, link, key);
    }
    bytes::Block block = bytes::load(text + link.open + 1);
    unsigned counted = (1u << count) - 1;
    unsigned brace = bytes::maskOf<bytes::kCloseBrace>(block) & counted;
    std::size_t length = brace != 0 ? static_cast<std::size_t>(std::countr_zero(brace)) : count;
    counted = (1u << length) - 1;
    block = bytes::flipped<bytes::kSmallLetter>(block, 'a' ^ 'A');
    block = bytes::replaced<bytes::kBlank>(block, '_');
    bool space = (bytes::maskOf<bytes::kWhiteControl>(block) & counted) != 0;
    block = bytes::firstBytesOf(block, static_cast<int>(length));
    bytes::store(key.text, block);
    key.length = length;
    key.hashWords(bytes::wordsOf(block));
    return length > 0 && !space;
}

}  // namespace checker
