#include "checker/findings.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "tools/outside_text.hpp"

namespace checker {

FindingWriter::FindingWriter(std::FILE* out, bool utf8)
    : out_(out), utf8_(utf8), lineAtATime_(isatty(fileno(out)) != 0) {
    held_.reserve(2 * kBlock);
}

// The line made in place, after those held: a document can give millions of findings, and
// formatting each through printf would cost more than finding it. The place and the kind
// are made in one go and appended at once.
void FindingWriter::start(const std::string& file, Place where, std::string_view kind) {
    ++written_;
    held_ += file;
    // A number of 64 bits takes at most 20 characters, a kind fewer than 16.
    constexpr int kDigits = 20;
    char place[2 * (1 + kDigits) + 16];
    char* at = place;
    *at++ = ':';
    at = std::to_chars(at, at + kDigits, where.line).ptr;
    *at++ = ':';
    at = std::to_chars(at, at + kDigits, where.column).ptr;
    at = std::copy_n(kind.data(), std::min<std::size_t>(kind.size(), 16), at);
    held_.append(place, static_cast<std::size_t>(at - place));
}

// The whole blocks held go on, so that a file takes them at block boundaries.
void FindingWriter::end() {
    held_ += '\n';
    if (lineAtATime_) {
        handOver();
    } else if (held_.size() >= kBlock) {
        std::size_t whole = held_.size() / kBlock * kBlock;
        std::fwrite(held_.data(), 1, whole, out_);
        held_.erase(0, whole);
    }
}

void FindingWriter::handOver() {
    std::fwrite(held_.data(), 1, held_.size(), out_);
    held_.clear();
}

void FindingWriter::write(const std::string& file, Place where, std::string_view kind,
                          std::string_view text) {
    start(file, where, kind);
    held_ += text;
    end();
}

void FindingWriter::writeQuoting(const std::string& file, Place where, std::string_view kind,
                                 std::string_view before, std::string_view quotedText,
                                 std::string_view after) {
    start(file, where, kind);
    held_ += before;
    tools::appendQuotedDocumentText(held_, quotedText, utf8_);
    held_ += after;
    end();
}

void FindingWriter::warning(const std::string& file, Place where, std::string_view text) {
    write(file, where, kWarning, text);
}

void FindingWriter::note(const std::string& file, Place where, std::string_view text) {
    write(file, where, kNote, text);
}

void FindingWriter::warningQuoting(const std::string& file, Place where, std::string_view before,
                                   std::string_view quotedText, std::string_view after) {
    writeQuoting(file, where, kWarning, before, quotedText, after);
}

void FindingWriter::noteQuoting(const std::string& file, Place where, std::string_view before,
                                std::string_view quotedText, std::string_view after) {
    writeQuoting(file, where, kNote, before, quotedText, after);
}

std::string FindingWriter::quoted(std::string_view text) const {
    return tools::quotedDocumentText(text, utf8_);
}

std::string FindingWriter::quotedAsWritten(std::string_view text) const {
    std::string escaped;
    for (char c : text) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    std::string out = "\"";
    out += tools::shownName(escaped, utf8_);
    out += '"';
    return out;
}

bool FindingWriter::finish() {
    handOver();
    return std::fflush(out_) == 0 && std::ferror(out_) == 0;
}

}  // namespace checker
