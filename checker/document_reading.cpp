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
    // " characters " as drawLink stores it (its "_" as blanks makes no difference here),
    // made into the name where it stands.
    auto count = static_cast<std::size_t>(link.end - link.open - 1);
    name[0] = ' ';
    std::memcpy(name + 1, text + link.open + 1, count);
    name[count + 1] = ' ';
    name[count + 2] = 0;
    helpfiles::formLookupText(name);
    helpfiles::formBareName(name);
    return static_cast<int>(std::strlen(name));
}

bool linkTargetKey(const char* text, helpfiles::LinkSpan link, NameKey& key) {
    // As linkTargetName makes it: the characters up to the first "}", blanks as "_".
    std::size_t length = 0;
    bool space = false;
    for (int p = link.open + 1; p < link.end; ++p) {
        auto c = static_cast<unsigned char>(text[p]);
        if (c == '}') break;
        if (c == ' ') c = '_';
        space = space || helpfiles::isNameSpace(c);
        key.text[length++] = static_cast<char>(helpfiles::foldCase(c));
    }
    key.length = length;
    key.hashText();
    return length > 0 && !space;
}

}  // namespace checker
