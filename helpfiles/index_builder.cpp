#include "helpfiles/index_builder.hpp"

#include <cstdlib>

#include "console/console.hpp"
#include "helpfiles/index_writer.hpp"
#include "helpfiles/messages.hpp"
#include "helpfiles/text_stream.hpp"
#include "helpfiles/topic_name.hpp"

namespace helpfiles {

namespace {

// The builder's own streams and line buffer, independent of what the viewer holds open.
TextStream document;
IndexWriter index;
char line[kLineBufferSize];
char documentName[kFileNameSize];
char indexName[kFileNameSize];

// A signal in the middle of a build leaves no new file behind; the old index stays.
void abandonNewIndex() {
    index.abandon();
}

[[noreturn]] void failWith(const char* format, const char* name, int status, bool removeIndex) {
    if (removeIndex) {
        console::setInterruptCleanup(nullptr);
        index.discard();
    }
    document.close();
    writeMessage(format, name);
    std::exit(status);
}

}  // namespace

void buildIndex(const char* baseName) {
    formFileName(documentName, baseName, ".HTD");
    formFileName(indexName, baseName, ".HTI");
    console::writeText("\r\n\r\n\r\nQuillbrook KORVEX Indexing Utility.\r\n\r\n");
    writeMessage("Beginning Index Creation on %s.\r\n", baseName);
    console::flush();  // seen while a long document is read

    if (!document.open(documentName)) {
        failWith("Help Document: %s, not found.\r\n", documentName, kStatusDocumentMissing, false);
    }
    if (!index.create(indexName)) {
        failWith("Disk Full: Can't write to %s.\r\n", indexName, kStatusIndexNotWritten, false);
    }
    console::setInterruptCleanup(abandonNewIndex);

    while (!document.atEnd()) {
        if (!document.readTagLine(line)) break;
        formTopicName(line);
        std::int32_t position = document.position();
        if (position < 0) {
            failWith("Error retrieving file position on %s.\r\n", documentName, kStatusNoPosition,
                     true);
        }
        if (!index.writeEntry(line, position)) {
            failWith("Disk Full: Can't write to %s.\r\n", indexName, kStatusIndexNotWritten, true);
        }
    }
    if (document.failed()) {
        failWith("Help Document: %s, can't be read.\r\n", documentName, kStatusDocumentMissing,
                 true);
    }
    document.close();
    bool written = index.close();
    console::setInterruptCleanup(nullptr);
    if (!written) {
        failWith("Disk Full: Can't write to %s.\r\n", indexName, kStatusIndexNotWritten, false);
    }
    console::writeText("Index Creation Complete.\r\n\r\n");
}

}  // namespace helpfiles
