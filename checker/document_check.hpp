#pragma once

#include <cstdint>
#include <cstdio>

// korvex-check: reads a help document by the viewer's own rules and reports, in the form
// compilers use, what would show wrongly or never be reached. Never writes a file.
namespace checker {

inline constexpr int kStatusClean = 0;
inline constexpr int kStatusFindings = 1;
inline constexpr int kStatusUnreadable = 2;

// How the document's reads are taken: most lines are one read each and are checked straight
// from the stream's block; every read can also be taken one by one through the stream, which
// must give the same findings (the tests and the fuzz target compare the two).
enum class ReadMode { kShortLinesFromBlock, kReadByRead };

struct CheckOptions {
    ReadMode mode = ReadMode::kShortLinesFromBlock;
    // A big document is read in parts at once, one thread each, of at least this many bytes
    // and at most this many parts (0: one for each core this process may run on, up to 8);
    // the findings are the same however it is cut.
    std::int64_t partBytes = std::int64_t{16} << 20;
    int mostParts = 0;
};

// Checks the document at `path` (and the topic index beside it, when there is one); findings
// go to `out`, a failure to read the document to `errors`. Returns the exit status.
int checkDocument(const char* path, std::FILE* out, std::FILE* errors,
                  const CheckOptions& options = {});

}  // namespace checker
