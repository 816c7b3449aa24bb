#pragma once

#include <cstdio>

// korvex-check: reads a help document by the viewer's own rules and reports, in the form
// compilers use, what would show wrongly or never be reached. Never writes a file.
namespace checker {

inline constexpr int kStatusClean = 0;
inline constexpr int kStatusFindings = 1;
inline constexpr int kStatusUnreadable = 2;

// Checks the document at `path` (and the topic index beside it, when there is one); findings
// go to `out`, a failure to read the document to `errors`. Returns the exit status.
int checkDocument(const char* path, std::FILE* out, std::FILE* errors);

}  // namespace checker
