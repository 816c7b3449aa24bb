#pragma once

#include <cstring>

#include "helpfiles/page_layout.hpp"

// How a read of a page is taken apart: plain characters, and links from an opening "~" to
// the next "~" of the read or to the end of its text. The character right after a link's
// closing "~" is plain, even when it is a "~" itself. The viewer draws pages by these rules
// and the document checker checks them by the same.
namespace helpfiles {

struct LinkSpan {
    int open;     // index of the opening "~"
    int end;      // index of the closing "~", or of the end of the text
    bool closed;  // false: the link runs to the end of the text
};

// The index where a link opened at `open` ends: its closing "~" or the text's NUL.
inline int linkEnd(const char* text, int open) {
    int p = open + 1;
    while (text[p] != 0 && text[p] != '~')
        ++p;
    return p;
}

// Calls onLink(LinkSpan) for each link and onCharacter(index) for every other character of
// the first `length` characters of `text`, in reading order.
template <class OnLink, class OnCharacter>
void walkPageLine(const char* text, int length, OnLink&& onLink, OnCharacter&& onCharacter) {
    for (int i = 0; i < length; ++i) {
        if (text[i] == '~') {
            int end = linkEnd(text, i);
            onLink(LinkSpan{i, end, text[end] == '~'});
            i = end + 1;
            if (i >= length) return;
        }
        onCharacter(i);
    }
}

// Calls onLink(LinkSpan) for each link of the first `length` characters of `text`, as
// walkPageLine does, passing over the plain characters without looking at each.
template <class OnLink>
void walkLinks(const char* text, int length, OnLink&& onLink) {
    for (int from = 0; from < length;) {
        const void* tilde = std::memchr(text + from, '~', static_cast<std::size_t>(length - from));
        if (tilde == nullptr) return;
        int open = static_cast<int>(static_cast<const char*>(tilde) - text);
        int end = linkEnd(text, open);
        onLink(LinkSpan{open, end, text[end] == '~'});
        from = end + 2;  // the character after the closing "~" is plain
    }
}

// Whether every character of the first `length` characters of `text` takes one cell as the
// page phase draws it: none is a tab (kTabWidth cells), BS or BEL (none). Then a read's cells
// can be counted instead of placed one by one.
bool drawsOneCellEach(const char* text, int length);

// What the page phase writes for a plain character: a tab as kTabWidth blanks (there are no
// tab stops), every other character as itself.
template <class Write>
void writePlainCharacter(char c, Write&& write) {
    if (c == '\t') {
        for (int b = 0; b < kTabWidth; ++b)
            write(' ');
    } else {
        write(c);
    }
}

// A link's character as it is drawn and recorded: "_" as a blank.
constexpr char drawnLinkCharacter(char c) {
    return c == '_' ? ' ' : c;
}

}  // namespace helpfiles
