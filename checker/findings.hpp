#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// What korvex-check reports, written as it is found, in the form compilers use:
// "FILE:LINE:COLUMN: warning: ..." and "note:" lines.
namespace checker {

// A line and a column of a file, both from 1; the column counts bytes from the line's start.
struct Place {
    std::int64_t line = 1;
    std::int64_t column = 1;
};

class FindingWriter {
  public:
    // Text from the document is shown as the UTF-8 of its code page glyphs when `utf8`, and
    // as \xNN escapes otherwise; never as a control.
    FindingWriter(std::FILE* out, bool utf8);
    FindingWriter(const FindingWriter&) = delete;
    FindingWriter& operator=(const FindingWriter&) = delete;
    ~FindingWriter() { handOver(); }

    // `file` as it is to be shown (see tools::shownName).
    void warning(const std::string& file, Place where, std::string_view text);
    void note(const std::string& file, Place where, std::string_view text);
    // A finding that quotes a name or text of the document between `before` and `after`,
    // made in the line itself: a document can give millions of them.
    void warningQuoting(const std::string& file, Place where, std::string_view before,
                        std::string_view quotedText, std::string_view after);
    void noteQuoting(const std::string& file, Place where, std::string_view before,
                     std::string_view quotedText, std::string_view after);
    // A name or text of the document, in double quotes.
    std::string quoted(std::string_view text) const;
    // Text of the document that is UTF-8, in double quotes: its characters themselves when
    // `utf8` (those that act on the text around them escaped, as in file names), \xNN
    // otherwise.
    std::string quotedAsWritten(std::string_view text) const;

    bool utf8() const { return utf8_; }
    bool any() const { return written_ > 0; }
    // Every line written out, or false.
    bool finish();
    // The lines held so far handed to the stream, before anything else is written to it.
    void handOver();

  private:
    // The kinds of finding, with the separators around them.
    static constexpr std::string_view kWarning = ": warning: ";
    static constexpr std::string_view kNote = ": note: ";
    // A finding's line: `before`, the document's text quoted when there is any, `after`.
    void write(const std::string& file, Place where, std::string_view kind, std::string_view before,
               const std::string_view* quotedText, std::string_view after);
    char* room(std::size_t most);
    void took(const char* end);
    void handOverWholeBlocks();

    std::FILE* out_;
    bool utf8_;
    // To a terminal each line as it is found; else lines are made in place in held_ and
    // handed on in whole blocks, since a document can give millions of them.
    bool lineAtATime_;
    static constexpr std::size_t kBlock = std::size_t{1} << 16;
    std::int64_t written_ = 0;
    std::vector<char> held_;
    std::size_t used_ = 0;  // of held_
};

}  // namespace checker
