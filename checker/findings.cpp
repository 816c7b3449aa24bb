#include "checker/findings.hpp"

#include <unistd.h>

#include <charconv>
#include <cstring>

#include "tools/outside_text.hpp"

namespace checker {

FindingWriter::FindingWriter(std::FILE* out, bool utf8)
    : out_(out), utf8_(utf8), lineAtATime_(isatty(fileno(out)) != 0), held_(2 * kBlock) {}

// Where a line of at most `most` bytes is made: after the lines held, in one piece with no
// step a piece, since a document can give millions of findings and formatting each through
// printf or a string's appends would cost more than finding it. Room for a line longer than
// a block (a file name can be of any length) is made when it comes.
char* FindingWriter::room(std::size_t most) {
    if (used_ + most > held_.size()) handOverWholeBlocks();
    if (used_ + most > held_.size()) held_.resize(used_ + most);
    return held_.data() + used_;
}

// The line made in room() ends before `end`.
void FindingWriter::took(const char* end) {
    ++written_;
    used_ = static_cast<std::size_t>(end - held_.data());
    if (lineAtATime_) {
        handOver();
    } else if (used_ >= kBlock) {
        handOverWholeBlocks();
    }
}

// The whole blocks held go on, so that a file takes them at block boundaries.
void FindingWriter::handOverWholeBlocks() {
    std::size_t whole = used_ / kBlock * kBlock;
    std::fwrite(held_.data(), 1, whole, out_);
    std::memmove(held_.data(), held_.data() + whole, used_ - whole);
    used_ -= whole;
}

void FindingWriter::handOver() {
    std::fwrite(held_.data(), 1, used_, out_);
    used_ = 0;
}

void FindingWriter::write(const std::string& file, Place where, std::string_view kind,
                          std::string_view before, const std::string_view* quotedText,
                          std::string_view after) {
    constexpr std::size_t kNumber = 20;  // the characters of any number of 64 bits
    std::size_t most =
        file.size() + 2 * (1 + kNumber) + kind.size() + before.size() +
        (quotedText != nullptr ? tools::quotedDocumentTextMost(quotedText->size()) : 0) +
        after.size() + 1;
    char* at = room(most);
    auto put = [&at](std::string_view text) {
        if (text.empty()) return;  // an empty view may have no data at all
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    };
    put(file);
    *at++ = ':';
    at = std::to_chars(at, at + kNumber, where.line).ptr;
    *at++ = ':';
    at = std::to_chars(at, at + kNumber, where.column).ptr;
    put(kind);
    put(before);
    if (quotedText != nullptr) at = tools::writeQuotedDocumentText(at, *quotedText, utf8_);
    put(after);
    *at++ = '\n';
    took(at);
}

void FindingWriter::warning(const std::string& file, Place where, std::string_view text) {
    write(file, where, kWarning, text, nullptr, {});
}

void FindingWriter::note(const std::string& file, Place where, std::string_view text) {
    write(file, where, kNote, text, nullptr, {});
}

void FindingWriter::warningQuoting(const std::string& file, Place where, std::string_view before,
                                   std::string_view quotedText, std::string_view after) {
    write(file, where, kWarning, before, &quotedText, after);
}

void FindingWriter::noteQuoting(const std::string& file, Place where, std::string_view before,
                                std::string_view quotedText, std::string_view after) {
    write(file, where, kNote, before, &quotedText, after);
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
