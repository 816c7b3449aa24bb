#include "helpfiles/index_builder.hpp"

#include "console/console.hpp"
#include "helpfiles/index_writer.hpp"
#include "helpfiles/messages.hpp"
#include "helpfiles/tag_loop.hpp"
#include "helpfiles/text_stream.hpp"

namespace helpfiles {

namespace {

// The builder's own streams and line buffer, independent of what the viewer holds open, for
// one build.
struct Build {
    TextStream document;
    IndexWriter index;
    char line[kLineBufferSize] = {};
};

constexpr Failure kDocumentMissing{kStatusDocumentMissing, "Help Document: %s, not found.\r\n",
                                   nullptr, "cannot be read"};
constexpr Failure kDocumentUnreadable{
    kStatusDocumentMissing, "Help Document: %s, can't be read.\r\n", nullptr, "cannot be read"};
constexpr Failure kIndexNotWritten{kStatusIndexNotWritten, "Disk Full: Can't write to %s.\r\n",
                                   nullptr, "cannot be written"};
constexpr Failure kNoPosition{kStatusNoPosition, "Error retrieving file position on %s.\r\n",
                              nullptr, "has positions past 2 GiB, which cannot be had"};

// Works on a copy, so the constants above keep their null file.
Failure about(Failure failure, const char* file) {
    failure.file = file;
    return failure;
}

// Ends a build that began: the new index dropped, the document closed.
Failure abandonBuild(Build& build, const Failure& failure, bool dropIndex) {
    if (dropIndex) build.index.discard();
    build.document.close();
    return failure;
}

}  // namespace

Failure buildIndexFile(const char* documentName, const char* indexName, mode_t mode) {
    Build build;
    TextStream& document = build.document;
    IndexWriter& index = build.index;
    if (!document.open(documentName))
        return abandonBuild(build, about(kDocumentMissing, documentName), false);
    if (!index.create(indexName, mode))
        return abandonBuild(build, about(kIndexNotWritten, indexName), false);
    // A signal in the middle of the build leaves no new file behind (the new file is in the
    // ending signals' registry while it has a name); the old index stays.

    auto writeEntry = [&index](const char* tag, std::int32_t position) {
        return index.writeTagEntry(tag, position);
    };
    auto writeEntriesInPlace = [&index](const TextStream::TagInPlace* tags, int count) {
        return index.writeTagEntries(tags, count);
    };
    switch (forEachTagInPlace(document, build.line, writeEntry, writeEntriesInPlace)) {
        case TagLoopEnd::kDataEnd:
            break;
        case TagLoopEnd::kStopped:
            return abandonBuild(build, about(kIndexNotWritten, indexName), true);
        case TagLoopEnd::kPositionLost:
            return abandonBuild(build, about(kNoPosition, documentName), true);
        case TagLoopEnd::kReadError:
            return abandonBuild(build, about(kDocumentUnreadable, documentName), true);
    }
    document.close();
    bool written = index.close();
    if (!written) return about(kIndexNotWritten, indexName);
    return Failure{};
}

Failure buildIndex(const char* baseName, IndexFileNames& names) {
    char* documentName = names.document;
    char* indexName = names.index;
    formFileName(documentName, baseName, ".HTD");
    formFileName(indexName, baseName, ".HTI");
    console::writeText("\r\n\r\n\r\nQuillbrook KORVEX Indexing Utility.\r\n\r\n");
    writeMessage("Beginning Index Creation on %s.\r\n", baseName);
    console::flush();  // seen while a long document is read

    Failure failure = buildIndexFile(documentName, indexName);
    if (!failure) console::writeText("Index Creation Complete.\r\n\r\n");
    return failure;
}

}  // namespace helpfiles
