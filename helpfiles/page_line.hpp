#pragma once

#include "helpfiles/byte_scan.hpp"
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
// The same where the text has `length` characters to look at a block at a time, as a page
// of many links has.
inline int linkEnd(const char* text, int open, int length) {
    return linkEnd(text, bytes::firstIn<bytes::kTilde, bytes::kNul>(text, open + 1, length) - 1);
}

// The first "~" among text[from, length), or -1.
inline int nextTilde(const char* text, int from, int length) {
    int at = bytes::firstIn<bytes::kTilde>(text, from, length);
    return at < length ? at : -1;
}

// Calls onLink(LinkSpan) for each link of the first `length` characters of `text`, in reading
// order, passing over the plain characters without looking at each.
template <class OnLink>
void walkLinks(const char* text, int length, OnLink&& onLink) {
    for (int from = 0; from < length;) {
        int open = nextTilde(text, from, length);
        if (open < 0) return;
        int end = linkEnd(text, open, length);
        onLink(LinkSpan{open, end, text[end] == '~'});
        from = end + 2;  // the character after the closing "~" is plain
    }
}

// Calls onLink(LinkSpan) for each link and onPlain(from, to) for each run of other characters
// (from `from` up to `to`) of the first `length` characters of `text`, in reading order.
template <class OnLink, class OnPlain>
void walkPageLine(const char* text, int length, OnLink&& onLink, OnPlain&& onPlain) {
    int from = 0;  // the first character no call has had yet
    walkLinks(text, length, [&](LinkSpan link) {
        if (link.open > from) onPlain(from, link.open);
        onLink(link);
        from = link.end + 1;
    });
    if (from < length) onPlain(from, length);
}

// The most cells the page phase draws for the first `length` characters of `text` from where
// the cursor stands: one a character, kTabWidth a tab (a tab within a link takes one); -1
// where one is a BS or BEL, whose cells depend on where the cursor stands. A read whose
// cells stay within a row can then be counted instead of placed one by one.
int cellsAtMost(const char* text, int length);

// What the page phase writes for the plain characters from `from` up to `to`: each run of them
// without a tab as itself (onRun(first, end)), and each tab as kTabWidth blanks
// (onBlanks(index, kTabWidth)), since there are no tab stops.
template <class OnRun, class OnBlanks>
void writePlainText(const char* text, int from, int to, OnRun&& onRun, OnBlanks&& onBlanks) {
    while (from < to) {
        int stop = bytes::firstIn<bytes::kTab>(text, from, to);
        if (stop > from) onRun(from, stop);
        if (stop == to) return;
        onBlanks(stop, kTabWidth);
        from = stop + 1;
    }
}

// A link's character as it is drawn and recorded: "_" as a blank.
constexpr char drawnLinkCharacter(char c) {
    return c == '_' ? ' ' : c;
}

}  // namespace helpfiles
