#include "html/ending_cleanup.hpp"

namespace html {

namespace {

// The registry's entries of the two folders, -1 while one is not watched. Only the export
// reads these; a handler reads the registry.
int privateFolder = -1;
int siteFolder = -1;

// The folder watched before gives way to the new one; where a signal between the two matters,
// the caller holds the signals.
void watch(int& entry, int parentFd, const char* leaf, int readFd) {
    console::forgetFolder(entry);
    entry = console::watchFolder(parentFd, leaf, readFd);
}

void forget(int& entry) {
    console::forgetFolder(entry);
    entry = -1;
}

}  // namespace

void removeWatched() {
    console::removeWatchedFolder(privateFolder);
    console::removeWatchedFolder(siteFolder);
}

EndingCleanup::EndingCleanup() {
    console::installEndingSignals(console::Taking::kDefaultOnly);
}

EndingCleanup::~EndingCleanup() {
    console::releaseEndingSignals();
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
