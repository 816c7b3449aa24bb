#pragma once

// The exit statuses with which the program ends early, and how library code hands such an
// end to the program's entry: it returns a Failure, and only the entry shows it and exits.
namespace helpfiles {

inline constexpr int kStatusDocumentMissing = 1;  // the help document cannot be opened or read
inline constexpr int kStatusIndexNotWritten = 2;  // the topic index cannot be made or opened
inline constexpr int kStatusNoPosition = 4;       // a document position cannot be had
inline constexpr int kStatusNoScreen = 2;         // the terminal cannot show a screen

struct Failure {
    int status = 0;                // 0: none
    const char* format = nullptr;  // the viewer's message, with one %s for the file
    const char* file = nullptr;    // the file it is about, owned by the caller
    const char* reason = nullptr;  // the same in a tool's words: "cannot be read"
    explicit operator bool() const { return status != 0; }
};

}  // namespace helpfiles
