#pragma once

#include <cstdint>
#include <string>

#include "checker/findings.hpp"
#include "console/cell_placement.hpp"
#include "helpfiles/page_line.hpp"
#include "helpfiles/text_stream.hpp"

// The document read by read through the viewer's own stream, each read with its place in the
// file, and where the page phase puts each cell of a page's reads. Every pass of the checker
// reads the one open document this way, from its start.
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

    bool isTag() const { return text[0] == '{'; }
    bool startsLine() const { return start == lineStart; }
    bool endsLine() const { return characters > 0 && text[characters - 1] == '\n'; }
    // The place of character i (a CR dropped inside the read is not counted).
    Place placeOf(int i) const { return {line, start - lineStart + i + 1}; }
};

class DocumentReading {
  public:
    // Reads `stream` (open) from its start; `nulFree` when the data is known to hold no NUL.
    explicit DocumentReading(helpfiles::TextStream& stream, bool nulFree = false);
    // The next read, or false at the data's end, on a read error (failed()) or at a position
    // past 2 GiB (failed() too, with its reason).
    bool next(Read& read);
    bool failed() const { return !failure_.empty(); }
    const std::string& failure() const { return failure_; }
    // Goes on at a read a pass before found at `start`, in line `line` that began at
    // `lineStart`.
    void goTo(std::int32_t start, std::int64_t line, std::int64_t lineStart) {
        stream_.seek(start);
        line_ = line;
        lineStart_ = lineStart;
    }

  private:
    helpfiles::TextStream& stream_;
    bool nulFree_;
    std::int64_t line_ = 1;
    std::int64_t lineStart_ = 0;
    std::string failure_;
};

// The name a recorded link leads to: its text as the link table holds it, made into what
// the lookup is handed and taken apart as the lookup takes it. Returns its length.
int linkTargetName(const char* text, helpfiles::LinkSpan link, char* name);

// The cursor of the page phase over a page's reads, on a screen with no last row: every cell
// placed by the console's own writing rules, from the bytes the page phase writes.
class PageCells {
  public:
    void clear() { at_ = console::CursorPlace{}; }
    int row() const { return at_.row; }
    int column() const { return at_.column; }

    // Draws one read as the page phase does: onLink(LinkSpan) before each link,
    // onCell(i, row, column) for each cell drawn from character i, then the carriage return.
    template <class OnLink, class OnCell>
    void drawRead(const Read& read, OnLink&& onLink, OnCell&& onCell);

    // As drawRead for a read whose characters take one cell each (see
    // helpfiles::drawsOneCellEach) and whose cells are of no interest: onLink(LinkSpan) for
    // each link, and the cursor where drawRead would leave it.
    template <class OnLink>
    void passRead(const Read& read, OnLink&& onLink);

  private:
    console::CursorPlace at_;
};

template <class OnLink>
void PageCells::passRead(const Read& read, OnLink&& onLink) {
    // Every character takes a cell, a link's "~" as its blank, but the LF that ends the line.
    // A link the text ends in draws its closing blank after it, past that LF.
    bool openAtEnd = false;
    helpfiles::walkLinks(read.text, read.length, [&](helpfiles::LinkSpan link) {
        onLink(link);
        openAtEnd = !link.closed;
    });
    bool lineEnd = read.length > 0 && read.text[read.length - 1] == '\n';
    console::placeCells(at_, lineEnd ? read.length - 1 : read.length);
    if (lineEnd) console::placeCharacter(at_, '\n');
    if (openAtEnd) console::placeCells(at_, 1);
    console::placeCharacter(at_, '\r');
}

template <class OnLink, class OnCell>
void PageCells::drawRead(const Read& read, OnLink&& onLink, OnCell&& onCell) {
    const char* text = read.text;
    auto write = [&](char c, int i) {
        console::CursorPlace before = at_;
        if (console::placeCharacter(at_, static_cast<std::uint8_t>(c))) {
            onCell(i, before.row, before.column);
        }
    };
    helpfiles::walkPageLine(
        text, read.length,
        [&](helpfiles::LinkSpan link) {
            onLink(link);
            write(' ', link.open);
            for (int p = link.open + 1; p < link.end; ++p)
                write(helpfiles::drawnLinkCharacter(text[p]), p);
            write(' ', link.end);
        },
        [&](int i) { helpfiles::writePlainCharacter(text[i], [&](char c) { write(c, i); }); });
    write('\r', read.length);
}

}  // namespace checker
