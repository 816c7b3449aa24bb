#pragma once

#include "console/ending_signals.hpp"

// What korvex-html has made and must not leave behind when it is ended: the private folder of
// its topic index and the site folder not yet gone (the new one until it stands at DIR, then
// the earlier one beside it), watched in the ending signals' registry. While an EndingCleanup
// lives, every ending signal at its default removes them (async-signal-safe), then ends the
// program as it would have; one ignored at the start stays ignored, and one a host handles
// (the export may run inside a test harness) stays the host's.
namespace html {

class EndingCleanup {
  public:
    EndingCleanup();
    ~EndingCleanup();
    EndingCleanup(const EndingCleanup&) = delete;
    EndingCleanup& operator=(const EndingCleanup&) = delete;
};

// The ending signals wait while one lives: a step that renames a folder and the change of what
// a signal removes are one step to a signal, which is taken when the last holder goes.
using EndingSignalsHeld = console::EndingSignalsHeld;

// The longest name of a watched folder.
inline constexpr int kWatchedLeafSize = console::kWatchedLeafSize;

// The private folder: `leaf` (copied) in `parentFd`, its entries read through `readFd`.
void watchPrivateFolder(int parentFd, const char* leaf, int readFd);
void forgetPrivateFolder();
// The site folder to remove: `leaf` (copied) in `parentFd`, its entries read through `readFd`.
void watchSiteFolder(int parentFd, const char* leaf, int readFd);
void forgetSiteFolder();

// Async-signal-safe: removes what is watched, as a signal would; for an end that is no signal.
void removeWatched();

// Async-signal-safe: removes every entry of the folder read through `readFd` (a folder of
// files only), then the folder `leaf` of `parentFd`. False where the folder stays.
inline bool removeFolder(int parentFd, const char* leaf, int readFd) {
    return console::removeFolder(parentFd, leaf, readFd);
}

// The points of an export between which tests end it or change what stands at DIR; at each,
// the ending signals are not held.
enum class ExportStep {
    kIndexBuilt,      // the private index is whole in its folder, not yet removed
    kSiteWritten,     // every file of the new site is written; DIR is as it was
    kSitePlaced,      // the new site stands at DIR, an earlier one beside it not yet removed
    kEarlierPutBack,  // what stood at DIR is back there, the new folder not yet removed
    kSiteDone,        // the new site stands at DIR alone
};

// A test's hook at each step; null outside tests.
inline void (*exportStepSeam)(ExportStep) = nullptr;

inline void passStep(ExportStep step) {
    if (exportStepSeam != nullptr) exportStepSeam(step);
}

}  // namespace html
