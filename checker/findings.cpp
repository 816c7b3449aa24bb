#include "checker/findings.hpp"

#include "tools/outside_text.hpp"

namespace checker {

void FindingWriter::write(const std::string& file, Place where, const char* kind,
                          std::string_view text) {
    ++written_;
    std::fprintf(out_, "%s:%lld:%lld: %s: %.*s\n", file.c_str(), static_cast<long long>(where.line),
                 static_cast<long long>(where.column), kind, static_cast<int>(text.size()),
                 text.data());
}

void FindingWriter::warning(const std::string& file, Place where, std::string_view text) {
    write(file, where, "warning", text);
}

void FindingWriter::note(const std::string& file, Place where, std::string_view text) {
    write(file, where, "note", text);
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
