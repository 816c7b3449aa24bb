#pragma once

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

}  // namespace helpfiles
