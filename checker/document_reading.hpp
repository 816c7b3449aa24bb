#pragma once

#include <cstdint>
#include <string>

#include "checker/findings.hpp"
#include "helpfiles/page_layout.hpp"
#include "helpfiles/page_line.hpp"
#include "helpfiles/text_stream.hpp"

// The document read by read through the viewer's own stream, each read with its place in the
// file, and the page phase's cursor over the reads of a page. Every pass of the checker reads
// the document this way.
namespace checker {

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
    // The place and offset of character i (a CR dropped inside the read is not counted).
    Place placeOf(int i) const { return {line, start - lineStart + i + 1}; }
};

class DocumentReading {
  public:
    bool open(const char* path);
    // The next read, or false at the data's end, on a read error (failed()) or at a position
    // past 2 GiB (failed() too, with its reason).
    bool next(Read& read);
    // The next read that is an index tag, as the index builder finds it: only its text
    // (`length` and `end` set) is kept of it.
    bool nextTag(Read& read);
    bool failed() const { return !failure_.empty(); }
    const std::string& failure() const { return failure_; }

  private:
    helpfiles::TextStream stream_;
    std::int64_t line_ = 1;
    std::int64_t lineStart_ = 0;
    std::string failure_;
};

// The name a recorded link leads to: its text as the link table holds it, made into what
// the lookup is handed and taken apart as the lookup takes it. Returns its length.
int linkTargetName(const char* text, helpfiles::LinkSpan link, char* name);

// The page phase's cursor on a screen with no last row: where each cell of a page lands.
class PageCursor {
  public:
    void clear() { row_ = column_ = 1; }
    int row() const { return row_; }
    int column() const { return column_; }

    // Draws one read of a page as the page phase does: onLink(LinkSpan) before each link,
    // onCell(i, row, column) for each cell drawn from character i, then the carriage return.
    template <class OnLink, class OnCell>
    void drawRead(const Read& read, OnLink&& onLink, OnCell&& onCell);

  private:
    template <class OnCell>
    void write(unsigned char c, int i, OnCell& onCell);

    int row_ = 1;
    int column_ = 1;
};

template <class OnCell>
void PageCursor::write(unsigned char c, int i, OnCell& onCell) {
    switch (c) {
        case 7:
            return;
        case 8:
            if (column_ > 1) --column_;
            return;
        case '\n':
            ++row_;
            return;
        default:
            onCell(i, row_, column_);
            if (++column_ > helpfiles::kScreenColumns) {
                column_ = 1;
                ++row_;
            }
    }
}

template <class OnLink, class OnCell>
void PageCursor::drawRead(const Read& read, OnLink&& onLink, OnCell&& onCell) {
    const char* text = read.text;
    helpfiles::walkPageLine(
        text, read.length,
        [&](helpfiles::LinkSpan link) {
            onLink(link);
            write(' ', link.open, onCell);
            for (int p = link.open + 1; p < link.end; ++p)
                write(static_cast<unsigned char>(text[p]), p, onCell);
            write(' ', link.end, onCell);
        },
        [&](int i) {
            if (text[i] == '\t') {
                for (int b = 0; b < helpfiles::kTabWidth; ++b)
                    write(' ', i, onCell);
            } else {
                write(static_cast<unsigned char>(text[i]), i, onCell);
            }
        });
    column_ = 1;
}

}  // namespace checker
