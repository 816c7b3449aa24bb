#include "console/ending_signals.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace console {

namespace {

// An entry's state: its data is written only while it is kFilling, and a handler reads it
// only once it is kArmed, which is set after the data.
enum : int { kFree = 0, kFilling = 1, kArmed = 2 };
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<void (*)()>::is_always_lock_free);

struct WatchedFile {
    std::atomic<int> state{kFree};
    volatile std::sig_atomic_t dirFd = AT_FDCWD;
    char name[kWatchedNameSize] = {};
};

struct WatchedFolder {
    std::atomic<int> state{kFree};
    volatile std::sig_atomic_t parentFd = -1;
    volatile std::sig_atomic_t readFd = -1;
    char leaf[kWatchedLeafSize] = {};
};

WatchedFile watchedFiles[kWatchedFiles];
WatchedFolder watchedFolders[kWatchedFolders];
std::atomic<void (*)()> terminalRestore{nullptr};

// What the installer found and took, for the last release to put back.
struct sigaction previous[NSIG];
bool taken[NSIG];
int installs = 0;

// A handler for a stack overflow needs a stack of its own.
alignas(16) char signalStack[1 << 16];

// An entry of `table` taken for filling, or -1 when all are in use.
template <class Entry, int kCount>
int claim(Entry (&table)[kCount]) {
    for (int i = 0; i < kCount; ++i) {
        int expected = kFree;
        if (table[i].state.compare_exchange_strong(expected, kFilling)) return i;
    }
    return -1;
}

bool copyName(char* to, std::size_t size, const char* name) {
    std::size_t length = std::strlen(name);
    if (length >= size) return false;
    std::memcpy(to, name, length + 1);
    return true;
}

void onEndingSignal(int signal) {
    int savedErrno = errno;
    runEndingCleanups();
    // Ended as by default: raised again, it is taken once this handler returns and the mask
    // it set goes.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    raise(signal);
    errno = savedErrno;
}

// The handler's own stack, unless the thread has one already (a sanitizer's).
void useSignalStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
    stack_t stack{};
    stack.ss_sp = signalStack;
    stack.ss_size = sizeof signalStack;
    sigaltstack(&stack, nullptr);
}

bool mayTake(const struct sigaction& found, Taking taking) {
    bool plain = (found.sa_flags & SA_SIGINFO) == 0;
    if (plain && found.sa_handler == SIG_IGN) return false;
    return taking == Taking::kAllButIgnored || (plain && found.sa_handler == SIG_DFL);
}

}  // namespace

int watchFile(int dirFd, const char* name) {
    int entry = claim(watchedFiles);
    if (entry < 0) return -1;
    WatchedFile& file = watchedFiles[entry];
    if (!copyName(file.name, sizeof file.name, name)) {
        file.state.store(kFree);
        return -1;
    }
    file.dirFd = dirFd;
    file.state.store(kArmed);
    return entry;
}

void forgetFile(int entry) {
    if (entry >= 0 && entry < kWatchedFiles) watchedFiles[entry].state.store(kFree);
}

int watchFolder(int parentFd, const char* leaf, int readFd) {
    if (parentFd < 0 || readFd < 0) return -1;
    int entry = claim(watchedFolders);
    if (entry < 0) return -1;
    WatchedFolder& folder = watchedFolders[entry];
    if (!copyName(folder.leaf, sizeof folder.leaf, leaf)) {
        folder.state.store(kFree);
        return -1;
    }
    folder.parentFd = parentFd;
    folder.readFd = readFd;
    folder.state.store(kArmed);
    return entry;
}

void forgetFolder(int entry) {
    if (entry >= 0 && entry < kWatchedFolders) watchedFolders[entry].state.store(kFree);
}

void removeWatchedFolder(int entry) {
    if (entry < 0 || entry >= kWatchedFolders) return;
    const WatchedFolder& folder = watchedFolders[entry];
    if (folder.state.load() == kArmed) removeFolder(folder.parentFd, folder.leaf, folder.readFd);
}

bool removeFolder(int parentFd, const char* leaf, int readFd) {
    alignas(8) char entries[4096];
    // Entries go as they are read; reading again from the start finds any that remained.
    for (bool removed = true; removed;) {
        removed = false;
        lseek(readFd, 0, SEEK_SET);
        for (long n; (n = syscall(SYS_getdents64, readFd, entries, sizeof entries)) > 0;) {
            for (long at = 0; at < n;) {
                const auto* e = reinterpret_cast<const struct dirent64*>(entries + at);
                at += e->d_reclen;
                if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
                if (unlinkat(readFd, e->d_name, 0) == 0) removed = true;
            }
        }
    }
    return unlinkat(parentFd, leaf, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

void setTerminalRestore(void (*restore)()) {
    terminalRestore.store(restore);
}

// Files first, as they may lie in a watched folder; the terminal last, so that what the
// program writes after it, and the shell's prompt, find it as it was.
void runEndingCleanups() {
    for (const WatchedFile& file : watchedFiles) {
        if (file.state.load() == kArmed) unlinkat(file.dirFd, file.name, 0);
    }
    for (int entry = 0; entry < kWatchedFolders; ++entry)
        removeWatchedFolder(entry);
    void (*restore)() = terminalRestore.load();
    if (restore != nullptr) restore();
}

bool takeSignal(int signal, void (*handler)(int), const sigset_t& mask, Taking taking) {
    struct sigaction found {};
    if (sigaction(signal, nullptr, &found) != 0 || !mayTake(found, taking)) return false;
    setSignalHandler(signal, handler, mask);
    return true;
}

void setSignalHandler(int signal, void (*handler)(int), const sigset_t& mask) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_ONSTACK;
    action.sa_mask = mask;
    sigaction(signal, &action, nullptr);
}

void installEndingSignals(Taking taking) {
    ++installs;
    useSignalStack();
    // One clean-up, not interrupted by a second signal: that one waits until the first has
    // ended the program.
    sigset_t all;
    sigfillset(&all);
    forEachEndingSignal([&all, taking](int signal) {
        if (taken[signal]) return;
        struct sigaction found {};
        if (sigaction(signal, nullptr, &found) != 0 || !mayTake(found, taking)) return;
        previous[signal] = found;
        setSignalHandler(signal, onEndingSignal, all);
        taken[signal] = true;
    });
}

void releaseEndingSignals() {
    if (installs == 0 || --installs > 0) return;
    forEachEndingSignal([](int signal) {
        if (taken[signal]) sigaction(signal, &previous[signal], nullptr);
        taken[signal] = false;
    });
}

EndingSignalsHeld::EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    forEachEndingSignal([&held](int signal) { sigaddset(&held, signal); });
    sigprocmask(SIG_BLOCK, &held, &previous_);
}

EndingSignalsHeld::~EndingSignalsHeld() {
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace console
