#include "checker/findings.hpp"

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

// The line made whole and handed on in one piece: a document can give millions of findings,
// and formatting each through printf would cost more than finding it.
void FindingWriter::start(const std::string& file, Place where, const char* kind) {
    ++written_;
    line_.assign(file);
    line_ += ':';
    appendNumber(line_, where.line);
    line_ += ':';
    appendNumber(line_, where.column);
    line_ += ": ";
    line_ += kind;
    line_ += ": ";
}

void FindingWriter::end() {
    line_ += '\n';
    std::fwrite(line_.data(), 1, line_.size(), out_);
}

void FindingWriter::write(const std::string& file, Place where, const char* kind,
                          std::string_view text) {
    start(file, where, kind);
    line_ += text;
    end();
}

void FindingWriter::writeQuoting(const std::string& file, Place where, const char* kind,
                                 std::string_view before, std::string_view quotedText,
                                 std::string_view after) {
    start(file, where, kind);
    line_ += before;
    tools::appendQuotedDocumentText(line_, quotedText, utf8_);
    line_ += after;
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
    return std::fflush(out_) == 0 && std::ferror(out_) == 0;
}

}  // namespace checker
