#pragma once

#include "helpfiles/byte_scan.hpp"

// Topic names: how a tag's read becomes one, and how the index reader and the lookup take
// them. The builder, the lookup and the checker all go by these.
namespace helpfiles {

// A topic name from an index tag read: the text after "{" up to the first "}" or the end of
// the read, every blank as "_", moved to begin where the "{" was.
void formTopicName(char* read);
// The same name written at `name`, the read left as it was; returns its length. Both have
// kLineBufferSize bytes of room (sixteen are taken at a time), and `name` may be `read`.
int formTopicName(char* name, const char* read);
// The same name from a tag's read as it stands in the file's bytes, a CR before its LF, with
// the offset of the first "}", NUL, CR or LF after the "{" known: the read's copy would have
// had a LF there, part of the name, unless a "}" or NUL ended it. 81 bytes of `read` may be
// loaded and 80 of `name` written. Inline: the builder forms one for every tag, and where
// the next entry begins is then known before the bytes are moved.
inline int formTopicName(char* name, const char* read, int nameEnd) {
    using namespace bytes;
    int length = nameEnd - 1;
    for (int offset = 0; offset < length; offset += kBlockBytes)
        store(name + offset, replaced<kBlank>(load(read + 1 + offset), '_'));
    if (read[nameEnd] == '\r' || read[nameEnd] == '\n') name[length++] = '\n';
    return length;
}

// A link's text as the link table holds it (its characters between two blanks) made into
// what the lookup is handed: the first and last characters become "{" and "}", every blank
// "_". Texts of fewer than 2 characters stay as they are.
void formLookupText(char* text);

// The index reader's white space, which ends an entry's name: a blank, tab, LF, VT, FF or CR.
inline bool isNameSpace(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// What the lookup compares: letters a to z as capitals, every other byte as it is.
inline int foldCase(int c) {
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

}  // namespace helpfiles
