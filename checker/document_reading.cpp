#include "checker/document_reading.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "helpfiles/topic_lookup.hpp"
#include "helpfiles/topic_name.hpp"

namespace checker {

int openHelpFile(helpfiles::TextStream& stream, int folder, const std::string& leaf) {
    struct stat status {};
    if (fstatat(folder, leaf.c_str(), &status, 0) != 0) return errno;
    if (S_ISDIR(status.st_mode)) return EISDIR;
    if (!S_ISREG(status.st_mode)) return EINVAL;
    // Replaced by something else since (EINVAL), or not to be read by this user.
    return stream.open(folder, leaf.c_str()) ? 0 : errno;
}

std::string openFailure(int error) {
    return error == EINVAL ? "not a regular file" : std::strerror(error);
}

DocumentReading::DocumentReading(helpfiles::TextStream& stream, bool nulFree)
    : stream_(stream), nulFree_(nulFree) {
    stream_.rewind();
}

const Read& DocumentReading::take(const helpfiles::ReadSpan& span) {
    Read& read = read_;
    read.characters = span.characters;
    read.length = nulFree_ ? read.characters : static_cast<int>(std::strlen(read.text));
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

int linkTargetName(const char* text, helpfiles::LinkSpan link, char* name) {
    // " characters " as drawLink stores it (its "_" as blanks makes no difference here).
    char entry[helpfiles::kLineBufferSize + 2] = {};
    int length = 0;
    entry[length++] = ' ';
    for (int p = link.open + 1; p < link.end; ++p)
        entry[length++] = text[p];
    entry[length++] = ' ';
    helpfiles::formLookupText(entry);
    helpfiles::formBareName(entry);
    int n = static_cast<int>(std::strlen(entry));
    std::memcpy(name, entry, static_cast<std::size_t>(n) + 1);
    return n;
}

}  // namespace checker
