#include "html/ending_cleanup.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "console/ending_signals.hpp"

namespace html {

namespace {

struct sigaction previous[NSIG];
bool installed[NSIG];

// A folder of files a handler removes. `parent` is set last, once the rest names what stands
// there, and cleared first; the handler reads only.
struct WatchedFolder {
    volatile std::sig_atomic_t parent = -1;
    volatile std::sig_atomic_t read = -1;
    char leaf[kWatchedLeafSize] = {};
};

WatchedFolder privateFolder;
WatchedFolder siteFolder;

void watch(WatchedFolder& folder, int parentFd, const char* leaf, int readFd) {
    folder.parent = -1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::size_t length = std::strlen(leaf);
    if (parentFd < 0 || readFd < 0 || length >= sizeof folder.leaf) return;
    std::memcpy(folder.leaf, leaf, length + 1);
    folder.read = readFd;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    folder.parent = parentFd;
}

void forget(WatchedFolder& folder) {
    folder.parent = -1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    folder.read = -1;
}

void removeIfWatched(const WatchedFolder& folder) {
    int parent = folder.parent;
    if (parent >= 0) removeFolder(parent, folder.leaf, folder.read);
}

void onEndingSignal(int signal) {
    int savedErrno = errno;
    removeWatched();
    ::signal(signal, SIG_DFL);
    raise(signal);
    errno = savedErrno;
}

sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    console::forEachEndingSignal([&set](int signal) { sigaddset(&set, signal); });
    return set;
}

}  // namespace

void removeFolder(int parentFd, const char* leaf, int readFd) {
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
    unlinkat(parentFd, leaf, AT_REMOVEDIR);
}

void removeWatched() {
    removeIfWatched(privateFolder);
    removeIfWatched(siteFolder);
}

// Only a signal at its default is taken: one ignored stays ignored, and one a host program
// handles (a test harness's watchdog alarm, a sanitizer's fault report) stays the host's.
EndingCleanup::EndingCleanup() {
    console::forEachEndingSignal([](int signal) {
        installed[signal] = false;
        if (sigaction(signal, nullptr, &previous[signal]) != 0 ||
            (previous[signal].sa_flags & SA_SIGINFO) != 0 ||
            previous[signal].sa_handler != SIG_DFL) {
            return;
        }
        struct sigaction action {};
        action.sa_handler = onEndingSignal;
        sigfillset(&action.sa_mask);  // one cleanup, not interrupted by a second signal
        installed[signal] = sigaction(signal, &action, nullptr) == 0;
    });
}

EndingCleanup::~EndingCleanup() {
    console::forEachEndingSignal([](int signal) {
        if (installed[signal]) sigaction(signal, &previous[signal], nullptr);
    });
}

EndingSignalsHeld::EndingSignalsHeld() {
    sigset_t held = endingSignals();
    sigprocmask(SIG_BLOCK, &held, &previous_);
}

EndingSignalsHeld::~EndingSignalsHeld() {
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

void watchPrivateFolder(int parentFd, const char* leaf, int readFd) {
    watch(privateFolder, parentFd, leaf, readFd);
}

void forgetPrivateFolder() {
    forget(privateFolder);
}

void watchSiteFolder(int parentFd, const char* leaf, int readFd) {
    watch(siteFolder, parentFd, leaf, readFd);
}

void forgetSiteFolder() {
    forget(siteFolder);
}

}  // namespace html
