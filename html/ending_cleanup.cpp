#include "html/ending_cleanup.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "console/ending_signals.hpp"

namespace html {

namespace {

struct sigaction previous[NSIG];
bool installed[NSIG];

// Set before what they name exists, cleared after it is gone; the handler reads them only.
std::atomic<int> indexFolder{-1};
std::atomic<const char*> indexLeaf{nullptr};
std::atomic<int> siteParent{-1};
std::atomic<const char*> siteLeaf{nullptr};
std::atomic<int> siteRead{-1};

void onEndingSignal(int signal) {
    int savedErrno = errno;
    if (indexFolder.load() >= 0) unlinkat(indexFolder.load(), indexLeaf.load(), 0);
    if (siteParent.load() >= 0) removeFolder(siteParent.load(), siteLeaf.load(), siteRead.load());
    ::signal(signal, SIG_DFL);
    raise(signal);
    errno = savedErrno;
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

void watchPrivateIndex(int folderFd, const char* leaf) {
    if (folderFd < 0) {
        indexFolder = -1;
        indexLeaf = nullptr;
        return;
    }
    indexLeaf = leaf;
    indexFolder = folderFd;
}

void watchNewFolder(int parentFd, const char* leaf, int readFd) {
    if (parentFd < 0) {
        siteParent = -1;
        siteRead = -1;
        siteLeaf = nullptr;
        return;
    }
    siteLeaf = leaf;
    siteRead = readFd;
    siteParent = parentFd;
}

}  // namespace html
