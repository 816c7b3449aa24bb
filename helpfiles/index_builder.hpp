#pragma once

// Builds the topic index from the help document in one pass, with the banner, progress and
// failure messages on the console. A failure ends the program with its exit status:
// 1 the document cannot be opened or read, 2 the index cannot be written, 4 a position
// cannot be had. After any of them the old index stands as it was.
namespace helpfiles {

inline constexpr int kStatusDocumentMissing = 1;
inline constexpr int kStatusIndexNotWritten = 2;
inline constexpr int kStatusNoPosition = 4;

void buildIndex(const char* baseName);

}  // namespace helpfiles
