#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

// korvex-check: reads a help document through the viewer's own reading and reports, in the
// form compilers use, what would show wrongly or never be reached. Never writes a file.
namespace checker {

inline constexpr int kStatusClean = 0;
inline constexpr int kStatusFindings = 1;
inline constexpr int kStatusUnreadable = 2;  // the document, or the output, or memory

// What the checker takes the viewer to do, for tests that hold it against the viewer itself.
// Topics are numbered by their index tags in document order from 0; the preface is -1.
class CheckObserver {
  public:
    virtual ~CheckObserver() = default;
    // Where the page phase leaves the cursor on a screen tall enough for the whole page.
    virtual void pageDrawn(int topic, int row, int column) = 0;
    // A link the page records, in its order, and the topic it leads to (-1: the preface).
    virtual void linkRecorded(int topic, int target) = 0;
    // A topic that a chain of links from TOP reaches.
    virtual void topicReached(int topic) = 0;
};

class Check;

// One check of one document. Findings go to `out`, the reason it cannot be checked to
// `errors`; document text is shown as UTF-8 when `utf8`, with \xNN escapes otherwise.
class DocumentCheck {
  public:
    DocumentCheck(std::FILE* out, std::FILE* errors, bool utf8 = true,
                  CheckObserver* observer = nullptr);
    ~DocumentCheck();
    DocumentCheck(const DocumentCheck&) = delete;
    DocumentCheck& operator=(const DocumentCheck&) = delete;

    // Opens the document at `path` and the topic index that belongs to it ("DOC.HTI" beside
    // "DOC.HTD"), once: every pass reads these open files, so a file put in their place
    // afterwards does not touch the check. 0, or the exit status with its message written.
    int open(const char* path);
    // Checks what was opened; the exit status.
    int run();

  private:
    std::unique_ptr<Check> check_;
};

// Opens and checks the document at `path`; the exit status. Running out of memory ends the
// program with status 2 and a message.
int checkDocument(const char* path, std::FILE* out, std::FILE* errors, bool utf8 = true,
                  CheckObserver* observer = nullptr);

}  // namespace checker
