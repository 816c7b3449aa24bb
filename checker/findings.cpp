#include "checker/findings.hpp"

#include <unistd.h>

#include <charconv>

#include "tools/outside_text.hpp"

namespace checker {

namespace {

void appendNumber(std::string& line, std::int64_t n) {
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, n);
    line.append(digits, end);
}

}  // namespace

FindingWriter::FindingWriter(std::FILE* out, bool utf8)
    : out_(out), utf8_(utf8), lineAtATime_(isatty(fileno(out)) != 0) {
    held_.reserve(2 * kBlock);
}

// The line made in place, after those held: a document can give millions of findings, and
// formatting each through printf would cost more than finding it.
void FindingWriter::start(const std::string& file, Place where, const char* kind) {
    ++written_;
    held_ += file;
    held_ += ':';
    appendNumber(held_, where.line);
    held_ += ':';
    appendNumber(held_, where.column);
    held_ += ": ";
    held_ += kind;
    held_ += ": ";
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

void FindingWriter::write(const std::string& file, Place where, const char* kind,
                          std::string_view text) {
    start(file, where, kind);
    held_ += text;
    end();
}

void FindingWriter::writeQuoting(const std::string& file, Place where, const char* kind,
                                 std::string_view before, std::string_view quotedText,
                                 std::string_view after) {
    start(file, where, kind);
    held_ += before;
    tools::appendQuotedDocumentText(held_, quotedText, utf8_);
    held_ += after;
    end();
}

void FindingWriter::warning(const std::string& file, Place where, std::string_view text) {
    write(file, where, "warning", text);
}

void FindingWriter::note(const std::string& file, Place where, std::string_view text) {
    write(file, where, "note", text);
}

void FindingWriter::warningQuoting(const std::string& file, Place where, std::string_view before,
                                   std::string_view quotedText, std::string_view after) {
    writeQuoting(file, where, "warning", before, quotedText, after);
}

void FindingWriter::noteQuoting(const std::string& file, Place where, std::string_view before,
                                std::string_view quotedText, std::string_view after) {
    writeQuoting(file, where, "note", before, quotedText, after);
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
