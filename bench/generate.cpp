// Deterministic inputs for the benchmarks.
//   generate document BYTES TOPICS FILE   a help document of about BYTES bytes with TOPICS topics,
//                                         TOP first, pages of plain lines with links
//   generate faulty-document BYTES TOPICS FILE   the same with a link to no topic on every line
//   generate index ENTRIES FILE           a topic index of ENTRIES entries with TOP last, for the
//                                         document `generate lookup-document` writes
//   generate lookup-document FILE         the small document that index points into
//   generate page FILE                    one page of 20 lines and 10 links
//   generate one-line-topics TOPICS FILE  TOPICS topics of a tag and one short line each
//   generate huge-topics BYTES TOPICS FILE   few topics of lines of 4,000 characters
//   generate tabbed-document BYTES TOPICS FILE   3% of lines 79 to 300 characters long, tabs in
//                                         the text, code page bytes and blanks in the names
//   generate linked-document TOPICS FILE  topics of 12 links each, two a line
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

// A topic's name for the shapes below: TOP first, then "Topic N".
std::string topicTag(long t) {
    return t == 0 ? "{TOP}\r\n" : "{Topic " + std::to_string(t) + "}\r\n";
}

int oneLineTopics(long topics, const char* file) {
    std::FILE* out = std::fopen(file, "wb");
    if (out == nullptr) return 1;
    for (long t = 0; t < topics; ++t) {
        std::fputs(topicTag(t).c_str(), out);
        std::fprintf(out, "See %u.\r\n", 1 + next() % 1000);
    }
    std::fclose(out);
    return 0;
}

// Words up to `length` characters, a link now and then.
std::string wordsOf(std::size_t length, long topics) {
    std::string line;
    while (line.size() < length) {
        if (next() % 40 == 0) {
            // A topic alone links to TOP, itself.
            unsigned other = topics > 1 ? 1 + next() % static_cast<unsigned>(topics - 1) : 0;
            line += other == 0 ? "~TOP~ " : "~Topic " + std::to_string(other) + "~ ";
        } else {
            line += kWords[next() % 20];
            line += ' ';
        }
    }
    line.resize(length);
    return line;
}

int hugeTopics(long long bytes, long topics, const char* file) {
    std::FILE* out = std::fopen(file, "wb");
    if (out == nullptr) return 1;
    long long perTopic = bytes / topics;
    for (long t = 0; t < topics; ++t) {
        std::fputs(topicTag(t).c_str(), out);
        for (long long page = 0; page < perTopic; page += 4002)
            std::fputs((wordsOf(4000, topics) + "\r\n").c_str(), out);
    }
    std::fclose(out);
    return 0;
}

// Names with blanks and code page letters (0x82 is e acute, 0x94 o umlaut), tabs in the text,
// and 3% of lines longer than a read.
int tabbedDocument(long long bytes, long topics, const char* file) {
    std::FILE* out = std::fopen(file, "wb");
    if (out == nullptr) return 1;
    long long perTopic = bytes / topics;
    for (long t = 0; t < topics; ++t) {
        std::string tag = t == 0 ? "{TOP}\r\n" : "{Th\x82me \x94 " + std::to_string(t) + "}\r\n";
        std::fputs(tag.c_str(), out);
        for (long long page = static_cast<long long>(tag.size()); page + 64 < perTopic;) {
            std::string line;
            if (next() % 100 < 3) {
                line = wordsOf(79 + next() % 222, topics);
            } else {
                line = wordsOf(40 + next() % 20, topics);
                line.insert(0, 1, '\t');
                line[line.size() / 2] = '\t';
            }
            line += "\r\n";
            std::fputs(line.c_str(), out);
            page += static_cast<long long>(line.size());
        }
    }
    std::fclose(out);
    return 0;
}

int linkedDocument(long topics, const char* file) {
    std::FILE* out = std::fopen(file, "wb");
    if (out == nullptr) return 1;
    auto link = [&] {
        return "~Topic " + std::to_string(1 + next() % static_cast<unsigned>(topics - 1)) + "~";
    };
    for (long t = 0; t < topics; ++t) {
        std::fputs(topicTag(t).c_str(), out);
        for (int line = 0; line < 6; ++line)
            std::fprintf(out, "See %s and %s.\r\n", link().c_str(), link().c_str());
    }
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
    if (argc == 4 && std::strcmp(argv[1], "one-line-topics") == 0) {
        return oneLineTopics(std::atol(argv[2]), argv[3]);
    }
    if (argc == 5 && std::strcmp(argv[1], "huge-topics") == 0) {
        return hugeTopics(std::atoll(argv[2]), std::atol(argv[3]), argv[4]);
    }
    if (argc == 5 && std::strcmp(argv[1], "tabbed-document") == 0) {
        return tabbedDocument(std::atoll(argv[2]), std::atol(argv[3]), argv[4]);
    }
    if (argc == 4 && std::strcmp(argv[1], "linked-document") == 0) {
        return linkedDocument(std::atol(argv[2]), argv[3]);
    }
    std::fprintf(
        stderr,
        "usage: generate document|faulty-document BYTES TOPICS FILE | index ENTRIES FILE | "
        "lookup-document FILE | page FILE | one-line-topics TOPICS FILE | huge-topics|"
        "tabbed-document BYTES TOPICS FILE | linked-document TOPICS FILE\n");
    return 2;
}
