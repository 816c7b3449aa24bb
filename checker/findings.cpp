#include "checker/findings.hpp"

#include "console/cp437.hpp"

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
    std::string out = "\"";
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        const char* escape = nullptr;
        switch (b) {
            case '\t':
                escape = "\\t";
                break;
            case '\n':
                escape = "\\n";
                break;
            case '\v':
                escape = "\\v";
                break;
            case '\f':
                escape = "\\f";
                break;
            case '\r':
                escape = "\\r";
                break;
            case '"':
                escape = "\\\"";
                break;
            case '\\':
                escape = "\\\\";
                break;
            default:
                break;
        }
        if (escape != nullptr) {
            out += escape;
        } else if (b >= 0x20 && b < 0x7F) {
            out += c;
        } else if (b >= 0x80 && utf8_) {
            char bytes[3];
            out.append(bytes, static_cast<std::size_t>(
                                  console::encodeUtf8(console::kCp437Glyphs[b], bytes)));
        } else {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", b);
            out += code;
        }
    }
    return out + "\"";
}

bool FindingWriter::finish() {
    return std::fflush(out_) == 0 && std::ferror(out_) == 0;
}

}  // namespace checker
