/*
 * Walks one part of a document read by read and collects its topics, links and findings in
 * results_. run takes short lines straight from the stream's block where the mode allows it and
 * hands other reads to checkRead. Both paths sort a read into index tag or page text, and page
 * text goes to checkSimpleLine, which computes its cells, or to checkPageLine, which draws them
 * one by one. These paths share the line, page and cursor state, so they must leave it alike, and
 * reads must come in file order. A tag resets the page state, endLine the line state.
 */
#include "checker/document_pass.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <limits>

#include "checker/name_key.hpp"
#include "helpfiles/page_line.hpp"
#include "helpfiles/text_stream.hpp"
#include "helpfiles/topic_name.hpp"

namespace checker {

namespace {

using helpfiles::kReadLimit;

// Rows count from 1, so a cell drawn on row 24 is the first that makes a page too tall.
constexpr int kPageRows = 23;
constexpr int kScreenColumns = 80;
constexpr int kPageLinkLimit = 77;
constexpr int kTabWidth = 8;
// A read's text and what a name's key may read past it (see nameKey).
constexpr int kTextRoom = 128;

}  // namespace

// The offset must lie in the current line, since the column is its distance from lineStart_:
// offset 204 in a line from 200 is column 5. Findings can be added out of offset order, as endLine
// reports a line's start after its reads. The returned reference holds only until the next finding
// is added.
Finding& DocumentPass::warn(std::int64_t offset, std::string text) {
    results_.findings.emplace_back(offset, Place{line_, offset - lineStart_ + 1, false},
                                   std::move(text));
    return results_.findings.back();
}

// The first kShownPerKind of a kind become findings; later ones only raise a count and leave the
// offset of the latest, so a document full of one fault does not fill the findings.
void DocumentPass::countedWarning(CountedKind kind, std::int64_t offset, const char* text) {
    if (shownOfKind_[kind] < kShownPerKind) {
        ++shownOfKind_[kind];
        warn(offset, text).countedKind = kind;
    } else {
        ++results_.hiddenOfKind[kind];
        results_.lastOfKind[kind] = offset;
    }
}

std::string DocumentPass::pageName() const {
    if (topic_ < 0) return "the preface";
    const Topic& topic = results_.topics[static_cast<std::size_t>(topic_)];
    // A tag without "}" can leave its line end in the name, which must not break the message in
    // two.
    return "the page of topic " + quoted(withoutLineEnd(nameOf(results_, topic)));
}

// The page phase's cursor: what writing one character does, on a screen with no last row.
void DocumentPass::draw(unsigned char c) {
    switch (c) {
        case 7:
            return;
        case 8:
            if (column_ > 1) --column_;
            return;
        case '\n':
            // Only the row moves: the column stays until the carriage return that checkPageLine
            // applies after the read.
            ++row_;
            return;
        default:
            // Tested when a cell is drawn, not when the row moves, so a page whose 23rd row ends
            // in LF still fits. The flag keeps it to one warning a page.
            if (row_ > kPageRows && !pageTooTall_) {
                pageTooTall_ = true;
                warn(drawingAt_, pageName() +
                                     " is taller than 23 rows: from this line on it is "
                                     "not seen whole");
            }
            ++lineCells_;
            // The cursor wraps as soon as column 80 is filled, so a row of exactly 80 cells
            // followed by LF moves down two rows. checkSimpleLine's division relies on the same
            // rule.
            if (++column_ > kScreenColumns) {
                column_ = 1;
                ++row_;
            }
    }
}

void DocumentPass::checkLineEnds(const char* raw, int consumed, std::int32_t start) {
    bool nulSeen = false;
    for (int j = 0; j < consumed; ++j) {
        char c = raw[j];
        if (c == '\r' && (j + 1 >= consumed || raw[j + 1] != '\n')) {
            // The search for LF stops at the read's own end, while an LF that opens a read is
            // compared with the last byte of the read before.
            countedWarning(kLoneCr, start + j, "CR not followed by LF");
        } else if (c == '\n' && (j == 0 ? lastRawByte_ : raw[j - 1]) != '\r') {
            countedWarning(kBareLf, start + j, "LF without CR");
        } else if (c == 0 && !nulSeen) {
            nulSeen = true;
            countedWarning(kNul, start + j, "NUL byte: the rest of this read is not shown");
        }
    }
}

void DocumentPass::checkTag(const char* text, int count, std::int32_t start, std::int32_t end,
                            bool atEnd) {
    char name[kTextRoom] = {};
    // The extra byte is the terminating NUL, so text must be terminated at count.
    std::memcpy(name, text, static_cast<std::size_t>(count) + 1);
    helpfiles::formTopicName(name);
    auto k = static_cast<std::int32_t>(results_.topics.size());
    Topic topic;
    topic.nameAt = static_cast<std::uint32_t>(results_.names.size());
    topic.nameLength = static_cast<std::int32_t>(std::strlen(name));
    if (!results_.names.append(name, static_cast<std::size_t>(topic.nameLength)))
        fail(kMemoryShort);
    topic.position = end;
    // Each topic starts as the first of its name; repeated names are not looked for in this pass.
    topic.firstOfName = k;
    std::int64_t offset = offsetOf(0);
    topic.line = line_;
    topic.column = static_cast<std::int32_t>(offset - lineStart_ + 1);
    topic.tagOffset = static_cast<std::int32_t>(offset);
    // Marks where this page's links begin in the link tables; they run to the next topic's mark.
    // With two links recorded in the preface, the first topic's entry is 2.
    if (!results_.firstLink.push(static_cast<std::int32_t>(results_.linkHashes.size())))
        fail(kMemoryShort);
    // From here on topic_ names an entry that is pushed only at the end of this method, so
    // pageName must not be called in between.
    topic_ = k;
    pageLinks_ = 0;
    row_ = 1;
    column_ = 1;
    pageTooTall_ = false;

    if (start != lineStart_) {
        warn(offset,
             "this part of a line longer than 79 characters begins with \"{\" and "
             "becomes an index tag");
    }
    bool lineEnded = count > 0 && text[count - 1] == '\n';
    bool closed = std::memchr(text, '}', std::strlen(text)) != nullptr;
    std::string_view formed(name, static_cast<std::size_t>(topic.nameLength));
    // A full read with neither line end nor data end behind it means the tag line goes on, and its
    // rest arrives as further reads. This case comes before the missing "}", which may merely lie
    // in that rest.
    if (!lineEnded && !atEnd && count == kReadLimit) {
        warn(offset, closed ? "index tag line is longer than 78 characters: what follows its "
                              "first 79 characters becomes page text"
                            : "index tag line is longer than 78 characters: the name is cut to " +
                                  quoted(formed) +
                                  " and the rest of the line becomes page "
                                  "text");
    } else if (!closed) {
        warn(offset, "index tag has no \"}\": the name runs to the end of the line");
    }
    std::string_view bare = withoutLineEnd(formed);
    if (bare.empty()) {
        warn(offset, "index tag gives an empty name: no link can reach it");
    } else if (!reachableName(formed)) {
        warn(offset, "topic name " + quoted(bare) + " holds white space: no link can reach it");
    } else {
        // Only reachable names get a hash; for others it stays 0 and must not be compared.
        topic.reachable = true;
        topic.hash = nameKey(bare.data(), static_cast<int>(bare.size()), kTextRoom).hash;
    }
    if (!results_.topics.push(topic)) fail(kMemoryShort);
}

// One link of a page: recorded ones must name a topic; those past the 77th are plain text.
// `readable` bytes may be read from `text` on (see nameKey).
void DocumentPass::checkLink(const char* text, int open, int end, bool closed, int characters,
                             int readable) {
    // Every link counts toward the 77, even one that is unclosed or can reach no topic. The 78th
    // gives the one warning, and later ones return without a word.
    ++pageLinks_;
    if (pageLinks_ == kPageLinkLimit + 1) {
        warn(offsetOf(open), pageName() +
                                 " has more than 77 links: from this one on they are "
                                 "plain text");
    }
    if (pageLinks_ > kPageLinkLimit) return;
    if (closed && end + 1 < characters && text[end + 1] == '~') {
        warn(offsetOf(end + 1),
             "this \"~\" follows a link's closing \"~\" at once: it shows as "
             "itself, and the text after it as plain text");
    }
    if (!closed) {
        warn(offsetOf(open), "unclosed link: it runs to the end of the line");
        return;
    }
    int length = end - open - 1;
    // Both the text and the readable bytes are counted from after the opening "~": with 128
    // readable and the "~" at 10, the key may read 117 bytes from 11 on.
    NameKey key = nameKey(text + open + 1, length, readable - open - 1);
    if (key.whiteSpace) {
        warn(offsetOf(open),
             "link " + quoted(std::string_view(text + open + 1, static_cast<std::size_t>(length))) +
                 " holds white space and can reach no topic");
        return;
    }
    std::int64_t offset = offsetOf(open);
    if (length == 0) {
        // Not put in the link tables, so nothing later looks for a topic with an empty name.
        warn(offset, "link to \"\" names no topic: it shows the preface");
        return;
    }
    // Its topic may come later in the document: links are settled once every tag is read.
    if (!results_.linkHashes.push(key.hash) ||
        !results_.linkOffsets.push(static_cast<std::int32_t>(offset))) {
        fail(kMemoryShort);
    }
}

// A simple read (see ReadScan): its links found from the tildes, its cells counted.
void DocumentPass::checkSimpleLine(const char* text, int characters, bool lineEnded,
                                   const ReadScan& scan, int readable) {
    int tabsInLinks = 0;
    int t = 0;
    int searchFrom = 0;
    int tab = 0;
    while (t < scan.tildeCount) {
        int open = scan.tildes[t];
        // Skips a "~" standing directly after a closing one. In "~a~~b~c~" the tildes are at 0, 2,
        // 3, 5 and 7: the first link spans 0 to 2, the one at 3 is passed over, and the next link
        // spans 5 to 7.
        if (open < searchFrom) {
            ++t;
            continue;
        }
        bool closed = t + 1 < scan.tildeCount;
        int end = closed ? scan.tildes[t + 1] : characters;
        checkLink(text, open, end, closed, characters, readable);
        // Tabs and links both stand in text order, so one index walks the tabs once for the whole
        // line.
        while (tab < scan.tabCount && scan.tabs[tab] < open)
            ++tab;
        while (tab < scan.tabCount && scan.tabs[tab] < end) {
            ++tabsInLinks;
            ++tab;
        }
        searchFrom = end + 2;  // the character after a closing "~" is plain text
        t += 2;
    }
    // A tilde takes one cell as a link's blank or as itself, and a tab inside a link takes one
    // too; only tabs outside links widen to eight. 73 characters with one such tab make 80 cells.
    int cells = characters + (kTabWidth - 1) * (scan.tabCount - tabsInLinks);
    // The last cell's row decides, hence cells - 1: 80 cells from row 23 stay on it, 81 reach row
    // 24. This counts from column 1, where each read leaves the cursor.
    if (cells > 0 && row_ + (cells - 1) / kScreenColumns > kPageRows && !pageTooTall_) {
        pageTooTall_ = true;
        warn(drawingAt_, pageName() +
                             " is taller than 23 rows: from this line on it is not seen "
                             "whole");
    }
    row_ += cells / kScreenColumns + (lineEnded ? 1 : 0);
    lineCells_ += cells;
}

void DocumentPass::checkPageLine(const char* text, int count) {
    helpfiles::walkPageLine(
        text, count,
        [&](helpfiles::LinkSpan link) {
            checkLink(text, link.open, link.end, link.closed, count, kTextRoom);
            // The link's two tildes show as blanks, and a tab inside it goes to draw as a single
            // cell, unlike a plain tab.
            draw(' ');
            for (int p = link.open + 1; p < link.end; ++p) {
                draw(static_cast<unsigned char>(text[p]));
            }
            draw(' ');
        },
        [&](int i) {
            if (text[i] == '\t') {
                for (int b = 0; b < kTabWidth; ++b)
                    draw(' ');
            } else {
                draw(static_cast<unsigned char>(text[i]));
            }
        });
    column_ = 1;  // the carriage return after every read
}

void DocumentPass::endLine(std::int32_t next) {
    if (linePage_) {
        // Exactly 79 characters is still no long line, even when the line end comes in a read of
        // its own. Width is judged only for lines that fit: 79 characters with one plain tab are
        // 86 columns.
        if (lineCharacters_ > kReadLimit) {
            warn(lineStart_, "line of " + std::to_string(lineCharacters_) +
                                 " characters comes in reads of at most 79, each drawn over "
                                 "the one before");
        } else if (lineCells_ > kScreenColumns) {
            warn(lineStart_, "line is " + std::to_string(lineCells_) +
                                 " columns wide with its tabs: the screen has 80");
        }
    }
    ++line_;
    lineStart_ = next;
    lineCharacters_ = 0;
    lineCells_ = 0;
    linePage_ = true;
}

void DocumentPass::checkRead(const char* text, const char* raw, int consumed, std::int32_t start,
                             std::int32_t end, bool atEnd) {
    ReadScan scan;
    scanRead(raw, consumed, scan);
    int count = consumed - scan.crs;
    readStart_ = start;
    simpleOffsets_ = scan.crs == 0 || scan.simple;
    // Dropped CRs shift characters from their file offsets, so each gets its own. Raw "a", CR,
    // "b", LF at 100 gives 100, 102, 103 and, for the end, 104.
    if (!simpleOffsets_) {
        charOffsets_.clear();
        for (int j = 0; j < consumed; ++j) {
            if (raw[j] != '\r') charOffsets_.push_back(start + j);
        }
        charOffsets_.push_back(start + consumed);
    }
    if (!scan.simple) checkLineEnds(raw, consumed, start);
    // Must follow checkLineEnds, which still needs the previous read's last byte.
    if (consumed > 0) lastRawByte_ = raw[consumed - 1];
    bool startsLine = start == lineStart_;
    if (text[0] == '{') {
        // Only a tag that begins the line exempts it from the page line checks in endLine; one in
        // a later read of a long line does not.
        if (startsLine) linePage_ = false;
        checkTag(text, count, start, end, atEnd);
    } else {
        drawingAt_ = startsLine ? lineStart_ : offsetOf(0);
        int length = static_cast<int>(std::strlen(text));
        if (scan.simple && linksClose(scan)) {
            bool lineEnded = length > 0 && text[length - 1] == '\n';
            checkSimpleLine(text, length - (lineEnded ? 1 : 0), lineEnded, scan, kTextRoom);
        } else {
            checkPageLine(text, length);
        }
    }
    bool lineEnded = count > 0 && text[count - 1] == '\n';
    lineCharacters_ += count - (lineEnded ? 1 : 0);
    if (lineEnded) endLine(end);
}

// A short line (see ShortLineScanner), checked as the one read it is, straight from the block.
void DocumentPass::checkShortLine(const char* raw, const ShortLine& line, const ReadScan& scan,
                                  std::int32_t start, int readable) {
    readStart_ = start;
    simpleOffsets_ = true;
    if (!line.crBeforeLf) countedWarning(kBareLf, start + line.span, "LF without CR");
    lastRawByte_ = '\n';
    std::int32_t end = start + line.span + 1;
    // checkTag and checkPageLine need a terminated string with its LF, which the block does not
    // give, so these lines are copied. The rest are checked in place.
    if (raw[0] == '{' || !linksClose(scan)) {
        char text[kTextRoom] = {};
        std::memcpy(text, raw, static_cast<std::size_t>(line.characters));
        text[line.characters] = '\n';
        if (raw[0] == '{') {
            linePage_ = false;
            checkTag(text, line.characters + 1, start, end, false);
        } else {
            drawingAt_ = lineStart_;
            checkPageLine(text, line.characters + 1);
        }
    } else {
        drawingAt_ = lineStart_;
        checkSimpleLine(raw, line.characters, true, scan, readable);
    }
    lineCharacters_ += line.characters;
    endLine(end);
}

// The short lines at the start of the stream's block, `start` being the offset of its first
// byte; returns the bytes they take. The first other line is left to be read read by read.
int DocumentPass::checkShortLines(const char* window, int size, std::int64_t start) {
    // Offsets must fit 32 bits for the whole block, or the reads report where they stop.
    if (start + size > std::numeric_limits<std::int32_t>::max()) return 0;
    shortLines_.cover(window, size, start);
    int taken = 0;
    ShortLine line{};
    ReadScan scan;
    while (taken < size && shortLines_.scan(start + taken, line, scan)) {
        checkShortLine(window + taken, line, scan, static_cast<std::int32_t>(start + taken),
                       size - taken);
        // The span ends at the LF, so one more byte steps over it to the next line.
        taken += line.span + 1;
    }
    return taken;
}

// Every read of the part, as the viewer takes it, checked where it stands in the file.
void DocumentPass::run(std::int32_t start, std::int32_t stop) {
    helpfiles::TextStream document;
    // A second descriptor beside the stream serves to fetch raw bytes by offset and to ask for the
    // file's size, without moving the stream.
    int raw = ::open(path_, O_RDONLY | O_CLOEXEC);
    if (!document.open(path_) || raw < 0) {
        if (raw >= 0) ::close(raw);
        fail("");
        return;
    }
    document.seek(start);
    line_ = 1;
    lineStart_ = start;
    std::string rawCopy;
    char text[kTextRoom] = {};
    while (!results_.failed && (stop < 0 || document.position() < stop)) {
        int windowSize = 0;
        const char* window = document.window(windowSize);
        std::int32_t at = document.position();
        // Keeps the short line scan from running into the next part, which another pass may read.
        if (stop >= 0 && at >= 0 && windowSize > stop - at) windowSize = stop - at;
        // Only at a line's start: in the middle of a long line the remainder would pass for a
        // short line of its own.
        if (mode_ == ReadMode::kShortLinesFromBlock && at >= 0 && at == lineStart_) {
            int taken = checkShortLines(window, windowSize, at);
            document.consume(taken);
            window += taken;
            windowSize -= taken;
            at += taken;
            // Without this test readLine would take the first line of the next part.
            if (stop >= 0 && at >= stop) break;
        }
        if (!document.readLine(text)) {
            results_.reachedDataEnd = true;
            break;
        }
        std::int32_t end = document.position();
        if (at < 0 || end < 0) {
            fail("positions past 2 GiB cannot be had");
            break;
        }
        int consumed = end - at;
        // The read's own bytes, CR included: still in the stream's block unless it ran on.
        if (consumed > windowSize) {
            rawCopy.resize(static_cast<std::size_t>(consumed));
            if (pread(raw, rawCopy.data(), rawCopy.size(), at) != consumed) {
                fail("");
                break;
            }
            window = rawCopy.data();
        }
        checkRead(text, window, consumed, at, end, document.atEnd());
    }
    if (document.failed()) fail("");
    // Only the pass that meets the data's end does the closing work; one that stops at `stop` has
    // ended before the next part's tag.
    if (results_.reachedDataEnd && !results_.failed) finish(raw, document.position());
    ::close(raw);
    results_.endLine = line_;
}

// At the data's end: bytes left after a 0x1A, and a last line without a line end.
void DocumentPass::finish(int rawFile, std::int32_t stop) {
    struct stat status {};
    // The byte at stop itself is not counted: with 100 bytes and stop at 40, 59 are left over. A
    // 0x1A as the very last byte gives no warning.
    if (fstat(rawFile, &status) == 0 && stop >= 0 && stop + 1 < status.st_size) {
        warn(stop, "0x1A ends the document here: the " + std::to_string(status.st_size - stop - 1) +
                       " bytes after it are never read");
    }
    // Comes after the warning above, which needs line_ and lineStart_ still on the last line.
    if (lineCharacters_ > 0) endLine(stop);
}

}  // namespace checker
