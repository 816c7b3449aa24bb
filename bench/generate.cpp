// Deterministic inputs for the benchmarks.
//   generate document BYTES TOPICS FILE   a help document of about BYTES bytes with TOPICS topics,
//                                         TOP first, pages of plain lines with links
//   generate faulty-document BYTES TOPICS FILE   the same with a link to no topic on every line
//   generate index ENTRIES FILE           a topic index of ENTRIES entries with TOP last, for the
//                                         document `generate lookup-document` writes
//   generate lookup-document FILE         the small document that index points into
//   generate page FILE                    one page of 20 lines and 10 links
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A fixed linear congruential sequence: the same files on every machine.
unsigned long long state = 12345;
unsigned next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>(state >> 33);
}

const char* const kWords[] = {"the",  "viewer", "shows", "a",       "page",  "of",    "help",
                              "with", "links",  "to",    "other",   "topic", "index", "line",
                              "text", "screen", "key",   "history", "back",  "read"};

// Every page line also links to a topic that does not exist: a finding on every line.
bool faultyLines = false;

std::string pageLine(long topics) {
    std::string line = faultyLines ? "~Nowhere~ " : "";
    while (line.size() < 60) {
        if (next() % 12 == 0) {
            // Topic 0 is TOP: links go to the others, so that every one names a topic.
            line +=
                "~Topic " + std::to_string(1 + next() % static_cast<unsigned>(topics - 1)) + "~ ";
        } else {
            line += kWords[next() % 20];
            line += ' ';
        }
    }
    line += "\r\n";
    return line;
}

int document(long long bytes, long topics, const char* file) {
    std::FILE* out = std::fopen(file, "wb");
    if (out == nullptr) return 1;
    long long perTopic = bytes / topics;
    long long written = 0;
    for (long t = 0; t < topics; ++t) {
        std::string tag = t == 0 ? "{TOP}\r\n" : "{Topic " + std::to_string(t) + "}\r\n";
        std::fputs(tag.c_str(), out);
        long long page = static_cast<long long>(tag.size());
        while (page + 64 < perTopic) {  // pages of lines of about 64 bytes
            std::string line = pageLine(topics);
            std::fputs(line.c_str(), out);
            page += static_cast<long long>(line.size());
        }
        written += page;
    }
    std::fclose(out);
    std::printf("%lld bytes, %ld topics\n", written, topics);
    return 0;
}

const char kLookupDocument[] =
    "{TOP}\r\nThe page that the last index entry names.\r\nSee ~Topic 1~ and ~Topic 2~.\r\n";

int lookupDocument(const char* file) {
    std::FILE* out = std::fopen(file, "wb");
    if (out == nullptr) return 1;
    std::fputs(kLookupDocument, out);
    std::fclose(out);
    return 0;
}

int index(long entries, const char* file) {
    std::FILE* out = std::fopen(file, "wb");
    if (out == nullptr) return 1;
    for (long e = 1; e < entries; ++e) {
        std::fprintf(out, "Topic_%ld %u\r\n", e, 7 + next() % 1000000);
    }
    std::fprintf(out, "TOP 7\r\n");
    std::fclose(out);
    return 0;
}

// 20 lines, 10 links, as a first page: the terminal-bytes benchmark.
int page(const char* file) {
    std::FILE* out = std::fopen(file, "wb");
    if (out == nullptr) return 1;
    std::fputs("{TOP}\r\n", out);
    for (int line = 0; line < 20; ++line) {
        if (line % 2 == 0) {
            std::fprintf(out, "Line %02d of the first page, with a link to ~Topic %d~ in it.\r\n",
                         line, line / 2);
        } else {
            std::fprintf(out, "Line %02d holds plain text only, as most lines of help do.\r\n",
                         line);
        }
    }
    for (int t = 0; t < 10; ++t)
        std::fprintf(out, "{Topic %d}\r\nPage %d.\r\n", t, t);
    std::fclose(out);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "document") == 0) {
        return document(std::atoll(argv[2]), std::atol(argv[3]), argv[4]);
    }
    if (argc == 5 && std::strcmp(argv[1], "faulty-document") == 0) {
        faultyLines = true;
        return document(std::atoll(argv[2]), std::atol(argv[3]), argv[4]);
    }
    if (argc == 4 && std::strcmp(argv[1], "index") == 0) return index(std::atol(argv[2]), argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "lookup-document") == 0) return lookupDocument(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "page") == 0) return page(argv[2]);
    std::fprintf(
        stderr,
        "usage: generate document|faulty-document BYTES TOPICS FILE | index ENTRIES FILE | "
        "lookup-document FILE | page FILE\n");
    return 2;
}
