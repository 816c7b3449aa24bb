#pragma once

// What korvex-html has made and must not leave behind when a signal ends it: the private
// topic index and the new site folder. While an EndingCleanup lives, every signal whose
// default ends the process first removes them (async-signal-safe), then ends it as it would
// have; a signal ignored at the start stays ignored.
namespace html {

class EndingCleanup {
  public:
    EndingCleanup();
    ~EndingCleanup();
    EndingCleanup(const EndingCleanup&) = delete;
    EndingCleanup& operator=(const EndingCleanup&) = delete;
};

// The private index: `leaf` in the folder `folderFd`; -1 forgets it. `leaf` must outlive it.
void watchPrivateIndex(int folderFd, const char* leaf);
// The new site folder: `leaf` in `parentFd`, its entries read through `readFd`; -1 forgets it.
void watchNewFolder(int parentFd, const char* leaf, int readFd);

// Async-signal-safe: removes every entry of the folder read through `readFd` (a folder of
// files only), then the folder `leaf` of `parentFd`.
void removeFolder(int parentFd, const char* leaf, int readFd);

}  // namespace html
