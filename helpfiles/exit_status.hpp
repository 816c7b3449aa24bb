#pragma once

// The exit statuses with which the program ends early.
namespace helpfiles {

inline constexpr int kStatusDocumentMissing = 1;  // the help document cannot be opened or read
inline constexpr int kStatusIndexNotWritten = 2;  // the topic index cannot be made or opened
inline constexpr int kStatusNoPosition = 4;       // a document position cannot be had

}  // namespace helpfiles
