#pragma once

#include <sys/types.h>

#include "helpfiles/exit_status.hpp"
#include "helpfiles/text_stream.hpp"

// Builds the topic index from the help document in one pass. A failure is returned with its
// exit status and message (see exit_status.hpp), never ended here; after any of them the old
// index stands as it was.
namespace helpfiles {

// The core: reads the document file `documentName` and writes its index into a new file that
// takes the name `indexName` only when it is whole, with `mode` under the umask (0666 as an
// ordinary create gives; 0600 for a private index). Writes nothing on the console; the names
// are the caller's and may be paths of any length.
Failure buildIndexFile(const char* documentName, const char* indexName, mode_t mode = 0666);

// The files' names of a build, which its failure points at: the caller's, so that they last.
struct IndexFileNames {
    char document[kFileNameSize] = {};
    char index[kFileNameSize] = {};
};

// The viewer's build of "<baseName>.HTI" from "<baseName>.HTD", the names formed in `names`,
// with the banner and the progress messages on the console.
Failure buildIndex(const char* baseName, IndexFileNames& names);

}  // namespace helpfiles
